// The print settings the preview's print dialog opens with, and the document's name as the
// print job's name and the PDF file the preview proposes.
#include "preview/print_settings.h"

#include "preview/preview_window.h"
#include "reports/form2.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>

namespace etb::preview {
namespace {

TEST(PreviewOutput, PrinterSettings) {
    QPrinter printer;
    printer.setCopyCount(3);
    printer.setDuplex(QPrinter::DuplexLongSide);
    printer.setPrintRange(QPrinter::PageRange);
    setUpPrinter(printer);
    EXPECT_EQ(printer.copyCount(), 1);
    EXPECT_EQ(printer.duplex(), QPrinter::DuplexNone);
    EXPECT_EQ(printer.printRange(), QPrinter::AllPages);
    EXPECT_EQ(printer.paperSource(), QPrinter::Auto);
    EXPECT_TRUE(printer.fullPage());
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
}

// The PDF's title takes the name too (pdf_output_test.cpp).
TEST(PreviewOutput, TheDocumentNameNamesThePrintJobAndTheProposedPdf) {
    reports::TForm2 form2(nullptr);
    for (reports::ReportTemplate* report : {&form2.QuickRep2, &form2.QuickRep1}) {
        QPrinter printer;
        setUpPrinter(printer, report->documentName);
        EXPECT_EQ(printer.docName(), report->documentName);
    }

    // The PDF dialog proposes that name, in the user's documents folder or home.
    PreviewWindow window(form2.QuickRep2);
    const QFileInfo proposed(window.proposedPdfPath());
    EXPECT_EQ(proposed.fileName(), QStringLiteral("Etat de mouvement budgetaire.pdf"));
    EXPECT_TRUE(proposed.dir().exists()) << proposed.filePath().toStdString();
}

}  // namespace
}  // namespace etb::preview
