// The companion's messages on standard error. See tool_output.h.
#include "tool_output.h"

#include <QTextStream>

namespace etb::tools {

int fail(const QString& message) {
    QTextStream(stderr) << message << QLatin1Char('\n');
    return 1;
}

void warn(const QStringList& warnings) {
    QTextStream err(stderr);
    for (const QString& warning : warnings)
        err << warning << QLatin1Char('\n');
}

}  // namespace etb::tools
