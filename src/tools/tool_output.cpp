// The companion's messages on standard error. See tool_output.h.
#include "tool_output.h"

namespace etb::tools {

namespace {

// Set by quietToolkitWarnings to the handler it replaced; toolkitMessage passes the messages it
// keeps on to it.
QtMessageHandler defaultMessageHandler = nullptr;

void toolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Debug, info and warning messages stop here; only critical and fatal ones reach the replaced
    // handler.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        defaultMessageHandler(type, context, message);
}

}  // namespace

void quietToolkitWarnings() {
    defaultMessageHandler = qInstallMessageHandler(toolkitMessage);
}

void writeText(std::FILE* stream, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The raw UTF-8 bytes go to the C stream with no newline added, so fail and warn append their
    // own.
    std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), stream);
}

int fail(const QString& message) {
    writeText(stderr, message + QLatin1Char('\n'));
    return 1;
}

void warn(const QStringList& warnings) {
    for (const QString& warning : warnings)
        writeText(stderr, warning + QLatin1Char('\n'));
}

}  // namespace etb::tools
