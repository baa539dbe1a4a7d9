// etatbudget-table's own options and manners: usage, --help and --version as GNU programs
// give them, no display for the commands that paint nothing, nothing of the toolkit on
// standard error, and a failed PDF that leaves the existing file alone.
#include "../support/tmpfs_mount.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool as a user without a display would: no X or Wayland display, no runtime
// folder, and a platform plugin that would abort any GUI application object.
ToolRun runTool(const QStringList& args, bool withoutDisplay = false) {
    QProcess tool;
    if (withoutDisplay) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        tool.setProcessEnvironment(environment);
    }
    tool.start(QStringLiteral(ETB_TABLE_TOOL), args);
    EXPECT_TRUE(tool.waitForFinished(60000));
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

}  // namespace

TEST(TableTool, UnknownCommandPrintsUsageAndFails) {
    QProcess tool;
    tool.start(QStringLiteral(ETB_TABLE_TOOL), {QStringLiteral("bogus")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_TRUE(
        QString::fromUtf8(tool.readAllStandardError()).contains(QStringLiteral("Utilisation")));
}

TEST(TableTool, HelpAndVersionGoToStandardOutput) {
    const ToolRun help = runTool({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Utilisation : etatbudget-table COMMANDE")));
    for (const char* text :
         {"create DIR", "import DIR FICHIER.csv", "--version", "man etatbudget-table"})
        EXPECT_TRUE(help.out.contains(QLatin1String(text))) << text;
    EXPECT_TRUE(help.out.endsWith(QLatin1Char('\n')));

    const ToolRun version = runTool({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.err.isEmpty());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^etatbudget-table \\(etatbudget\\) \\d+\\.\\d+\\n$"))
            .match(version.out)
            .hasMatch())
        << version.out.toStdString();
}

TEST(TableTool, CommandsNeedNoDisplayAndPrintNothingOfTheToolkit) {
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("Data_Db"));
    const QString csv = QStringLiteral(ETB_SAMPLES_DIR "/movements.csv");
    // Commands that paint nothing run without any platform plugin; those that paint use the
    // offscreen one whatever the environment says, and keep its warnings to themselves.
    const QStringList commands[] = {
        {QStringLiteral("create"), dir},
        {QStringLiteral("import"), dir, csv},
        {QStringLiteral("export"), dir},
        {QStringLiteral("statement"), dir},
        {QStringLiteral("--help")},
        {QStringLiteral("--version")},
        {QStringLiteral("statement"), dir, QStringLiteral("--pdf"),
         root.filePath(QStringLiteral("e.pdf"))},
        {QStringLiteral("sample"), QStringLiteral("--png"), root.filePath(QStringLiteral("s"))},
    };
    for (const QStringList& args : commands) {
        const ToolRun run = runTool(args, true);
        EXPECT_EQ(run.exitCode, 0)
            << args.join(QLatin1Char(' ')).toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(run.err, QString()) << args.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("e.pdf"))));
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("s-1.png"))));
}

TEST(TableTool, APdfThatCannotBeWrittenLeavesTheExistingFile) {
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("Data_Db"));
    ASSERT_EQ(runTool({QStringLiteral("create"), dir}).exitCode, 0);
    ASSERT_EQ(
        runTool({QStringLiteral("import"), dir, QStringLiteral(ETB_SAMPLES_DIR "/movements.csv")})
            .exitCode,
        0);
    etb::testing::TmpfsMount disk("16k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root in a sandbox that allows it)";
    const QString pdf = disk.filePath(QStringLiteral("etat.pdf"));
    {
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("ancien");
    }
    ASSERT_TRUE(disk.makeReadOnly());
    const ToolRun run = runTool({QStringLiteral("statement"), dir, QStringLiteral("--pdf"), pdf});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              QStringLiteral("Le fichier PDF « %1 » n'a pas pu être écrit : le support est "
                             "en lecture seule. Le fichier existant est resté tel quel.\n")
                  .arg(pdf));
    QFile old(pdf);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("ancien"));
}

// The commands that paint pages run in the print helper, found from the companion's folder.
// A companion installed without it still runs the others, and says what is missing for these.
TEST(TableTool, WithoutItsPrintHelperOnlyThePrintingCommandsFail) {
    QTemporaryDir dir;
    const QString alone = dir.filePath(QStringLiteral("etatbudget-table"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ETB_TABLE_TOOL), alone));
    auto run = [&](const QStringList& args) {
        QProcess tool;
        tool.start(alone, args);
        EXPECT_TRUE(tool.waitForFinished(60000));
        return ToolRun{tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
                       QString::fromUtf8(tool.readAllStandardError())};
    };
    const QString data = dir.filePath(QStringLiteral("data"));
    EXPECT_EQ(run({QStringLiteral("create"), data}).exitCode, 0);
    const ToolRun statement = run({QStringLiteral("statement"), data});
    EXPECT_EQ(statement.exitCode, 0) << statement.err.toStdString();
    for (const QStringList& args :
         {QStringList{QStringLiteral("sample"), QStringLiteral("--pdf"),
                      dir.filePath(QStringLiteral("s.pdf"))},
          QStringList{QStringLiteral("statement"), data, QStringLiteral("--png"),
                      dir.filePath(QStringLiteral("p"))}}) {
        const ToolRun printing = run(args);
        EXPECT_EQ(printing.exitCode, 1);
        EXPECT_TRUE(printing.err.startsWith(QStringLiteral("Le programme d'impression « ")))
            << printing.err.toStdString();
        EXPECT_TRUE(
            printing.err.contains(QStringLiteral("etatbudget-table-print » est introuvable")))
            << printing.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("s.pdf"))));
}
