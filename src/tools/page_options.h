// The companion's page output: the --pdf FILE / --png PREFIX options.
#pragma once

#include "tool_output.h"

#include <QString>
#include <QStringList>

namespace etb::reports {
class ReportLayout;
}

namespace etb::tools {

// options are {"--pdf", FILE} or {"--png", PREFIX}; checkPageOptions tells whether they are.
bool checkPageOptions(const QStringList& options);

// Writes every page as the preview paints it: FILE as A4 PDF, or PREFIX-1.png, PREFIX-2.png ...
// at 150 dpi. Returns the exit code, with a French message on standard error on failure.
int writePages(reports::ReportLayout& layout, const QStringList& options);

}  // namespace etb::tools
