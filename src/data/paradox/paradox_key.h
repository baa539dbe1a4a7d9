// The order of a keyed table's records: the primary key is the table's first fields, and two
// records compare field by field in that order. Alpha fields follow the table's language
// driver; this program orders them only under the drivers whose order is the byte order of
// the code page ('ascii' with an OEM page, and its Windows form DBWINUS0). Numbers compare by
// value; a blank field sorts before any value.
#pragma once

#include "data/paradox/paradox_codepage.h"
#include "data/paradox/paradox_field.h"

#include <QString>
#include <cstddef>
#include <vector>

namespace etb::data {

class ParadoxKeyOrder {
public:
    ParadoxKeyOrder() = default;

    // The order of the first keyFields fields (offsets: where each field starts in a
    // record). sortOrder is header byte 0x29, sortName the language driver's name the header
    // holds (empty for tables older than 4.0, which store none).
    ParadoxKeyOrder(const std::vector<ParadoxField>& fields,
                    const std::vector<std::size_t>& offsets, int keyFields, int sortOrder,
                    const QString& sortName);

    // Why the records cannot be ordered (French; names the field or the sort order), empty
    // when they can.
    const QString& unorderableReason() const { return m_unorderable; }
    bool orderable() const { return m_unorderable.isEmpty(); }

    int keyFields() const { return int(m_parts.size()); }
    std::size_t keySize() const { return m_keySize; }  // the key's bytes: a record's prefix

    // < 0, 0 or > 0 as key a sorts before, with, or after key b. Both point at keySize()
    // bytes in the record encoding. Requires orderable().
    int compare(const unsigned char* a, const unsigned char* b) const;

    // The key of a record as a user reads it: its fields' values, separated by commas.
    QString text(const unsigned char* key, const ParadoxCodePage& codePage) const;

private:
    enum class Compare { Text, Bytes, Double };
    struct Part {
        ParadoxField field;
        std::size_t offset = 0;
        std::size_t width = 0;
        Compare how = Compare::Bytes;
    };
    std::vector<Part> m_parts;
    std::size_t m_keySize = 0;
    QString m_unorderable;
};

}  // namespace etb::data
