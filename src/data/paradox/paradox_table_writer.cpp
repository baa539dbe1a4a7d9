// The change engine: the row changes of a non-keyed table made on copies of the blocks they
// touch, and written to disk through the journal in an order other readers can survive. See
// paradox_table_writer.h.
#include "data/paradox/paradox_table_writer.h"

#include "data/data_error.h"
#include "data/paradox/paradox_appender.h"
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

void ParadoxTableWriter::numberNewRecord(const ParadoxTable::Impl& table, MutableBytes record,
                                         std::uint32_t& autoInc) {
    if (table.autoIncField < 0)
        return;
    const std::size_t at = table.offsets[std::size_t(table.autoIncField)];
    if (const std::optional<std::int64_t> given = get_px_int(record, at, 4)) {
        if (*given > qint64(autoInc))
            autoInc = std::uint32_t(*given);  // later rows must not reuse a value given here
    } else {
        ++autoInc;
        put_px_int(record, at, 4, qint64(autoInc));
    }
}

ParadoxTableWriter::ParadoxTableWriter(ParadoxTable::Impl& table)
    : m_table(table),
      m_countedBefore(table.countedSize()),
      m_header(table.header),
      m_chain(table.chain),
      m_inChain(table.inChain),
      m_rows(table.rows),
      m_cutShort(table.cutShort) {
    ++m_table.generation;  // cursors stop pointing into blocks the change may copy
    if (m_table.index)
        m_table.index->begin();
}

MutableBytes ParadoxTableWriter::block(unsigned number) {
    if (m_table.index)
        m_indexDirty.insert(number);
    auto it = m_table.changed.find(number);
    if (it == m_table.changed.end()) {
        // The chain is walked again only at the end of a change: it is still the old one.
        const bool held =
            qint64(m_table.blockOffset(number)) < std::min(m_countedBefore, m_table.fileSize);
        QByteArray original =
            held ? QByteArray(reinterpret_cast<const char*>(m_table.blockData(number)),
                              m_table.blockSize)
                 : QByteArray();
        it = m_table.changed.emplace(number, held ? original : QByteArray(m_table.blockSize, '\0'))
                 .first;
        m_touched[number] = {std::move(original), number < m_inChain.size() && m_inChain[number]};
        ++m_table.generation;
    }
    return {reinterpret_cast<unsigned char*>(it->second.data()), std::size_t(m_table.blockSize)};
}

void ParadoxTableWriter::commit() {
    ParadoxTable::Impl& d = m_table;
    const MutableBytes h = header();
    put_u32_le(h, kNumRecords, std::uint32_t(d.rows));
    put_u16_le(h, kUsedBlocks, unsigned(d.chain.size()));
    put_u16_le(h, kFirstBlock, d.chain.empty() ? 0 : d.chain.front().number);
    put_u16_le(h, kLastBlock, d.chain.empty() ? 0 : d.chain.back().number);
    put_u16_le(h, kMaxBlocks, get_u16_le(h, kFileBlocks));
    if (hasDataHeader(d.version))
        put_u32_le(h, kUpdateTime, std::uint32_t(QDateTime::currentSecsSinceEpoch()));

    const qint64 size = d.countedSize();
    if (!d.index) {
        d.file->commit(changedRanges(), size);
    } else {
        syncIndex();
        // The index carries the table's change count, as the engine stamps it.
        d.index->finish(get_u8(h, kChangeCount1));
        d.file->commit({changedRanges(), size}, {d.index->changedRanges(), d.index->size()});
        d.index->committed();
    }

    // The file holds the change: read it from there.
    if (int rc = d.onDisk.load(d.file->descriptor(), size)) {
        // It cannot be read as it now is: no further change may build on this table's view.
        d.file->markBroken();
        throw DataError::cannotRead(d.path, rc, "pread");
    }
    d.fileSize = size;
    d.kept.clear();
    d.changed.clear();
    ++d.generation;
}
void ParadoxTableWriter::abandon() {
    ParadoxTable::Impl& d = m_table;
    if (d.file && d.file->broken()) {
        // The file may hold part of the change, which its next open completes from the
        // journal; until then this table reads the blocks as they were.
        for (auto& [number, touched] : m_touched) {
            if (!touched.original.isEmpty())
                d.kept.insert_or_assign(number, touched.original);
        }
    }
    d.changed.clear();
    d.header = m_header;
    d.chain = std::move(m_chain);
    d.inChain = std::move(m_inChain);
    d.rows = m_rows;
    d.cutShort = m_cutShort;
    d.hint = 0;
    ++d.generation;
    if (d.index)
        d.index->abandon();
}

// The bytes [start, end) of the file after the change: the new header, the change's blocks,
// the file's bytes elsewhere (zeros past its end).
QByteArray ParadoxTableWriter::bytesAfter(qint64 start, qint64 end) const {
    const ParadoxTable::Impl& d = m_table;
    QByteArray out(end - start, '\0');
    qint64 at = start;
    while (at < end) {
        const char* source = nullptr;
        qint64 pieceEnd = end;
        if (at < d.headerSize) {
            pieceEnd = std::min<qint64>(end, d.headerSize);
            source = d.header.constData() + at;
        } else {
            const unsigned number = unsigned((at - d.headerSize) / d.blockSize + 1);
            const qint64 blockStart = qint64(d.blockOffset(number));
            pieceEnd = std::min<qint64>(end, blockStart + d.blockSize);
            if (const auto it = d.changed.find(number); it != d.changed.end())
                source = it->second.constData() + (at - blockStart);
            else if (pieceEnd <= d.fileSize)
                source = reinterpret_cast<const char*>(d.blockData(number)) + (at - blockStart);
        }
        if (source)
            std::memcpy(out.data() + (at - start), source, std::size_t(pieceEnd - at));
        at = pieceEnd;
    }
    return out;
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
    // now and before hold the bytes from from on.
    auto altered = [](qint64 from, qint64 to, const char* now, const char* before) {
        qint64 first = from, last = to;
        while (first < last && now[first - from] == before[first - from])
            ++first;
        while (last > first && now[last - 1 - from] == before[last - 1 - from])
            --last;
        return std::pair{first, last};
    };
    const qint64 size = m_table.countedSize();
    std::vector<Piece> pieces;
    if (const auto [start, end] =
            altered(0, m_table.headerSize, m_table.header.constData(), m_header.constData());
        start < end)
        pieces.push_back({0, start, end, true});
    for (const auto& [number, touched] : m_touched) {
        const qint64 offset = qint64(m_table.blockOffset(number));
        if (offset >= size)
            continue;  // dropped by a change that shrank the file
        const char* before = touched.original.constData();
        if (touched.original.isEmpty()) {
            pieces.push_back({number, offset, offset + m_table.blockSize, false});
            continue;
        }
        const char* now = m_table.changed.at(number).constData();
        const qint64 body = offset + qint64(kBlockHeaderSize);
        const auto [headStart, headEnd] = altered(offset, body, now, before);
        const auto [bodyStart, bodyEnd] = altered(
            body, offset + m_table.blockSize, now + kBlockHeaderSize, before + kBlockHeaderSize);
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
        ranges.push_back({run.span.start, bytesAfter(run.span.start, run.span.end)});
    return ranges;
}
bool ParadoxTableWriter::linked(unsigned block) const {
    return block <= get_u16_le(m_table.headerBytes(), kFileBlocks) && !m_unlinked.count(block);
}

void ParadoxTableWriter::syncIndex() {
    ParadoxTable::Impl& d = m_table;
    if (!d.index)
        return;
    ParadoxIndex& index = *d.index;
    const std::set<unsigned> dirty = std::exchange(m_indexDirty, {});
    auto firstKey = [&d](unsigned block) { return d.record(block, 0); };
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
    for (int slot = 1, count = d.countOf(block); slot < count; ++slot) {
        if (d.keyOrder.compare(d.record(block, slot - 1), d.record(block, slot)) >= 0)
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
        const MutableBytes h = header();
        put_u16_le(h, kFileBlocks, 0);
        put_u16_le(h, kFirstFreeBlock, 0);
        put_u16_le(h, kFirstBlock, 0);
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
            put_u16_le(header(), kFirstBlock, next);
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
        put_u16_le(header(), kFirstBlock, block);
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
        if (d.keyOrder.compare(d.record(block, middle), key) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    const int slot = low;
    if (slot < count && d.keyOrder.compare(d.record(block, slot), key) == 0)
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
    const MutableBytes h = header();
    unsigned number = get_u16_le(h, kFirstFreeBlock);
    if (number != 0) {
        put_u16_le(h, kFirstFreeBlock, d.nextOf(number));
    } else {
        const unsigned fileBlocks = get_u16_le(h, kFileBlocks);
        if (fileBlocks >= kMaxBlockNumber) {
            throw DataError::cannotWrite(d.path,
                                         QStringLiteral("la table a atteint sa taille maximale"),
                                         QStringLiteral("65535 blocks"));
        }
        number = fileBlocks + 1;
        put_u16_le(h, kFileBlocks, number);
    }
    const MutableBytes b = block(number);
    std::memset(b.data(), 0, b.size());
    setCount(number, 0);
    return number;
}

void ParadoxTableWriter::freeBlock(unsigned number) {
    const MutableBytes b = block(number);
    std::memset(b.data() + kBlockHeaderSize, 0, b.size() - kBlockHeaderSize);
    put_u16_le(b, 0, get_u16_le(header(), kFirstFreeBlock));
    setCount(number, 0);
    put_u16_le(header(), kFirstFreeBlock, number);
}

void ParadoxTableWriter::linkAfter(unsigned number, unsigned added) {
    const unsigned next = number == 0 ? 0 : m_table.nextOf(number);
    setPrev(added, number);
    setNext(added, next);
    if (number != 0)
        setNext(number, added);
    if (next != 0)
        setPrev(next, added);
}

void ParadoxTableWriter::unlink(unsigned number) {
    const unsigned next = m_table.nextOf(number);
    const unsigned prev = m_table.prevOf(number);
    if (prev != 0)
        setNext(prev, next);
    if (next != 0)
        setPrev(next, prev);
}

void ParadoxTableWriter::setNext(unsigned number, unsigned next) {
    put_u16_le(block(number), 0, next);
}

void ParadoxTableWriter::setPrev(unsigned number, unsigned prev) {
    put_u16_le(block(number), 2, prev);
}

void ParadoxTableWriter::setCount(unsigned number, int count) {
    put_i16_le(block(number), 4, (count - 1) * m_table.recordSize);
}

void ParadoxTableWriter::moveRecords(unsigned from, int fromSlot, unsigned to, int toSlot,
                                     int count) {
    if (count <= 0)
        return;
    const std::size_t recordSize = std::size_t(m_table.recordSize);
    const MutableBytes source = block(from);
    const MutableBytes target = block(to);
    std::memmove(target.data() + kBlockHeaderSize + std::size_t(toSlot) * recordSize,
                 source.data() + kBlockHeaderSize + std::size_t(fromSlot) * recordSize,
                 std::size_t(count) * recordSize);
}

void ParadoxTableWriter::insertInto(unsigned number, int slot, const QByteArray& record) {
    const int count = m_table.countOf(number);
    moveRecords(number, slot, number, slot + 1, count - slot);
    writeRecord(number, slot, reinterpret_cast<const unsigned char*>(record.constData()));
    setCount(number, count + 1);
}

void ParadoxTableWriter::writeRecord(unsigned number, int slot, const unsigned char* record) {
    const std::size_t recordSize = std::size_t(m_table.recordSize);
    std::memcpy(block(number).data() + kBlockHeaderSize + std::size_t(slot) * recordSize, record,
                recordSize);
}

void ParadoxTableWriter::clearRecords(unsigned number, int slot, int count) {
    const std::size_t recordSize = std::size_t(m_table.recordSize);
    std::memset(block(number).data() + kBlockHeaderSize + std::size_t(slot) * recordSize, 0,
                std::size_t(count) * recordSize);
}

// ---- the row changes of ParadoxTable ----

qint64 ParadoxTable::Impl::rowOfKey(const unsigned char* key) const {
    const unsigned block = index->blockFor(key);
    int low = 0, high = countOf(block);
    while (low < high) {
        const int middle = (low + high) / 2;
        if (keyOrder.compare(record(block, middle), key) < 0)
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
    const unsigned number = d.chain[index].number;
    const QByteArray old(reinterpret_cast<const char*>(d.record(number, slot)), d.recordSize);
    const QByteArray record = ParadoxTableWriter::encodeRecord(d, change, &old);
    if (record == old)
        return row;
    const auto* key = reinterpret_cast<const unsigned char*>(record.constData());
    if (!d.keyed() ||
        d.keyOrder.compare(key, reinterpret_cast<const unsigned char*>(old.constData())) == 0) {
        ParadoxTableWriter::change(
            d, [&, slot = slot](ParadoxTableWriter& w) { w.writeRecord(number, slot, key); });
        return row;
    }
    // A new key: the row leaves its place for the one its key names.
    ParadoxTableWriter::change(d, [&, slot = slot](ParadoxTableWriter& w) {
        w.removeRecord(number, slot);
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
    std::uint32_t autoInc = get_u32_le(d.headerBytes(), kAutoInc);
    QByteArray record = ParadoxTableWriter::encodeRecord(d, values, nullptr);
    ParadoxTableWriter::numberNewRecord(
        d, {reinterpret_cast<unsigned char*>(record.data()), std::size_t(record.size())}, autoInc);
    if (d.keyed()) {
        // A keyed table's rows stand in key order, wherever a row is asked for.
        ParadoxTableWriter::change(d, [&](ParadoxTableWriter& w) {
            put_u32_le(w.header(), kAutoInc, autoInc);
            w.insertByKey(record);
            w.walkChain();
        });
        return d.rowOfKey(reinterpret_cast<const unsigned char*>(record.constData()));
    }
    ParadoxTableWriter::change(d, [&](ParadoxTableWriter& w) {
        put_u32_le(w.header(), kAutoInc, autoInc);
        const auto [index, slot] = d.locate(beforeRow);
        const unsigned number = d.chain[index].number;
        const int count = d.chain[index].count;
        if (count < d.capacity()) {
            w.insertInto(number, slot, record);
        } else {
            // Split: the upper half moves to a new block linked right after this one.
            const unsigned added = w.allocateBlock();
            w.linkAfter(number, added);
            const int keep = count / 2;
            w.moveRecords(number, keep, added, 0, count - keep);
            w.clearRecords(number, keep, count - keep);
            w.setCount(number, keep);
            w.setCount(added, count - keep);
            if (slot <= keep)
                w.insertInto(number, slot, record);
            else
                w.insertInto(added, slot - keep, record);
        }
        w.walkChain();
    });
    return beforeRow;
}

void ParadoxTable::appendRows(std::span<const ParadoxRowChange> rows) {
    ParadoxTableWriter::requireWritable(*m_impl);
    if (rows.empty())
        return;
    ParadoxAppender appender(*this);
    for (const ParadoxRowChange& values : rows)
        appender.addRow(values);
    appender.commit();
}

void ParadoxTable::deleteRow(qint64 row) {
    Impl& d = *m_impl;
    ParadoxTableWriter::requireWritable(d);
    d.checkRow(row, false);
    const auto [index, slot] = d.locate(row);
    const unsigned number = d.chain[index].number;
    ParadoxTableWriter::change(d, [&, slot = slot](ParadoxTableWriter& w) {
        w.removeRecord(number, slot);
        w.walkChain();
    });
}

}  // namespace etb::data
