// etatbudget-table: a command-line companion to the program, for users and tests. It links Qt
// Core and the data layer only, so that its commands start as fast as a small tool; the
// commands that paint pages run in the print helper (print_main.cpp), started in its place.
#include "commands.h"
#include "tool_output.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

const char16_t kCommands[] =
    u"  create DIR                       crée une table de mouvements vide\n"
    u"  import DIR FICHIER.csv           ajoute les lignes d'un fichier CSV\n"
    u"  export DIR                       écrit les mouvements en CSV\n"
    u"  statement DIR                    écrit les lignes de l'état\n"
    u"  statement DIR --pdf FICHIER      imprime l'état en PDF\n"
    u"  statement DIR --png PREFIXE      imprime l'état en images PNG\n"
    u"  sample --pdf FICHIER | --png PREFIXE   imprime la page d'exemple\n";

int usage() {
    etb::tools::writeText(
        stderr,
        QStringLiteral("Utilisation : etatbudget-table COMMANDE ...\n") +
            QString::fromUtf16(kCommands) +
            QStringLiteral("Saisissez « etatbudget-table --help » pour plus d'informations.\n"));
    return 1;
}

int help() {
    etb::tools::writeText(
        stdout,
        QStringLiteral(
            "Utilisation : etatbudget-table COMMANDE ...\n"
            "Crée, remplit et lit la table de mouvements DozorDb.db d'etatbudget, et imprime "
            "ses états.\n\nCommandes :\n") +
            QString::fromUtf16(kCommands) +
            QStringLiteral(
                "\nOptions :\n"
                "  --help     affiche cette aide et quitte\n"
                "  --version  affiche la version et quitte\n\n"
                "DIR est le dossier de la table (« \\ » ou « / » entre les noms, sans tenir compte "
                "des majuscules).\n"
                "Les montants du CSV s'écrivent avec un point décimal : 35400.5.\n"
                "Code de retour : 0 si la commande a réussi, 1 sinon.\n"
                "Aide complète : man etatbudget-table\n"));
    return 0;
}

int version() {
    etb::tools::writeText(stdout,
                          QStringLiteral("etatbudget-table (etatbudget) " ETB_VERSION "\n"));
    return 0;
}

// Whether the command paints pages, and so needs fonts and Qt Gui: the print helper's.
bool paints(const QString& command, int argumentCount) {
    return command == QLatin1String("sample") ||
           (command == QLatin1String("statement") && argumentCount > 1);
}

// Runs the print helper in this process's place, with the same arguments: installed in the
// package's libexec folder, or beside this program in the build tree. Returns only when it
// cannot be run.
int runPrintHelper(char* argv[]) {
    const QDir here(QCoreApplication::applicationDirPath());
    const QString candidates[] = {
        here.filePath(QStringLiteral(ETB_PRINT_HELPER_FROM_BINDIR)),
        here.filePath(QStringLiteral("etatbudget-table-print")),
    };
    for (const QString& candidate : candidates) {
        const QString helper = QDir::cleanPath(candidate);
        if (!QFileInfo(helper).isExecutable())
            continue;
        const QByteArray path = QFile::encodeName(helper);
        argv[0] = const_cast<char*>(path.constData());
        ::execv(path.constData(), argv);
        return etb::tools::fail(
            QStringLiteral("Le programme d'impression « %1 » ne peut pas être lancé : %2.")
                .arg(helper, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return etb::tools::fail(
        QStringLiteral("Le programme d'impression « %1 » est introuvable : l'état ne peut pas "
                       "être imprimé.")
            .arg(QDir::cleanPath(candidates[0])));
}

}  // namespace

int main(int argc, char* argv[]) {
    etb::tools::quietToolkitWarnings();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help"))
        return help();
    if (command == QLatin1String("--version"))
        return version();

    if (paints(command, int(args.size()))) {
        // The application object finds this program's folder and sets the locale the system's
        // error texts are written in.
        QCoreApplication app(argc, argv);
        return runPrintHelper(argv);
    }
    // The table commands need no application object: nothing of theirs waits for events, and
    // building one (locale files, an event dispatcher) would cost them a good part of their
    // run.
    if (command == QLatin1String("create"))
        return etb::tools::commandCreate(args);
    if (command == QLatin1String("import"))
        return etb::tools::commandImport(args);
    if (command == QLatin1String("export"))
        return etb::tools::commandExport(args);
    if (command == QLatin1String("statement"))
        return etb::tools::commandStatement(args);
    return usage();
}
