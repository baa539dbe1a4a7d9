// Test-side builder and checker of keyed Paradox tables and their primary index (.PX),
// written from the format rules independently of the production code: a table loaded in key
// order (full data blocks, chained in order) with the index those rules give it (one level-1
// entry per data block: first key, block number, record count, 0; upper levels over full
// index blocks; the root first in one chain that goes down level by level), and a checker
// that decodes any table and index pair and says where they are out of step.
//
// Keys compare here as plain bytes, which is the order of every key these tests use: Alpha
// under a byte-order driver and the integer encodings.
#pragma once

#include "paradox_fixture.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace etb::testing {

// A keyed table's shape: the fields (the first keyFields are the key) and its index's block
// size code.
struct KeyedLayout {
    TableLayout table;
    int keyFields = 1;
    int indexBlockCode = 2;

    int keySize() const {
        int sum = 0;
        for (int i = 0; i < keyFields; ++i)
            sum += table.fields[std::size_t(i)].stored();
        return sum;
    }
    int entrySize() const { return keySize() + 6; }
    int indexBlockSize() const { return indexBlockCode * 1024; }
    int indexCapacity() const { return (indexBlockSize() - 6) / entrySize(); }
};

// An entry of the index as the rules define it.
struct IndexEntry {
    QByteArray key;
    unsigned block = 0;  // a data block (level 1) or an index block (upper levels)
    int count = 0;       // records below it
    bool operator==(const IndexEntry&) const = default;
};

inline QByteArray entryWord(unsigned v) {
    v ^= 0x8000u;
    return QByteArray(1, char((v >> 8) & 0xFF)) + QByteArray(1, char(v & 0xFF));
}
inline unsigned readEntryWord(const QByteArray& b, int off) {
    return ((unsigned(static_cast<unsigned char>(b[off])) << 8) |
            unsigned(static_cast<unsigned char>(b[off + 1]))) ^
           0x8000u;
}

struct IndexState {
    std::uint32_t entries = 0;
    unsigned usedBlocks = 0, fileBlocks = 0, firstBlock = 0, lastBlock = 0, freeBlock = 0;
    unsigned root = 0;
    int levels = 0;
    int stamp = 5;  // the table's byte 0x2D as buildHeader() writes it
};

// The index file's header: the fixed header, then the key fields' descriptors, a pointer and
// the table name, padded to 0x800.
inline QByteArray buildIndexHeader(const KeyedLayout& layout, const IndexState& state) {
    QByteArray header(0x800, '\0');
    put16(header, 0x00, unsigned(layout.entrySize()));
    put16(header, 0x02, 0x800);
    header[0x04] = 1;
    header[0x05] = char(layout.indexBlockCode);
    put32(header, 0x06, state.entries);
    put16(header, 0x0A, state.usedBlocks);
    put16(header, 0x0C, state.fileBlocks);
    put16(header, 0x0E, state.firstBlock);
    put16(header, 0x10, state.lastBlock);
    put16(header, 0x12, 8);
    put16(header, 0x1E, state.root);
    header[0x20] = char(state.levels);
    put16(header, 0x21, unsigned(layout.keyFields));
    header[0x29] = char(layout.table.sortOrder);
    header[0x2C] = char(state.stamp);
    header[0x39] = char(layout.table.version);
    put16(header, 0x3A, state.fileBlocks);
    put16(header, 0x4D, state.freeBlock);
    int pos = 0x58;
    for (int i = 0; i < layout.keyFields; ++i) {
        header[pos++] = char(layout.table.fields[std::size_t(i)].type);
        header[pos++] = char(layout.table.fields[std::size_t(i)].size);
    }
    pos += 4;
    std::memcpy(header.data() + pos, layout.table.tableName.constData(),
                std::size_t(layout.table.tableName.size()));
    pos += layout.table.version == 0x0C ? 261 : 79;
    put16(header, 0x51, unsigned(pos));
    return header;
}

inline QByteArray indexBlock(const KeyedLayout& layout, unsigned next, unsigned prev,
                             const std::vector<IndexEntry>& entries) {
    QByteArray block(layout.indexBlockSize(), '\0');
    put16(block, 0, next);
    put16(block, 2, prev);
    put16(block, 4,
          unsigned(std::uint16_t(std::int16_t((int(entries.size()) - 1) * layout.entrySize()))));
    int pos = 6;
    for (const IndexEntry& e : entries) {
        const QByteArray bytes =
            e.key + entryWord(e.block) + entryWord(unsigned(e.count)) + entryWord(0);
        std::memcpy(block.data() + pos, bytes.constData(), std::size_t(bytes.size()));
        pos += int(bytes.size());
    }
    return block;
}

// The index the rules give a list of level-1 entries: each level cut into full blocks (the
// last one holding the rest) until one block holds a level, which is the root. Blocks are
// numbered in chain order, the root first.
inline QByteArray buildIndex(const KeyedLayout& layout, const std::vector<IndexEntry>& level1) {
    if (level1.empty())
        return buildIndexHeader(layout, {});
    const std::size_t cap = std::size_t(layout.indexCapacity());
    // Levels from the bottom up; an upper entry's block number is filled in below.
    std::vector<std::vector<std::vector<IndexEntry>>> levels;  // level -> blocks -> entries
    std::vector<IndexEntry> entries = level1;
    for (;;) {
        std::vector<std::vector<IndexEntry>> blocks;
        for (std::size_t i = 0; i < entries.size(); i += cap)
            blocks.emplace_back(
                entries.begin() + std::ptrdiff_t(i),
                entries.begin() + std::ptrdiff_t(std::min(entries.size(), i + cap)));
        levels.push_back(blocks);
        if (blocks.size() == 1)
            break;
        entries.clear();
        for (const auto& block : blocks) {
            int sum = 0;
            for (const IndexEntry& e : block)
                sum = std::min(sum + e.count, 32767);
            entries.push_back({block.front().key, 0, sum});
        }
    }
    // Chain order: the root, then each level below it in order.
    std::vector<std::pair<int, std::size_t>> order;  // level index, block index
    unsigned number = 1;
    std::vector<std::vector<unsigned>> numbers(levels.size());
    for (int level = int(levels.size()) - 1; level >= 0; --level) {
        for (std::size_t b = 0; b < levels[std::size_t(level)].size(); ++b) {
            order.emplace_back(level, b);
            numbers[std::size_t(level)].push_back(number++);
        }
    }
    std::uint32_t total = 0;
    for (std::size_t level = 1; level < levels.size(); ++level) {
        std::size_t child = 0;
        for (auto& block : levels[level]) {
            for (IndexEntry& e : block)
                e.block = numbers[level - 1][child++];
        }
    }
    for (const auto& level : levels)
        for (const auto& block : level)
            total += std::uint32_t(block.size());
    const unsigned blocks = unsigned(order.size());
    QByteArray file =
        buildIndexHeader(layout, {total, blocks, blocks, 1, blocks, 0, 1, int(levels.size()), 5});
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto [level, b] = order[i];
        file += indexBlock(layout, i + 1 < order.size() ? unsigned(i + 2) : 0, unsigned(i),
                           levels[std::size_t(level)][b]);
    }
    return file;
}

struct KeyedFiles {
    QByteArray db;
    QByteArray px;
};

// A keyed table holding the records (given in key order) in full blocks chained in order,
// with the index the rules give it.
inline KeyedFiles buildKeyedTable(const KeyedLayout& layout,
                                  const std::vector<QByteArray>& records) {
    const TableLayout& shape = layout.table;
    const std::size_t cap = std::size_t(shape.capacity());
    const unsigned blocks = unsigned((records.size() + cap - 1) / cap);
    KeyedFiles files;
    files.db = buildHeader(
        shape, {std::uint32_t(records.size()), blocks, blocks, blocks ? 1u : 0u, blocks, 0});
    put16(files.db, 0x23, unsigned(layout.keyFields));
    std::vector<IndexEntry> level1;
    for (unsigned b = 1; b <= blocks; ++b) {
        const auto first = records.begin() + std::ptrdiff_t((b - 1) * cap);
        const auto last = records.begin() + std::ptrdiff_t(std::min(records.size(), b * cap));
        files.db += buildBlock(shape, b == blocks ? 0 : b + 1, b - 1, {first, last});
        level1.push_back({first->left(layout.keySize()), b, int(last - first)});
    }
    files.px = buildIndex(layout, level1);
    return files;
}

// The data blocks of a table file in chain order, as level-1 entries describe them, with
// every record; checks the chain and that the records are in key order.
struct ChainView {
    std::vector<IndexEntry> level1;
    std::vector<QByteArray> records;
};
inline ChainView chainOf(const QByteArray& db, int keySize) {
    ChainView view;
    const int recordSize = int(get16(db, 0));
    const int headerSize = int(get16(db, 2));
    const int blockSize = static_cast<unsigned char>(db[5]) * 1024;
    std::set<unsigned> seen;
    for (unsigned block = get16(db, 0x0E); block != 0;) {
        EXPECT_TRUE(seen.insert(block).second) << "loop at block " << block;
        if (!seen.count(block) || seen.size() > 70000)
            break;
        const int at = headerSize + int(block - 1) * blockSize;
        const int add = std::int16_t(get16(db, at + 4));
        const int count = add < 0 ? 0 : add / recordSize + 1;
        EXPECT_GT(count, 0) << "empty block " << block << " in the chain";
        for (int i = 0; i < count; ++i)
            view.records.push_back(db.mid(at + 6 + i * recordSize, recordSize));
        if (count > 0)
            view.level1.push_back({db.mid(at + 6, keySize), block, count});
        block = get16(db, at);
    }
    for (std::size_t i = 1; i < view.records.size(); ++i)
        EXPECT_LT(view.records[i - 1].left(keySize), view.records[i].left(keySize))
            << "records " << i - 1 << " and " << i << " out of key order";
    return view;
}

// The index file decoded from its root: its entries level by level (the root's level first),
// each level in key order; checks what the rules require of it on the way (upper entries
// matching their child blocks, the chain going down from the root, the header's counts).
inline std::vector<std::vector<IndexEntry>> decodeIndex(const QByteArray& px) {
    std::vector<std::vector<IndexEntry>> levels;
    const int entrySize = int(get16(px, 0));
    const int keySize = entrySize - 6;
    const int headerSize = int(get16(px, 2));
    const int blockSize = static_cast<unsigned char>(px[5]) * 1024;
    EXPECT_EQ(px[4], 1);
    if (get32(px, 6) == 0) {
        EXPECT_EQ(get16(px, 0x0E), 0u);
        EXPECT_EQ(px.size(), headerSize) << "an empty index is its header alone";
        return levels;
    }
    auto entriesOf = [&](unsigned block) {
        std::vector<IndexEntry> out;
        const int at = headerSize + int(block - 1) * blockSize;
        const int add = std::int16_t(get16(px, at + 4));
        for (int i = 0; add >= 0 && i <= add / entrySize; ++i) {
            const int e = at + 6 + i * entrySize;
            out.push_back({px.mid(e, keySize), readEntryWord(px, e + keySize),
                           int(readEntryWord(px, e + keySize + 2))});
            EXPECT_EQ(readEntryWord(px, e + keySize + 4), 0u);
        }
        return out;
    };
    std::vector<unsigned> chainOrder;
    std::vector<unsigned> level{get16(px, 0x1E)};
    const int depth = static_cast<unsigned char>(px[0x20]);
    std::uint32_t total = 0;
    for (int l = depth; l >= 1; --l) {
        std::vector<IndexEntry> all;
        std::vector<unsigned> below;
        for (unsigned block : level) {
            chainOrder.push_back(block);
            const std::vector<IndexEntry> entries = entriesOf(block);
            EXPECT_FALSE(entries.empty()) << "empty index block " << block;
            for (const IndexEntry& e : entries) {
                all.push_back(e);
                if (l > 1) {
                    below.push_back(e.block);
                    const std::vector<IndexEntry> child = entriesOf(e.block);
                    int sum = 0;
                    for (const IndexEntry& c : child)
                        sum = std::min(sum + c.count, 32767);
                    EXPECT_EQ(e.count, sum) << "upper entry for block " << e.block;
                    if (!child.empty()) {
                        EXPECT_EQ(e.key, child.front().key) << "upper entry for block " << e.block;
                    }
                }
            }
        }
        for (std::size_t i = 1; i < all.size(); ++i)
            EXPECT_LT(all[i - 1].key, all[i].key) << "level " << l << " out of key order";
        total += std::uint32_t(all.size());
        levels.push_back(all);
        level = below;
    }
    // The chain: the root, then each level in order; the header in step with the tree.
    unsigned previous = 0;
    unsigned block = get16(px, 0x0E);
    for (unsigned expected : chainOrder) {
        EXPECT_EQ(block, expected) << "index chain";
        if (block != expected)
            break;
        EXPECT_EQ(get16(px, headerSize + int(block - 1) * blockSize + 2), previous);
        previous = block;
        block = get16(px, headerSize + int(block - 1) * blockSize);
    }
    EXPECT_EQ(block, 0u) << "index chain goes on past its last block";
    EXPECT_EQ(get16(px, 0x10), previous);
    EXPECT_EQ(get32(px, 6), total);
    EXPECT_EQ(get16(px, 0x0A), unsigned(chainOrder.size()));
    const unsigned fileBlocks = get16(px, 0x0C);
    EXPECT_EQ(px.size(), headerSize + qint64(fileBlocks) * blockSize);
    std::set<unsigned> used(chainOrder.begin(), chainOrder.end());
    for (unsigned free = get16(px, 0x4D); free != 0;
         free = get16(px, headerSize + int(free - 1) * blockSize)) {
        EXPECT_TRUE(used.insert(free).second) << "free index block " << free << " also in use";
        if (used.size() > fileBlocks)
            break;
    }
    EXPECT_EQ(used.size(), fileBlocks) << "every index block is in the tree or free";
    return levels;
}

// A keyed table and its index in step: the table's chain consistent and in key order, the
// index's level-1 entries exactly its data blocks, and the stamp equal to the table's 0x2D.
inline void expectInStep(const QByteArray& db, const QByteArray& px) {
    expectConsistent(db);
    const int keySize = int(get16(px, 0)) - 6;
    const ChainView chain = chainOf(db, keySize);
    const auto levels = decodeIndex(px);
    if (chain.level1.empty()) {
        EXPECT_TRUE(levels.empty());
    } else {
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels.back(), chain.level1) << "level-1 entries";
    }
    EXPECT_EQ(px[0x2C], db[0x2D]) << "index stamp";
}

}  // namespace etb::testing
