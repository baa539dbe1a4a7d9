// What the program takes from the desktop it runs on: Qt's own texts in the user's language
// and the program's icon on its windows.
#pragma once

#include <QIcon>
#include <QLocale>

class QCoreApplication;

namespace etb::app {

// Loads the translations installed with Qt for the locale's languages (Debian's
// qt6-translations-l10n): the standard buttons of message boxes, the print and file dialogs
// and the editors' context menus then speak the user's language. Replaces what an earlier
// call installed. Returns false, and leaves Qt's English texts, when there is none.
bool installToolkitTranslations(QCoreApplication& application, const QLocale& locale = QLocale());

// The program's icon (also the desktop entry's), for its windows.
QIcon programIcon();

}  // namespace etb::app
