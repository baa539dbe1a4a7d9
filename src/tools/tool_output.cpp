// The companion's messages on standard error. See tool_output.h.
#include "tool_output.h"

#include <QTextStream>

namespace etb::tools {

namespace {

QtMessageHandler defaultMessageHandler = nullptr;

void toolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        defaultMessageHandler(type, context, message);
}

}  // namespace

void quietToolkitWarnings() {
    defaultMessageHandler = qInstallMessageHandler(toolkitMessage);
}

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
