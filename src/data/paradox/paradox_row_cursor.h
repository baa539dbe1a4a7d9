// ParadoxRowCursor: the fast way through a whole table, row after row.
#pragma once

#include "data/paradox/paradox_format.h"
#include "data/paradox/paradox_table.h"
#include "data/paradox/paradox_text_cache.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace etb::data {

// Walks the rows of a table in chain order (row 0, 1, ...) and hands out their values
// typed, without a QVariant each: the fast way through a whole table.
//
//     for (ParadoxRowCursor c(table); !c.atEnd(); c.next())
//         total += c.number(3).value_or(0.0);
//
// Every value reads exactly as ParadoxTable::value() reads it. The cursor must not outlive
// its table. After a change to the table it carries on from the same row number. Reading
// at the end, or a field index out of range, throws DataError as value() does.
class ParadoxRowCursor {
public:
    explicit ParadoxRowCursor(const ParadoxTable& table, qint64 row = 0);

    qint64 row() const { return m_row; }
    bool atEnd() const { return m_row >= *m_tableRows; }
    void next() {
        ++m_row;
        if (++m_slot < m_blockRows && m_generation == *m_tableGeneration) {
            m_record += m_recordSize;
            return;
        }
        place();
    }
    void seek(qint64 row);

    // An Alpha field's text; a blank one gives a null QString. The reference stays valid
    // until the cursor moves (texts repeated over many rows are shared from the table's
    // cache and live as long as the table). Throws DataError (State) for other field types.
    const QString& text(int field) {
        const Column* column = readyColumn(field);
        if (column && column->type == ParadoxType::Alpha) {
            if (const QString* cached =
                    m_texts->find(m_record + column->offset, column->width, column->wordReadable))
                return *cached;
        }
        return decodeText(field);
    }

    // An Alpha field's text in UTF-8: data is nullptr when blank. When lasting, the bytes
    // come from the table's cache and stay put as long as the table; otherwise they stay
    // valid until the cursor moves. Throws as text() does.
    struct Utf8Text {
        const char* data = nullptr;
        int size = 0;
        bool lasting = false;
    };
    Utf8Text textUtf8(int field) {
        const Column* column = readyColumn(field);
        if (column && column->type == ParadoxType::Alpha) {
            if (const ParadoxTextCache::Entry* cached = m_texts->findEntry(
                    m_record + column->offset, column->width, column->wordReadable)) {
                if (cached->text.isNull())
                    return {nullptr, 0, true};
                return {cached->utf8.constData(), int(cached->utf8.size()), true};
            }
        }
        return decodeTextUtf8(field);
    }

    // An Alpha field of at most 8 bytes as one word, to tell its texts apart without decoding
    // them: the stored bytes up to the first NUL, the first byte lowest, 0 when blank. Equal
    // words are equal texts, and equal texts equal words. Throws DataError (State) for
    // another field type or a wider Alpha field.
    std::uint64_t textWord(int field) {
        const Column* column = readyColumn(field);
        if (column && column->type == ParadoxType::Alpha && column->width <= 8 &&
            column->wordReadable) {
            std::uint64_t word = 0;
            std::memcpy(&word, m_record + column->offset, 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            if (column->width < 8)
                word &= (std::uint64_t(1) << (8 * column->width)) - 1;
            // Keep the bytes below the lowest NUL: the borrow trick flags no false zero there.
            const std::uint64_t zero =
                (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
            return zero ? word & ((std::uint64_t(1) << (std::countr_zero(zero) & ~7)) - 1) : word;
        }
        return decodeTextWord(field);
    }

    // A Number, Currency, BCD, Short, Long or Autoincrement field's value; std::nullopt
    // when blank. Throws DataError (State) for other field types.
    std::optional<double> number(int field) {
        const Column* column = readyColumn(field);
        if (column &&
            (column->type == ParadoxType::Number || column->type == ParadoxType::Currency))
            return px::get_px_double(px::Bytes(m_record + column->offset, 8), 0);
        return decodeNumber(field);
    }

    // As number(), without the optional, for loops over many rows: false when blank.
    bool number(int field, double& value) {
        const Column* column = readyColumn(field);
        if (column &&
            (column->type == ParadoxType::Number || column->type == ParadoxType::Currency)) {
            const std::optional<double> stored =
                px::get_px_double(px::Bytes(m_record + column->offset, 8), 0);
            value = stored.value_or(0.0);
            return stored.has_value();
        }
        return decodeNumber(field, value);
    }

    // Any field, as ParadoxTable::value().
    QVariant value(int field);

private:
    struct Column {
        std::size_t offset = 0;  // in the record
        int width = 0;
        ParadoxType type = ParadoxType::Alpha;
        bool wordReadable = false;  // 8 bytes from offset lie inside the record
    };

    // The field's layout when the cursor stands on a row and the table has not changed
    // since it moved there; nullptr otherwise (the slow path then checks and throws).
    const Column* readyColumn(int field) const {
        if (m_record && m_generation == *m_tableGeneration &&
            unsigned(field) < unsigned(m_columns.size()))
            return &m_columns[std::size_t(field)];
        return nullptr;
    }
    void place();
    const unsigned char* fieldBytes(int field);
    const QString& decodeText(int field);
    Utf8Text decodeTextUtf8(int field);
    std::uint64_t decodeTextWord(int field);
    std::optional<double> decodeNumber(int field);
    bool decodeNumber(int field, double& value);
    [[noreturn]] void throwNotThatType(int field, const QString& wanted) const;

    const ParadoxTable::Impl* m_table;
    const qint64* m_tableRows;
    const std::uint64_t* m_tableGeneration;  // changes whenever the table's bytes may move
    ParadoxTextCache* m_texts;
    std::vector<Column> m_columns;
    std::uint64_t m_generation = 0;
    int m_recordSize = 0;
    qint64 m_row = 0;
    std::size_t m_block = 0;  // index in the chain
    int m_slot = 0;
    int m_blockRows = 0;
    qint64 m_bytesSinceRelease = 0;  // of the blocks walked into since the file's pages were
                                     // last handed back (place())
    const unsigned char* m_record = nullptr;  // the current row's bytes; nullptr at the end
    std::vector<QString> m_decoded;           // per field: a text the cache does not hold
    std::vector<QByteArray> m_decodedUtf8;    // the same in UTF-8, for textUtf8()
};

}  // namespace etb::data
