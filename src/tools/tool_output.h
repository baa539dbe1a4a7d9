// What every command of the companion writes on standard error: a failure's message with the
// failure exit code, and what a table said while it opened.
#pragma once

#include <QString>
#include <QStringList>

namespace etb::tools {

// Prints message on standard error and returns the failure exit code.
int fail(const QString& message);

// Prints what a table said when it was opened (damage it reads around, another program's
// lock files, a journal set aside) on standard error, one sentence a line.
void warn(const QStringList& warnings);

}  // namespace etb::tools
