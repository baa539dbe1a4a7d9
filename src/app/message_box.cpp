// Message boxes of the program: the sentences of its error reports.
#include "message_box.h"

#include "data/data_error.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace etb::app {

namespace {

// Gives a data error's own class name, and any other error the generic name "Exception"; only the
// start-up report shows it.
QString classNameOf(const std::exception& error) {
    if (const auto* dataError = dynamic_cast<const data::DataError*>(&error))
        return QString::fromLatin1(dataError->className());
    return QStringLiteral("Exception");
}

}  // namespace

QString errorMessage(const std::exception& error) {
    if (const auto* dataError = dynamic_cast<const data::DataError*>(&error))
        return dataError->message();
    // Any other exception's what() text is read as UTF-8.
    return QString::fromUtf8(error.what());
}

QString applicationTitle() {
    const QString name = QCoreApplication::applicationName();
    if (!name.isEmpty())
        return name;
    // With no name set, the executable's name without its last suffix is used, so
    // "/usr/bin/etb.tool.exe" gives "etb.tool".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString withFullStop(const QString& message) {
    // Compares UTF-16 code units: "Disque plein" gets a stop, while a closing ")" or "," sorts
    // before "." and gets none.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString startupFailureText(const QString& className, const QString& moduleName, quintptr address,
                           const QString& message) {
    // Only the low 32 bits are written: 0x7FF61234ABCD becomes "1234ABCD", and 0xFF is padded to
    // "000000FF".
    const auto address32 = static_cast<quint32>(address & 0xFFFFFFFFu);
    return QStringLiteral("Exception %1 dans le module %2 dans %3.\n%4")
        .arg(className, moduleName,
             QStringLiteral("%1").arg(address32, 8, 16, QLatin1Char('0')).toUpper(),
             withFullStop(message));
}

void reportError(const QString& message) {
    showMessageBox(
        {applicationTitle(), withFullStop(message), QMessageBox::Critical, QMessageBox::Ok, false});
}

void reportError(const std::exception& error) {
    reportError(errorMessage(error));
}

void reportStartupFailure(const std::exception& error, quintptr address) {
    // Unlike the title, the module name keeps the file's extension.
    const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    showMessageBox({QStringLiteral("Erreur d'application"),
                    startupFailureText(classNameOf(error), module, address, errorMessage(error)),
                    QMessageBox::Critical, QMessageBox::Ok, true});
}

bool runHandler(const std::function<void()>& action) {
    // Only std::exception is caught; anything else thrown propagates to the caller.
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        reportError(error);
        return false;
    }
}

}  // namespace etb::app
