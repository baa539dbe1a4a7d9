// Movement CSV parsing and checking: rows, quoting, line ends, and the first bad line named
// with its number; text widths counted in the table's characters. The import, which streams
// the file's bytes into the table, against the same reading.
#include "data/data_error.h"
#include "data/movement_table.h"
#include "data/paradox/paradox_table.h"
#include "data/table.h"
#include "paradox_fixture.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <string>

#include <gtest/gtest.h>

using etb::data::DataError;
using etb::data::ParadoxTable;
using etb::data::readMovementCsv;
using etb::testing::readFile;

namespace {

// Fixture that creates a fresh movement table in its own temporary directory and opens it as
// m_table. read() parses a CSV against that table, so column types and text widths come from it;
// "m.csv" is the name every error message must start with.
class MovementCsv : public ::testing::Test {
protected:
    void SetUp() override {
        // The table file has to exist before configureMovementTable and open() point m_table at
        // this directory.
        etb::data::createMovementTable(m_dir.filePath(QStringLiteral("DozorDb.db")));
        etb::data::configureMovementTable(m_table, m_dir.path());
        m_table.readOnly = true;
        m_table.open();
    }
    std::vector<std::vector<QVariant>> read(const char* text) const {
        return readMovementCsv(QString::fromUtf8(text), QStringLiteral("m.csv"), m_table);
    }
    QTemporaryDir m_dir;
    etb::data::TTable m_table;
};

}  // namespace

TEST_F(MovementCsv, ReadsRowsWithQuotesBlanksAndAnyLineEnd) {
    // The input has a UTF-8 byte order mark, a header with stray spaces and mixed case, CRLF line
    // ends, an empty line, a line of four empty fields, and a last line with no line end.
    const auto rows = read(
        "\xEF\xBB\xBF"
        "chp, ART ,Type,Montant\r\n"
        "601,100,\"D\xC3\xA9pens\xC3\xA9\",1234.5\r\n"
        "\r\n"
        ",,,\n"
        "\xC3\x89\xC3\x89\xC3\x89,\"a,\"\"\",\"x\",-0.25");
    // There are three rows because the empty "\r\n" line gives no row, while ",,," gives a row of
    // four blank values.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][2], QVariant(QStringLiteral("Dépensé")))  // 7 characters in A8
        << "the Type column";
    EXPECT_EQ(rows[0][3], QVariant(1234.5));
    for (const auto& value : rows[1])
        EXPECT_FALSE(value.isValid());
    EXPECT_EQ(rows[2][0], QVariant(QStringLiteral("ÉÉÉ")));  // 3 characters in A3
    // The quoted "a,""" keeps its comma, and its doubled quote reads as a single quote.
    EXPECT_EQ(rows[2][1], QVariant(QStringLiteral("a,\"")));
    EXPECT_EQ(rows[2][3], QVariant(-0.25));
}

// A refused CSV, paired with a fragment its error message must contain.
struct BadCase {
    const char* text;
    const char* expected;
};
const BadCase kBadCases[] = {
    {"", "fichier vide"},
    {"\n\n", "fichier vide"},
    {"Chp;Art;Type;Montant\n", "ligne 1 : l'en-tête"},
    {"Chp,Art,Type,Montant\n1,2,X,3\n1234,2,X,3\n", "ligne 3"},
    {"Chp,Art,Type,Montant\n\n1,2,X,1,5\n", "ligne 3 : 4 valeurs attendues, 5 trouvées"},
    {"Chp,Art,Type,Montant\n1,2,X,\"1,5\"\n", "ligne 2 : « 1,5 » n'est pas un montant"},
    {"Chp,Art,Type,Montant\n1,2,X,1e999\n", "ligne 2"},
    {"Chp,Art,Type,Montant\n1,2,\"X,1\n", "ligne 2 : guillemet non fermé"},
    {"Chp,Art,Type,Montant\n1,2,\xCE\xA9,1\n", "ligne 2"},  // Ω: not in 1252
    {"Chp,Art,Type,Montant\n\xC3\x89\xC3\x89\xC3\x89\xC3\x89,2,X,1\n", "ligne 2"},  // ÉÉÉÉ in A3
    {"Chp,Art,Type,Montant\n1,2,D\xC3\xA9pens\xC3\xA9\x65s,1\n", "ligne 2"},        // 9 in A8
    {"Chp,Art,Type,Montant\n1,2,\xC3\x28,1\n", "ligne 2"},                          // not UTF-8
    {"Chp,Art,Type,Montant,\n1,2,X,1\n", "ligne 1 : l'en-tête"},
    {"Chp,Art,Type,Montant\n1,2,X,\xC2\xA0\xC2\xA0x\n", "ligne 2 : « \xC2\xA0\xC2\xA0x » n'est"},
};

// The message must not contain "..", so a fragment that already ends in a full stop must not get a
// second one before "Rien n'a été importé.".
TEST_F(MovementCsv, NamesTheFirstBadLine) {
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.text);
        try {
            read(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const DataError& e) {
            EXPECT_EQ(e.kind(), DataError::Kind::Convert);
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("m.csv")));
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("Rien n'a été importé.")));
            EXPECT_FALSE(e.message().contains(QStringLiteral(".."))) << "one full stop a sentence";
        }
    }
}

namespace {

// The import streams the file's bytes into the table: it must take exactly the rows
// readMovementCsv() reads, and refuse exactly what it refuses, writing nothing then.
class MovementImport : public MovementCsv {
protected:
    // The base SetUp runs first so that read() still has m_table. m_target is a second, writable
    // table in its own directory, and it is the one the import writes into.
    void SetUp() override {
        MovementCsv::SetUp();
        m_path = m_importDir.filePath(QStringLiteral("DozorDb.db"));
        etb::data::createMovementTable(m_path);
        etb::data::configureMovementTable(m_target, m_importDir.path());
        m_target.open();
    }
    void import(const QByteArray& text) {
        QByteArray bytes = text;
        QBuffer buffer(&bytes);
        // The bytes are handed over as a QIODevice, so importMovementCsv reads them as a stream,
        // as it would read a file.
        buffer.open(QIODevice::ReadOnly);
        etb::data::importMovementCsv(m_target, buffer, QStringLiteral("m.csv"));
    }
    // The table's rows, read back from its file.
    std::vector<std::vector<QVariant>> fileRows() const {
        // The file is reopened rather than m_target being asked, so the check covers what actually
        // reached disk.
        const auto table = ParadoxTable::open(m_path, ParadoxTable::Access::Read);
        std::vector<std::vector<QVariant>> rows;
        for (qint64 r = 0; r < table->rowCount(); ++r)
            rows.push_back(table->row(r));
        return rows;
    }
    QTemporaryDir m_importDir;
    QString m_path;
    etb::data::TTable m_target;
};

// A CSV of many lines that cross the import's reading pieces and the table's blocks: texts
// in and out of ASCII, quotes, blanks, amounts in every form the grammar takes.
QByteArray manyLines(int lines) {
    // The four columns cycle on i%6, (i/6)%6, (i/3)%5 and i%10, so the combinations keep changing
    // line after line.
    static const char* const texts[] = {"601",        "",    "\xC3\x89\xC3\xA9",
                                        "\"a,\"\"\"", " 7 ", "\xE2\x82\xAC"};
    static const char* const types[] = {"D", "", "D\xC3\xA9pens\xC3\xA9", "\"X\"",
                                        "CR\xC3\x89"
                                        "DIT"};
    static const char* const amounts[] = {"1234.5",
                                          "",
                                          " -0.25 ",
                                          "+3",
                                          "5.",
                                          ".5",
                                          "1e3",
                                          "\xC2\xA0"
                                          "12",
                                          "0",
                                          "9999.99"};
    QByteArray csv = "Chp,Art,Type,Montant\r\n";
    for (int i = 0; i < lines; ++i) {
        csv += texts[i % 6];
        csv += ',';
        csv += texts[(i / 6) % 6];
        csv += ',';
        csv += types[(i / 3) % 5];
        csv += ',';
        csv += amounts[i % 10];
        csv += i % 7 == 0 ? "\r\n" : "\n";
        if (i % 1000 == 0)
            csv += "\n";
    }
    return csv;
}

}  // namespace

TEST_F(MovementImport, WritesTheRowsTheCsvReadsAs) {
    // Rows pile up across the three sizes, so the row count before each import is taken anew and
    // only the newly appended rows are compared.
    for (const int lines : {1, 5000, 60000}) {
        SCOPED_TRACE(lines);
        const QByteArray csv = manyLines(lines);
        const std::vector<std::vector<QVariant>> expected =
            etb::data::readMovementCsv(QString::fromUtf8(csv), QStringLiteral("m.csv"), m_table);
        const std::vector<std::vector<QVariant>> before = fileRows();
        import(csv);
        std::vector<std::vector<QVariant>> rows = fileRows();
        ASSERT_EQ(rows.size(), before.size() + expected.size());
        for (std::size_t r = 0; r < expected.size(); ++r)
            ASSERT_EQ(rows[before.size() + r], expected[r]) << "row " << r;
        // The TTable's own row count must agree with what the file holds.
        EXPECT_EQ(m_target.rowCount(), qint64(rows.size())) << "the table component sees them";
    }
}

// Ten good lines are imported first so the file is not empty. Each refused import must then leave
// its bytes unchanged and m_target at 10 rows.
TEST_F(MovementImport, RefusesWhatTheCsvRefusesAndWritesNothing) {
    import(manyLines(10));
    const QByteArray before = readFile(m_path);
    std::vector<BadCase> cases(std::begin(kBadCases), std::end(kBadCases));
    // A bad line far down, after many blocks were written ahead of the change.
    QByteArray late = manyLines(60000);
    late += "1,2,X,oops\n";
    // The numbering is 1 header line, plus 60000 data lines, plus 60 blank lines, which makes the
    // appended bad line number 60062.
    const std::string lateExpected = "ligne " + std::to_string(60000 + 60 + 2) + " : ";
    cases.push_back({late.constData(), lateExpected.c_str()});
    for (const BadCase& c : cases) {
        SCOPED_TRACE(std::string(c.text).substr(0, 60));
        QString readMessage;
        try {
            read(c.text);
        } catch (const DataError& e) {
            // Any mention of the reading table's directory is replaced by the import table's
            // directory, so the two messages can be compared whole.
            readMessage = QString(e.message()).replace(m_dir.path(), m_importDir.path());
        }
        try {
            import(c.text);
            ADD_FAILURE() << "imported";
        } catch (const DataError& e) {
            EXPECT_EQ(e.message().toStdString(), readMessage.toStdString());
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected)))
                << e.message().toStdString();
        }
        // The whole file is compared, so blocks written ahead of the change must be gone as well.
        EXPECT_EQ(readFile(m_path), before) << "nothing written, nothing left past the table";
        EXPECT_EQ(m_target.rowCount(), 10);
    }
}
