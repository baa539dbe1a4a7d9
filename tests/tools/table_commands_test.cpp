// etatbudget-table create, import, export and statement, run as a child process on a
// temporary data directory.
#include "data/paradox/paradox_table.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// exitCode stays -1 only when the object is built without a run.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Waits up to 60 s for the tool. Both output channels are read after it ends and decoded as UTF-8.
ToolRun runTool(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral(ETB_TABLE_TOOL), args);
    EXPECT_TRUE(tool.waitForFinished(60000));
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

QString sample() {
    return QStringLiteral(ETB_SAMPLES_DIR "/movements.csv");
}

// Skipping empty parts drops the trailing newline and any blank lines, so an export of an empty
// table counts as one line: its header.
QStringList lines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Each DataDir runs create on root/Data_Db, so every test starts from its own empty table. The CSV
// files go in root, outside the table's folder.
struct DataDir {
    QTemporaryDir root;
    QString path() const { return root.filePath(QStringLiteral("Data_Db")); }
    DataDir() { EXPECT_EQ(runTool({QStringLiteral("create"), path()}).exitCode, 0); }
    QString writeCsv(const QString& name, const QString& text) const {
        const QString file = root.filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // out is closed by its destructor on return, which flushes the text before the tool reads
        // the file.
        out.write(text.toUtf8());
        return file;
    }
};

}  // namespace

TEST(TableCommands, CreateRefusesToReplaceATable) {
    DataDir dir;
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/DozorDb.db")));
    ASSERT_EQ(runTool({QStringLiteral("import"), dir.path(), sample()}).exitCode, 0);
    const ToolRun again = runTool({QStringLiteral("create"), dir.path()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("existe déjà"))) << again.err.toStdString();
    // Eight lines are the header plus the seven sample rows, so the refused create left the
    // imported rows in place.
    EXPECT_EQ(lines(runTool({QStringLiteral("export"), dir.path()}).out).size(), 8);
}

TEST(TableCommands, ImportThenExportGivesTheSameRows) {
    DataDir dir;
    QString backslashed = dir.path();
    // The same folder is given with backslashes, and import must accept it.
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    ASSERT_EQ(runTool({QStringLiteral("import"), backslashed, sample()}).exitCode, 0);
    const ToolRun exported = runTool({QStringLiteral("export"), dir.path()});
    EXPECT_EQ(exported.exitCode, 0);
    QFile csv(sample());
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Carriage returns are stripped from the sample, so a sample saved with CRLF line ends still
    // matches the export line for line.
    EXPECT_EQ(lines(exported.out),
              lines(QString::fromUtf8(csv.readAll()).remove(QLatin1Char('\r'))));

    // Blanks, quoted texts and amounts that need every digit survive the trip.
    const QString odd = QStringLiteral(
        "Chp,Art,Type,Montant\n"
        ",,,\n"
        "1,\"a,b\",\"x\"\"y\",0.1\n"
        "2,3,É,-1234567.8912345679\n"
        "4,5,6,1e+20\n");
    ASSERT_EQ(runTool({QStringLiteral("import"), dir.path(),
                       dir.writeCsv(QStringLiteral("odd.csv"), odd)})
                  .exitCode,
              0);
    const QStringList all = lines(runTool({QStringLiteral("export"), dir.path()}).out);
    // mid(8) skips the header and the seven sample rows, and mid(1) skips odd's header. The odd
    // rows must follow the earlier rows, in file order and unchanged.
    EXPECT_EQ(all.mid(8), lines(odd).mid(1));
}

TEST(TableCommands, ABadRowIsReportedWithItsLineAndNothingIsWritten) {
    struct Case {
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        {"Chp,Art,Type,Montant\n1,2,X,3\n1234,2,X,3\n", "ligne 3"},
        {"Chp,Art,Type,Montant\n1,2,X,3\n\n1,2,X,1,5\n", "ligne 4"},
        {"Chp,Art,Type,Montant\n1,2,X,\"1,5\"\n", "ligne 2"},
        {"Chp,Art,Type,Montant\n1,2,X,1 000\n", "ligne 2"},
        {"Chp,Art,Type,Montant\n1,2,Ж,1\n", "ligne 2"},
        {"Chp,Art,Type,Montant\n1,2,TROPLONGUE,1\n", "ligne 2"},
        {"Chp,Art,Type,Montant\n1,2,\"X,1\n", "ligne 2"},
        {"Chp;Art;Type;Montant\n1;2;X;1\n", "ligne 1"},
        {"Chp,Art,Type,Montant\n1,2,D\xC3\xA9pens\xC3\xA9,1\n\xC3\x89\xC3\x89\xC3\x89\xC3\x89,2,X,"
         "1\n",
         "ligne 3"},
    };
    for (const Case& c : cases) {
        DataDir dir;
        const ToolRun run =
            runTool({QStringLiteral("import"), dir.path(),
                     dir.writeCsv(QStringLiteral("bad.csv"), QString::fromUtf8(c.body))});
        EXPECT_EQ(run.exitCode, 1) << c.body;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.expected))) << run.err.toStdString();
        // The error text must not contain two dots in a row.
        EXPECT_FALSE(run.err.contains(QStringLiteral(".."))) << run.err.toStdString();
        // Only the header comes back, so the good rows before the bad one were not written either.
        EXPECT_EQ(lines(runTool({QStringLiteral("export"), dir.path()}).out).size(), 1) << c.body;
    }
}

// A table cut short inside its last block's records (a copy that stopped early): export shows
// the whole records only and says so on standard error; import refuses to write, and the
// file keeps its size.
TEST(TableCommands, ACutShortTableShowsItsWholeRowsAndTakesNoImport) {
    DataDir full;
    QString rows = QStringLiteral("Chp,Art,Type,Montant\n");
    for (int i = 0; i < 3000; ++i)
        rows += QStringLiteral("%1,%2,DEPENSE,%3.5\n").arg(100 + i % 900).arg(i % 1000).arg(i);
    ASSERT_EQ(runTool({QStringLiteral("import"), full.path(),
                       full.writeCsv(QStringLiteral("rows.csv"), rows)})
                  .exitCode,
              0);
    QFile table(full.path() + QStringLiteral("/DozorDb.db"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // 3000 rows of the form built above fill the table to 69632 bytes.
    ASSERT_EQ(table.size(), 69632);
    // The last block holds 56 records. Keeping 23 of them drops 33 rows, so 3000 - 33 = 2967 rows
    // remain readable.
    const QByteArray cut = table.read(68096);  // 23 of the last block's 56 records

    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("X"));
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile copy(dir + QStringLiteral("/DozorDb.db"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(cut);
    copy.close();

    const ToolRun exported = runTool({QStringLiteral("export"), dir});
    EXPECT_EQ(exported.exitCode, 0);
    const QStringList out = lines(exported.out);
    ASSERT_EQ(out.size(), 1 + 2967);
    EXPECT_EQ(out.last(),
              QStringLiteral("%1,%2,DEPENSE,%3.5").arg(100 + 2966 % 900).arg(966).arg(2966));
    // The cut-off part must not be shown as blank rows.
    EXPECT_FALSE(out.contains(QStringLiteral(",,,"))) << "no invented rows";
    EXPECT_TRUE(
        exported.err.contains(QStringLiteral("s'arrête avant la fin de ses enregistrements")))
        << exported.err.toStdString();
    EXPECT_TRUE(exported.err.contains(QStringLiteral("2967"))) << exported.err.toStdString();

    const ToolRun imported =
        runTool({QStringLiteral("import"), dir,
                 full.writeCsv(QStringLiteral("small.csv"),
                               QStringLiteral("Chp,Art,Type,Montant\n1,2,X,3\n"))});
    EXPECT_EQ(imported.exitCode, 1);
    EXPECT_TRUE(imported.err.contains(QStringLiteral("ne peut pas être modifiée")))
        << imported.err.toStdString();
    // The refused import left the copy at exactly the 68096 bytes it was cut to.
    EXPECT_EQ(QFileInfo(copy).size(), 68096);
}

// What a table says when it opens goes to standard error; the command still does its work.
TEST(TableCommands, TableWarningsGoToStandardError) {
    DataDir dir;
    ASSERT_EQ(runTool({QStringLiteral("import"), dir.path(), sample()}).exitCode, 0);
    const QString lock = dir.path() + QStringLiteral("/PARADOX.LCK");
    // open() creates an empty lock file. The temporary QFile closes it at the end of the
    // statement.
    QFile(lock).open(QIODevice::WriteOnly);
    for (const QStringList& args :
         {QStringList{QStringLiteral("export"), dir.path()},
          QStringList{QStringLiteral("statement"), dir.path()},
          QStringList{QStringLiteral("import"), dir.path(),
                      dir.writeCsv(QStringLiteral("one.csv"),
                                   QStringLiteral("Chp,Art,Type,Montant\n1,2,X,3\n"))}}) {
        const ToolRun run = runTool(args);
        // The lock file only causes a warning: each of the three commands still succeeds.
        EXPECT_EQ(run.exitCode, 0) << args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("PARADOX.LCK"))) << run.err.toStdString();
    }
    // The lock is removed so that the journal case below is the only source of warnings.
    QFile::remove(lock);

    // A file where the journal goes that is no journal of this table: set aside, and said.
    const QString journal = dir.path() + QStringLiteral("/DozorDb.db-journal");
    QFile stale(journal);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Seven bytes of text cannot be a journal of this table.
    stale.write("Bonjour");
    stale.close();
    const ToolRun run = runTool({QStringLiteral("export"), dir.path()});
    EXPECT_EQ(run.exitCode, 0);
    // Nine lines are the header, the seven sample rows and the row imported while the lock was
    // present.
    EXPECT_EQ(lines(run.out).size(), 9);
    EXPECT_TRUE(run.err.contains(QStringLiteral("mis de côté sous le nom")))
        << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(journal));
    // The stale file is renamed with a numbered suffix rather than removed.
    EXPECT_TRUE(QFile::exists(journal + QStringLiteral(".ecarte-1")));
    // With the journal set aside and the lock gone, the next export has nothing to report.
    EXPECT_TRUE(runTool({QStringLiteral("export"), dir.path()}).err.isEmpty()) << "said once";
}

TEST(TableCommands, StatementPrintsTotalsBeforeTheirMovements) {
    DataDir dir;
    ASSERT_EQ(runTool({QStringLiteral("import"), dir.path(), sample()}).exitCode, 0);
    const ToolRun run = runTool({QStringLiteral("statement"), dir.path()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList rows = lines(run.out);
    ASSERT_EQ(rows.size(), 9);
    // A type's total line (N = 0) comes before its movements (N = 1). For DEPENSE: 20000 + 255000
    // + 350000 + 35400 = 660400. For RECETTE: 100000 + 120000 + 50000 = 270000.
    EXPECT_EQ(rows[0], QStringLiteral("0\tDEPENSE\t900\t900\t660400"));
    EXPECT_EQ(rows[5], QStringLiteral("0\tRECETTE\t900\t900\t270000"));
    // The movements within a type are compared after sorting, so their order in the output does
    // not matter.
    QStringList depense = rows.mid(1, 4);
    depense.sort();
    // Sorting is by text, not by value. "350000" comes before "35400" because '0' < '4' at their
    // third character.
    EXPECT_EQ(depense, (QStringList{QStringLiteral("1\tDEPENSE\t900\t900\t20000"),
                                    QStringLiteral("1\tDEPENSE\t900\t900\t255000"),
                                    QStringLiteral("1\tDEPENSE\t900\t900\t350000"),
                                    QStringLiteral("1\tDEPENSE\t900\t900\t35400")}));
    QStringList recette = rows.mid(6);
    recette.sort();
    EXPECT_EQ(recette, (QStringList{QStringLiteral("1\tRECETTE\t900\t900\t100000"),
                                    QStringLiteral("1\tRECETTE\t900\t900\t120000"),
                                    QStringLiteral("1\tRECETTE\t900\t900\t50000")}));
}

TEST(TableCommands, StatementGivesEqualMovementsALineEach) {
    DataDir dir;
    const QString csv = dir.writeCsv(QStringLiteral("twice.csv"),
                                     QStringLiteral("Chp,Art,Type,Montant\n900,900,DEPENSE,100.5\n"
                                                    "900,900,DEPENSE,100.5\n"));
    ASSERT_EQ(runTool({QStringLiteral("import"), dir.path(), csv}).exitCode, 0);
    // Two identical movements are not merged: each gets its own line, and the total is 100.5 × 2 =
    // 201.
    EXPECT_EQ(lines(runTool({QStringLiteral("statement"), dir.path()}).out),
              (QStringList{QStringLiteral("0\tDEPENSE\t900\t900\t201"),
                           QStringLiteral("1\tDEPENSE\t900\t900\t100.5"),
                           QStringLiteral("1\tDEPENSE\t900\t900\t100.5")}));
}

TEST(TableCommands, MissingDirectoryOrTableFailsInFrench) {
    QTemporaryDir root;
    const QString absent = root.filePath(QStringLiteral("absent"));
    // Each command given a directory that does not exist fails with exit code 1 and a French
    // message.
    for (const char* command : {"import", "export", "statement"}) {
        QStringList args{QString::fromUtf8(command), absent};
        if (args[0] == QLatin1String("import"))
            args.append(sample());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_TRUE(run.err.contains(QStringLiteral("introuvable"))) << run.err.toStdString();
    }
    // The folder exists but holds no table, and the message names the file it looked for.
    const ToolRun run = runTool({QStringLiteral("export"), root.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("« DozorDb.db »"))) << run.err.toStdString();
    // create without a directory argument is refused.
    EXPECT_EQ(runTool({QStringLiteral("create")}).exitCode, 1);
}

// Import and export open the table as the program opens it: a field missing or of another type
// is refused with the program's sentence, and nothing is written.
TEST(TableCommands, ImportAndExportAskTheProgramsFields) {
    using etb::data::ParadoxField;
    using etb::data::ParadoxType;
    // Each case changes only the table's fourth field: either its type differs or its name does.
    struct Case {
        ParadoxField amount;  // the fourth field of the table
        const char* expected;
    };
    const Case cases[] = {
        {{QStringLiteral("Montant"), ParadoxType::Currency, 8},
         "Type inadéquat pour le champ 'Montant', attendu : Float actuel : Currency"},
        {{QStringLiteral("Somme"), ParadoxType::Number, 8}, "Champ 'Montant' non trouvé"},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        const ParadoxField fields[] = {{QStringLiteral("Chp"), ParadoxType::Alpha, 3},
                                       {QStringLiteral("Art"), ParadoxType::Alpha, 3},
                                       {QStringLiteral("Type"), ParadoxType::Alpha, 8},
                                       c.amount};
        const QString table = root.filePath(QStringLiteral("DozorDb.db"));
        // The table is made directly, bypassing the tool's create, so it has the program's first
        // three fields but a different fourth.
        etb::data::ParadoxTable::create(table, fields);
        for (const char* command : {"import", "export"}) {
            QStringList args{QString::fromUtf8(command), root.path()};
            if (args[0] == QLatin1String("import"))
                args.append(sample());
            const ToolRun run = runTool(args);
            EXPECT_EQ(run.exitCode, 1) << command;
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.expected))) << run.err.toStdString();
        }
        // Neither command wrote anything: the table still has no rows.
        EXPECT_EQ(
            etb::data::ParadoxTable::open(table, etb::data::ParadoxTable::Access::Read)->rowCount(),
            0);
    }
}

// An import killed at any moment leaves the table as it was or with every row of the file: a
// reader never sees part of an import (blocks written ahead of the change lie past those the
// header counts, until the next import cuts them off).
TEST(TableCommands, AnImportKilledAnywhereIsWholeOrAbsent) {
    DataDir dir;
    ASSERT_EQ(runTool({QStringLiteral("import"), dir.path(), sample()}).exitCode, 0);
    const QString table = dir.path() + QStringLiteral("/DozorDb.db");
    QString text = QStringLiteral("Chp,Art,Type,Montant\n");
    const int fileRows = 150000;
    for (int i = 0; i < fileRows; ++i)
        text += QStringLiteral("%1,%2,T%3,%4.25\n").arg(i % 1000).arg(i / 1000).arg(i % 7).arg(i);
    const QString csv = dir.writeCsv(QStringLiteral("big.csv"), text);
    // One import run to its end tells how long one takes; the kills spread over that time.
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(runTool({QStringLiteral("import"), dir.path(), csv}).exitCode, 0);
    const qint64 duration = timer.elapsed();
    // After the full import above, the table holds the seven sample rows plus the 150000 rows of
    // the file.
    qint64 rows = 7 + fileRows;
    int killed = 0, whole = 0;
    const int rounds = 16;
    for (int round = 0; round < rounds; ++round) {
        QProcess tool;
        tool.start(QStringLiteral(ETB_TABLE_TOOL), {QStringLiteral("import"), dir.path(), csv});
        ASSERT_TRUE(tool.waitForStarted(10000));
        // Round r sleeps (r + 1)/16 of the measured time. For example, with a 1600 ms import,
        // round 0 kills after 100 ms and round 15 after 1600 ms.
        QThread::msleep(unsigned(duration * (round + 1) / rounds));
        // An import that ended before the kill is not counted as killed.
        if (tool.state() == QProcess::Running)
            ++killed;
        tool.kill();
        ASSERT_TRUE(tool.waitForFinished(30000));
        const auto opened =
            etb::data::ParadoxTable::open(table, etb::data::ParadoxTable::Access::Read);
        const qint64 now = opened->rowCount();
        // A killed import must leave either the previous row count or exactly one whole file's
        // rows more, never a count in between.
        ASSERT_TRUE(now == rows || now == rows + fileRows) << "round " << round << ": " << now;
        if (now != rows)
            ++whole;
        // rows follows the table, so the next round compares against what this round left.
        rows = now;
        EXPECT_TRUE(opened->warnings().isEmpty())
            << opened->warnings().join(QLatin1Char(' ')).toStdString();
        if (rows > 7) {
            // Field 3 is Montant. The last row must be the file's last, with amount 149999 + 0.25.
            EXPECT_EQ(opened->value(rows - 1, 3), QVariant(fileRows - 1 + 0.25));
        }
        EXPECT_FALSE(QFile::exists(table + QStringLiteral("-journal")));
    }
    // More than half of the 16 rounds must catch the import still running, or the kills tested
    // little.
    EXPECT_GT(killed, rounds / 2) << "imports killed while they ran";
    // The number of whole imports is recorded in the test report and printed, without being
    // checked.
    RecordProperty("imports_found_whole", whole);
    std::printf("%d imports killed, %d found whole\n", killed, whole);
}
