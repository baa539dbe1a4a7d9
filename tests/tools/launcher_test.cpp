// The desktop entry's launcher: it runs the program in ~/Dozor, where ..\Dozor\Data_Db is
// ~/Dozor/Data_Db, makes what is missing on the first start and never replaces anything.
// The program is replaced by a script that tells where it was started.
#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Returns the SHA-256 of the file's whole content, or an empty array when the file cannot be
// opened. Comparing a digest taken before a launch with one taken after shows that the table's
// bytes were left untouched.
QByteArray digest(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

// Each test gets a fresh pair of temporary folders. m_bin holds the launcher, the tool link and
// the fake program, and m_home stands in for the user's home. Both folders are removed with the
// fixture.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString launcher = m_bin.filePath(QStringLiteral("etatbudget-launcher"));
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(ETB_SOURCE_DIR "/dist/etatbudget-launcher"), launcher));
        // The tool is linked under the name etatbudget-table beside the launcher, in the folder
        // the launcher is started from.
        ASSERT_TRUE(QFile::link(QStringLiteral(ETB_TABLE_TOOL),
                                m_bin.filePath(QStringLiteral("etatbudget-table"))));
        QFile program(m_bin.filePath(QStringLiteral("etatbudget")));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The fake program writes its working folder to $HOME/started-in, where startedIn() reads
        // it back. It exits with 7 so that a test can check the launcher hands the program's exit
        // code back.
        program.write("#!/bin/sh\npwd > \"$HOME/started-in\"\nexit 7\n");
        program.close();
        // Without the owner's execute bit, the written script could not be started.
        program.setPermissions(program.permissions() | QFile::ExeOwner);
    }

    // Runs the launcher for the user whose home is m_home; returns its exit code.
    int launch() {
        QProcess launcher;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only HOME is replaced, so ~ in the launcher resolves to m_home while PATH and the rest
        // of the environment stay as they are.
        environment.insert(QStringLiteral("HOME"), m_home.path());
        launcher.setProcessEnvironment(environment);
        launcher.setWorkingDirectory(m_bin.path());
        launcher.start(m_bin.filePath(QStringLiteral("etatbudget-launcher")), {});
        // A timeout only fails the expectation. The exit code is then read from a process that has
        // not finished.
        EXPECT_TRUE(launcher.waitForFinished(30000));
        // Standard error is kept in m_err so a test can print it beside a wrong exit code.
        m_err = QString::fromUtf8(launcher.readAllStandardError());
        return launcher.exitCode();
    }

    QString home(const QString& path) const { return m_home.filePath(path); }
    // Empty when the program never ran, since the file is then missing. trimmed() drops the
    // newline that pwd writes.
    QString startedIn() const {
        QFile file(home(QStringLiteral("started-in")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    }
    // Runs the table tool directly and blocks until it ends. QProcess::execute returns its exit
    // code, or a negative value if the tool could not start or crashed.
    int tool(const QStringList& args) const {
        return QProcess::execute(QStringLiteral(ETB_TABLE_TOOL), args);
    }

    QTemporaryDir m_bin;
    QTemporaryDir m_home;
    QString m_err;
};

TEST_F(LauncherTest, FirstStartMakesTheFolderAndAnEmptyTable) {
    // The program's own exit code comes back.
    EXPECT_EQ(launch(), 7) << m_err.toStdString();
    EXPECT_EQ(startedIn(), home(QStringLiteral("Dozor")));
    const QString table = home(QStringLiteral("Dozor/Data_Db/DozorDb.db"));
    ASSERT_TRUE(QFile::exists(table));
    // An empty movement table.
    QProcess exported;
    exported.start(QStringLiteral(ETB_TABLE_TOOL),
                   {QStringLiteral("export"), home(QStringLiteral("Dozor/Data_Db"))});
    ASSERT_TRUE(exported.waitForFinished(30000));
    EXPECT_EQ(exported.exitCode(), 0);
    // The export of an empty table is its header line alone.
    EXPECT_EQ(exported.readAllStandardOutput(), QByteArray("Chp,Art,Type,Montant\n"));

    // The next start changes nothing.
    const QByteArray before = digest(table);
    EXPECT_EQ(launch(), 7);
    EXPECT_EQ(digest(table), before);
}

TEST_F(LauncherTest, AnExistingTableIsUsedAsItIsWhateverTheCaseOfItsNames) {
    // A table brought from an older tool, its names in capitals.
    const QString data = home(QStringLiteral("DOZOR/DATA_DB"));
    // The table is made by the tool under capitalised folder names before the first launch, so the
    // launcher meets an existing data folder whose names differ from Dozor/Data_Db only in case.
    ASSERT_EQ(tool({QStringLiteral("create"), data}), 0);
    ASSERT_EQ(
        tool({QStringLiteral("import"), data, QStringLiteral(ETB_SAMPLES_DIR "/movements.csv")}),
        0);
    ASSERT_TRUE(
        QFile::rename(data + QStringLiteral("/DozorDb.db"), data + QStringLiteral("/DOZORDB.DB")));
    const QByteArray before = digest(data + QStringLiteral("/DOZORDB.DB"));

    EXPECT_EQ(launch(), 7) << m_err.toStdString();
    EXPECT_EQ(startedIn(), home(QStringLiteral("DOZOR")));
    // No second table file appears beside the renamed one.
    EXPECT_EQ(QDir(data).entryList(QDir::Files), QStringList{QStringLiteral("DOZORDB.DB")});
    EXPECT_EQ(digest(data + QStringLiteral("/DOZORDB.DB")), before);
    // On a case-sensitive file system a Dozor folder would be a separate folder, so its absence
    // shows that the launcher made none.
    EXPECT_FALSE(QFile::exists(home(QStringLiteral("Dozor"))));
}

TEST_F(LauncherTest, AFolderWithoutATableGetsOneAndKeepsItsFiles) {
    ASSERT_TRUE(QDir().mkpath(home(QStringLiteral("Dozor/Data_Db"))));
    QFile note(home(QStringLiteral("Dozor/Data_Db/notes.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    // The note holds non-ASCII bytes, and they must come back unchanged.
    note.write("à garder");
    note.close();

    EXPECT_EQ(launch(), 7) << m_err.toStdString();
    EXPECT_EQ(startedIn(), home(QStringLiteral("Dozor")));
    EXPECT_TRUE(QFile::exists(home(QStringLiteral("Dozor/Data_Db/DozorDb.db"))));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(note.readAll(), QByteArray("à garder"));
}

}  // namespace
