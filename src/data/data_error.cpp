// The sentences of the data layer's errors, each written once.
#include "data/data_error.h"

#include "data/system_error.h"

#include <QDir>

#include <cstring>

namespace etb::data {

namespace {

QString shown(const QString& path) {
    // Paths appear with the platform's separators, so on Windows they are shown with backslashes.
    return QDir::toNativeSeparators(path);
}

// "pwrite: No space left on device": the call and the system's own words, for developers.
QString errnoDetail(const char* call, int error) {
    // Both values go in a single arg call, so a "%" inside the system's text is not taken for a
    // placeholder.
    return QStringLiteral("%1: %2").arg(QLatin1String(call),
                                        QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace

// The directory is already formatted by the caller, and the detail passes through unchanged.
DataError DataError::directoryNotFound(const QString& directoryShown, const QString& detail) {
    return {Kind::NotFound, QStringLiteral("Le répertoire %1 est introuvable.").arg(directoryShown),
            detail};
}

DataError DataError::tableNotFoundIn(const QString& fileName, const QString& directoryShown,
                                     const QString& detail) {
    // Each error carries a kind, a sentence in French for the user and an English detail for
    // developers.
    return {Kind::NotFound,
            QStringLiteral("La table « %1 » du répertoire %2 est introuvable.")
                .arg(fileName, directoryShown),
            detail};
}

DataError DataError::tableNotFound(const QString& path) {
    // This overload has no system error, so its detail is a fixed text.
    return {Kind::NotFound, QStringLiteral("La table « %1 » est introuvable.").arg(shown(path)),
            QStringLiteral("no such file")};
}

DataError DataError::tableLocked(const QString& path, const QString& detail) {
    return {
        Kind::Locked,
        QStringLiteral("La table « %1 » est verrouillée par un autre programme.").arg(shown(path)),
        detail};
}

DataError DataError::tableLocked(const QString& path, int error, const char* call) {
    // The errno form builds its detail and reuses the sentence of the other overload.
    return tableLocked(path, errnoDetail(call, error));
}

DataError DataError::cannotRead(const QString& path, int error, const char* call) {
    // The user's sentence gets the readable reason from systemErrorReason, and the call with
    // strerror's words goes into the detail.
    return {Kind::Io,
            QStringLiteral("Impossible de lire « %1 » : %2.")
                .arg(shown(path), systemErrorReason(error)),
            errnoDetail(call, error)};
}

DataError DataError::cannotWrite(const QString& path, int error, const char* call) {
    // Delegates to the text overload, so the sentence exists only once.
    return cannotWrite(path, systemErrorReason(error), errnoDetail(call, error));
}

DataError DataError::cannotWrite(const QString& path, const QString& reason,
                                 const QString& detail) {
    return {Kind::Io,
            QStringLiteral("Impossible d'écrire dans « %1 » : %2.").arg(shown(path), reason),
            detail};
}

DataError DataError::cannotRepair(const QString& path, int error, const char* call) {
    // Same pattern as cannotWrite: the errno form only turns the code into a reason and a detail.
    return cannotRepair(path, systemErrorReason(error), errnoDetail(call, error));
}

DataError DataError::cannotRepair(const QString& path, const QString& reason,
                                  const QString& detail) {
    return {Kind::Io,
            QStringLiteral("Impossible de réparer « %1 » après une interruption : %2.")
                .arg(shown(path), reason),
            detail};
}

DataError DataError::fileExists(const QString& path) {
    return {Kind::Io,
            QStringLiteral("Impossible de créer « %1 » : le fichier existe déjà.").arg(shown(path)),
            QStringLiteral("file exists")};
}

DataError DataError::folderMissing(const QString& path) {
    return {
        Kind::NotFound,
        QStringLiteral("Impossible de créer « %1 » : le dossier est introuvable.").arg(shown(path)),
        QStringLiteral("no such directory")};
}

DataError DataError::notATable(const QString& path, const QString& reason, const QString& detail) {
    // The only error of kind Corrupt here.
    return {Kind::Corrupt,
            QStringLiteral("Le fichier « %1 » n'est pas une table Paradox valide : %2.")
                .arg(shown(path), reason),
            detail};
}

DataError DataError::tableReadOnly(const QString& table, const QString& reason,
                                   const QString& detail) {
    return {
        Kind::ReadOnly,
        QStringLiteral("La table « %1 » ne peut pas être modifiée : %2.").arg(shown(table), reason),
        detail};
}

DataError DataError::cannotCreateTable(const QString& path, const QString& reason) {
    // Kind State, not Io: the field list is refused, not the disk.
    return {Kind::State,
            QStringLiteral("Impossible de créer la table « %1 » : %2.").arg(shown(path), reason),
            QStringLiteral("bad field list")};
}

DataError DataError::unknownCodePage(int codePage, const QString& path) {
    // The number is substituted first and the path last, so a path containing "%" is never read as
    // a placeholder.
    return {Kind::Convert,
            QStringLiteral("La page de code %1 demandée pour « %2 » n'est pas connue.")
                .arg(codePage)
                .arg(shown(path)),
            QStringLiteral("unknown code page")};
}

DataError DataError::rowMissing(qint64 row, qint64 rowCount, const QString& path) {
    // The sentence counts rows from one and the detail from zero: row 0 of 10 gives "La ligne 1"
    // and "row 0 of 10".
    return {Kind::State,
            QStringLiteral("La ligne %1 n'existe pas dans la table « %2 ».")
                .arg(row + 1)
                .arg(shown(path)),
            QStringLiteral("row %1 of %2").arg(row).arg(rowCount)};
}

DataError DataError::fieldNumberMissing(int field, const QString& path) {
    // The same one-based shift: field 2 is shown as "numéro 3", with "field index 2" in the
    // detail.
    return {Kind::NotFound,
            QStringLiteral("Le champ numéro %1 n'existe pas dans la table « %2 ».")
                .arg(field + 1)
                .arg(shown(path)),
            QStringLiteral("field index %1").arg(field)};
}

DataError DataError::fieldNotReadAs(const QString& field, const QString& path,
                                    const QString& wanted, const QString& detail) {
    return {Kind::State,
            QStringLiteral("Le champ « %1 » de la table « %2 » ne se lit pas comme un %3.")
                .arg(field, shown(path), wanted),
            detail};
}

DataError DataError::tooManyValues(const QString& path, qsizetype values, qsizetype fields) {
    // The two counts appear only in the detail; the user sees only the table.
    return {Kind::State, QStringLiteral("Trop de valeurs pour la table « %1 ».").arg(shown(path)),
            QStringLiteral("%1 values for %2 fields").arg(values).arg(fields)};
}

DataError DataError::duplicateKey(const QString& path, const QString& key) {
    return {Kind::Duplicate,
            QStringLiteral("Violation de clé : une autre ligne de la table « %1 » a déjà la clé "
                           "« %2 ».")
                .arg(shown(path), key),
            QStringLiteral("duplicate key")};
}

DataError DataError::valueRefused(const QString& field, const QString& path, const QString& reason,
                                  const QString& detail) {
    // Also carries the class name "EConvertError", which notAFloat, textTooLong and both CSV
    // errors carry too; unknownCodePage is of the same kind but does not.
    return {Kind::Convert,
            QStringLiteral("Valeur refusée pour le champ « %1 » de la table « %2 » : %3.")
                .arg(field, shown(path), reason),
            detail, "EConvertError"};
}

DataError DataError::fieldNotFound(const QString& name, const QString& detail) {
    // Uses straight quotes, unlike the guillemets of the table errors.
    return {Kind::NotFound, QStringLiteral("Champ '%1' non trouvé").arg(name), detail};
}

DataError DataError::fieldTypeMismatch(const QString& name, const QString& expected,
                                       const QString& actual) {
    // No detail: the expected and actual types are already in the sentence.
    return {Kind::FieldType,
            QStringLiteral("Type inadéquat pour le champ '%1', attendu : %2 actuel : %3")
                .arg(name, expected, actual)};
}

DataError DataError::notAFloat(const QString& text, const QString& field) {
    // The detail stays empty so that the class name can be given as the fourth member.
    return {Kind::Convert,
            QStringLiteral("'%1' n'est pas une valeur en virgule flottante correcte pour le champ "
                           "'%2'")
                .arg(text, field),
            {},
            "EConvertError"};
}

DataError DataError::textTooLong(const QString& text, const QString& field, int size) {
    // The size is substituted separately, after the text and the field.
    return {Kind::Convert,
            QStringLiteral("« %1 » est trop long pour le champ '%2' : %3 caractères au plus")
                .arg(text, field)
                .arg(size),
            {},
            "EConvertError"};
}

DataError DataError::dataSetClosed() {
    // The data set's state errors carry neither a path nor a detail.
    return {Kind::State, QStringLiteral("Opération non applicable à un ensemble de données fermé")};
}

DataError DataError::dataSetEmpty() {
    return {Kind::State, QStringLiteral("Opération impossible sur un ensemble de données vide")};
}

DataError DataError::notEditing() {
    return {Kind::State, QStringLiteral("Ensemble de données pas en mode édition ou insertion")};
}

DataError DataError::dataSetReadOnly() {
    return {Kind::ReadOnly,
            QStringLiteral("Impossible de modifier un ensemble de données en lecture seule")};
}

DataError DataError::queryEngineFailed(const QString& detail) {
    // SQL errors give the user a fixed sentence and keep the engine's text in the detail.
    return {Kind::Sql, QStringLiteral("Le moteur de requêtes ne peut pas démarrer."), detail};
}

DataError DataError::sqlFailed(const QString& detail) {
    return {Kind::Sql, QStringLiteral("Erreur dans la requête SQL."), detail};
}

DataError DataError::emptyQuery(const QString& statement) {
    // The empty statement itself is kept as the detail.
    return {Kind::Sql, QStringLiteral("La requête est vide."), statement};
}

DataError DataError::csvLine(const QString& fileName, int line, const QString& reason) {
    // The sentence tells the user that nothing was imported, and the detail names the line.
    return {Kind::Convert,
            QStringLiteral("%1, ligne %2 : %3. Rien n'a été importé.")
                .arg(fileName)
                .arg(line)
                .arg(reason),
            QStringLiteral("csv line %1").arg(line), "EConvertError"};
}

DataError DataError::csvWithoutHeader(const QString& fileName) {
    // The sentence names the expected header, which the file lacks because it is empty.
    return {Kind::Convert,
            QStringLiteral("%1 : fichier vide, l'en-tête « Chp,Art,Type,Montant » manque. Rien "
                           "n'a été importé.")
                .arg(fileName),
            QStringLiteral("no header"), "EConvertError"};
}

}  // namespace etb::data
