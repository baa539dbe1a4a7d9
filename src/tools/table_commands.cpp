// create, import, export and statement (text): the table commands. The table is opened as
// the program opens it (TB1's settings and field objects, movement_table.h), its CSV form is
// the movement table's; an import checks every row before it writes any, and writes all of
// them as one change.
#include "commands.h"
#include "tool_output.h"

#include "data/data_error.h"
#include "data/data_path.h"
#include "data/movement_table.h"
#include "data/number_text.h"
#include "data/query.h"
#include "data/statement.h"
#include "data/table.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace etb::tools {

namespace {

using data::DataError;

const data::NumberSeparators kFullStop{QLatin1Char('.'), QLatin1Char(',')};

int usage(const QString& synopsis) {
    return fail(QStringLiteral("Utilisation : etatbudget-table %1").arg(synopsis));
}

// The data directory as given, with "\" or "/" as separators; it must exist.
QString directoryOf(const QString& argument) {
    return data::resolveDirectory(argument);
}

// Opens the movement table of the data directory as the program does, for reading or for
// writing; what the file says while it opens goes to standard error, even when the open fails.
void openMovementTable(data::TTable& table, const QString& directory, bool forWriting) {
    data::configureMovementTable(table, directory);
    table.readOnly = !forWriting;
    try {
        table.open();
    } catch (const DataError&) {
        warn(table.warnings());
        throw;
    }
    warn(table.warnings());
}

}  // namespace

int commandCreate(const QStringList& args) {
    if (args.size() != 1)
        return usage(QStringLiteral("create DIR"));
    try {
        QString path = args[0];
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!QDir().mkpath(path))
            return fail(QStringLiteral("Le répertoire « %1 » ne peut pas être créé.").arg(args[0]));
        const QString directory = directoryOf(args[0]);
        const QStringList existing = QDir(directory).entryList(QDir::Files | QDir::Hidden);
        for (const QString& entry : existing) {
            if (entry.compare(data::movementTableName(), Qt::CaseInsensitive) == 0)
                return fail(QStringLiteral("La table « %1 » existe déjà dans « %2 » : elle n'est "
                                           "pas remplacée.")
                                .arg(entry, args[0]));
        }
        data::createMovementTable(QDir(directory).filePath(data::movementTableName()));
        return 0;
    } catch (const DataError& error) {
        return fail(error.message());
    }
}

int commandImport(const QStringList& args) {
    if (args.size() != 2)
        return usage(QStringLiteral("import DIR FICHIER.csv"));
    try {
        directoryOf(args[0]);  // a missing directory is told before an unreadable file
        QFile csv(args[1]);
        if (!csv.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Le fichier « %1 » ne peut pas être lu.").arg(args[1]));
        data::TTable table;
        openMovementTable(table, args[0], true);
        data::importMovementCsv(table, csv, args[1]);
        return 0;
    } catch (const DataError& error) {
        return fail(error.message());
    }
}

int commandExport(const QStringList& args) {
    if (args.size() != 1)
        return usage(QStringLiteral("export DIR"));
    try {
        data::TTable table;
        openMovementTable(table, args[0], false);
        QTextStream out(stdout);
        out.setEncoding(QStringConverter::Utf8);
        data::writeMovementCsv(table, out);
        return 0;
    } catch (const DataError& error) {
        return fail(error.message());
    }
}

int commandStatement(const QStringList& args) {
    if (args.size() != 1)  // with options, the pages: the print helper's (print_main.cpp)
        return usage(QStringLiteral("statement DIR [--pdf FICHIER | --png PREFIXE]"));
    try {
        data::TQuery query;
        const data::StatementFields fields = data::configureStatementQuery(query, args[0]);
        query.open();
        warn(query.warnings());
        QTextStream out(stdout);
        out.setEncoding(QStringConverter::Utf8);
        for (query.first(); !query.eof(); query.next()) {
            out << fields.Q1N->asInteger() << QLatin1Char('\t') << fields.Q1type->asString()
                << QLatin1Char('\t') << fields.Q1MINOFchp->asString() << QLatin1Char('\t')
                << fields.Q1MINOFart->asString() << QLatin1Char('\t');
            if (!fields.Q1SUMOFmontant->isNull())
                out << data::formatGeneral(fields.Q1SUMOFmontant->asFloat(), kFullStop);
            out << QLatin1Char('\n');
        }
        return 0;
    } catch (const DataError& error) {
        return fail(error.message());
    }
}

}  // namespace etb::tools
