// Resolution of legacy paths: "\" and "/" separate components, each component is found
// case-blind among the entries of its parent (an exact match wins over a case-blind one).
#include "data_path.h"

#include "data_error.h"

#include <QDir>
#include <QFileInfo>

namespace etb::data {

namespace {

// The entry of directory named name, exact or case-blind; empty when there is none.
QString findEntry(const QString& directory, const QString& name, QDir::Filters kind) {
    const QDir dir(directory);
    if (QFileInfo(dir.filePath(name)).exists()) {
        const QFileInfo exact(dir.filePath(name));
        if ((kind & QDir::Dirs) ? exact.isDir() : exact.isFile())
            return name;
    }
    QStringList matches;
    const QStringList entries =
        dir.entryList(kind | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            matches.append(entry);
    }
    return matches.isEmpty() ? QString() : matches.first();
}

// "« ..\Dozor\Data_Db » (/home/u/Dozor/Data_Db)": the path as the user wrote it, then where
// that is on this machine, so that the user knows where to put the table. A path written
// the way the machine writes it is named once.
QString shownWithLocation(const QString& written, const QString& location) {
    QString asWritten = written;
    asWritten.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString where = QDir::cleanPath(location);
    if (QDir::cleanPath(asWritten) == where)
        return QStringLiteral("« %1 »").arg(written);
    return QStringLiteral("« %1 » (%2)").arg(written, QDir::toNativeSeparators(where));
}

}  // namespace

QString resolveDirectory(const QString& legacyPath) {
    QString path = legacyPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString current = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QDir::currentPath();
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& component = components[i];
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            current = QDir::cleanPath(current + QStringLiteral("/.."));
            continue;
        }
        const QString entry = findEntry(current, component, QDir::Dirs);
        if (entry.isEmpty()) {
            // Where the directory would be: what was found so far, then the rest as written.
            const QString missing =
                QDir(current).filePath(components.mid(i).join(QLatin1Char('/')));
            throw DataError::directoryNotFound(shownWithLocation(legacyPath, missing),
                                               QStringLiteral("« %1 » manque dans %2")
                                                   .arg(component, QDir(current).absolutePath()));
        }
        current = QDir(current).filePath(entry);
    }
    if (!QFileInfo(current).isDir())
        throw DataError::directoryNotFound(shownWithLocation(legacyPath, current), current);
    return QDir::cleanPath(QDir(current).absolutePath());
}

QString resolveFile(const QString& directory, const QString& fileName) {
    return resolveFile(directory, fileName, directory);
}

QString resolveFile(const QString& directory, const QString& fileName,
                    const QString& directoryShownAs) {
    const QString entry = findEntry(directory, fileName, QDir::Files);
    if (entry.isEmpty())
        throw DataError::tableNotFoundIn(fileName, shownWithLocation(directoryShownAs, directory),
                                         QDir(directory).filePath(fileName));
    return QDir(directory).filePath(entry);
}

}  // namespace etb::data
