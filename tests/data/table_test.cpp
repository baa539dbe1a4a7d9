// TTable over real table files: every post, insert and delete reaches the file; cancel, close
// and failing posts leave it as it was.
#include "data/table.h"
#include "data/data_error.h"
#include "data/movement_table.h"
#include "data/paradox/paradox_table.h"
#include "data/statement.h"
#include "movement_files.h"
#include "paradox_keyed_fixture.h"
#include "print_qt.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

using namespace etb::data;
using etb::testing::Movement;
using etb::testing::MovementDirectory;

namespace {

// The movements of the file as "type/chp/art/amount" lines, read straight from the file.
QStringList fileRows(const QString& path) {
    // The file is opened directly through ParadoxTable rather than through TTable, so the check
    // sees what is on disk and not rows TTable may still hold.
    const auto file = ParadoxTable::open(path, ParadoxTable::Access::Read);
    QStringList rows;
    for (qint64 r = 0; r < file->rowCount(); ++r) {
        const ParadoxRow row = file->row(r);
        // File columns 0 to 3 are Chp, Art, Type and Montant, reordered here to put the type
        // first. A null amount prints as nothing, so "RECETTE/1//" means Art and Montant are
        // empty. QString::number prints 20000.0 as "20000" and 1234.5 as "1234.5".
        rows.append(QStringLiteral("%1/%2/%3/%4")
                        .arg(row[2].toString(), row[0].toString(), row[1].toString(),
                             row[3].isValid() ? QString::number(row[3].toDouble()) : QString()));
    }
    return rows;
}

// Pairs a table with the field objects configureMovementTable returns for it, and opens it with
// comma as decimal separator and dot for thousands.
struct OpenTable {
    TTable table;
    MovementFields fields;
    explicit OpenTable(const QString& dataDir) {
        fields = configureMovementTable(table, dataDir);
        // These separators give the "20.000,00" display text and the "20000,00" edit text that the
        // tests expect.
        fields.TB1Montant->setSeparators({QLatin1Char(','), QLatin1Char('.')});
        table.open();
    }
};

// The second row differs from the first only in Art ("901"), so tests can pick out row 1 by that
// value.
const std::vector<Movement> kThree = {
    {QStringLiteral("DEPENSE"), QStringLiteral("900"), QStringLiteral("900"), 20000.0},
    {QStringLiteral("DEPENSE"), QStringLiteral("900"), QStringLiteral("901"), 350000.0},
    {QStringLiteral("RECETTE"), QStringLiteral("900"), QStringLiteral("900"), 100000.0},
};

}  // namespace

TEST(Table, ReadsRowsThroughFieldObjects) {
    MovementDirectory dir(kThree);
    OpenTable t(dir.dataDir());
    EXPECT_EQ(t.table.rowCount(), 3);
    EXPECT_TRUE(t.table.canModify());
    EXPECT_EQ(t.fields.TB1Type->asString(), QStringLiteral("DEPENSE"));
    // The display text groups thousands while text() does not; both show two decimals.
    EXPECT_EQ(t.fields.TB1Montant->displayText(), QStringLiteral("20.000,00"));
    EXPECT_EQ(t.fields.TB1Montant->text(), QStringLiteral("20000,00"));
    EXPECT_EQ(t.fields.TB1Chp->alignment(), Qt::AlignCenter);
    t.table.last();
    EXPECT_EQ(t.fields.TB1Type->asString(), QStringLiteral("RECETTE"));
    // rowValue reads a stored row by position and field index; here it reads row 1 after the
    // cursor was moved to the last row.
    EXPECT_EQ(t.table.rowValue(1, t.fields.TB1Art->index()).toString(), QStringLiteral("901"));
}

TEST(Table, OpensTheLegacyPathFromTheWorkingDirectory) {
    MovementDirectory dir(kThree);
    QDir().mkpath(dir.root.filePath(QStringLiteral("work")));
    const QString previous = QDir::currentPath();
    // The database name from defaultDatabaseName() is resolved against the working directory, so
    // the test moves into a "work" folder under the temporary root.
    QDir::setCurrent(dir.root.filePath(QStringLiteral("work")));
    TTable table;
    configureMovementTable(table, defaultDatabaseName());
    // The name differs in case from the file "DozorDb.db" that the directory holds, and open must
    // still find it.
    table.tableName = QStringLiteral("dozordb.DB");
    // EXPECT rather than ASSERT keeps the test running to the restore of the working directory
    // below, even when open fails.
    EXPECT_NO_THROW(table.open());
    EXPECT_EQ(table.rowCount(), 3);
    table.close();
    // Later tests in the same process would otherwise run with the temporary directory as their
    // working directory.
    QDir::setCurrent(previous);
}

TEST(Table, EditInsertAppendDeleteReachTheFile) {
    MovementDirectory dir(kThree);
    OpenTable t(dir.dataDir());
    t.table.moveTo(1);
    t.table.edit();
    t.fields.TB1Montant->setText(QStringLiteral("1234,5"));
    t.table.post();
    EXPECT_EQ(fileRows(dir.tablePath())[1], QStringLiteral("DEPENSE/900/901/1234.5"));

    // Rows after insert: 0 DEPENSE/900/900, 1 the new RECETTE row, 2 the edited 1234.5 row, 3
    // RECETTE/900/900. Append then adds FIN at index 4, and first() posts it.
    t.table.insert();  // before row 1
    t.fields.TB1Type->setText(QStringLiteral("RECETTE"));
    t.fields.TB1Chp->setText(QStringLiteral("1"));
    t.table.post();
    t.table.append();
    t.fields.TB1Type->setText(QStringLiteral("FIN"));
    t.fields.TB1Montant->setText(QStringLiteral("-5"));
    t.table.first();  // moving away posts
    EXPECT_EQ(fileRows(dir.tablePath()),
              (QStringList{QStringLiteral("DEPENSE/900/900/20000"), QStringLiteral("RECETTE/1//"),
                           QStringLiteral("DEPENSE/900/901/1234.5"),
                           QStringLiteral("RECETTE/900/900/100000"), QStringLiteral("FIN///-5")}));

    t.table.moveTo(1);
    // Deleting index 1 removes the inserted RECETTE/1 row. The cursor lands on the row that
    // followed it, whose amount is 1234.5.
    t.table.deleteRow();
    EXPECT_EQ(t.fields.TB1Montant->asFloat(), 1234.5);
    t.table.last();
    t.table.deleteRow();
    EXPECT_EQ(fileRows(dir.tablePath()), (QStringList{QStringLiteral("DEPENSE/900/900/20000"),
                                                      QStringLiteral("DEPENSE/900/901/1234.5"),
                                                      QStringLiteral("RECETTE/900/900/100000")}));
    // Five rows less the two deleted ones leaves 3, matching the file.
    EXPECT_EQ(t.table.rowCount(), 3);
}

TEST(Table, CancelAndCloseLeaveTheFileAlone) {
    MovementDirectory dir(kThree);
    const QStringList before = fileRows(dir.tablePath());
    {
        // The inner scope destroys the table before the file is read back, so nothing left pending
        // at destruction can reach the file either.
        OpenTable t(dir.dataDir());
        t.table.edit();
        t.fields.TB1Type->setText(QStringLiteral("AUTRE"));
        t.table.cancel();
        t.table.insert();
        t.fields.TB1Type->setText(QStringLiteral("AUTRE"));
        t.table.cancel();
        t.table.append();
        // Moving off an appended row nobody typed into discards it instead of posting an empty
        // row.
        t.table.next();  // an untouched new row is dropped, not written
        t.table.moveTo(2);
        t.table.edit();
        t.fields.TB1Montant->setText(QStringLiteral("1"));
        t.table.close();  // the edit in progress is dropped
    }
    EXPECT_EQ(fileRows(dir.tablePath()), before);
}

// A post that throws must change neither the file nor the buffer. The row stays in its editing
// state with every typed value, so correcting the one bad field and posting again writes all of
// them.
TEST(Table, AFailedPostKeepsTheRowInEdit) {
    MovementDirectory dir(kThree);
    OpenTable t(dir.dataDir());
    t.table.edit();
    t.fields.TB1Type->setText(QStringLiteral("Ж"));  // not in the table's code page
    t.fields.TB1Montant->setText(QStringLiteral("7"));
    EXPECT_THROW(t.table.post(), DataError);
    EXPECT_EQ(t.table.state(), DataSetState::Edit);
    EXPECT_EQ(t.fields.TB1Type->asString(), QStringLiteral("Ж"));
    EXPECT_EQ(t.fields.TB1Montant->asFloat(), 7.0);
    EXPECT_EQ(fileRows(dir.tablePath())[0], QStringLiteral("DEPENSE/900/900/20000"));
    t.fields.TB1Type->setText(QStringLiteral("DEPENSES"));
    t.table.post();
    // The amount 7 typed before the failed post survived it and is written with the corrected
    // type.
    EXPECT_EQ(fileRows(dir.tablePath())[0], QStringLiteral("DEPENSES/900/900/7"));

    t.table.append();
    t.fields.TB1Chp->setText(QStringLiteral("Ж"));
    EXPECT_THROW(t.table.post(), DataError);
    EXPECT_EQ(t.table.state(), DataSetState::Insert);
    // The unposted appended row still counts in rowCount (4), while the file keeps its 3 rows.
    EXPECT_EQ(t.table.rowCount(), 4);
    EXPECT_EQ(fileRows(dir.tablePath()).size(), 3);
}

TEST(Table, KeepsColumnsItDoesNotShow) {
    QTemporaryDir root;
    // The file has an extra "Note" column and puts Type after Art, so TTable must find its fields
    // by name, not by position.
    const ParadoxField fields[] = {
        {QStringLiteral("Chp"), ParadoxType::Alpha, 3},
        {QStringLiteral("Note"), ParadoxType::Alpha, 10},
        {QStringLiteral("Art"), ParadoxType::Alpha, 3},
        {QStringLiteral("Type"), ParadoxType::Alpha, 8},
        {QStringLiteral("Montant"), ParadoxType::Number, 8},
    };
    const QString path = root.filePath(QStringLiteral("DozorDb.db"));
    ParadoxTable::create(path, fields);
    ParadoxTable::open(path, ParadoxTable::Access::Write)
        ->appendRow({QStringLiteral("1"), QStringLiteral("garder"), QStringLiteral("2"),
                     QStringLiteral("DEPENSE"), 3.0});
    {
        OpenTable t(root.path());
        t.table.edit();
        t.fields.TB1Montant->setText(QStringLiteral("4"));
        t.table.post();
        t.table.append();
        t.fields.TB1Chp->setText(QStringLiteral("9"));
        t.table.post();
    }
    const auto file = ParadoxTable::open(path, ParadoxTable::Access::Read);
    // Editing the amount leaves the unshown Note value "garder" in column 1, and the amount lands
    // in column 4.
    EXPECT_EQ(file->value(0, 1).toString(), QStringLiteral("garder"));
    EXPECT_EQ(file->value(0, 4).toDouble(), 4.0);
    // The appended row writes nothing to Note, which stays null.
    EXPECT_FALSE(file->value(1, 1).isValid());
    EXPECT_EQ(file->value(1, 0).toString(), QStringLiteral("9"));
}

TEST(Table, OpenNamesMissingAndMistypedFields) {
    struct Case {
        ParadoxType montantType;
        bool withArt;
        const char* message;
    };
    // Only Art is missing in the first case. The other two cases give Montant an integer or
    // currency type and expect the message naming both the expected and the actual type.
    const Case cases[] = {
        {ParadoxType::Number, false, "Champ 'Art' non trouvé"},
        {ParadoxType::Long, true,
         "Type inadéquat pour le champ 'Montant', attendu : Float actuel : "
         "Integer"},
        {ParadoxType::Currency, true,
         "Type inadéquat pour le champ 'Montant', attendu : Float "
         "actuel : Currency"},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        // The names "CHP" and "art" differ in case from the program's fields. In the two type
        // cases, open gets past them and fails only on Montant, so the match ignores case.
        std::vector<ParadoxField> fields = {{QStringLiteral("CHP"), ParadoxType::Alpha, 3}};
        if (c.withArt)
            fields.push_back({QStringLiteral("art"), ParadoxType::Alpha, 3});
        fields.push_back({QStringLiteral("Type"), ParadoxType::Alpha, 8});
        // Long fields are 4 bytes wide; Number and Currency are 8.
        fields.push_back(
            {QStringLiteral("Montant"), c.montantType, c.montantType == ParadoxType::Long ? 4 : 8});
        ParadoxTable::create(root.filePath(QStringLiteral("DozorDb.db")), fields);
        TTable table;
        configureMovementTable(table, root.path());
        try {
            table.open();
            // ADD_FAILURE rather than FAIL lets the loop go on to the remaining cases.
            ADD_FAILURE() << c.message;
        } catch (const DataError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
        }
        // A failed open must leave the table closed.
        EXPECT_FALSE(table.active());
    }
}

TEST(Table, MissingDirectoryOrFileFails) {
    MovementDirectory dir;
    TTable table;
    configureMovementTable(table, dir.root.filePath(QStringLiteral("absent")));
    // The first open fails because the data directory does not exist.
    EXPECT_THROW(table.open(), DataError);
    // The same table object is reused after its failed open, now with an existing directory but a
    // table file that is absent.
    table.databaseName = dir.dataDir();
    table.tableName = QStringLiteral("Autre.db");
    try {
        table.open();
        FAIL();
    } catch (const DataError& error) {
        EXPECT_EQ(error.kind(), DataError::Kind::NotFound);
        // The message names the missing file between French guillemets.
        EXPECT_TRUE(error.message().contains(QStringLiteral("« Autre.db »")));
    }
}

TEST(Table, ReadOnlyTableRefusesChanges) {
    MovementDirectory dir(kThree);
    TTable table;
    const MovementFields fields = configureMovementTable(table, dir.dataDir());
    // readOnly is set before open; reading still works, but each of edit, append and deleteRow
    // throws.
    table.readOnly = true;
    table.open();
    EXPECT_FALSE(table.canModify());
    EXPECT_EQ(fields.TB1Type->asString(), QStringLiteral("DEPENSE"));
    EXPECT_THROW(table.edit(), DataError);
    EXPECT_THROW(table.append(), DataError);
    EXPECT_THROW(table.deleteRow(), DataError);
}

TEST(Table, WriteProtectedTableSaysWhyItCannotChange) {
    MovementDirectory dir(kThree);
    {
        QFile file(dir.tablePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The scoped QFile is closed, and its write flushed, before TTable opens the file.
        file.seek(0x38);  // the write-protected flag
        file.write("\x01", 1);
    }
    OpenTable t(dir.dataDir());
    EXPECT_FALSE(t.table.canModify());
    EXPECT_EQ(t.fields.TB1Chp->asString(), QStringLiteral("900"));
    try {
        t.table.edit();
        FAIL();
    } catch (const DataError& error) {
        EXPECT_EQ(error.kind(), DataError::Kind::ReadOnly);
        // Only the start of the message is fixed, so the reason that follows may vary; streaming
        // the message shows it on failure.
        EXPECT_TRUE(error.message().startsWith(
            QStringLiteral("La table « DozorDb.db » ne peut pas être modifiée : ")))
            << error.message().toStdString();
    }
}

TEST(Table, EmptyTableOpensEmpty) {
    MovementDirectory dir;
    OpenTable t(dir.dataDir());
    // An empty table is at eof at once, and its fields display an empty string rather than a zero.
    EXPECT_TRUE(t.table.isEmpty());
    EXPECT_TRUE(t.table.eof());
    EXPECT_EQ(t.fields.TB1Montant->displayText(), QString());
    t.table.append();
    t.fields.TB1Type->setText(QStringLiteral("DEPENSE"));
    t.table.post();
    // Only the type was set, so Chp, Art and Montant are written empty.
    EXPECT_EQ(fileRows(dir.tablePath()), QStringList{QStringLiteral("DEPENSE///")});
}

TEST(Table, TextWidthsCountTheTablesCharacters) {
    MovementDirectory dir(kThree);
    OpenTable t(dir.dataDir());
    t.table.edit();
    // Widths are counted in characters of the table's code page, not UTF-8 bytes. "Dépensé" is 7
    // characters and fits the 8-wide Type, and "ÉÉÉ" fills the 3-wide Chp.
    t.fields.TB1Type->setText(QStringLiteral("Dépensé"));  // 7 characters (9 UTF-8 bytes) in A8
    t.fields.TB1Chp->setText(QStringLiteral("ÉÉÉ"));       // 3 characters in A3
    t.table.post();
    EXPECT_EQ(fileRows(dir.tablePath())[0], QStringLiteral("Dépensé/ÉÉÉ/900/20000"));
    t.table.edit();
    // A text that is too long is refused at setText already, while a character outside the code
    // page is accepted there and refused only at post.
    EXPECT_THROW(t.fields.TB1Chp->setText(QStringLiteral("ÉÉÉÉ")), DataError);
    t.fields.TB1Chp->setText(QStringLiteral("Ω"));  // not in code page 1252
    EXPECT_THROW(t.table.post(), DataError);
    // Cancel drops the refused "Ω", so the file keeps the row posted before.
    t.table.cancel();
    EXPECT_EQ(fileRows(dir.tablePath())[0], QStringLiteral("Dépensé/ÉÉÉ/900/20000"));
}

// Many rows appended as one change, as the companion's import writes them: all of them or none,
// and views reset once.
TEST(Table, AppendRowsIsOneChangeThatViewsSeeAsAReset) {
    MovementDirectory dir;
    OpenTable t(dir.dataDir());
    int resets = 0;
    // Counts reset signals, which must fire once per appendRows call however many rows it adds.
    QObject::connect(&t.table, &TDataSet::reset, [&] { ++resets; });
    const auto row = [](const char* type, QVariant amount) {
        return std::vector<QVariant>{QStringLiteral("900"), QStringLiteral("901"),
                                     QString::fromUtf8(type), amount};
    };
    t.table.appendRows({row("DEPENSE", 5.0), row("RECETTE", QVariant())});
    EXPECT_EQ(resets, 1);
    // After appending, the cursor is on row 0, the first row of the table.
    EXPECT_EQ(t.table.recNo(), 0);
    EXPECT_EQ(t.fields.TB1Type->asString(), QStringLiteral("DEPENSE"));
    EXPECT_EQ(fileRows(dir.tablePath()), (QStringList{QStringLiteral("DEPENSE/900/901/5"),
                                                      QStringLiteral("RECETTE/900/901/")}));

    // The second row cannot be encoded, so the whole call fails, and the valid "AUTRE" row before
    // it is not kept either.
    EXPECT_THROW(t.table.appendRows({row("AUTRE", 1.0), row("Ж", 2.0)}), DataError);
    EXPECT_EQ(t.table.rowCount(), 2);
    EXPECT_EQ(fileRows(dir.tablePath()).size(), 2);

    t.table.edit();
    t.fields.TB1Art->setText(QStringLiteral("1"));
    t.table.appendRows({row("AUTRE", 1.0)});  // posts the edited row first, as a move does
    // After posting the pending edit, appendRows leaves the table browsing.
    EXPECT_EQ(t.table.state(), DataSetState::Browse);
    EXPECT_EQ(fileRows(dir.tablePath()),
              (QStringList{QStringLiteral("DEPENSE/900/1/5"), QStringLiteral("RECETTE/900/901/"),
                           QStringLiteral("AUTRE/900/901/1")}));
}

// The companion's import opens the table as the program does: a read-only table refuses it
// with the program's sentence, before the file's lines are read.
TEST(Table, ImportRefusesAReadOnlyTableBeforeReadingTheLines) {
    MovementDirectory dir(kThree);
    TTable table;
    configureMovementTable(table, dir.dataDir());
    table.readOnly = true;
    table.open();
    try {
        // The text is not valid CSV, so a ReadOnly error rather than a parse error shows that the
        // refusal came before the lines were read.
        importMovementCsv(table, QStringLiteral("not a csv"), QStringLiteral("m.csv"));
        ADD_FAILURE() << "imported";
    } catch (const DataError& error) {
        EXPECT_EQ(error.kind(), DataError::Kind::ReadOnly);
        EXPECT_EQ(error.message(), QStringLiteral("Impossible de modifier un ensemble de données "
                                                  "en lecture seule"));
    }
    // The file keeps its three rows.
    EXPECT_EQ(fileRows(dir.tablePath()).size(), 3);
}

// A keyed movement table (keyed on Chp and Art) with its index, made by the test-side builder.
namespace {

struct KeyedMovementDirectory {
    QTemporaryDir root;
    QString dataDir() const { return root.filePath(QStringLiteral("Dozor/Data_Db")); }
    QString tablePath() const { return dataDir() + QStringLiteral("/DozorDb.db"); }
    QString indexPath() const { return dataDir() + QStringLiteral("/DozorDb.PX"); }
    explicit KeyedMovementDirectory(std::vector<QByteArray> records) {
        etb::testing::KeyedLayout layout;
        layout.table = etb::testing::movementShape();
        // keyFields 2 makes the first two fields, Chp and Art, the key.
        layout.table.fileType = 0;
        layout.keyFields = 2;
        // The first six bytes of each record are the 3-wide Chp and Art fields that keyedMovement
        // lays out, so this sorts the records into key order before they are built.
        std::sort(records.begin(), records.end(),
                  [](const QByteArray& a, const QByteArray& b) { return a.left(6) < b.left(6); });
        const etb::testing::KeyedFiles files = etb::testing::buildKeyedTable(layout, records);
        QDir().mkpath(dataDir());
        etb::testing::writeFile(tablePath(), files.db);
        etb::testing::writeFile(indexPath(), files.px);
    }
};

QByteArray keyedMovement(const char* chp, const char* art, const char* type, double amount) {
    using namespace etb::testing;
    // Records follow the movement table's field order: Chp and Art as 3-wide text, Type as 8-wide
    // text, then the amount.
    return alpha(chp, 3) + alpha(art, 3) + alpha(type, 8) + number(amount);
}

}  // namespace

// A post that changes the key moves the row to its place, where it stays the current row; a
// new row goes where its key belongs; a duplicate key is refused naming it, and the row stays
// in edit with what was typed.
TEST(Table, KeyedTableKeepsKeyOrderAndTheCurrentRowFollowsItsRow) {
    // The starting keys in order are 601/100, 706/100 and 706/200.
    KeyedMovementDirectory dir({keyedMovement("601", "100", "DEPENSE", 10),
                                keyedMovement("706", "100", "RECETTE", 20),
                                keyedMovement("706", "200", "DEPENSE", 30)});
    OpenTable t(dir.dataDir());
    ASSERT_TRUE(t.table.canModify());
    std::vector<std::pair<qint64, qint64>> moves;
    QObject::connect(&t.table, &TDataSet::rowMoved,
                     [&](qint64 from, qint64 to) { moves.emplace_back(from, to); });

    t.table.first();
    t.table.edit();
    t.fields.TB1Chp->setText(QStringLiteral("800"));
    // Key 800/100 sorts after 706/200, so the row moves from index 0 to 2 (rowMoved 0→2) and stays
    // the current row.
    t.table.post();
    EXPECT_EQ(t.table.recNo(), 2);
    EXPECT_EQ(t.fields.TB1Chp->asString(), QStringLiteral("800"));
    EXPECT_EQ(t.fields.TB1Montant->asFloat(), 10);

    t.table.append();
    t.fields.TB1Chp->setText(QStringLiteral("650"));
    t.fields.TB1Art->setText(QStringLiteral("100"));
    // The appended row starts at index 3. Key 650/100 sorts first, so it moves to index 0
    // (rowMoved 3→0).
    t.table.post();
    EXPECT_EQ(t.table.recNo(), 0);
    EXPECT_EQ(t.fields.TB1Chp->asString(), QStringLiteral("650"));
    EXPECT_EQ((std::vector<std::pair<qint64, qint64>>{{0, 2}, {3, 0}}), moves);

    const QStringList before = fileRows(dir.tablePath());
    t.table.edit();
    t.fields.TB1Chp->setText(QStringLiteral("706"));
    t.fields.TB1Art->setText(QStringLiteral("200"));
    try {
        t.table.post();
        ADD_FAILURE() << "a duplicate key was posted";
    } catch (const DataError& error) {
        EXPECT_EQ(error.kind(), DataError::Kind::Duplicate);
        // The key 706/200 already belongs to another row; the message names it as "706, 200".
        EXPECT_TRUE(error.message().contains(QStringLiteral("« 706, 200 »")))
            << error.message().toStdString();
    }
    EXPECT_EQ(t.table.state(), DataSetState::Edit);
    EXPECT_EQ(t.fields.TB1Chp->asString(), QStringLiteral("706"));
    EXPECT_EQ(fileRows(dir.tablePath()), before);
    t.table.cancel();
    EXPECT_EQ(
        fileRows(dir.tablePath()),
        (QStringList{QStringLiteral("/650/100/"), QStringLiteral("RECETTE/706/100/20"),
                     QStringLiteral("DEPENSE/706/200/30"), QStringLiteral("DEPENSE/800/100/10")}));
    t.table.close();
    // After close, the table file and its index must agree, so every move above also updated the
    // index.
    etb::testing::expectInStep(etb::testing::readFile(dir.tablePath()),
                               etb::testing::readFile(dir.indexPath()));
}

// The streamed import into a keyed table: its rows go where their keys belong, the index in
// step, in one change; a key the table or the file already has leaves the table as it was.
TEST(Table, ImportIntoAKeyedTablePlacesItsRowsByKey) {
    KeyedMovementDirectory dir(
        {keyedMovement("601", "100", "DEPENSE", 10), keyedMovement("706", "100", "RECETTE", 20)});
    OpenTable t(dir.dataDir());
    // Keys 800/1 and 650/2 are placed among the existing rows in key order, not added at the end.
    importMovementCsv(t.table,
                      QStringLiteral("Chp,Art,Type,Montant\n800,1,AVOIR,3\n650,2,DEPENSE,4.5\n"),
                      QStringLiteral("m.csv"));
    const QStringList imported{
        QStringLiteral("DEPENSE/601/100/10"), QStringLiteral("DEPENSE/650/2/4.5"),
        QStringLiteral("RECETTE/706/100/20"), QStringLiteral("AVOIR/800/1/3")};
    EXPECT_EQ(fileRows(dir.tablePath()), imported);
    EXPECT_EQ(t.table.rowCount(), 4);
    // The first text repeats the table's key 706/100 on its second row; the second repeats 900/1
    // within the file itself. In both cases the earlier 900/1 row must not stay behind.
    for (const char* csv : {"Chp,Art,Type,Montant\n900,1,X,1\n706,100,X,2\n",
                            "Chp,Art,Type,Montant\n900,1,X,1\n900,1,Y,2\n"}) {
        SCOPED_TRACE(csv);
        EXPECT_THROW(importMovementCsv(t.table, QString::fromUtf8(csv), QStringLiteral("m.csv")),
                     DataError);
        EXPECT_EQ(fileRows(dir.tablePath()), imported);
        EXPECT_EQ(t.table.rowCount(), 4);
    }
    t.table.close();
    // After close, the table file and its index must still agree after the import and the two
    // refused imports.
    etb::testing::expectInStep(etb::testing::readFile(dir.tablePath()),
                               etb::testing::readFile(dir.indexPath()));
}
