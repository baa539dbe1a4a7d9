// French reasons for the system's errors.
#include "system_error.h"

#include <cerrno>

namespace etb::data {

// Each listed errno value has its own French reason, and several codes share one where they read
// the same to the user. Any code without a case gives its number instead, so an error of 9999
// reads "erreur système n° 9999".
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
        case EEXIST:
            return QStringLiteral("le fichier existe déjà");
        case ENOTEMPTY:
            return QStringLiteral("le dossier n'est pas vide");
        case EBUSY:
        case ETXTBSY:
            return QStringLiteral("le fichier est occupé par le système");
        case EAGAIN:
            return QStringLiteral("la ressource est momentanément indisponible");
        case EINTR:
            return QStringLiteral("l'opération a été interrompue");
        case EFBIG:
        case EOVERFLOW:
            return QStringLiteral("le fichier dépasse la taille permise");
        case EMFILE:
            return QStringLiteral("le programme a trop de fichiers ouverts");
        case ENFILE:
            return QStringLiteral("le système a trop de fichiers ouverts");
        case ENAMETOOLONG:
            return QStringLiteral("le nom est trop long");
        case ELOOP:
            return QStringLiteral("le chemin contient trop de liens symboliques");
        case EXDEV:
            return QStringLiteral("les fichiers sont sur des systèmes de fichiers différents");
        case EMLINK:
            return QStringLiteral("le fichier a trop de liens");
        case ENOMEM:
            return QStringLiteral("la mémoire est insuffisante");
        case ENOLCK:
            return QStringLiteral("le système ne peut plus poser de verrou");
        case EDEADLK:
            return QStringLiteral("le verrou bloquerait un autre programme");
        case EINVAL:
            return QStringLiteral("le système de fichiers refuse l'opération");
        // Where ENOTSUP and EOPNOTSUPP have the same value, a second label would be a duplicate
        // case and would not compile. The #if keeps ENOTSUP only where the two differ, and both
        // then give the same reason as ENOSYS.
        case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
        case ENOTSUP:
#endif
        case ENOSYS:
            return QStringLiteral("le système de fichiers ne permet pas l'opération");
        case EBADF:
            return QStringLiteral("le fichier n'est pas ouvert comme il le faudrait");
        case ENXIO:
        case ENODEV:
            return QStringLiteral("le périphérique n'existe pas");
#ifdef ENOMEDIUM
        // ENOMEDIUM and EUCLEAN, like EDQUOT, are defined by some systems only, so each case
        // exists only where its macro does.
        case ENOMEDIUM:
            return QStringLiteral("aucun support n'est dans le lecteur");
#endif
#ifdef EUCLEAN
        case EUCLEAN:
            return QStringLiteral("le système de fichiers est endommagé");
#endif
        case ESTALE:
            return QStringLiteral("le fichier réseau n'est plus accessible");
        case ETIMEDOUT:
            return QStringLiteral("le délai d'attente est dépassé");
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
        case ECONNABORTED:
        case ECONNRESET:
        case ENOTCONN:
        case EHOSTDOWN:
        case EHOSTUNREACH:
            return QStringLiteral("le réseau est indisponible");
        // The number keeps an unlisted failure traceable in the message.
        default:
            return QStringLiteral("erreur système n° %1").arg(error);
    }
}

}  // namespace etb::data
