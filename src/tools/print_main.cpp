// etatbudget-table-print: the print helper of etatbudget-table, which runs it in its own place
// for the commands that paint pages (sample, statement DIR --pdf FILE | --png PREFIX), with the
// same arguments. It links Qt Gui for the fonts and the painting, never shows a window and
// needs no display. Its messages and exit codes are those of etatbudget-table.
#include "commands.h"
#include "tool_output.h"

#include <QGuiApplication>
#include <QStringList>

int main(int argc, char* argv[]) {
    etb::tools::quietToolkitWarnings();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (command == QLatin1String("sample"))
        return etb::tools::commandSample(args);
    if (command == QLatin1String("statement") && !args.isEmpty())
        return etb::tools::renderStatement(args[0], args.mid(1));
    return etb::tools::fail(QStringLiteral(
        "Utilisation : etatbudget-table sample --pdf FICHIER | --png PREFIXE, ou etatbudget-table "
        "statement DIR --pdf FICHIER | --png PREFIXE"));
}
