// The statement computed in one pass over the table gives, row for row and bit for bit,
// what SQLite itself answers for the same statement over the same rows put into one of its
// own tables: on random tables with blank types, codes and amounts, duplicated rows, many
// types, texts whose code page order differs from their Unicode order, in two code pages.
#include "data/field.h"
#include "data/movement_table.h"
#include "data/paradox/paradox_table.h"
#include "data/query.h"
#include "data/statement.h"
#include "data/table.h"
#include "movement_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QFile>
#include <QThread>
#include <cstring>
#include <random>

using namespace etb::data;
using etb::testing::Movement;
using etb::testing::MovementDirectory;

namespace {

// One value of a result row: a number, a text (UTF-8) or blank.
struct Cell {
    enum class Kind { Blank, Number, Text } kind = Kind::Blank;
    double number = 0.0;
    QByteArray text;

    bool operator==(const Cell& other) const {
        return kind == other.kind && std::memcmp(&number, &other.number, sizeof number) == 0 &&
               text == other.text;
    }
};

void PrintTo(const Cell& cell, std::ostream* os) {
    switch (cell.kind) {
        case Cell::Kind::Blank:
            *os << "blank";
            break;
        case Cell::Kind::Number:
            *os << std::hexfloat << cell.number << std::defaultfloat << " (" << cell.number << ")";
            break;
        case Cell::Kind::Text:
            *os << '"' << cell.text.toStdString() << '"';
            break;
    }
}

using Rows = std::vector<std::vector<Cell>>;

Cell numberCell(double value) {
    return {Cell::Kind::Number, value, {}};
}

Cell textCell(const QByteArray& utf8) {
    return {Cell::Kind::Text, 0.0, utf8};
}

// The statement run by SQLite alone over the table's rows copied into an SQLite table.
Rows sqliteAnswer(const QString& tablePath) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const auto exec = [db](const char* sql) {
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
    };
    exec("create table testedb (chp, art, type, montant)");
    exec("begin");
    {
        const auto table = ParadoxTable::open(tablePath, ParadoxTable::Access::Read);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "insert into testedb values (?, ?, ?, ?)", -1, &insert, nullptr);
        for (qint64 row = 0; row < table->rowCount(); ++row) {
            for (int field = 0; field < 4; ++field) {
                const QVariant value = table->value(row, std::size_t(field));
                if (!value.isValid() || value.isNull())
                    sqlite3_bind_null(insert, field + 1);
                else if (field == 3)
                    sqlite3_bind_double(insert, field + 1, value.toDouble());
                else
                    sqlite3_bind_text(insert, field + 1, value.toString().toUtf8().constData(), -1,
                                      SQLITE_TRANSIENT);
            }
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    exec("commit");

    Rows rows;
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = statementSql().join(QLatin1Char('\n')).toUtf8();
    EXPECT_EQ(sqlite3_prepare_v2(db, text.constData(), -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<Cell> row;
        for (int c = 0; c < 5; ++c) {
            switch (sqlite3_column_type(statement, c)) {
                case SQLITE_NULL:
                    row.push_back({});
                    break;
                case SQLITE_TEXT:
                    row.push_back(textCell(
                        QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                   sqlite3_column_bytes(statement, c))));
                    break;
                default:
                    row.push_back(numberCell(sqlite3_column_double(statement, c)));
                    break;
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The rows of the open statement query, read through its field objects and through the
// reads that the command-line tool writes its rows with (readsAgree: both read the same).
Rows readRows(TQuery& query, bool& readsAgree) {
    readsAgree = true;
    Rows rows;
    for (query.first(); !query.eof(); query.next()) {
        std::vector<Cell> row;
        for (int c = 0; c < 5; ++c) {
            const TField* field = query.fields()[std::size_t(c)].get();
            const qint64 at = query.recNo();
            if (field->isNull()) {
                row.push_back({});
                readsAgree = readsAgree && !query.numberAt(at, field->index()) &&
                             query.textAt(at, field->index()).isNull();
            } else if (c == 0 || c == 4) {
                row.push_back(numberCell(field->asFloat()));
                readsAgree = readsAgree && query.numberAt(at, field->index()) == field->asFloat();
            } else {
                row.push_back(textCell(field->asString().toUtf8()));
                readsAgree = readsAgree && query.textAt(at, field->index()) == row.back().text;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The statement as the program runs it.
Rows queryAnswer(const QString& dataDir, bool& direct, bool& readsAgree) {
    TQuery query;
    configureStatementQuery(query, dataDir);
    query.open();
    direct = query.computesDirectly();
    return readRows(query, readsAgree);
}

// Random movements drawn from small pools, so that types, codes and whole rows repeat.
// Code page 850 has neither € nor Œ: texts holding them are left out of its tables.
std::vector<Movement> randomMovements(std::mt19937_64& random, int count, int typeCount,
                                      quint16 codePage) {
    static const char* const kNamedTypes[] = {
        "",    "DEPENSE", "RECETTE", "DEP",   "DEPENSES", "ÉCART", "€URO",  "Été", "ete",
        "ZZZ", "a",       "ÀVOIR",   "ŒUVRE", "dépense",  "Ü",     "ÿ",     "_x",  "12",
        "1 2", "ÉCARTS",  "é",       "E",     "É",        "Z",     "zèbre", "~",   "¤"};
    static const char* const kCodes[] = {"",  "900", "901", "90", "9",  "010", "10", "ÉTÉ",
                                         "é", "A",   "a",   "€",  "ZZ", "ß",   "z",  "0"};
    const auto storable = [codePage](const QString& text) {
        return codePage != 850 || !(text.contains(u'€') || text.contains(u'Œ'));
    };
    std::vector<QString> types;
    for (const char* named : kNamedTypes) {
        if (storable(QString::fromUtf8(named)))
            types.push_back(QString::fromUtf8(named));
    }
    std::vector<QString> codes;
    for (const char* code : kCodes) {
        if (storable(QString::fromUtf8(code)))
            codes.push_back(QString::fromUtf8(code));
    }
    while (int(types.size()) < typeCount)
        types.push_back(QStringLiteral("T%1").arg(types.size(), 3, 10, QLatin1Char('0')));
    types.resize(std::size_t(typeCount));

    const auto pick = [&random](std::size_t size) {
        return std::size_t(random() % std::max<std::size_t>(size, 1));
    };
    std::vector<Movement> movements;
    for (int i = 0; i < count; ++i) {
        if (!movements.empty() && random() % 8 == 0) {
            movements.push_back(movements[pick(movements.size())]);  // a duplicated row
            continue;
        }
        Movement m;
        m.type = types[pick(types.size())];
        m.chp = codes[pick(codes.size())];
        m.art = codes[pick(codes.size())];
        switch (random() % 10) {
            case 0:
                break;  // blank
            case 1:
                m.amount = 0.0;
                break;
            case 2:
                m.amount = -double(random() % 1000000) / 100.0;
                break;
            case 3:
                m.amount = std::ldexp(double(random() % 1000 + 1), int(random() % 200) - 100);
                break;
            case 4:
                m.amount = 0.1 * double(random() % 7);
                break;
            default:
                m.amount = double(random() % 1000000) / 100.0;
                break;
        }
        movements.push_back(std::move(m));
    }
    return movements;
}

// Appends movements to the table file as one change (quicker than one at a time).
void appendAtOnce(const QString& tablePath, const std::vector<Movement>& movements) {
    std::vector<ParadoxRowChange> rows;
    for (const Movement& m : movements) {
        rows.push_back({etb::testing::textOrBlank(m.chp), etb::testing::textOrBlank(m.art),
                        etb::testing::textOrBlank(m.type),
                        m.amount ? QVariant(*m.amount) : QVariant()});
    }
    ParadoxTable::open(tablePath, ParadoxTable::Access::Write)->appendRows(rows);
}

// Marks the new table's texts as stored in another code page (the header's word at 0x6A).
void setCodePage(const QString& tablePath, quint16 codePage) {
    QFile file(tablePath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(0x6A));
    const char bytes[2] = {char(codePage & 0xFF), char(codePage >> 8)};
    ASSERT_EQ(file.write(bytes, 2), 2);
}

// Our rows against SQLite's answer for the table, row by row.
void expectSQLitesRows(const Rows& ours, const QString& tablePath) {
    const Rows sqlite = sqliteAnswer(tablePath);
    ASSERT_EQ(ours.size(), sqlite.size());
    for (std::size_t row = 0; row < ours.size(); ++row)
        ASSERT_EQ(ours[row], sqlite[row]) << "row " << row;
}

// The open query's rows, read both ways, against SQLite's answer.
void expectSQLitesAnswer(TQuery& query, const QString& tablePath) {
    bool readsAgree = false;
    const Rows ours = readRows(query, readsAgree);
    EXPECT_TRUE(readsAgree);
    expectSQLitesRows(ours, tablePath);
}

// A table of random movements, open as the program's grid opens it, and the statement query
// over it (closed).
struct EditedTable {
    EditedTable(std::mt19937_64& random, int rows, int types) {
        appendAtOnce(dir.tablePath(), randomMovements(random, rows, types, 1252));
        movement = configureMovementTable(table, dir.dataDir());
        table.open();
        configureStatementQuery(query, dir.dataDir());
    }

    MovementDirectory dir;
    TTable table;
    MovementFields movement;
    TQuery query;
};

}  // namespace

TEST(StatementEquivalence, EqualsSQLitesOwnAnswerOnRandomTables) {
    struct Case {
        int rows;
        int types;
        quint16 codePage;
    };
    const Case cases[] = {{0, 3, 1252},    {1, 1, 1252},    {40, 2, 1252},
                          {300, 5, 1252},  {300, 27, 850},  {2000, 27, 1252},
                          {2000, 60, 850}, {6000, 8, 1252}, {9000, 140, 1252}};
    std::mt19937_64 random(20241212);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rows << " rows, " << c.types << " types, code page " << c.codePage);
        MovementDirectory dir;
        if (c.codePage != 1252)
            setCodePage(dir.tablePath(), c.codePage);
        appendAtOnce(dir.tablePath(), randomMovements(random, c.rows, c.types, c.codePage));
        bool direct = false;
        bool readsAgree = false;
        const Rows ours = queryAnswer(dir.dataDir(), direct, readsAgree);
        EXPECT_TRUE(direct);
        EXPECT_TRUE(readsAgree);
        expectSQLitesRows(ours, dir.tablePath());
    }
}

// Sums whose rounding depends on the order of the additions: the totals add in table order
// from 0.0 as SQLite's sum() does, and so come out equal to the last bit.
TEST(StatementEquivalence, TotalsRoundAsSQLitesSum) {
    std::vector<Movement> movements;
    const double amounts[] = {1e16, 1.0, -1e16, 0.1, 0.2, 0.3, 1e-300, 1e300, -1e300, 3.0};
    for (double amount : amounts)
        movements.push_back(
            {QStringLiteral("DEPENSE"), QStringLiteral("900"), QStringLiteral("900"), amount});
    MovementDirectory dir(movements);
    bool direct = false;
    bool readsAgree = false;
    const Rows ours = queryAnswer(dir.dataDir(), direct, readsAgree);
    EXPECT_TRUE(direct);
    EXPECT_EQ(ours, sqliteAnswer(dir.tablePath()));
}

// Rows kept from an earlier read follow the posts made through the program's table since,
// instead of being computed again, and still equal SQLite's answer: amounts, codes and types
// changed and blanked, rows moving to another type, a type emptied, new types, rows added.
TEST(StatementEquivalence, KeptRowsFollowingPostsEqualSQLitesAnswer) {
    std::mt19937_64 random(77);
    EditedTable t(random, 3000, 12);
    TTable& table = t.table;
    TQuery& query = t.query;
    query.open();
    query.first();  // computes the rows

    const QString types[] = {QString(),
                             QStringLiteral("DEPENSE"),
                             QStringLiteral("ÉCART"),
                             QStringLiteral("NOUVEAU"),
                             QStringLiteral("€URO"),
                             QStringLiteral("A"),
                             QStringLiteral("zèbre")};
    const QString codes[] = {QString(), QStringLiteral("900"), QStringLiteral("É"),
                             QStringLiteral("0"), QStringLiteral("ZZ")};
    const auto pick = [&random](const auto& values) {
        return values[random() % std::size(values)];
    };
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const int what = int(random() % 6);
        if (what == 5) {
            table.append();
        } else {
            // the last row often is one just added, of a type of its own: it may leave it empty
            table.moveTo(what == 4 ? table.rowCount() - 1
                                   : qint64(random() % quint64(table.rowCount())));
            table.edit();
        }
        if (what == 0 || what == 4 || what == 5)
            t.movement.TB1Type->setValue(pick(types));
        if (what == 1 || what == 5)
            t.movement.TB1Chp->setValue(pick(codes));
        if (what == 2)
            t.movement.TB1Art->setValue(pick(codes));
        if (what == 3 || what == 5) {
            t.movement.TB1Montant->setValue(
                random() % 4 == 0 ? QVariant() : QVariant(double(random() % 100000) / 100.0));
        }
        table.post();
        query.close();
        query.open();
        EXPECT_GT(query.resultBytes(), 0) << "the rows were computed again";
        expectSQLitesAnswer(query, t.dir.tablePath());
    }
}

// Rows computed ahead a part at a time are the rows a first read computes: with parts of
// any size, and when the table changes between two parts (the computation then begins
// again, and the rows show the table as it is at the end), across a close and an open.
TEST(StatementEquivalence, RowsComputedAheadInPartsEqualSQLitesAnswer) {
    std::mt19937_64 random(91);
    EditedTable t(random, 5000, 20);
    TTable& table = t.table;
    const MovementFields& movement = t.movement;
    const QString dataDir = t.dir.dataDir();
    const auto expectSQLitesAnswerOf = [&t](TQuery& query) {
        expectSQLitesAnswer(query, t.dir.tablePath());
    };
    for (const qint64 part : {qint64(1), qint64(999), qint64(5000), qint64(1) << 40}) {
        SCOPED_TRACE(testing::Message() << "parts of " << part << " rows");
        TQuery query;
        configureStatementQuery(query, dataDir);
        query.open();
        int parts = 1;
        while (!query.computeAhead(part))
            ++parts;
        EXPECT_EQ(parts, part >= 5000 ? 1 : (5000 + part - 1) / part);
        EXPECT_TRUE(query.computeAhead(1));  // nothing waits any more
        EXPECT_GT(query.resultBytes(), 0);
        expectSQLitesAnswerOf(query);
    }

    // Posts between two parts: what was computed before them is not used.
    TQuery query;
    configureStatementQuery(query, dataDir);
    query.open();
    ASSERT_FALSE(query.computeAhead(2000));
    table.moveTo(10);  // a row the first part has read
    table.edit();
    movement.TB1Montant->setValue(123456.25);
    movement.TB1Type->setValue(QStringLiteral("APRÈS"));
    table.post();
    table.append();  // and a row past the end
    movement.TB1Type->setValue(QStringLiteral("APRÈS"));
    table.post();
    while (!query.computeAhead(2000)) {
    }
    EXPECT_GT(query.resultBytes(), 0);
    expectSQLitesAnswerOf(query);

    // Closed and opened again between two parts, the query carries on where it stopped; a
    // post while it was closed makes it begin again.
    const auto partsToFinish = [](TQuery& reopened) {
        int parts = 1;
        while (!reopened.computeAhead(1000))
            ++parts;
        return parts;
    };
    const auto partsFor = [](qint64 rows) { return int((rows + 999) / 1000); };
    for (const bool postWhileClosed : {false, true}) {
        SCOPED_TRACE(postWhileClosed ? "a post while closed" : "nothing changed");
        TQuery closed;
        configureStatementQuery(closed, dataDir);
        closed.open();
        ASSERT_FALSE(closed.computeAhead(1000));
        ASSERT_FALSE(closed.computeAhead(1000));
        closed.close();
        if (postWhileClosed) {
            table.first();
            table.edit();
            t.movement.TB1Type->setValue(QString());
            table.post();
        }
        closed.open();
        EXPECT_EQ(partsToFinish(closed),
                  partsFor(postWhileClosed ? table.rowCount() : table.rowCount() - 2000));
        expectSQLitesAnswerOf(closed);
    }
}
