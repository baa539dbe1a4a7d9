// Message boxes of the program: error reports, the start-up failure report and the delete
// prompt. Every box goes through the program's one replaceable box handler (preview/boxes.h,
// which the preview's boxes use too), so tests can answer boxes without showing them.
#pragma once

#include "preview/boxes.h"

#include <QString>
#include <exception>
#include <functional>

namespace etb::app {

// The shell's boxes are the program's boxes.
using preview::execMessageBox;
using preview::MessageBoxHandler;
using preview::MessageBoxRequest;
using preview::ScopedMessageBoxHandler;
using preview::showMessageBox;

// The text an error carries: a data error's French message, or what() of any other.
QString errorMessage(const std::exception& error);

// The application's title: the program file's name (no title of its own is set).
QString applicationTitle();

// The message followed by a full stop when its last character sorts after "." (a message
// that already ends with ".", "!" or a blank gets none).
QString withFullStop(const QString& message);

// "Exception %s dans le module %s dans %p." and, on the next line, the message with the
// full stop rule; the address is written as 8 upper-case hexadecimal digits.
QString startupFailureText(const QString& className, const QString& moduleName, quintptr address,
                           const QString& message);

// Error box for an error raised by a handler: error icon, OK, the application's title.
void reportError(const QString& message);
void reportError(const std::exception& error);

// The start-up failure report: task-modal, error icon, titled "Erreur d'application".
void reportStartupFailure(const std::exception& error, quintptr address);

// Runs an action the way an event handler runs: an error it raises is reported in a box
// and the program goes on. Returns false when the action raised an error.
bool runHandler(const std::function<void()>& action);

}  // namespace etb::app
