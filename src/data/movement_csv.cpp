// The movement table's CSV form: a file's lines read into rows of values the table takes, and
// the table's rows written out. See movement_table.h.
#include "data/movement_table.h"

#include "data/data_error.h"
#include "data/field.h"
#include "data/number_text.h"
#include "data/paradox/paradox_appender.h"
#include "data/table.h"

#include <QBuffer>
#include <QIODevice>

#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trimmedAscii(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A line holding nothing but white space, as QString::trimmed() sees it.
bool isBlankLine(std::string_view line) {
    if (isAscii(line))
        return trimmedAscii(line).empty();
    return fromUtf8(line).trimmed().isEmpty();
}

// Splits one CSV line into fields (at most fields.size() kept, all counted); returns false when
// a quoted field is not closed. Quotes and commas are single bytes in UTF-8, never part of
// another character, so the line is split as bytes.
bool splitCsv(std::string_view line, std::vector<std::string>& fields, int& count) {
    count = 0;
    std::string* field = &fields[0];
    field->clear();
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field->push_back(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field->push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            ++count;
            field = &fields[std::min(std::size_t(count), fields.size() - 1)];
            field->clear();
        } else {
            field->push_back(c);
        }
    }
    ++count;
    return !quoted;
}

// One movement line of a CSV file: its three texts as written (UTF-8) and its amount, blank
// when its text is blank.
struct CsvMovement {
    const QString& fileName;
    int lineNumber = 0;
    std::string_view texts[3];
    std::optional<double> amount;

    DataError bad(const QString& reason) const {
        return DataError::csvLine(fileName, lineNumber, reason);
    }
    // Column i (Chp, Art, Type, Montant) as the value the table is given; null when blank.
    QVariant value(int i) const {
        if (i < 3)
            return texts[i].empty() ? QVariant() : QVariant(fromUtf8(texts[i]));
        return amount ? QVariant(*amount) : QVariant();
    }
};

// Reads a movement CSV from csv in pieces, checking its header and the form of each line,
// and calls row() for each movement line in order. Throws DataError (Convert): csvLine for
// the first bad line, csvWithoutHeader for a file without a header; or (Io) when the device
// cannot be read.
template <class Row>
void forEachMovement(QIODevice& csv, const QString& fileName, Row&& row) {
    constexpr qint64 kChunk = 1 << 20;
    std::string buffer;
    std::size_t begin = 0;  // of the next line in buffer
    bool atEnd = false;
    bool firstBytes = true;
    bool headerSeen = false;
    int lineNumber = 0;
    std::vector<std::string> values(5);  // a fifth holds whatever a line has too many
    int count = 0;
    CsvMovement movement{fileName, 0, {}, {}};
    for (;;) {
        const std::size_t newline = buffer.find('\n', begin);
        if (newline == std::string::npos && !atEnd) {
            buffer.erase(0, begin);
            begin = 0;
            const std::size_t kept = buffer.size();
            // Room is made (and cleared) for little more than a file holds, and a byte to see
            // its end: a small file costs no megabyte. A file that says it is empty while it
            // is not (some system files) is read a page at a time.
            constexpr qint64 kPage = 4096;
            const qint64 want = csv.isSequential()
                                    ? kChunk
                                    : std::clamp<qint64>(csv.size() - csv.pos() + 1, kPage, kChunk);
            buffer.resize(kept + std::size_t(want));
            const qint64 got = csv.read(buffer.data() + kept, want);
            if (got < 0)
                throw DataError::cannotRead(fileName, EIO, "read");
            buffer.resize(kept + std::size_t(got));
            atEnd = got == 0;
            if (firstBytes && got > 0) {
                firstBytes = false;
                if (buffer.starts_with("\xEF\xBB\xBF"))  // a byte order mark some editors write
                    begin = 3;
            }
            continue;
        }
        // A line up to its line end; at the end of the file, what is left.
        const std::size_t lineEnd = newline == std::string::npos ? buffer.size() : newline;
        std::string_view line(buffer.data() + begin, lineEnd - begin);
        begin = lineEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++lineNumber;
        movement.lineNumber = lineNumber;
        if (!isBlankLine(line)) {
            if (!splitCsv(line, values, count))
                throw movement.bad(QStringLiteral("guillemet non fermé"));
            if (!headerSeen) {
                headerSeen = true;
                QStringList names;
                for (int i = 0; i < count; ++i)
                    names.append(fromUtf8(values[std::size_t(std::min(i, 4))]).trimmed());
                if (count > 4 || names.join(QLatin1Char(','))
                                         .compare(movementCsvHeader(), Qt::CaseInsensitive) != 0)
                    throw movement.bad(
                        QStringLiteral("l'en-tête attendu est « Chp,Art,Type,Montant »"));
            } else {
                if (count != 4)
                    throw movement.bad(
                        QStringLiteral("4 valeurs attendues, %1 trouvées").arg(count));
                for (int i = 0; i < 3; ++i)
                    movement.texts[i] = values[std::size_t(i)];
                movement.amount.reset();
                const std::string_view amount = trimmedAscii(values[3]);
                if (isAscii(amount) ? !amount.empty() : !fromUtf8(values[3]).trimmed().isEmpty()) {
                    movement.amount = isAscii(amount) ? parseFloat(amount)
                                                      : parseFloat(fromUtf8(values[3]), kFullStop);
                    if (!movement.amount)
                        throw movement.bad(
                            QStringLiteral("« %1 » n'est pas un montant").arg(fromUtf8(values[3])));
                }
                row(std::as_const(movement));
            }
        }
        if (newline == std::string::npos)
            break;  // the last line, read to the end of the file
    }
    if (!headerSeen)
        throw DataError::csvWithoutHeader(fileName);
}

}  // namespace

QString movementCsvHeader() {
    return headerNames().join(QLatin1Char(','));
}

std::vector<std::vector<QVariant>> readMovementCsv(const QString& text, const QString& fileName,
                                                   const TTable& table) {
    const std::vector<int> fields = csvFields(table);
    std::vector<std::vector<QVariant>> rows;
    QByteArray bytes = text.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    forEachMovement(buffer, fileName, [&](const CsvMovement& movement) {
        std::vector<QVariant> row(table.fields().size());  // other fields stay blank
        for (int i = 0; i < 4; ++i) {
            const int field = fields[std::size_t(i)];
            const QVariant value = movement.value(i);
            try {
                table.checkValue(field, value);
            } catch (const DataError& error) {
                throw movement.bad(asReason(error));
            }
            row[std::size_t(field)] = value;
        }
        rows.push_back(std::move(row));
    });
    return rows;
}

void importMovementCsv(TTable& table, QIODevice& csv, const QString& fileName) {
    if (!table.canModify())
        throw table.readOnlyError();
    std::array<int, 4> columns{};
    const std::vector<int> fields = csvFields(table);
    for (std::size_t i = 0; i < 4; ++i)
        columns[i] = table.fileColumn(fields[i]);
    // Every row is encoded once, straight into its record; the appender writes the records as
    // one change once the last line is read, and none when a line is bad.
    table.appendThrough([&](ParadoxAppender& appender) {
        forEachMovement(csv, fileName, [&](const CsvMovement& movement) {
            for (int i = 0; i < 4; ++i) {
                const bool stored =
                    i < 3 ? movement.texts[i].empty() ||
                                appender.setText(columns[std::size_t(i)], movement.texts[i])
                          : !movement.amount || appender.setNumber(columns[3], *movement.amount);
                if (stored)
                    continue;
                // Not a common value: the table's own checks store it or say what is wrong.
                try {
                    appender.setValue(columns[std::size_t(i)], movement.value(i));
                } catch (const DataError& error) {
                    throw movement.bad(asReason(error));
                }
            }
            appender.addRow();
        });
    });
}

void importMovementCsv(TTable& table, const QString& text, const QString& fileName) {
    QByteArray bytes = text.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    importMovementCsv(table, buffer, fileName);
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
