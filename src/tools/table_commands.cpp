// create, import, export and statement (text): the table commands. The table is opened as
// the program opens it (TB1's settings and field objects, movement_table.h), its CSV form is
// the movement table's; an import checks every row before it writes any, and writes all of
// them as one change.
#include "commands.h"
#include "tool_output.h"

#include "data/data_error.h"
#include "data/data_path.h"
#include "data/field.h"
#include "data/movement_table.h"
#include "data/number_text.h"
#include "data/query.h"
#include "data/statement.h"
#include "data/table.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>

namespace etb::tools {

namespace {

using data::DataError;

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

// Standard output through a large buffer: the statement's rows are written by the million.
// The buffer is left uninitialised: only the bytes written are touched, so that a few rows
// cost no more than a few pages.
class RowOutput {
public:
    // Room for size more bytes at the returned address; commit() says how many were used.
    char* reserve(std::size_t size) {
        if (m_capacity - m_used < size) {
            flush();
            if (m_capacity < size) {
                m_buffer = std::make_unique_for_overwrite<char[]>(size);
                m_capacity = size;
            }
        }
        return m_buffer.get() + m_used;
    }
    void commit(const char* end) { m_used = std::size_t(end - m_buffer.get()); }
    // False when standard output refused the bytes.
    bool flush() {
        if (m_used > 0 && std::fwrite(m_buffer.get(), 1, m_used, stdout) != m_used)
            m_failed = true;
        m_used = 0;
        return !m_failed;
    }
    bool finish() { return flush() && std::fflush(stdout) == 0; }

private:
    static constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
    std::unique_ptr<char[]> m_buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    std::size_t m_capacity = kBufferBytes;
    std::size_t m_used = 0;
    bool m_failed = false;
};

char* put(char* out, QByteArrayView text) {
    return std::copy(text.begin(), text.end(), out);
}

// The statement's rows, one a line: N, type, chapter, article and amount, tab-separated, in
// UTF-8, amounts in the general format with a full stop; a blank value is an empty text.
bool writeStatementRows(const data::TQuery& query, const data::StatementFields& fields) {
    const int n = fields.Q1N->index();
    const int texts[3] = {fields.Q1type->index(), fields.Q1MINOFchp->index(),
                          fields.Q1MINOFart->index()};
    const int amount = fields.Q1SUMOFmontant->index();
    RowOutput output;
    const qint64 rows = query.rowCount();
    for (qint64 row = 0; row < rows; ++row) {
        QByteArrayView values[3];
        std::size_t size = 4 * std::size_t(data::kGeneralTextMax);
        for (int i = 0; i < 3; ++i) {
            values[i] = query.textAt(row, texts[i]);
            size += std::size_t(values[i].size());
        }
        char* out = output.reserve(size);
        out = std::to_chars(out, out + data::kGeneralTextMax,
                            data::integerOf(query.numberAt(row, n).value_or(0.0)))
                  .ptr;
        for (const QByteArrayView& value : values) {
            *out++ = '\t';
            out = put(out, value);
        }
        *out++ = '\t';
        if (const std::optional<double> sum = query.numberAt(row, amount))
            out = data::writeGeneral(out, *sum);
        *out++ = '\n';
        output.commit(out);
    }
    return output.finish();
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
        if (!writeStatementRows(query, fields))
            return fail(QStringLiteral("Les lignes de l'état ne peuvent pas être écrites."));
        return 0;
    } catch (const DataError& error) {
        return fail(error.message());
    }
}

}  // namespace etb::tools
