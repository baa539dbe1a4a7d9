// Legacy paths: backslashes, "." and "..", and names matched case-blind on the disk.
#include "data/data_path.h"
#include "data/data_error.h"
#include "print_qt.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace etb::data;

namespace {

// A tree root/Dozor/Data_Db/DozorDb.db and root/work, with root/work as current directory.
struct Tree {
    // The temporary directory and everything built under it are removed when the Tree goes out of
    // scope.
    QTemporaryDir root;
    // Captured by its initializer before the constructor body changes the current directory, so
    // the destructor can put it back.
    QString previous = QDir::currentPath();
    Tree() {
        QDir().mkpath(root.filePath(QStringLiteral("Dozor/Data_Db")));
        QDir().mkpath(root.filePath(QStringLiteral("work")));
        QFile file(root.filePath(QStringLiteral("Dozor/Data_Db/DozorDb.db")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // From work, a relative spelling that starts with ".." reaches the root, so
        // "..\Dozor\Data_Db" names the data folder.
        QDir::setCurrent(root.filePath(QStringLiteral("work")));
    }
    // Restores the current directory so later tests do not resolve against a removed temporary
    // tree.
    ~Tree() { QDir::setCurrent(previous); }
    QString dataDir() const {
        // Canonical form, so a symbolic link in the temporary location cannot make two spellings
        // of the same folder compare different.
        return QDir(root.filePath(QStringLiteral("Dozor/Data_Db"))).canonicalPath();
    }
};

}  // namespace

TEST(DataPath, ResolvesLegacyPathsCaseBlind) {
    Tree tree;
    // Each spelling mixes separators, case, a trailing slash, "." and ".." segments, yet all name
    // the one data folder.
    const char* spellings[] = {"..\\Dozor\\Data_Db", "..\\DOZOR\\data_db", "../dozor/DATA_DB/",
                               ".\\..\\Dozor\\.\\Data_Db", "..\\Dozor\\Data_Db\\..\\Data_Db"};
    for (const char* spelling : spellings) {
        // Both sides are canonicalized, so only the folder reached is compared, not the exact text
        // resolveDirectory returns.
        EXPECT_EQ(QDir(resolveDirectory(QString::fromUtf8(spelling))).canonicalPath(),
                  tree.dataDir())
            << spelling;
    }
    EXPECT_EQ(QDir(resolveDirectory(tree.dataDir())).canonicalPath(), tree.dataDir());
    // The requested name differs in case from the file on disk; the result carries the disk's
    // spelling.
    const QString file = resolveFile(tree.dataDir(), QStringLiteral("dozordb.DB"));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/DozorDb.db"))) << file.toStdString();
    EXPECT_TRUE(QFile::exists(file));
}

TEST(DataPath, PrefersTheExactNameWhenTwoDifferOnlyInCase) {
    Tree tree;
    // Adds a sibling folder whose name differs from Data_Db only in case.
    QDir().mkpath(tree.root.filePath(QStringLiteral("Dozor/DATA_DB")));
    // Each exact spelling must pick its own folder, not merely the first case-blind match.
    EXPECT_TRUE(resolveDirectory(QStringLiteral("..\\Dozor\\DATA_DB"))
                    .endsWith(QStringLiteral("/DATA_DB")));
    EXPECT_TRUE(resolveDirectory(QStringLiteral("..\\Dozor\\Data_Db"))
                    .endsWith(QStringLiteral("/Data_Db")));
}

TEST(DataPath, MissingDirectoryOrFileIsNamedInFrench) {
    Tree tree;
    // The message shows the canonical location, so the expected text is built from the canonical
    // root.
    const QString root = QDir(tree.root.path()).canonicalPath();
    try {
        resolveDirectory(QStringLiteral("..\\Dozor\\Absent"));
        FAIL();
    } catch (const DataError& error) {
        EXPECT_EQ(error.kind(), DataError::Kind::NotFound);
        // The path as written, then where that is on this machine.
        EXPECT_EQ(error.message(), QStringLiteral("Le répertoire « ..\\Dozor\\Absent » (%1) est "
                                                  "introuvable.")
                                       .arg(root + QStringLiteral("/Dozor/Absent")));
        EXPECT_TRUE(error.detail().contains(QStringLiteral("Absent")));
    }
    // Where a folder is found under another case, the location names the real folder; a
    // path written as the machine writes it is named once.
    const struct {
        QString written;
        QString message;
    } missing[] = {
        {QStringLiteral("..\\DOZOR\\Absent\\Plus"),
         QStringLiteral("Le répertoire « ..\\DOZOR\\Absent\\Plus » (%1/Dozor/Absent/Plus) est "
                        "introuvable.")
             .arg(root)},
        {root + QStringLiteral("/Absent"),
         QStringLiteral("Le répertoire « %1/Absent » est introuvable.").arg(root)},
    };
    // ADD_FAILURE rather than FAIL, so one case that does not throw still lets the remaining cases
    // run.
    for (const auto& c : missing) {
        try {
            resolveDirectory(c.written);
            ADD_FAILURE() << c.written.toStdString();
        } catch (const DataError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // A file where a directory is expected is no directory.
    EXPECT_THROW(resolveDirectory(QStringLiteral("..\\Dozor\\Data_Db\\DozorDb.db")), DataError);
    try {
        // The third argument is the directory as the user wrote it, quoted in the message; the
        // resolved directory appears in parentheses.
        resolveFile(tree.dataDir(), QStringLiteral("Autre.db"),
                    QStringLiteral("..\\Dozor\\Data_Db"));
        FAIL();
    } catch (const DataError& error) {
        EXPECT_EQ(error.kind(), DataError::Kind::NotFound);
        EXPECT_EQ(error.message(),
                  QStringLiteral("La table « Autre.db » du répertoire « ..\\Dozor\\Data_Db » "
                                 "(%1) est introuvable.")
                      .arg(tree.dataDir()));
    }
    // A directory is not a table file.
    EXPECT_THROW(resolveFile(tree.root.path(), QStringLiteral("dozor")), DataError);
}
