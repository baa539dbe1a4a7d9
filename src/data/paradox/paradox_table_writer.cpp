// The change engine: the row changes of a non-keyed table made in its image, and written to
// disk through the journal in an order other readers can survive. See paradox_table_writer.h.
#include "data/paradox/paradox_table_writer.h"

#include "data/data_error.h"
#include "data/paradox/paradox_codec.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace etb::data {

using namespace px;

namespace {

constexpr qint64 kPageBytes = 4096;  // the unit in which the kernel copies writes into a file

}  // namespace

void ParadoxTableWriter::requireWritable(const ParadoxTable::Impl& table) {
    if (!table.readOnlyReason.isEmpty())
        throw DataError::tableReadOnly(table.path, table.readOnlyReason,
                                       QStringLiteral("read-only table"));
}

QByteArray ParadoxTableWriter::encodeRecord(const ParadoxTable::Impl& table,
                                            const ParadoxRowChange& change,
                                            const QByteArray* base) {
    if (change.size() > table.fields.size())
        throw DataError::tooManyValues(table.path, qsizetype(change.size()),
                                       qsizetype(table.fields.size()));
    QByteArray record = base ? *base : QByteArray(table.recordSize, '\0');
    MutableBytes out{reinterpret_cast<unsigned char*>(record.data()), std::size_t(record.size())};
    for (std::size_t i = 0; i < change.size(); ++i) {
        if (change[i])
            encodeValue(table.fields[i], *change[i], out, table.offsets[i], *table.codePage,
                        table.path);
    }
    return record;
}

QByteArray ParadoxTableWriter::newRecord(const ParadoxTable::Impl& table,
                                         const ParadoxRowChange& values, std::uint32_t& autoInc) {
    QByteArray record = encodeRecord(table, values, nullptr);
    if (table.autoIncField >= 0) {
        const std::size_t field = std::size_t(table.autoIncField);
        if (field >= values.size() || !values[field] || !values[field]->isValid()) {
            ++autoInc;
            put_px_int(
                {reinterpret_cast<unsigned char*>(record.data()), std::size_t(record.size())},
                table.offsets[field], 4, qint64(autoInc));
        } else if (const qint64 given = values[field]->toLongLong(); given > qint64(autoInc)) {
            autoInc = std::uint32_t(given);  // later rows must not reuse a value given here
        }
    }
    return record;
}

ParadoxTableWriter::ParadoxTableWriter(ParadoxTable::Impl& table)
    : m_table(table),
      m_imageSize(table.image.size()),
      m_header(table.image.left(table.headerSize)) {
    ++m_table.generation;  // cursors stop pointing into the image
    if (m_table.index)
        m_table.index->begin();
}

void ParadoxTableWriter::touchBlock(unsigned block) {
    if (m_table.index)
        m_indexDirty.insert(block);
    if (m_touched.count(block))
        return;
    const qint64 offset = qint64(m_table.blockOffset(block));
    // The chain is walked again only at the end of a change: it is still the old one.
    m_touched[block] = {
        offset < m_table.image.size() ? m_table.image.mid(offset, m_table.blockSize) : QByteArray(),
        block < m_table.inChain.size() && m_table.inChain[block]};
}

void ParadoxTableWriter::commit() {
    ParadoxTable::Impl& d = m_table;
    MutableBytes b = image();
    put_u32_le(b, kNumRecords, std::uint32_t(d.rows));
    put_u16_le(b, kUsedBlocks, unsigned(d.chain.size()));
    put_u16_le(b, kFirstBlock, d.chain.empty() ? 0 : d.chain.front().number);
    put_u16_le(b, kLastBlock, d.chain.empty() ? 0 : d.chain.back().number);
    put_u16_le(b, kMaxBlocks, get_u16_le(b, kFileBlocks));
    if (hasDataHeader(d.version))
        put_u32_le(b, kUpdateTime, std::uint32_t(QDateTime::currentSecsSinceEpoch()));

    if (!d.index) {
        d.file->commit(changedRanges(), d.image.size());
    } else {
        syncIndex();
        // The index carries the table's change count, as the engine stamps it.
        d.index->finish(get_u8(b, kChangeCount1));
        d.file->commit({changedRanges(), d.image.size()},
                       {d.index->changedRanges(), d.index->size()});
        d.index->committed();
    }
    d.bytesOnDisk = d.image.size();
}

// The bytes a change altered, as ranges in the order they go to disk. Other programs may
// read the file after this process dies between two writes, and a table's counts live in
// two places (the block headers and the file header) that no single write reaches unless
// they lie side by side. So bytes no reader walking the chain sees yet go first: blocks new
// at the end of the file or taken from the free list, records written past a block's
// count, and a neighbour's prev pointer (see below). Then the blocks of the chain, counts
// included; the file header, whose counts make rows visible to readers that go by them,
// goes last, in one write with block 1 when that changed too. Altered bytes of the same
// kind in the same or neighbouring blocks are one write. So an update writes its record,
// then the header's time (whole tables both); an append its record, then the block's
// count, then the header's.
std::vector<JournaledFile::Range> ParadoxTableWriter::changedRanges() const {
    struct Piece {
        unsigned block = 0;         // 0 stands for the file header
        qint64 start = 0, end = 0;  // the altered bytes, end exclusive
        bool seen = true;           // by a reader that walks the chain
        bool prevOnly = false;      // a chain block's prev pointer alone
    };
    // [first, last + 1) of the bytes in [from, to) that differ from before; empty if none.
    auto altered = [this](qint64 from, qint64 to, const char* before) {
        const char* now = m_table.image.constData();
        qint64 first = from, last = to;
        while (first < last && now[first] == before[first - from])
            ++first;
        while (last > first && now[last - 1] == before[last - 1 - from])
            --last;
        return std::pair{first, last};
    };
    std::vector<Piece> pieces;
    if (const auto [start, end] = altered(0, m_table.headerSize, m_header.constData()); start < end)
        pieces.push_back({0, start, end, true});
    for (const auto& [number, touched] : m_touched) {
        const qint64 offset = qint64(m_table.blockOffset(number));
        if (offset >= m_table.image.size())
            continue;  // dropped by a change that shrank the file
        const char* before = touched.original.constData();
        if (touched.original.isEmpty()) {
            pieces.push_back({number, offset, offset + m_table.blockSize, false});
            continue;
        }
        const qint64 body = offset + qint64(kBlockHeaderSize);
        const auto [headStart, headEnd] = altered(offset, body, before);
        const auto [bodyStart, bodyEnd] =
            altered(body, offset + m_table.blockSize, before + kBlockHeaderSize);
        const int oldAdd =
            get_i16_le(Bytes(reinterpret_cast<const unsigned char*>(before), kBlockHeaderSize), 4);
        const qint64 oldEnd = body + (oldAdd < 0 ? 0 : oldAdd + m_table.recordSize);
        if (touched.inChain && bodyStart < bodyEnd && bodyStart >= oldEnd) {
            // Records added past the count: unseen until the count changes.
            pieces.push_back({number, bodyStart, bodyEnd, false});
            if (headStart < headEnd)
                pieces.push_back({number, headStart, headEnd, true});
        } else if (touched.inChain && bodyStart == bodyEnd && headStart >= offset + 2 &&
                   headEnd <= offset + 4) {
            pieces.push_back({number, headStart, headEnd, true, true});
        } else if (headStart < headEnd || bodyStart < bodyEnd) {
            pieces.push_back({number, headStart < headEnd ? headStart : bodyStart,
                              bodyStart < bodyEnd ? bodyEnd : headEnd, touched.inChain});
        }
    }
    // A neighbour's prev pointer, which readers walking the chain forwards never see, joins
    // the write of the block beside it when both fit in one page: the kernel copies a write
    // into the file page by page, so one inside a page is whole even if the process dies.
    // Otherwise it goes first, on its own.
    for (Piece& piece : pieces) {
        if (!piece.prevOnly)
            continue;
        const bool joins = std::any_of(pieces.begin(), pieces.end(), [&piece](const Piece& other) {
            return other.seen && !other.prevOnly &&
                   (other.block + 1 == piece.block || piece.block + 1 == other.block) &&
                   std::min(other.start, piece.start) / kPageBytes ==
                       (std::max(other.end, piece.end) - 1) / kPageBytes;
        });
        piece.seen = joins;
    }
    std::stable_partition(pieces.begin(), pieces.end(), [](const Piece& p) { return !p.seen; });
    struct Run {
        Piece span;
        unsigned lastBlock = 0;
    };
    std::vector<Run> runs;
    for (const Piece& piece : pieces) {
        Run* last = runs.empty() ? nullptr : &runs.back();
        if (last && last->span.seen == piece.seen && piece.block <= last->lastBlock + 1) {
            last->span.end = std::max(last->span.end, piece.end);
            last->lastBlock = piece.block;
        } else {
            runs.push_back({piece, piece.block});
        }
    }
    // The file header's run last.
    std::stable_partition(runs.begin(), runs.end(),
                          [](const Run& run) { return !run.span.seen || run.span.block != 0; });
    std::vector<JournaledFile::Range> ranges;
    for (const Run& run : runs)
        ranges.push_back(
            {run.span.start, m_table.image.mid(run.span.start, run.span.end - run.span.start)});
    return ranges;
}
void ParadoxTableWriter::abandon() {
    ParadoxTable::Impl& d = m_table;
    d.image.resize(std::max<qint64>(m_imageSize, d.image.size()));
    for (const auto& [number, touched] : m_touched) {
        if (!touched.original.isEmpty())
            std::memcpy(d.image.data() + d.blockOffset(number), touched.original.constData(),
                        std::size_t(touched.original.size()));
    }
    d.image.resize(m_imageSize);
    std::memcpy(d.image.data(), m_header.constData(), std::size_t(m_header.size()));
    d.walkChain(d.bytesOnDisk);
    if (d.index)
        d.index->abandon();
}

bool ParadoxTableWriter::linked(unsigned block) const {
    return qint64(m_table.blockOffset(block)) < m_table.image.size() && !m_unlinked.count(block);
}

void ParadoxTableWriter::syncIndex() {
    ParadoxTable::Impl& d = m_table;
    if (!d.index)
        return;
    ParadoxIndex& index = *d.index;
    const std::set<unsigned> dirty = std::exchange(m_indexDirty, {});
    auto firstKey = [&d](unsigned block) { return d.bytes().data() + d.recordOffset(block, 0); };
    for (unsigned block : dirty) {
        if (!linked(block) && index.has(block))
            index.removeBlock(block);
    }
    for (unsigned block : dirty) {
        if (linked(block) && index.has(block))
            index.updateBlock(block, d.countOf(block), firstKey(block));
    }
    // New blocks in chain order: each after its predecessor, itself perhaps new.
    for (unsigned block : dirty) {
        std::vector<unsigned> pending;
        for (unsigned at = block; at != 0 && linked(at) && !index.has(at); at = d.prevOf(at))
            pending.push_back(at);
        for (auto it = pending.rbegin(); it != pending.rend(); ++it)
            index.addBlockAfter(d.prevOf(*it), *it, d.countOf(*it), firstKey(*it));
    }
}

void ParadoxTableWriter::checkKeyOrder(unsigned block) {
    ParadoxTable::Impl& d = m_table;
    if (!m_ordered.insert(block).second)
        return;
    const unsigned char* data = d.bytes().data();
    for (int slot = 1, count = d.countOf(block); slot < count; ++slot) {
        if (d.keyOrder.compare(data + d.recordOffset(block, slot - 1),
                               data + d.recordOffset(block, slot)) >= 0)
            throw DataError::tableReadOnly(
                d.path, QStringLiteral("ses lignes ne sont pas rangées dans l'ordre de sa clé"),
                QStringLiteral("block %1, record %2").arg(block).arg(slot));
    }
}

void ParadoxTableWriter::removeRecord(unsigned block, int slot) {
    ParadoxTable::Impl& d = m_table;
    const int count = d.countOf(block);
    moveRecords(block, slot + 1, block, slot, count - slot - 1);
    clearRecords(block, count - 1, 1);
    setCount(block, count - 1);
    if (count > 1) {
        syncIndex();
        return;
    }
    const bool lastRow = d.nextOf(block) == 0 && d.prevOf(block) == 0;
    if (lastRow) {
        // The last row is gone: an empty table is its header alone.
        d.image.resize(d.headerSize);
        const MutableBytes b = image();
        put_u16_le(b, kFileBlocks, 0);
        put_u16_le(b, kFirstFreeBlock, 0);
        put_u16_le(b, kFirstBlock, 0);
        m_unlinked.insert(block);
    } else {
        unsigned freed = block;
        if (block == 1) {
            // Block 1 is never freed: it takes over a neighbour's records instead.
            const unsigned neighbour = d.nextOf(1) != 0 ? d.nextOf(1) : d.prevOf(1);
            const int moved = d.countOf(neighbour);
            moveRecords(neighbour, 0, 1, 0, moved);
            setCount(1, moved);
            freed = neighbour;
        }
        const bool wasFirst = d.prevOf(freed) == 0;
        const unsigned next = d.nextOf(freed);
        unlink(freed);
        if (wasFirst)
            put_u16_le(image(), kFirstBlock, next);
        freeBlock(freed);
        m_unlinked.insert(freed);
    }
    syncIndex();
}

void ParadoxTableWriter::insertByKey(const QByteArray& record) {
    ParadoxTable::Impl& d = m_table;
    const auto* key = reinterpret_cast<const unsigned char*>(record.constData());
    unsigned block = d.index->blockFor(key);
    if (block == 0) {
        block = allocateBlock();
        m_unlinked.erase(block);
        linkAfter(0, block);
        put_u16_le(image(), kFirstBlock, block);
        insertInto(block, 0, record);
        syncIndex();
        return;
    }
    checkKeyOrder(block);
    const int count = d.countOf(block);
    // The first record whose key is not before the new one.
    int low = 0, high = count;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (d.keyOrder.compare(d.bytes().data() + d.recordOffset(block, middle), key) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    const int slot = low;
    if (slot < count &&
        d.keyOrder.compare(d.bytes().data() + d.recordOffset(block, slot), key) == 0)
        throw DataError::duplicateKey(d.path, d.keyOrder.text(key, *d.codePage));
    if (count < d.capacity()) {
        insertInto(block, slot, record);
    } else {
        const unsigned added = allocateBlock();
        m_unlinked.erase(added);
        linkAfter(block, added);
        if (slot == count && d.nextOf(added) == 0) {
            // The last block grows a new one.
            insertInto(added, 0, record);
        } else {
            const int keep = count / 2;
            moveRecords(block, keep, added, 0, count - keep);
            clearRecords(block, keep, count - keep);
            setCount(block, keep);
            setCount(added, count - keep);
            if (slot <= keep)
                insertInto(block, slot, record);
            else
                insertInto(added, slot - keep, record);
        }
        m_ordered.insert(added);
    }
    syncIndex();
}

unsigned ParadoxTableWriter::allocateBlock() {
    ParadoxTable::Impl& d = m_table;
    MutableBytes b = image();
    unsigned block = get_u16_le(b, kFirstFreeBlock);
    if (block != 0) {
        put_u16_le(b, kFirstFreeBlock, d.nextOf(block));
    } else {
        const unsigned fileBlocks = get_u16_le(b, kFileBlocks);
        if (fileBlocks >= kMaxBlockNumber) {
            throw DataError::cannotWrite(d.path,
                                         QStringLiteral("la table a atteint sa taille maximale"),
                                         QStringLiteral("65535 blocks"));
        }
        block = fileBlocks + 1;
        const qint64 end = qint64(d.blockOffset(block)) + d.blockSize;
        touchBlock(block);
        if (d.image.size() < end)
            d.image.append(QByteArray(end - d.image.size(), '\0'));
        b = image();
        put_u16_le(b, kFileBlocks, block);
    }
    touchBlock(block);
    std::memset(d.image.data() + d.blockOffset(block), 0, std::size_t(d.blockSize));
    setCount(block, 0);
    return block;
}

void ParadoxTableWriter::freeBlock(unsigned block) {
    ParadoxTable::Impl& d = m_table;
    touchBlock(block);
    MutableBytes b = image();
    std::memset(d.image.data() + d.blockOffset(block) + kBlockHeaderSize, 0,
                std::size_t(d.blockSize) - kBlockHeaderSize);
    put_u16_le(b, d.blockOffset(block), get_u16_le(b, kFirstFreeBlock));
    setCount(block, 0);
    put_u16_le(b, kFirstFreeBlock, block);
}

void ParadoxTableWriter::linkAfter(unsigned block, unsigned added) {
    const unsigned next = block == 0 ? 0 : m_table.nextOf(block);
    setPrev(added, block);
    setNext(added, next);
    if (block != 0)
        setNext(block, added);
    if (next != 0)
        setPrev(next, added);
}

void ParadoxTableWriter::unlink(unsigned block) {
    const unsigned next = m_table.nextOf(block);
    const unsigned prev = m_table.prevOf(block);
    if (prev != 0)
        setNext(prev, next);
    if (next != 0)
        setPrev(next, prev);
}

void ParadoxTableWriter::setNext(unsigned block, unsigned next) {
    touchBlock(block);
    put_u16_le(image(), m_table.blockOffset(block), next);
}

void ParadoxTableWriter::setPrev(unsigned block, unsigned prev) {
    touchBlock(block);
    put_u16_le(image(), m_table.blockOffset(block) + 2, prev);
}

void ParadoxTableWriter::setCount(unsigned block, int count) {
    touchBlock(block);
    put_i16_le(image(), m_table.blockOffset(block) + 4, (count - 1) * m_table.recordSize);
}

void ParadoxTableWriter::moveRecords(unsigned from, int fromSlot, unsigned to, int toSlot,
                                     int count) {
    if (count <= 0)
        return;
    touchBlock(from);
    touchBlock(to);
    ParadoxTable::Impl& d = m_table;
    std::memmove(d.image.data() + d.recordOffset(to, toSlot),
                 d.image.constData() + d.recordOffset(from, fromSlot),
                 std::size_t(count) * std::size_t(d.recordSize));
}

void ParadoxTableWriter::insertInto(unsigned block, int slot, const QByteArray& record) {
    touchBlock(block);
    const int count = m_table.countOf(block);
    moveRecords(block, slot, block, slot + 1, count - slot);
    writeRecord(block, slot, record);
    setCount(block, count + 1);
}

void ParadoxTableWriter::writeRecord(unsigned block, int slot, const QByteArray& record) {
    touchBlock(block);
    std::memcpy(m_table.image.data() + m_table.recordOffset(block, slot), record.constData(),
                std::size_t(m_table.recordSize));
}

void ParadoxTableWriter::clearRecords(unsigned block, int slot, int count) {
    touchBlock(block);
    std::memset(m_table.image.data() + m_table.recordOffset(block, slot), 0,
                std::size_t(count) * std::size_t(m_table.recordSize));
}

// ---- the row changes of ParadoxTable ----

qint64 ParadoxTable::Impl::rowOfKey(const unsigned char* key) const {
    const unsigned block = index->blockFor(key);
    int low = 0, high = countOf(block);
    while (low < high) {
        const int middle = (low + high) / 2;
        if (keyOrder.compare(bytes().data() + recordOffset(block, middle), key) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    for (const Block& held : chain) {
        if (held.number == block)
            return held.firstRow + low;
    }
    return -1;
}

qint64 ParadoxTable::updateRow(qint64 row, const ParadoxRowChange& change) {
    Impl& d = *m_impl;
    ParadoxTableWriter::requireWritable(d);
    d.checkRow(row, false);
    const auto [index, slot] = d.locate(row);
    const unsigned block = d.chain[index].number;
    const QByteArray old = d.image.mid(qint64(d.recordOffset(block, slot)), d.recordSize);
    const QByteArray record = ParadoxTableWriter::encodeRecord(d, change, &old);
    if (record == old)
        return row;
    const auto* key = reinterpret_cast<const unsigned char*>(record.constData());
    if (!d.keyed() ||
        d.keyOrder.compare(key, reinterpret_cast<const unsigned char*>(old.constData())) == 0) {
        ParadoxTableWriter::change(
            d, [&, slot = slot](ParadoxTableWriter& w) { w.writeRecord(block, slot, record); });
        return row;
    }
    // A new key: the row leaves its place for the one its key names.
    ParadoxTableWriter::change(d, [&, slot = slot](ParadoxTableWriter& w) {
        w.removeRecord(block, slot);
        w.insertByKey(record);
        w.walkChain();
    });
    return d.rowOfKey(key);
}

qint64 ParadoxTable::appendRow(const ParadoxRowChange& values) {
    return insertRow(rowCount(), values);
}

qint64 ParadoxTable::insertRow(qint64 beforeRow, const ParadoxRowChange& values) {
    Impl& d = *m_impl;
    ParadoxTableWriter::requireWritable(d);
    d.checkRow(beforeRow, true);
    if (beforeRow == d.rows && !d.keyed()) {
        appendRows({&values, 1});
        return d.rows - 1;
    }
    std::uint32_t autoInc = get_u32_le(d.bytes(), kAutoInc);
    const QByteArray record = ParadoxTableWriter::newRecord(d, values, autoInc);
    if (d.keyed()) {
        // A keyed table's rows stand in key order, wherever a row is asked for.
        ParadoxTableWriter::change(d, [&](ParadoxTableWriter& w) {
            put_u32_le(w.image(), kAutoInc, autoInc);
            w.insertByKey(record);
            w.walkChain();
        });
        return d.rowOfKey(reinterpret_cast<const unsigned char*>(record.constData()));
    }
    ParadoxTableWriter::change(d, [&](ParadoxTableWriter& w) {
        put_u32_le(w.image(), kAutoInc, autoInc);
        const auto [index, slot] = d.locate(beforeRow);
        const unsigned block = d.chain[index].number;
        const int count = d.chain[index].count;
        if (count < d.capacity()) {
            w.insertInto(block, slot, record);
        } else {
            // Split: the upper half moves to a new block linked right after this one.
            const unsigned added = w.allocateBlock();
            w.linkAfter(block, added);
            const int keep = count / 2;
            w.moveRecords(block, keep, added, 0, count - keep);
            w.clearRecords(block, keep, count - keep);
            w.setCount(block, keep);
            w.setCount(added, count - keep);
            if (slot <= keep)
                w.insertInto(block, slot, record);
            else
                w.insertInto(added, slot - keep, record);
        }
        w.walkChain();
    });
    return beforeRow;
}

void ParadoxTable::appendRows(std::span<const ParadoxRowChange> rows) {
    Impl& d = *m_impl;
    ParadoxTableWriter::requireWritable(d);
    if (rows.empty())
        return;
    std::uint32_t autoInc = get_u32_le(d.bytes(), kAutoInc);
    std::vector<QByteArray> records;
    records.reserve(rows.size());
    for (const ParadoxRowChange& values : rows)
        records.push_back(ParadoxTableWriter::newRecord(d, values, autoInc));
    ParadoxTableWriter::change(d, [&](ParadoxTableWriter& w) {
        put_u32_le(w.image(), kAutoInc, autoInc);
        if (d.keyed()) {
            for (const QByteArray& record : records)
                w.insertByKey(record);
            w.walkChain();
            return;
        }
        const int cap = d.capacity();
        unsigned last = d.chain.empty() ? 0 : d.chain.back().number;
        for (const QByteArray& record : records) {
            if (last == 0) {
                last = w.allocateBlock();
                w.linkAfter(0, last);
                put_u16_le(w.image(), kFirstBlock, last);
            } else if (d.countOf(last) >= cap) {
                const unsigned added = w.allocateBlock();
                w.linkAfter(last, added);
                last = added;
            }
            w.insertInto(last, d.countOf(last), record);
        }
        w.walkChain();
    });
}

void ParadoxTable::deleteRow(qint64 row) {
    Impl& d = *m_impl;
    ParadoxTableWriter::requireWritable(d);
    d.checkRow(row, false);
    const auto [index, slot] = d.locate(row);
    const unsigned block = d.chain[index].number;
    ParadoxTableWriter::change(d, [&, slot = slot](ParadoxTableWriter& w) {
        w.removeRecord(block, slot);
        w.walkChain();
    });
}

}  // namespace etb::data
