// The reports' print settings.
#include "print_settings.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

namespace etb::preview {

// Full page makes the printer's page the whole sheet, which paintPages needs, since it fills
// device.width() by device.height() with each page and margins would shift it.
void setUpPrinter(QPrinter& printer, const QString& documentName) {
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    printer.setCopyCount(1);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setPaperSource(QPrinter::Auto);
    printer.setDocName(documentName);
}

}  // namespace etb::preview
