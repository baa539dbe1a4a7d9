// Key order of a keyed table. See paradox_key.h.
#include "data/paradox/paradox_key.h"

#include "data/paradox/paradox_codec.h"
#include "data/paradox/paradox_format.h"

#include <QStringList>

namespace etb::data {

namespace {

// The language drivers whose Alpha order is the byte order of the table's code page: the
// header's sort-order byte with the driver name that goes with it.
struct ByteOrderDriver {
    int sortOrder;
    const char* name;
};
// Each pair is a header sort-order byte and the driver name that goes with it; a matching byte
// under some other name does not count.
constexpr ByteOrderDriver kByteOrderDrivers[] = {{0x00, "ascii"}, {0x4C, "DBWINUS0"}};

// True when a listed driver has this sort byte and the name is empty or equal to its name in any
// case: 0x4C with "dbwinus0" passes, 0x4C with another name fails, and 0x00 with no name passes.
bool byteOrderDriver(int sortOrder, const QString& sortName) {
    for (const ByteOrderDriver& driver : kByteOrderDrivers) {
        if (driver.sortOrder != sortOrder)
            continue;
        // Tables older than 4.0 store the byte alone.
        if (sortName.isEmpty() ||
            sortName.compare(QLatin1String(driver.name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Both sides are decoded from their 8-byte encoding; a blank side has no value, so blank against a
// value gives 0 - 1 = -1, and two blanks give 0.
int compareDoubles(const unsigned char* a, const unsigned char* b) {
    const px::Bytes left{a, 8}, right{b, 8};
    const std::optional<double> x = px::get_px_double(left, 0);
    const std::optional<double> y = px::get_px_double(right, 0);
    if (!x || !y)
        return int(bool(x)) - int(bool(y));  // blank first
    if (*x < *y)
        return -1;
    if (*y < *x)
        return 1;
    if (*x == *y)
        return 0;                 // -0 and +0 are one value
    return std::memcmp(a, b, 8);  // NaN, which this program never writes: stored order
}

}  // namespace

// Builds one Part per key field, holding its offset, stored width and way of comparing, and sums
// the widths into m_keySize. Any failure leaves its reason in m_unorderable, which is what
// orderable() tests.
ParadoxKeyOrder::ParadoxKeyOrder(const std::vector<ParadoxField>& fields,
                                 const std::vector<std::size_t>& offsets, int keyFields,
                                 int sortOrder, const QString& sortName) {
    // The count must be 1 to fields.size(); offsets is read for the same number of fields.
    if (keyFields < 1 || std::size_t(keyFields) > fields.size()) {
        m_unorderable =
            QStringLiteral("le nombre de champs de sa clé (%1) est impossible").arg(keyFields);
        return;
    }
    bool hasText = false;
    for (int i = 0; i < keyFields; ++i) {
        const ParadoxField& field = fields[std::size_t(i)];
        Part part{field, offsets[std::size_t(i)],
                  std::size_t(px::storedSize(field.type, field.size)), Compare::Bytes};
        switch (field.type) {
            case ParadoxType::Alpha:
                part.how = Compare::Text;
                hasText = true;
                break;
            case ParadoxType::Number:
            case ParadoxType::Currency:
            case ParadoxType::Timestamp:
                part.how = Compare::Double;
                break;
            // The integer encoding makes the byte order the numeric order, blank first.
            case ParadoxType::Short:
            case ParadoxType::Long:
            case ParadoxType::AutoIncrement:
            case ParadoxType::Date:
            case ParadoxType::Time:
            case ParadoxType::Logical:
                break;
            default:
                m_unorderable = QStringLiteral(
                                    "le champ « %1 » de sa clé est de type %2, que ce "
                                    "programme ne sait pas ordonner")
                                    .arg(field.name, px::typeName(field.type));
                return;
        }
        m_keySize += part.width;
        m_parts.push_back(part);
    }
    // The sort order is judged only after every field is accepted and only when an Alpha field is
    // present. Clearing the parts makes keyFields() 0. With no driver name the byte is shown in
    // hex: 0x4C reads "0x4c".
    if (hasText && !byteOrderDriver(sortOrder, sortName)) {
        const QString named = sortName.isEmpty()
                                  ? QStringLiteral("0x%1").arg(sortOrder, 2, 16, QLatin1Char('0'))
                                  : sortName;
        m_unorderable = QStringLiteral(
                            "sa clé est classée selon l'ordre « %1 », que ce "
                            "programme ne sait pas reproduire")
                            .arg(named);
        m_parts.clear();
    }
}

// Fields are compared in key order and the first that differs decides; its result is brought to -1
// or 1 whatever its size.
int ParadoxKeyOrder::compare(const unsigned char* a, const unsigned char* b) const {
    for (const Part& part : m_parts) {
        const unsigned char* x = a + part.offset;
        const unsigned char* y = b + part.offset;
        int order = 0;
        switch (part.how) {
            case Compare::Text:
                // A text ends at its first zero byte, whatever follows it.
                for (std::size_t i = 0; i < part.width && order == 0; ++i) {
                    order = int(x[i]) - int(y[i]);
                    if (x[i] == 0)
                        break;
                }
                break;
            case Compare::Bytes:
                // Integer types: their encoding already sorts by plain byte comparison.
                order = std::memcmp(x, y, part.width);
                break;
            case Compare::Double:
                order = compareDoubles(x, y);
                break;
        }
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

// Each part is decoded from the key bytes alone. A blank shows as "(vide)" and a double prints
// with 15 significant digits, so 0.1 reads "0.1". The values are joined with ", ".
QString ParadoxKeyOrder::text(const unsigned char* key, const ParadoxCodePage& codePage) const {
    QStringList values;
    const px::Bytes bytes{key, m_keySize};
    for (const Part& part : m_parts) {
        const QVariant value = px::decodeValue(part.field, bytes, part.offset, codePage);
        if (!value.isValid())
            values << QStringLiteral("(vide)");
        else if (value.typeId() == QMetaType::Double)
            values << QString::number(value.toDouble(), 'g', 15);
        else
            values << value.toString();
    }
    return values.join(QStringLiteral(", "));
}

}  // namespace etb::data
