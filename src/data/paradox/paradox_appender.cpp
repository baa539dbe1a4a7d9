// Appending rows as one change, new end blocks written ahead. See paradox_appender.h.
#include "data/paradox/paradox_appender.h"

#include "data/data_error.h"
#include "data/paradox/paradox_codec.h"
#include "data/paradox/paradox_table_p.h"
#include "data/paradox/paradox_table_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace etb::data {

using namespace px;

namespace {

// Bytes of new blocks gathered before they are written ahead in one go.
constexpr int kAheadBatchBytes = 256 * 1024;

}  // namespace

// Appends rows to a table while keeping memory bounded. The constructor reads the header's
// Autoincrement counter, the file size and the chain's last block. setText, setNumber and setValue
// fill m_record, and addRow either queues the record (keyed tables) or copies it into the last
// block, calling newBlock when that block is full. New blocks past the counted end of the file
// gather in m_ahead and are written in batches. The old last block and reused free blocks change
// through m_writer. commit publishes everything, and abandon cuts the file back to m_sizeBefore.
// m_aheadBatch is at least 1: with 2048-byte blocks it is 262144 / 2048 = 128.
ParadoxAppender::ParadoxAppender(ParadoxTable& table) : m_table(*table.m_impl) {
    ParadoxTableWriter::requireWritable(m_table);
    m_writer.reset(new ParadoxTableWriter(m_table));
    m_record = QByteArray(m_table.recordSize, '\0');
    m_autoInc = get_u32_le(m_table.headerBytes(), kAutoInc);
    m_sizeBefore = m_table.fileSize;
    m_aheadBatch = std::max(1, kAheadBatchBytes / m_table.blockSize);
    if (!m_table.chain.empty()) {
        m_last = m_table.chain.back().number;
        m_lastCount = m_table.countOf(m_last);
    }
}

// commit sets m_done on both its success and failure paths, so this undo runs only for an appender
// that was never committed.
ParadoxAppender::~ParadoxAppender() {
    if (!m_done)
        abandon();
}

// checkField rejects a bad index first; a refused value leaves the record's bytes for this field
// as they were.
void ParadoxAppender::setValue(int field, const QVariant& value) {
    m_table.checkField(field);
    encodeValue(m_table.fields[std::size_t(field)], value,
                {reinterpret_cast<unsigned char*>(m_record.data()), std::size_t(m_record.size())},
                m_table.offsets[std::size_t(field)], *m_table.codePage, m_table.path);
}

bool ParadoxAppender::setText(int field, std::string_view utf8) {
    if (field < 0 || std::size_t(field) >= m_table.fields.size())
        return false;
    const ParadoxField& f = m_table.fields[std::size_t(field)];
    if (f.type != ParadoxType::Alpha)
        return false;
    // encodeUtf8 writes at most f.size bytes here and returns -1 when the text needs more.
    char encoded[255];
    const qsizetype size = m_table.codePage->encodeUtf8(utf8, encoded, f.size);
    if (size < 0)
        return false;
    char* at = m_record.data() + m_table.offsets[std::size_t(field)];
    std::memcpy(at, encoded, std::size_t(size));
    // The tail of the field is zeroed, so no byte of an earlier text remains. For example, "601"
    // in a 10-byte field leaves 7 zeros, and an empty text leaves the field all zero, which is
    // blank.
    std::memset(at + size, 0, std::size_t(f.size - size));
    return true;
}

bool ParadoxAppender::setNumber(int field, double value) {
    // Non-finite values are refused here, as the codec's finiteNumber refuses them for setValue().
    if (field < 0 || std::size_t(field) >= m_table.fields.size() || !std::isfinite(value))
        return false;
    const ParadoxType type = m_table.fields[std::size_t(field)].type;
    if (type != ParadoxType::Number && type != ParadoxType::Currency)
        return false;
    put_px_double({reinterpret_cast<unsigned char*>(m_record.data()), std::size_t(m_record.size())},
                  m_table.offsets[std::size_t(field)], value);
    return true;
}

void ParadoxAppender::addRow(const ParadoxRowChange& values) {
    if (values.size() > m_table.fields.size())
        throw DataError::tooManyValues(m_table.path, qsizetype(values.size()),
                                       qsizetype(m_table.fields.size()));
    try {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i])
                setValue(int(i), *values[i]);
        }
    } catch (...) {
        // Fields already set in this row would otherwise carry over into the next row; clearing
        // the record makes the next row start blank.
        m_record.fill('\0');
        throw;
    }
    addRow();
}

void ParadoxAppender::addRow() {
    MutableBytes record{reinterpret_cast<unsigned char*>(m_record.data()),
                        std::size_t(m_record.size())};
    // The counter is numbered into a copy and stored back only once the row is placed, so a row
    // that throws (table full, a failed write ahead) takes no number.
    std::uint32_t autoInc = m_autoInc;
    ParadoxTableWriter::numberNewRecord(m_table, record, autoInc);
    if (m_table.keyed()) {
        // Rows go where their keys belong, which only the whole change can tell.
        m_keyed.push_back(m_record);
        ++m_rowsAdded;
        m_autoInc = autoInc;
        m_record.fill('\0');
        return;
    }
    // A new block opens when the table had none (m_last 0) or the last block holds capacity()
    // records. With capacity 10 and m_lastCount 10, the eleventh record opens a block.
    if (m_last == 0 || m_lastCount >= m_table.capacity())
        newBlock();
    // A block written ahead lives in m_ahead; the old last block and free-list blocks are changed
    // through the writer.
    const MutableBytes block =
        m_lastAhead ? MutableBytes(aheadBlock(m_last), std::size_t(m_table.blockSize))
                    : m_writer->block(m_last);
    // Records follow the block header in order: record k starts at kBlockHeaderSize + k *
    // recordSize.
    std::memcpy(block.data() + kBlockHeaderSize +
                    std::size_t(m_lastCount) * std::size_t(m_table.recordSize),
                record.data(), record.size());
    ++m_lastCount;
    // Offset 4 holds the offset of the block's last record, (count - 1) * recordSize: 0 for one
    // record, and -recordSize for an empty block as newBlock writes it.
    put_i16_le(block, 4, (m_lastCount - 1) * m_table.recordSize);
    // Until a first new block exists, rows fill the table's old last block, counted apart so that
    // commit can add them to that block's chain entry.
    if (m_added.empty())
        ++m_addedToLast;
    else
        ++m_added.back().count;
    ++m_rowsAdded;
    m_autoInc = autoInc;
    m_record.fill('\0');
}

// Links a new block after the last one: one from the free list, through the change, or else
// one past the end of the file, written ahead.
void ParadoxAppender::newBlock() {
    ParadoxTable::Impl& d = m_table;
    const MutableBytes header = m_writer->header();
    unsigned added = 0;
    // A header with no first free block leaves nothing to reuse, so the block goes past the file's
    // counted blocks and is written ahead.
    const bool ahead = get_u16_le(header, kFirstFreeBlock) == 0;
    if (!ahead) {
        added = m_writer->allocateBlock();
    } else {
        const unsigned fileBlocks = get_u16_le(header, kFileBlocks);
        if (fileBlocks >= kMaxBlockNumber)
            throw DataError::cannotWrite(d.path,
                                         QStringLiteral("la table a atteint sa taille maximale"),
                                         QStringLiteral("65535 blocks"));
        // Block numbers start at 1, so the new block is fileBlocks + 1, and the header's count
        // grows to include it.
        added = fileBlocks + 1;
        put_u16_le(header, kFileBlocks, added);
    }
    // The previous end links to the new block: through the header's first block when the table had
    // none, through offset 0 of an ahead block, or through the writer's setNext.
    if (m_last == 0)
        put_u16_le(header, kFirstBlock, added);
    else if (m_lastAhead)
        put_u16_le(MutableBytes(aheadBlock(m_last), kBlockHeaderSize), 0, added);
    else
        m_writer->setNext(m_last, added);
    if (ahead) {
        // The block before is complete now: a full batch goes to the file.
        if (m_ahead.size() >= qsizetype(m_aheadBatch) * d.blockSize)
            writeAhead();
        // Ahead blocks take the numbers fileBlocks + 1 in turn, so the buffer's first number lets
        // aheadBlock index the rest.
        if (m_ahead.isEmpty())
            m_aheadFirst = added;
        m_ahead.append(QByteArray(d.blockSize, '\0'));
        const MutableBytes block(aheadBlock(added), std::size_t(d.blockSize));
        // Offset 2 holds the previous block and offset 4 the empty block's -recordSize; offset 0,
        // the next link, stays 0 until another block follows.
        put_u16_le(block, 2, m_last);
        put_i16_le(block, 4, -d.recordSize);
    } else {
        m_writer->setPrev(added, m_last);
    }
    // firstRow continues the table's numbering: with 500 rows before and 30 added so far, this
    // block's first row is 530.
    m_added.push_back({added, d.rows + m_rowsAdded, 0});
    m_last = added;
    m_lastCount = 0;
    m_lastAhead = ahead;
}

// Only a number still held in m_ahead has bytes here, between m_aheadFirst and the blocks appended
// since the last writeAhead.
unsigned char* ParadoxAppender::aheadBlock(unsigned number) {
    return reinterpret_cast<unsigned char*>(m_ahead.data()) +
           std::size_t(number - m_aheadFirst) * std::size_t(m_table.blockSize);
}

void ParadoxAppender::writeAhead() {
    m_wroteAhead = true;
    m_table.file->writeAhead(qint64(m_table.blockOffset(m_aheadFirst)), m_ahead.constData(),
                             m_ahead.size());
    // The buffer restarts at the block after the last one written, so aheadBlock's indexing stays
    // right. m_wroteAhead tells abandon that the file may have grown.
    m_aheadFirst += unsigned(m_ahead.size() / m_table.blockSize);
    m_ahead.clear();
}

void ParadoxAppender::commit() {
    ParadoxTable::Impl& d = m_table;
    try {
        if (!m_ahead.isEmpty())
            writeAhead();
        // The counter goes into the writer's header, so it changes in the same journaled change as
        // the rows.
        put_u32_le(m_writer->header(), kAutoInc, m_autoInc);
        if (d.keyed()) {
            // Keyed records are placed only now; a duplicate key throws, and the catch below
            // undoes the whole change.
            for (const QByteArray& record : m_keyed)
                m_writer->insertByKey(record);
            m_writer->walkChain();
            m_writer->commit();
            m_done = true;
            return;
        }
        // The chain as the change makes it, which the header's counts follow.
        if (m_addedToLast > 0)
            d.chain.back().count += m_addedToLast;
        const unsigned fileBlocks = get_u16_le(d.headerBytes(), kFileBlocks);
        // inChain is indexed by block number, so it must reach the file's block count before the
        // added numbers are marked.
        if (d.inChain.size() < std::size_t(fileBlocks) + 1)
            d.inChain.resize(std::size_t(fileBlocks) + 1, false);
        for (const Added& block : m_added) {
            d.chain.push_back({block.number, block.firstRow, block.count});
            d.inChain[block.number] = true;
        }
        d.rows += m_rowsAdded;
        m_writer->commit();
    } catch (...) {
        // m_done is set after abandon, so the destructor does not undo a second time.
        abandon();
        m_done = true;
        throw;
    }
    m_done = true;
}

void ParadoxAppender::abandon() noexcept {
    // Bytes written ahead go, unless a change that counts them is still to be completed from
    // the journal. A cut that fails leaves them to the next writer.
    try {
        if (m_wroteAhead && !m_table.file->broken())
            m_table.file->cutBack(m_sizeBefore);
        // The writer's pending change is dropped whether or not the file was cut.
        m_writer->abandon();
    } catch (...) {
        // Only memory can fail here; the file is as it was or is left to the next writer.
    }
}

}  // namespace etb::data
