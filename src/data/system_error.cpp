// French reasons for the system's errors.
#include "system_error.h"

#include <cerrno>

namespace etb::data {

QString systemErrorReason(int error) {
    switch (error) {
        case ENOSPC:
            return QStringLiteral("le disque est plein");
#ifdef EDQUOT
        case EDQUOT:
            return QStringLiteral("le quota de disque est dépassé");
#endif
        case EACCES:
        case EPERM:
            return QStringLiteral("accès refusé");
        case EROFS:
            return QStringLiteral("le support est en lecture seule");
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("le dossier n'existe pas");
        case EISDIR:
            return QStringLiteral("c'est un dossier");
        case EIO:
            return QStringLiteral("erreur d'entrée-sortie");
        default:
            return QStringLiteral("erreur système %1").arg(error);
    }
}

}  // namespace etb::data
