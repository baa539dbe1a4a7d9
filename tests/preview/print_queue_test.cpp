// Printing through the machine's print system: the statement of a 100-movement table goes
// from the preview's print command, through its print dialog, to a CUPS queue of cups-pdf.
// The PDF the queue makes must hold the same pages with the same texts as the program's own
// PDF export. cupsd is started for the test when it is not running (as root, as on CI) and
// stopped again; the test skips, saying why, only where cupsd cannot run.
#include "data/query.h"
#include "data/statement.h"
#include "preview/preview_window.h"
#include "preview_fixtures.h"
#include "reports/form2.h"
#include "reports/page_output.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace etb::preview {
namespace {

using reports::TForm2;

using testing::processEventsUntil;

struct CommandRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// A command of the print system or of poppler-utils, its messages in English.
CommandRun run(const QString& program, const QStringList& args) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(program, args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

bool schedulerRunning() {
    return run(QStringLiteral("lpstat"), {QStringLiteral("-r")})
        .out.contains(QLatin1String("scheduler is running"));
}

// The words of each page of a PDF file, as pdftotext reads them.
std::vector<QStringList> pageWords(const QString& pdf) {
    const CommandRun info = run(QStringLiteral("pdfinfo"), {pdf});
    int pages = 0;
    for (const QString& line : info.out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            pages = line.mid(6).trimmed().toInt();
    std::vector<QStringList> words;
    for (int page = 1; page <= pages; ++page) {
        const QString number = QString::number(page);
        const CommandRun text =
            run(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), number, QStringLiteral("-l"), number, QStringLiteral("-enc"),
                 QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
        words.push_back(
            text.out.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
    }
    return words;
}

// cupsd for the test: the running one, or one started here and stopped at the end. A
// cups-pdf queue writing into a folder of the test, removed at the end. Two runs of the test
// at once (two builds of the tree tested side by side) would share the queue and the
// scheduler: each run holds a lock for its whole length, and the second waits.
class PrintSystem {
public:
    static constexpr const char* kQueue = "etatbudget-test";

    // Empty when the queue is ready, else why the test cannot run.
    QString start() {
        for (const char* tool : {"cupsd", "lpadmin", "lpstat", "pdftotext", "pdfinfo"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
                QStandardPaths::findExecutable(QLatin1String(tool), {QStringLiteral("/usr/sbin")})
                    .isEmpty())
                return QStringLiteral("%1 is not installed (scripts/setup installs it)")
                    .arg(QLatin1String(tool));
        if (!QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")))
            return QStringLiteral("printer-driver-cups-pdf is not installed");
        if (::geteuid() != 0)
            return QStringLiteral("adding a print queue needs root");
        m_lock.setStaleLockTime(0);  // stale only when its process has gone
        if (!m_lock.tryLock(300000))
            return QStringLiteral("another run of the print test has held the queue for 5 minutes");
        if (!schedulerRunning()) {
            m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
            m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"), {QStringLiteral("-f")});
            if (!m_cupsd.waitForStarted(10000))
                return QStringLiteral("cupsd cannot start: %1").arg(m_cupsd.errorString());
            const QDeadlineTimer deadline(20000);
            while (!schedulerRunning() && !deadline.hasExpired() &&
                   m_cupsd.state() == QProcess::Running)
                QThread::msleep(100);
            if (!schedulerRunning())
                return QStringLiteral("cupsd does not run here: %1")
                    .arg(QString::fromUtf8(m_cupsd.readAll()));
        }
        // cups-pdf reads cups-pdf-NAME.conf for a device URI cups-pdf:/NAME.
        m_config.setFileName(
            QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(QLatin1String(kQueue)));
        if (!m_config.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write %1").arg(m_config.fileName());
        m_config.write(QStringLiteral("Out %1\nLabel 0\n").arg(m_out.path()).toUtf8());
        m_config.close();
        const CommandRun added =
            run(QStringLiteral("lpadmin"),
                {QStringLiteral("-p"), QLatin1String(kQueue), QStringLiteral("-E"),
                 QStringLiteral("-v"), QStringLiteral("cups-pdf:/%1").arg(QLatin1String(kQueue)),
                 QStringLiteral("-m"), QStringLiteral("lsb/usr/cups-pdf/CUPS-PDF_noopt.ppd"),
                 // The PostScript that the default renderer makes loses the characters of
                 // the texts; cairo's keeps them.
                 QStringLiteral("-o"), QStringLiteral("pdftops-renderer-default=pdftocairo")});
        if (added.exitCode != 0)
            return QStringLiteral("lpadmin cannot add the queue: %1").arg(added.err);
        m_queueAdded = true;
        return {};
    }

    ~PrintSystem() {
        if (m_queueAdded)
            run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QLatin1String(kQueue)});
        if (m_config.exists())
            m_config.remove();
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(10000))
                m_cupsd.kill();
        }
    }

    // Waits until the queue has no job left; false when it still has one after the delay.
    bool waitForJobs(int timeoutMs) const {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const CommandRun jobs =
                run(QStringLiteral("lpstat"), {QStringLiteral("-o"), QLatin1String(kQueue)});
            if (jobs.exitCode == 0 && jobs.out.trimmed().isEmpty())
                return true;
            QThread::msleep(200);
        }
        return false;
    }

    QStringList completedJobs() const {
        return run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"),
                                              QStringLiteral("-o"), QLatin1String(kQueue)})
            .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The PDF files the queue wrote.
    QStringList outputs() const {
        QStringList files;
        for (const QString& name :
             QDir(m_out.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files))
            files << QDir(m_out.path()).filePath(name);
        return files;
    }

private:
    QLockFile m_lock{QDir::temp().filePath(QStringLiteral("etatbudget-print-test.lock"))};
    QProcess m_cupsd;
    QTemporaryDir m_out;
    QFile m_config;
    bool m_queueAdded = false;
};

// A data directory with 100 movements, made by the companion command.
QString hundredMovements(const QTemporaryDir& root) {
    const QString dir = root.filePath(QStringLiteral("Data_Db"));
    const QString csv = root.filePath(QStringLiteral("movements.csv"));
    QFile out(csv);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Chp,Art,Type,Montant\n");
    for (int i = 0; i < 100; ++i)
        out.write(QStringLiteral("%1,%2,%3,%4\n")
                      .arg(900 + i % 3)
                      .arg(i, 3, 10, QLatin1Char('0'))
                      .arg(i % 4 == 0 ? QStringLiteral("RECETTE") : QStringLiteral("DEPENSE"))
                      .arg(1000 + 37.5 * i)
                      .toUtf8());
    out.close();
    EXPECT_EQ(run(QStringLiteral(ETB_TABLE_TOOL), {QStringLiteral("create"), dir}).exitCode, 0);
    EXPECT_EQ(run(QStringLiteral(ETB_TABLE_TOOL), {QStringLiteral("import"), dir, csv}).exitCode,
              0);
    return dir;
}

TEST(PrintQueue, TheStatementPrintedThroughCupsMatchesThePdfExport) {
    PrintSystem cups;
    if (const QString reason = cups.start(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();

    QTemporaryDir root;
    data::TQuery query;
    data::configureStatementQuery(query, hundredMovements(root));
    query.open();
    TForm2 form2(&query);
    PreviewWindow window(form2.QuickRep2);
    window.showAtOrigin();
    window.build();
    ASSERT_EQ(window.pageCount(), 3);  // 100 movements and two totals: 36, 37 and 29 lines

    const QString exported = root.filePath(QStringLiteral("export.pdf"));
    ASSERT_TRUE(window.saveAsPdf(exported));

    // The print command as the user gives it: the dialog opens with the report's settings,
    // the queue is chosen in it and the dialog is accepted.
    bool dialogSeen = false;
    testing::later(
        [&] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialogSeen = true;
            QPrinter* printer = dialog->printer();
            EXPECT_EQ(printer->docName(), QStringLiteral("ETAT DE MOUVEMENT BUDGETAIRE"));
            EXPECT_EQ(printer->copyCount(), 1);
            EXPECT_EQ(printer->printRange(), QPrinter::AllPages);
            EXPECT_EQ(printer->duplex(), QPrinter::DuplexNone);
            EXPECT_EQ(printer->paperSource(), QPrinter::Auto);
            auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
            ASSERT_NE(printers, nullptr);
            const int queue = printers->findText(QLatin1String(PrintSystem::kQueue));
            ASSERT_GE(queue, 0) << "the queue is not offered in the print dialog";
            printers->setCurrentIndex(queue);
            dialog->accept();
        },
        200);
    window.print();
    ASSERT_TRUE(dialogSeen);

    ASSERT_TRUE(cups.waitForJobs(120000)) << "the print job did not finish";
    const QStringList jobs = cups.completedJobs();
    ASSERT_EQ(jobs.size(), 1) << jobs.join(QLatin1Char('\n')).toStdString();
    const QStringList outputs = cups.outputs();
    ASSERT_EQ(outputs.size(), 1) << "cups-pdf wrote: "
                                 << outputs.join(QLatin1Char(' ')).toStdString();
    // cups-pdf names its file after the job.
    EXPECT_TRUE(
        QFileInfo(outputs[0]).fileName().startsWith(QLatin1String("ETAT_DE_MOUVEMENT_BUDGETAIRE")))
        << outputs[0].toStdString();

    const CommandRun info = run(QStringLiteral("pdfinfo"), {outputs[0]});
    EXPECT_TRUE(info.out.contains(QLatin1String("(A4)"))) << info.out.toStdString();
    const std::vector<QStringList> printed = pageWords(outputs[0]);
    const std::vector<QStringList> own = pageWords(exported);
    ASSERT_EQ(own.size(), 3u);
    ASSERT_EQ(printed.size(), own.size());
    for (size_t page = 0; page < own.size(); ++page) {
        EXPECT_EQ(printed[page], own[page]) << "page " << page + 1;
        EXPECT_GE(own[page].size(), 90u) << "page " << page + 1;
    }
    EXPECT_EQ(own[0].first(), QStringLiteral("ETAT"));
}

}  // namespace
}  // namespace etb::preview
