// TQuery: runs the statement in an in-memory SQLite database in which the Paradox tables it
// names appear as read-only virtual tables (paradox_vtab.h), then keeps the result as compact
// columns (query_result.h); or, for the totals-and-rows statement over one table, prepares it
// in SQLite all the same and computes its rows in one pass on first read (totals_result.h).
//
// Table lookup: SQLite reports "no such table: X"; X is then found as a file of the data
// directory (tableFiles first, else X + ".db", case-blind), opened for reading and made the
// virtual table X, and the statement prepared again. Text compares with SQLite's BINARY collation
// (code point order); a blank text is NULL, which sorts before every text.
//
// Result columns are named as the first select names them, except that an aggregate without
// an alias is named like "SUM OF montant" rather than SQLite's "sum(montant)".
#include "data/query.h"

#include "data/data_error.h"
#include "data/data_path.h"
#include "data/file_stamp.h"
#include "data/paradox/paradox_table.h"
#include "data/paradox_vtab.h"
#include "data/query_result.h"
#include "data/sqlite_database.h"
#include "data/statement_shape.h"
#include "data/totals_result.h"

#include <sqlite3.h>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <limits>

namespace etb::data {

namespace {

// The names below are read by hand rather than with regular expressions: compiling a pattern
// costs more than the rest of a small statement's preparation.

// A blank of a statement's text: space, tab, line feed, vertical tab, form feed, return.
bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

bool isWordStart(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_');
}

bool isWordCharacter(QChar c) {
    return isWordStart(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

QStringView trimmedBlanks(QStringView text) {
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// "min(chp)" -> "MIN OF chp": count, sum, min, max or avg in any case, its argument between the
// first opening and the last closing bracket, blanks around them left out; the argument stays on
// one line. Other names as they are.
QString resultColumnName(const QString& sqliteName) {
    const QStringView name = trimmedBlanks(sqliteName);
    const qsizetype open = name.indexOf(QLatin1Char('('));
    if (open < 0 || !name.endsWith(QLatin1Char(')')))
        return sqliteName;
    const QStringView function = trimmedBlanks(name.left(open));
    static const char* const kAggregates[] = {"count", "sum", "min", "max", "avg"};
    const bool aggregate =
        std::any_of(std::begin(kAggregates), std::end(kAggregates), [&](const char* known) {
            return function.compare(QLatin1String(known), Qt::CaseInsensitive) == 0;
        });
    if (!aggregate)
        return sqliteName;
    const QStringView argument = trimmedBlanks(name.mid(open + 1, name.size() - open - 2));
    if (argument.contains(QLatin1Char('\n')))
        return sqliteName;
    return function.toString().toUpper() + QStringLiteral(" OF ") + argument.toString();
}

// SQLite names a plain column by the table's spelling ("Type"); the result keeps the spelling
// of the statement's column list ("type"): the words between the leading SELECT and the first
// FROM, each a letter or "_" followed by letters, digits and "_".
QString spellingInStatement(const QString& name, const QString& statementText) {
    const QStringView text = statementText;
    qsizetype at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    const auto keywordAt = [&](qsizetype i, QLatin1String keyword) {
        return i + keyword.size() <= text.size() &&
               text.mid(i, keyword.size()).compare(keyword, Qt::CaseInsensitive) == 0 &&
               (i + keyword.size() == text.size() || !isWordCharacter(text[i + keyword.size()]));
    };
    if (!keywordAt(at, QLatin1String("select")))
        return name;
    const qsizetype listStart = at + 6;
    qsizetype listEnd = -1;
    for (qsizetype i = listStart; i < text.size(); ++i) {
        if ((i == 0 || !isWordCharacter(text[i - 1])) && keywordAt(i, QLatin1String("from"))) {
            listEnd = i;
            break;
        }
    }
    if (listEnd < 0)
        return name;
    for (qsizetype i = listStart; i < listEnd;) {
        if (!isWordStart(text[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < listEnd && isWordCharacter(text[i]))
            ++i;
        const QStringView token = text.mid(start, i - start);
        if (token.compare(name, Qt::CaseInsensitive) == 0)
            return token.toString();
    }
    return name;
}

// The table named by SQLite's "no such table: X" (or "main.X"); empty for other messages.
QString missingTableIn(const QString& message) {
    const QLatin1String prefix("no such table: ");
    if (!message.startsWith(prefix))
        return {};
    QStringView table = QStringView(message).mid(prefix.size());
    if (table.endsWith(QLatin1Char('\n')))
        table.chop(1);
    if (table.isEmpty() || table.contains(QLatin1Char('\n')))
        return {};
    if (table.startsWith(QLatin1String("main.")) && table.size() > 5)
        table = table.mid(5);
    return table.toString();
}

bool attachedAlready(const QHash<QString, QString>& attached, const QString& name) {
    for (auto it = attached.cbegin(); it != attached.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString fileNameFor(const QString& tableName, const QHash<QString, QString>& tableFiles) {
    for (auto it = tableFiles.cbegin(); it != tableFiles.cend(); ++it) {
        if (it.key().compare(tableName, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return tableName + QStringLiteral(".db");
}

// Prepares the statement, attaching each table SQLite reports missing, until it prepares.
// Returns the attached tables' files by the name the statement gives them.
QHash<QString, QString> prepare(SqliteDatabase& database, ParadoxVirtualTables& tables,
                                SqliteStatement& statement, const QString& text,
                                const QString& directory, const QString& databaseName,
                                const QHash<QString, QString>& tableFiles) {
    const QByteArray utf8 = text.toUtf8();
    QHash<QString, QString> attached;
    for (;;) {
        if (sqlite3_prepare_v2(database.handle(), utf8.constData(), static_cast<int>(utf8.size()),
                               &statement.stmt, nullptr) == SQLITE_OK)
            break;
        const QString message = database.lastError();
        const QString tableName = missingTableIn(message);
        if (tableName.isEmpty() || attachedAlready(attached, tableName))
            throw statementError(message, text);
        const QString path =
            resolveFile(directory, fileNameFor(tableName, tableFiles), databaseName);
        tables.attach(database, tableName, path);
        attached.insert(tableName, path);
    }
    if (!statement.stmt)
        throw DataError::emptyQuery(text);
    return attached;
}

QStringList resultColumnNames(sqlite3_stmt* stmt, const QString& text) {
    QStringList names;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
        names << spellingInStatement(
            resultColumnName(QString::fromUtf8(sqlite3_column_name(stmt, c))), text);
    return names;
}

// Steps through the statement's rows into a result.
std::unique_ptr<QueryResult> readResult(sqlite3_stmt* stmt, const QStringList& names) {
    const int columnCount = int(names.size());
    auto result = std::make_unique<QueryResult>(names);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int c = 0; c < columnCount; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    result->addNumber(c, sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_TEXT:
                    result->addText(c, reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                    sqlite3_column_bytes(stmt, c));
                    break;
                default:
                    result->addBlank(c);
                    break;
            }
        }
        result->endRow();
    }
    if (step != SQLITE_DONE)
        return nullptr;
    for (int c = 0; c < columnCount; ++c) {
        const char* declared = sqlite3_column_decltype(stmt, c);
        result->settleEmptyColumn(c, declared && QByteArray(declared).toUpper().contains("TEXT"));
    }
    return result;
}

// SQLite's sum() of doubles is a plain running sum from 0.0 up to 3.42; later versions
// compensate its rounding. A statement is computed directly only where SQLite adds as the
// direct path does, which this probe shows: plainly, 1e100 + 1 - 1e100 is 0.
bool sqliteSumsPlainly(SqliteDatabase& database) {
    static const bool plain = [&database] {
        SqliteStatement probe;
        const char* sql = "select sum(column1) from (values (1e100), (1.0), (-1e100))";
        if (sqlite3_prepare_v2(database.handle(), sql, -1, &probe.stmt, nullptr) != SQLITE_OK ||
            sqlite3_step(probe.stmt) != SQLITE_ROW)
            return false;
        return sqlite3_column_type(probe.stmt, 0) == SQLITE_FLOAT &&
               sqlite3_column_double(probe.stmt, 0) == 0.0;
    }();
    return plain;
}

// The field SQLite resolves a column name to (ASCII case ignored), -1 when none.
int sqlField(const ParadoxTable& table, const QString& name) {
    const auto& fields = table.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (sameSqlName(fields[i].name, name))
            return int(i);
    }
    return -1;
}

// The shape's columns in the table, when their types are those the direct path computes as
// SQLite does: Alpha texts of at most 8 bytes, and amounts that SQLite gets as doubles.
std::optional<TotalsResult::Columns> totalsColumns(const ParadoxTable& table,
                                                   const TotalsShape& shape) {
    TotalsResult::Columns columns{sqlField(table, shape.group), sqlField(table, shape.first),
                                  sqlField(table, shape.second), sqlField(table, shape.amount)};
    const auto typeOf = [&table](int field) {
        return field < 0 ? ParadoxType::Blob : table.fields()[std::size_t(field)].type;
    };
    for (int text : {columns.group, columns.first, columns.second}) {
        if (typeOf(text) != ParadoxType::Alpha || table.fields()[std::size_t(text)].size > 8)
            return std::nullopt;
    }
    const ParadoxType amount = typeOf(columns.amount);
    if (amount != ParadoxType::Number && amount != ParadoxType::Currency)
        return std::nullopt;
    return columns;
}

}  // namespace

// A totals-and-rows statement over one table, computed directly.
struct TQuery::Direct {
    QString path;       // the table file
    TotalsShape shape;  // the statement's names, looked up again when the rows are computed
    QString key;        // the statement and the file: what kept rows must have been made for
};

// What a close keeps for the next open over the same statement: computed rows and the table
// as they read it, or rows being computed (their table closed meanwhile).
struct TQuery::Kept {
    QString key;
    std::unique_ptr<ResultRows> rows;
    FileReading reading;
    std::unique_ptr<Ahead> ahead;
};

// Brings kept rows up to date with the changes this process told in full since they were
// read (file_stamp.h), when every change since was told and the file is as the last of them
// on it left it. A change told on the file was made through a table open for writing since
// before the rows were read (opening one is a change not told), so under the exclusive lock:
// no other program can have changed the file meanwhile. False when the rows must be
// computed again; they may then have been changed in part.
bool TQuery::followChanges(Kept& kept) {
    auto* totals = dynamic_cast<TotalsResult*>(kept.rows.get());
    const std::optional<std::vector<TableChange>> changes =
        tableChangesSince(kept.reading.processChanges);
    if (!totals || !changes)
        return false;
    const QString path = QFileInfo(kept.reading.path).canonicalFilePath();
    const TableChange* last = nullptr;
    for (const TableChange& change : *changes) {
        if (change.canonicalPath != path)
            continue;
        if (!totals->follow(change))
            return false;
        last = &change;
    }
    const std::optional<FileStamp> now = FileStamp::of(kept.reading.path);
    if (!last) {
        // Only other files changed: this one must be as it was read.
        if (!now || *now != kept.reading.stamp ||
            !kept.reading.stamp.settledBefore(kept.reading.startedNs))
            return false;
    } else if (!now || !last->stampAfter || *now != *last->stampAfter) {
        return false;
    } else {
        kept.reading.stamp = *now;
        kept.reading.ownChange = true;
    }
    kept.reading.processChanges =
        changes->empty() ? kept.reading.processChanges : changes->back().serial;
    return true;
}

// Rows of a statement computed directly, being computed a part at a time: the table read
// (closed while the query is), and what tells whether it has changed since the computation
// began.
struct TQuery::Ahead {
    std::optional<FileReading> reading;
    std::uint64_t processChanges = 0;
    std::unique_ptr<ParadoxTable> table;
    std::unique_ptr<TotalsResult::Computation> computation;

    // Whether the file is as it was when the computation began: no change by this process
    // and the same stamp. (Whether the stamp can be trusted later is the reading's concern.)
    bool unchanged() const {
        if (tableChangesByThisProcess() != processChanges)
            return false;
        return !reading || FileStamp::of(reading->path) == reading->stamp;
    }
};

TQuery::TQuery(QObject* parent) : TDataSet(parent) {}

TQuery::~TQuery() = default;

QStringList TQuery::columnNames() const {
    return m_columnNames;
}

bool TQuery::computesDirectly() const {
    return m_direct != nullptr;
}

qint64 TQuery::resultBytes() const {
    return m_result ? m_result->bytes() : 0;
}

void TQuery::doOpen() {
    m_warnings.clear();
    const QString directory = resolveDirectory(databaseName);
    const QString text = sql.join(QLatin1Char('\n'));
    ParadoxVirtualTables tables;  // outlives the database, whose virtual tables read it
    SqliteDatabase database;
    tables.registerModule(database);
    SqliteStatement statement;
    const QHash<QString, QString> attached =
        prepare(database, tables, statement, text, directory, databaseName, tableFiles);
    m_warnings = tables.warnings();
    const QStringList names = resultColumnNames(statement.stmt, text);

    // The totals-and-rows statement over one table: its rows wait for their first read.
    const std::optional<TotalsShape> shape = recogniseTotalsShape(text);
    if (shape && attached.size() == 1 && names.size() == TotalsResult::ColumnCount &&
        sameSqlName(attached.cbegin().key(), shape->table) &&
        totalsColumns(*tables.attached(attached.cbegin().key()), *shape) &&
        sqliteSumsPlainly(database)) {
        auto direct = std::make_unique<Direct>(
            Direct{attached.cbegin().value(), *shape, attached.cbegin().value() + u'\n' + text});
        static const FieldType kTypes[TotalsResult::ColumnCount] = {
            FieldType::Float, FieldType::String, FieldType::String, FieldType::String,
            FieldType::Float};
        std::vector<ColumnInfo> columns;
        for (int c = 0; c < TotalsResult::ColumnCount; ++c)
            columns.push_back({names[c], kTypes[c]});
        m_columnOfField = bindFields(columns);
        m_columnNames = names;
        // Rows kept from the last open serve while the file is as they read it, or as they
        // have followed this process's changes to it since.
        if (m_kept && m_kept->key == direct->key) {
            if (m_kept->rows && (m_kept->reading.stillHolds() || followChanges(*m_kept))) {
                m_result = std::move(m_kept->rows);
                m_reading = std::make_unique<FileReading>(std::move(m_kept->reading));
            } else if (m_kept->ahead) {
                m_ahead = std::move(m_kept->ahead);  // the next part tells whether it holds
            }
        }
        m_kept.reset();
        m_direct = std::move(direct);
        return;
    }

    m_kept.reset();
    std::unique_ptr<QueryResult> result = readResult(statement.stmt, names);
    if (!result) {
        if (tables.readError())
            throw *tables.readError();
        throw statementError(database.lastError(), text);
    }
    std::vector<ColumnInfo> columns;
    for (int c = 0; c < result->columnCount(); ++c)
        columns.push_back({result->columnName(c), result->columnType(c)});
    m_columnOfField = bindFields(columns);
    m_columnNames = names;
    m_result = std::move(result);
}

void TQuery::doClose() {
    if (m_direct && m_result && m_reading) {
        m_kept.reset(new Kept{m_direct->key, std::move(m_result), std::move(*m_reading), {}});
    } else if (m_direct && m_ahead) {
        m_ahead->table.reset();
        m_kept.reset(new Kept{m_direct->key, {}, {}, std::move(m_ahead)});
    }
    m_ahead.reset();
    m_result.reset();
    m_reading.reset();
    m_direct.reset();
    m_columnOfField.clear();
    m_columnNames.clear();
}

bool TQuery::rowsPending() const {
    return m_direct && !m_result;
}

bool TQuery::computeAhead(qint64 rowCount) {
    return !active() || computeRows(rowCount);
}

const ResultRows& TQuery::rows() const {
    computeRows(std::numeric_limits<qint64>::max());
    return *m_result;
}

bool TQuery::computeRows(qint64 rowCount) const {
    // Only a statement computed directly waits for its rows; the file is read as it is now,
    // and may have changed since the open.
    if (m_result)
        return true;
    try {
        if (m_ahead && !m_ahead->table) {
            // Closed with the query since the last part: opened again, and checked now that it
            // is open (no other program's writer can change it meanwhile).
            m_ahead->table = ParadoxTable::open(m_direct->path, ParadoxTable::Access::Read);
            if (m_ahead->unchanged())
                m_ahead->computation->readFrom(*m_ahead->table);
            else
                m_ahead.reset();
        } else if (m_ahead && !m_ahead->unchanged()) {
            m_ahead.reset();
        }
        if (!m_ahead) {
            auto ahead = std::make_unique<Ahead>();
            ahead->processChanges = tableChangesByThisProcess();
            ahead->reading = FileReading::begin(m_direct->path);
            ahead->table = ParadoxTable::open(m_direct->path, ParadoxTable::Access::Read);
            const std::optional<TotalsResult::Columns> columns =
                totalsColumns(*ahead->table, m_direct->shape);
            if (!columns)
                throw DataError::sqlFailed(
                    QStringLiteral(
                        "Les champs de la table %1 ont changé depuis l'ouverture de la requête.")
                        .arg(m_direct->path));
            ahead->computation =
                std::make_unique<TotalsResult::Computation>(*ahead->table, *columns);
            m_ahead = std::move(ahead);
        }
        if (!m_ahead->computation->step(rowCount))
            return false;
        m_result = m_ahead->computation->finish();
    } catch (...) {
        m_ahead.reset();
        throw;
    }
    if (m_ahead->reading)
        m_reading = std::make_unique<FileReading>(std::move(*m_ahead->reading));
    m_ahead.reset();
    return true;
}

qint64 TQuery::storedRowCount() const {
    return active() ? rows().rowCount() : 0;
}

QVariant TQuery::storedValue(qint64 row, int fieldIndex) const {
    if (!active())
        return {};
    return rows().value(row, m_columnOfField[std::size_t(fieldIndex)]);
}

std::optional<double> TQuery::numberAt(qint64 row, int fieldIndex) const {
    if (!active())
        return std::nullopt;
    return rows().number(row, m_columnOfField[std::size_t(fieldIndex)]);
}

QByteArrayView TQuery::textAt(qint64 row, int fieldIndex) const {
    if (!active())
        return {};
    return rows().text(row, m_columnOfField[std::size_t(fieldIndex)]);
}

}  // namespace etb::data
