// What every command of the companion writes on standard error: a failure's message with the
// failure exit code, and what a table said while it opened; nothing of Qt's own warnings.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

namespace etb::tools {

// Keeps Qt's own warnings (a missing XDG_RUNTIME_DIR, say) from standard error: they mean
// nothing to the command's user, whose messages the commands write themselves. Critical ones
// still show.
void quietToolkitWarnings();

// Writes text to stream in UTF-8, as it is: a few bytes need no text stream.
void writeText(std::FILE* stream, const QString& text);

// Prints message on standard error and returns the failure exit code.
int fail(const QString& message);

// Prints what a table said when it was opened (damage it reads around, another program's
// lock files, a journal set aside) on standard error, one sentence a line.
void warn(const QStringList& warnings);

}  // namespace etb::tools
