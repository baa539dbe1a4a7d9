// Output of laid-out pages: painted one per sheet on a paged device (a PDF writer or a
// printer), written as a PDF file, or painted as an image. Each page is painted with paintPage
// over the whole sheet, as the preview shows it; nothing here opens a dialog.
#pragma once

#include "report_layout.h"

#include <functional>

class QImage;
class QPagedPaintDevice;
class QString;

namespace etb::reports {

// Gives the laid-out page for an index from 0. Errors of the layout propagate through it.
using PageSource = std::function<Page(int index)>;

// Paints pages first..last (from 0, inclusive), one per sheet, each filling the device's
// whole page. The device must be set up for a full-sheet page (a printer with the preview's
// print settings, or zero margins on a PDF writer). Returns false when the device refuses to
// be painted on or to start a new page; errors of the page source propagate after the
// painter is ended.
bool paintPages(const PageSource& pages, int first, int last, QPagedPaintDevice& device);
bool paintAllPages(ReportLayout& layout, QPagedPaintDevice& device);

// Writes every page to a PDF file of A4 sheets titled documentName. The pages go to a
// temporary file beside it, which takes the file's name only once complete: an existing
// file is replaced by a whole new one or left as it was. Returns false when the file cannot
// be written, with the French sentence saying so, and why, in *error. Errors of the page
// source propagate, and the existing file is left as it was.
bool writePdf(const PageSource& pages, int pageCount, const QString& fileName,
              const QString& documentName, QString* error = nullptr);
bool writePdf(ReportLayout& layout, const QString& fileName, QString* error = nullptr);

// The file name proposed when the pages are saved as PDF: the document's name as a
// sentence ("ETAT DE MOUVEMENT BUDGETAIRE" gives "Etat de mouvement budgetaire.pdf").
QString pdfFileNameFor(const QString& documentName);

// The page painted on a white image of the whole sheet at dpi dots per inch, the image's
// resolution set to match.
QImage pageImage(const Page& page, int dpi);

}  // namespace etb::reports
