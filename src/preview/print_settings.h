// The reports' print settings, which the preview's print dialog opens with.
#pragma once

#include <QString>

class QPrinter;

namespace etb::preview {

// A4 portrait over the full sheet, one copy, all pages, no duplex, the printer's automatic
// paper source, and the document's name as the job's name. Quality, collation and colour are
// left at the printer's defaults.
void setUpPrinter(QPrinter& printer, const QString& documentName = {});

}  // namespace etb::preview
