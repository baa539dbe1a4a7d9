// The movement table's CSV form: a file's lines read into rows of values the table takes, and
// the table's rows written out. See movement_table.h.
#include "data/movement_table.h"

#include "data/data_error.h"
#include "data/field.h"
#include "data/number_text.h"
#include "data/table.h"

#include <QStringList>
#include <QTextStream>

#include <charconv>
#include <cmath>

namespace etb::data {
namespace {

const NumberSeparators kFullStop{QLatin1Char('.'), QLatin1Char(',')};

QStringList headerNames() {
    return {QStringLiteral("Chp"), QStringLiteral("Art"), QStringLiteral("Type"),
            QStringLiteral("Montant")};
}

// The table's field objects for the CSV's four columns, by index; throws DataError (NotFound).
std::vector<int> csvFields(const TDataSet& table) {
    std::vector<int> fields;
    for (const QString& name : headerNames())
        fields.push_back(table.fieldByName(name)->index());
    return fields;
}

// Splits one CSV line; returns false when a quoted field is not closed.
bool splitCsv(QStringView line, QStringList& fields) {
    fields.clear();
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field.append(c);
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields.append(field);
            field.clear();
        } else {
            field.append(c);
        }
    }
    fields.append(field);
    return !quoted;
}

// A field as a CSV line writes it: quoted when it holds a comma, a quote or a line end.
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString escaped = text;
    escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The shortest text that reads back as the same double, with a full stop; plain digits
// unless the value is huge or tiny (100000, 0.1, 1e+20).
QString roundTrip(double value) {
    char buffer[400];
    const double magnitude = std::fabs(value);
    const auto format = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)
                            ? std::chars_format::fixed
                            : std::chars_format::general;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// A table's refusal is a sentence of its own; inside the line's message it is a reason.
QString asReason(const DataError& error) {
    QString reason = error.message();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}

}  // namespace

QString movementCsvHeader() {
    return headerNames().join(QLatin1Char(','));
}

std::vector<std::vector<QVariant>> readMovementCsv(const QString& text, const QString& fileName,
                                                   const TTable& table) {
    const std::vector<int> fields = csvFields(table);
    std::vector<std::vector<QVariant>> rows;
    QStringList values;
    int lineNumber = 0;
    bool headerSeen = false;
    QStringView body(text);
    if (body.startsWith(QChar(0xFEFF)))  // a byte order mark some editors write
        body = body.mid(1);
    const QList<QStringView> lines = body.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QStringView line = lines[n];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        ++lineNumber;
        if (line.trimmed().isEmpty())
            continue;
        auto bad = [&](const QString& reason) {
            return DataError::csvLine(fileName, lineNumber, reason);
        };
        // Each value is checked by the table file itself, which counts widths in its own
        // characters; a refusal names the line.
        auto checked = [&](int field, const QVariant& value) {
            try {
                table.checkValue(field, value);
            } catch (const DataError& error) {
                throw bad(asReason(error));
            }
            return value;
        };
        if (!splitCsv(line, values))
            throw bad(QStringLiteral("guillemet non fermé"));
        if (!headerSeen) {
            headerSeen = true;
            QStringList names;
            for (const QString& value : values)
                names.append(value.trimmed());
            if (names.join(QLatin1Char(',')).compare(movementCsvHeader(), Qt::CaseInsensitive) != 0)
                throw bad(QStringLiteral("l'en-tête attendu est « Chp,Art,Type,Montant »"));
            continue;
        }
        if (values.size() != 4)
            throw bad(QStringLiteral("4 valeurs attendues, %1 trouvées").arg(values.size()));
        std::vector<QVariant> row(table.fields().size());  // other fields stay blank
        for (int i = 0; i < 3; ++i) {
            const QString& value = values[i];
            const int field = fields[std::size_t(i)];
            row[std::size_t(field)] =
                checked(field, value.isEmpty() ? QVariant() : QVariant(value));
        }
        const QString amountText = values[3].trimmed();
        QVariant amount;
        if (!amountText.isEmpty()) {
            const std::optional<double> parsed = parseFloat(amountText, kFullStop);
            if (!parsed)
                throw bad(QStringLiteral("« %1 » n'est pas un montant").arg(values[3]));
            amount = *parsed;
        }
        row[std::size_t(fields[3])] = checked(fields[3], amount);
        rows.push_back(std::move(row));
    }
    if (!headerSeen)
        throw DataError::csvWithoutHeader(fileName);
    return rows;
}

void importMovementCsv(TTable& table, const QString& text, const QString& fileName) {
    if (!table.canModify())
        throw table.readOnlyError();
    // Every row is checked before any is written, and all are written as one change.
    table.appendRows(readMovementCsv(text, fileName, table));
}

void writeMovementCsv(const TDataSet& table, QTextStream& out) {
    const std::vector<int> fields = csvFields(table);
    out << movementCsvHeader() << QLatin1Char('\n');
    for (qint64 r = 0; r < table.rowCount(); ++r) {
        for (int i = 0; i < 3; ++i)
            out << csvField(table.rowValue(r, fields[std::size_t(i)]).toString())
                << QLatin1Char(',');
        const QVariant amount = table.rowValue(r, fields[3]);
        if (amount.isValid() && !amount.isNull())
            out << roundTrip(amount.toDouble());
        out << QLatin1Char('\n');
    }
}

}  // namespace etb::data
