// PDF output: the document's name as title and file name, and saving that never destroys an
// existing file (a page that fails, a full disk, a read-only medium).
#include "reports/page_output.h"

#include "../support/fake_statement.h"
#include "../support/tmpfs_mount.h"
#include "reports/form2.h"
#include "reports/report_layout.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

namespace etb::reports {
namespace {

using testing::FakeStatement;
using testing::StatementRow;
using testing::TmpfsMount;

// A statement of count detail lines of one type, after its total line.
std::vector<StatementRow> statementRows(int count) {
    // The first row, with 0 in its first field, is the total line, and its amount is 100 times
    // count so that it equals the sum of the detail lines of 100 each: with count 3 it is 300.
    std::vector<StatementRow> rows{{0, QStringLiteral("DEPENSE"), QStringLiteral("900"),
                                    QStringLiteral("900"), 100.0 * count}};
    // Each detail line gets a three-digit, zero-padded code from i modulo 1000, so i = 7 gives
    // "007", and codes repeat only after 1000 lines.
    for (int i = 0; i < count; ++i)
        rows.push_back({1, QStringLiteral("DEPENSE"), QStringLiteral("900"),
                        QStringLiteral("%1").arg(i % 1000, 3, 10, QLatin1Char('0')), 100.0});
    return rows;
}

// A file that cannot be opened reads as an empty array, so a missing file never equals a non-empty
// expected content.
QByteArray contents(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An ASSERT in a void helper returns only from the helper; the calling test records the fatal
// failure but carries on.
void writeFile(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Hidden and system entries are listed too, so any extra file left beside the target, even a
// dot-file, breaks the one-file checks.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// What pdfinfo (poppler-utils) says of a PDF file, by field name.
QString pdfInfo(const QString& fileName, const QString& field) {
    // If pdfinfo is missing or runs past 30 seconds, the answer is empty, so the field comparison
    // fails instead of hanging.
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {fileName});
    if (!info.waitForFinished(30000))
        return {};
    // The wanted line starts with the field name and a colon, and the value is what follows,
    // trimmed: "Pages:          3" gives "3".
    for (const QString& line :
         QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    return {};
}

// The expected names show the rules: capitals become sentence case, accents and apostrophes stay,
// the name is trimmed, "/" and ":" become "-", and an empty name gives "Document.pdf".
TEST(PdfOutput, FileNamesComeFromTheDocumentName) {
    const struct {
        const char* documentName;
        const char* fileName;
    } cases[] = {
        {"ETAT DE MOUVEMENT BUDGETAIRE", "Etat de mouvement budgetaire.pdf"},
        {"Exemple d'état de mouvement budgétaire", "Exemple d'état de mouvement budgétaire.pdf"},
        {"  A/B: C  ", "A-b- c.pdf"},
        {"", "Document.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pdfFileNameFor(QString::fromUtf8(c.documentName)), QString::fromUtf8(c.fileName))
            << c.documentName;
}

// The print job takes the name too (preview_output_test.cpp).
TEST(PdfOutput, TheDocumentNameTitlesThePdf) {
    FakeStatement rows(statementRows(3));
    TForm2 form2(&rows);
    EXPECT_EQ(form2.QuickRep2.documentName, QStringLiteral("ETAT DE MOUVEMENT BUDGETAIRE"));
    EXPECT_FALSE(form2.QuickRep1.documentName.isEmpty());

    QTemporaryDir dir;
    // Both templates write into the same folder under their own file names, and pdfinfo's Title
    // must equal the document name exactly.
    for (ReportTemplate* report : {&form2.QuickRep2, &form2.QuickRep1}) {
        ReportLayout layout(*report);
        const QString pdf = dir.filePath(pdfFileNameFor(report->documentName));
        ASSERT_TRUE(writePdf(layout, pdf));
        EXPECT_EQ(pdfInfo(pdf, QStringLiteral("Title")), report->documentName);
    }
}

// 100 detail lines make three pages, as the Pages check below confirms, so the throw at index 2
// comes after two pages have been produced.
TEST(PdfOutput, AnExistingFileIsReplacedOnlyByAWholeNewOne) {
    FakeStatement rows(statementRows(100));
    TForm2 form2(&rows);
    ReportLayout layout(form2.QuickRep2);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("état.pdf"));
    writeFile(pdf, "ancien contenu");

    // A page that cannot be laid out: the error propagates and the old file stays.
    const auto failingPage = [&layout](int index) {
        if (index == 2)
            throw std::runtime_error("page 3");
        return layout.page(index);
    };
    // This overload takes a page source, a page count and a title instead of a layout, which lets
    // a page fail in the middle of the save.
    EXPECT_THROW(writePdf(failingPage, layout.pageCount(), pdf, QStringLiteral("ETAT")),
                 std::runtime_error);
    EXPECT_EQ(contents(pdf), QByteArray("ancien contenu"));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("état.pdf")});

    QString error;
    // The error text is printed only when the save fails.
    ASSERT_TRUE(writePdf(layout, pdf, &error)) << error.toStdString();
    EXPECT_TRUE(contents(pdf).startsWith("%PDF"));
    EXPECT_EQ(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("3"));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("état.pdf")});
}

TEST(PdfOutput, AFailedSaveLeavesTheOldFileAndSaysWhyInFrench) {
    // 400 lines make a PDF larger than the 16 KB disk below, so the save runs out of space while
    // pages are being written.
    FakeStatement rows(statementRows(400));
    TForm2 form2(&rows);
    ReportLayout layout(form2.QuickRep2);
    const QByteArray old = "ancien contenu";

    // A missing folder, and a folder in place of the file.
    QTemporaryDir dir;
    QString error;
    const QString nowhere = dir.filePath(QStringLiteral("absent/etat.pdf"));
    EXPECT_FALSE(writePdf(layout, nowhere, &error));
    EXPECT_EQ(error, QStringLiteral("Le fichier PDF « %1 » n'a pas pu être écrit : le dossier "
                                    "n'existe pas.")
                         .arg(nowhere));
    // A folder named like the target file must make the save fail and not be replaced.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dossier.pdf")));
    EXPECT_FALSE(writePdf(layout, dir.filePath(QStringLiteral("dossier.pdf")), &error));
    EXPECT_TRUE(
        error.endsWith(QStringLiteral(" : c'est un dossier. Le fichier existant est "
                                      "resté tel quel.")))
        << error.toStdString();

    // A disk that fills up while the pages are written (16 KB: 400 lines need more), and a
    // medium that is read-only.
    struct Case {
        const char* name;
        bool readOnly;
        const char* reason;
    };
    for (const Case c : {Case{"full disk", false, "le disque est plein"},
                         Case{"read-only medium", true, "le support est en lecture seule"}}) {
        SCOPED_TRACE(c.name);
        // GTEST_SKIP inside the loop ends the whole test, so a host that cannot mount skips both
        // the full-disk and the read-only case.
        TmpfsMount disk("16k");
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root in a sandbox that "
                            "allows it)";
        const QString pdf = disk.filePath(QStringLiteral("etat.pdf"));
        writeFile(pdf, old);
        // The old file is written before the medium turns read-only, so there is existing content
        // that must survive.
        if (c.readOnly) {
            ASSERT_TRUE(disk.makeReadOnly());
        }
        EXPECT_FALSE(writePdf(layout, pdf, &error));
        EXPECT_EQ(error, QStringLiteral("Le fichier PDF « %1 » n'a pas pu être écrit : %2. Le "
                                        "fichier existant est resté tel quel.")
                             .arg(pdf, QString::fromUtf8(c.reason)));
        EXPECT_EQ(contents(pdf), old);
        // Listing "." inside the mount checks that the failed save left no partial or temporary
        // file beside the old one.
        EXPECT_EQ(filesIn(disk.filePath(QStringLiteral("."))),
                  QStringList{QStringLiteral("etat.pdf")});
    }
}

}  // namespace
}  // namespace etb::reports
