// Qt's translations for the user's locale and the program's icon.
#include "desktop_integration.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace etb::app {

namespace {

const QString kTranslatorName = QStringLiteral("etbToolkitTranslations");

}  // namespace

bool installToolkitTranslations(QCoreApplication& application, const QLocale& locale) {
    for (QTranslator* earlier : application.findChildren<QTranslator*>(kTranslatorName)) {
        QCoreApplication::removeTranslator(earlier);
        delete earlier;
    }
    // "qt" gathers the catalogues of every Qt module (qtbase holds the dialogs and widgets).
    auto* translator = new QTranslator(&application);
    translator->setObjectName(kTranslatorName);
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QIcon programIcon() {
    return QIcon(QStringLiteral(":/etatbudget/etatbudget.svg"));
}

}  // namespace etb::app
