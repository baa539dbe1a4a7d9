// Reading a table's rows in chain order: the block and slot of the current row are kept, so
// the next row is one step away. See paradox_row_cursor.h.
#include "data/paradox/paradox_row_cursor.h"

#include "data/data_error.h"
#include "data/paradox/paradox_codec.h"
#include "data/paradox/paradox_table_p.h"

namespace etb::data {

using namespace px;

// Keeps pointers to the table's row count, generation and text cache, not copies of them, so that
// later changes to the table are seen. It keeps one decoded string and one UTF-8 buffer per field.
// Each column records its offset, its stored width, its type, and whether 8 bytes from its start
// still fit inside the record.
ParadoxRowCursor::ParadoxRowCursor(const ParadoxTable& table, qint64 row)
    : m_table(table.m_impl.get()),
      m_tableRows(&m_table->rows),
      m_tableGeneration(&m_table->generation),
      m_texts(&m_table->textCache()),
      m_recordSize(m_table->recordSize),
      m_decoded(m_table->fields.size()),
      m_decodedUtf8(m_table->fields.size()) {
    const ParadoxTable::Impl& d = *m_table;
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
        const ParadoxField& field = d.fields[i];
        m_columns.push_back({d.offsets[i], storedSize(field.type, field.size), field.type,
                             d.offsets[i] + 8 <= std::size_t(d.recordSize)});
    }
    seek(row);
}

void ParadoxRowCursor::seek(qint64 row) {
    m_row = row;
    // A generation that differs from the table's sends place() to locate the row instead of
    // stepping to the next block.
    m_generation = *m_tableGeneration - 1;  // makes place() look the row up
    place();
}

namespace {
// 4 << 20 = 4,194,304 bytes of blocks crossed between releases.
constexpr qint64 kBytesBetweenReleases = qint64(4) << 20;
}  // namespace

// Three cases. If nothing has changed and the slot has run past the current block's rows, it steps
// to the next block that holds rows. Otherwise a row inside the table is found through locate().
// Any other row leaves the cursor past the last block.
void ParadoxRowCursor::place() {
    const ParadoxTable::Impl& d = *m_table;
    if (m_generation == d.generation && m_record && m_slot >= m_blockRows) {
        // The next row is the first of the next block that holds any.
        ++m_block;
        while (m_block < d.chain.size() && d.chain[m_block].count == 0)
            ++m_block;
        m_slot = 0;
        // A walk through the table reads every page of the file once: the pages read are
        // handed back as it goes, so that it holds a few megabytes of the file, not all of it.
        m_bytesSinceRelease += d.blockSize;
        if (m_bytesSinceRelease >= kBytesBetweenReleases) {
            d.onDisk.releaseResident();
            m_bytesSinceRelease = 0;
        }
    } else if (m_row >= 0 && m_row < d.rows) {
        m_generation = d.generation;
        const auto [index, slot] = d.locate(m_row);
        m_block = index;
        m_slot = slot;
    } else {
        m_generation = d.generation;
        m_block = d.chain.size();
    }
    // A negative row or a block past the chain leaves no record and no rows, and fieldBytes() then
    // hands the row to checkRow().
    if (m_block >= d.chain.size() || m_row < 0) {
        m_blockRows = 0;
        m_record = nullptr;
        return;
    }
    m_blockRows = d.chain[m_block].count;
    m_record = d.record(d.chain[m_block].number, m_slot);
}

// Re-places the cursor when the table's generation has moved since it was placed. With no record,
// checkRow() is given the row before the field number is checked.
const unsigned char* ParadoxRowCursor::fieldBytes(int field) {
    if (m_generation != *m_tableGeneration)
        place();
    const ParadoxTable::Impl& d = *m_table;
    if (!m_record)
        d.checkRow(m_row, false);
    d.checkField(field);
    return m_record + d.offsets[std::size_t(field)];
}

const QString& ParadoxRowCursor::decodeText(int field) {
    const unsigned char* bytes = fieldBytes(field);
    const ParadoxField& f = m_table->fields[std::size_t(field)];
    if (f.type != ParadoxType::Alpha)
        throwNotThatType(field, QStringLiteral("texte"));
    // The cache is searched by the field's raw bytes and size. A miss decodes into this field's
    // own buffer, which the next decode of the same field overwrites.
    if (const QString* cached = m_texts->find(bytes, f.size))
        return *cached;
    QString& decoded = m_decoded[std::size_t(field)];
    decoded = m_table->codePage->decode(reinterpret_cast<const char*>(bytes), f.size);
    return decoded;
}

// A null text gives an empty result. Once decodeText() has run, the cache may hold the entry; its
// UTF-8 is then returned with true. Otherwise the text is encoded into the field's buffer, marked
// false.
ParadoxRowCursor::Utf8Text ParadoxRowCursor::decodeTextUtf8(int field) {
    const QString& text = decodeText(field);
    if (text.isNull())
        return {};
    if (const ParadoxTextCache::Entry* cached =
            m_texts->findEntry(fieldBytes(field), m_table->fields[std::size_t(field)].size))
        return {cached->utf8.constData(), int(cached->utf8.size()), true};  // now cached
    QByteArray& utf8 = m_decodedUtf8[std::size_t(field)];
    utf8 = text.toUtf8();
    return {utf8.constData(), int(utf8.size()), false};
}

// Packs the text into a word, with byte i at bits 8i, and stops at the first zero byte: "AB" gives
// 0x4241. Texts that are equal up to their first zero give the same word.
std::uint64_t ParadoxRowCursor::decodeTextWord(int field) {
    const unsigned char* bytes = fieldBytes(field);
    const ParadoxField& f = m_table->fields[std::size_t(field)];
    if (f.type != ParadoxType::Alpha || f.size > 8)
        throwNotThatType(field, QStringLiteral("texte de 8 octets au plus"));
    std::uint64_t word = 0;
    for (int i = 0; i < f.size && bytes[i] != 0; ++i)
        word |= std::uint64_t(bytes[i]) << (8 * i);
    return word;
}

// A blank field gives nullopt. Integer types are read across their whole stored width, Bcd goes
// through the general decoder, and any other type throws.
std::optional<double> ParadoxRowCursor::decodeNumber(int field) {
    const unsigned char* bytes = fieldBytes(field);
    const ParadoxField& f = m_table->fields[std::size_t(field)];
    const Bytes stored{bytes, std::size_t(storedSize(f.type, f.size))};
    switch (f.type) {
        case ParadoxType::Number:
        case ParadoxType::Currency:
            return get_px_double(stored, 0);
        case ParadoxType::Short:
        case ParadoxType::Long:
        case ParadoxType::AutoIncrement:
            if (const auto integer = get_px_int(stored, 0, stored.size()))
                return double(*integer);
            return std::nullopt;
        case ParadoxType::Bcd: {
            const QVariant value = decodeValue(f, stored, 0, *m_table->codePage);
            return value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
        }
        default:
            throwNotThatType(field, QStringLiteral("nombre"));
    }
}

// A blank field sets value to 0.0 and returns false.
bool ParadoxRowCursor::decodeNumber(int field, double& value) {
    const std::optional<double> decoded = decodeNumber(field);
    value = decoded.value_or(0.0);
    return decoded.has_value();
}

// fieldBytes() is called only to place the cursor and check the field; decodeField() then reads
// from the record it leaves.
QVariant ParadoxRowCursor::value(int field) {
    fieldBytes(field);
    return m_table->decodeField(std::size_t(field), m_record);
}

// Throws an error naming the field, the table's path, the kind of value asked for (in French) and
// the field's actual type.
void ParadoxRowCursor::throwNotThatType(int field, const QString& wanted) const {
    const ParadoxField& f = m_table->fields[std::size_t(field)];
    throw DataError::fieldNotReadAs(f.name, m_table->path, wanted,
                                    QStringLiteral("field type %1").arg(typeName(f.type)));
}

}  // namespace etb::data
