// The primary index of a keyed table. See paradox_index.h for the layout and the rules.
#include "data/paradox/paradox_index.h"

#include "data/paradox/paradox_codec.h"

#include <algorithm>
#include <cstring>

namespace etb::data {

using namespace px;

namespace {

constexpr int kMaxLevels = 8;  // far more than 65535 blocks of entries can need
// Upper limit for the record-count word of an entry; sums and written counts are clamped to it.
constexpr int kMaxEntryCount = 32767;
// Index-file header offsets: the root block (u16), the number of levels (u8) and a stamp byte that
// finish writes.
constexpr std::size_t kRoot = 0x1E;
constexpr std::size_t kLevels = 0x20;
constexpr std::size_t kIndexStamp = 0x2C;

// The 2-byte values of an entry: big-endian with the top bit flipped. Block numbers reach
// 65535, so they are read as unsigned.
unsigned getEntryWord(const unsigned char* at) {
    // A stored pair 0x80 0x05 reads 0x8005 ^ 0x8000 = 5, and block 65535 is stored as 0x7F 0xFF.
    return (unsigned(at[0]) << 8 | at[1]) ^ 0x8000u;
}
void putEntryWord(unsigned char* at, unsigned value) {
    value ^= 0x8000u;
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

// The same block codes the table format allows.
bool validBlockCode(unsigned code) {
    return code == 1 || code == 2 || code == 3 || code == 4 || code == 8 || code == 16 ||
           code == 32;
}

}  // namespace

// Takes the whole file image. It returns nullptr with detail set for any inconsistency, including
// a RangeError thrown by any read past the end.
std::unique_ptr<ParadoxIndex> ParadoxIndex::read(QByteArray image,
                                                 const std::vector<ParadoxField>& tableFields,
                                                 const ParadoxKeyOrder& order, QString& detail) {
    std::unique_ptr<ParadoxIndex> index(new ParadoxIndex);
    ParadoxIndex& d = *index;
    d.m_image = std::move(image);
    d.m_order = order;
    try {
        if (d.m_image.size() < qint64(kFixedHeaderEnd)) {
            detail = QStringLiteral("file of %1 bytes").arg(d.m_image.size());
            return nullptr;
        }
        const Bytes b = d.bytes();
        const unsigned blockCode = get_u8(b, kBlockCode);
        d.m_headerSize = int(get_u16_le(b, kHeaderSize));
        d.m_blockSize = int(blockCode) * 1024;
        d.m_keySize = int(order.keySize());
        // An entry is the key followed by three 2-byte words: the child block, the record count
        // below it, and a third word that must be 0.
        d.m_entrySize = d.m_keySize + 6;
        const int keyFields = order.keyFields();
        // An index file must have file type 1.
        if (get_u8(b, kFileType) != 1 || !validBlockCode(blockCode)) {
            detail = QStringLiteral("file type %1, block code %2")
                         .arg(get_u8(b, kFileType))
                         .arg(blockCode);
            return nullptr;
        }
        if (int(get_u16_le(b, kRecordSize)) != d.m_entrySize ||
            int(get_u16_le(b, kNumFields)) != keyFields ||
            d.m_entrySize > d.m_blockSize - int(kBlockHeaderSize)) {
            detail = QStringLiteral("entry size %1 for a key of %2 bytes, %3 key fields")
                         .arg(get_u16_le(b, kRecordSize))
                         .arg(d.m_keySize)
                         .arg(get_u16_le(b, kNumFields));
            return nullptr;
        }
        // Key field descriptors sit at 0x58, 2 bytes each, so the header must reach past them and
        // fit in the file.
        if (d.m_headerSize < int(kFixedHeaderEnd) + 2 * keyFields ||
            d.m_headerSize > d.m_image.size()) {
            detail = QStringLiteral("header size %1").arg(d.m_headerSize);
            return nullptr;
        }
        for (int i = 0; i < keyFields; ++i) {
            const ParadoxField& field = tableFields[std::size_t(i)];
            if (get_u8(b, kFixedHeaderEnd + 2 * std::size_t(i)) != unsigned(field.type) ||
                int(get_u8(b, kFixedHeaderEnd + 2 * std::size_t(i) + 1)) != field.size) {
                detail = QStringLiteral("key field %1 differs from the table's").arg(i + 1);
                return nullptr;
            }
        }
        // With a 2048-byte block and a 10-byte key, each entry is 16 bytes and a block holds (2048
        // - 6) / 16 = 127 entries.
        d.m_capacity = (d.m_blockSize - int(kBlockHeaderSize)) / d.m_entrySize;
        // A file that ends inside its last block reads as if padded with zeros.
        const qint64 dataBytes = d.m_image.size() - d.m_headerSize;
        if (dataBytes % d.m_blockSize != 0)
            d.m_image.append(QByteArray(d.m_blockSize - dataBytes % d.m_blockSize, '\0'));
        // load returns an empty string when the tree, the chain and the free list agree.
        detail = d.load();
    } catch (const RangeError& error) {
        detail =
            QStringLiteral("offset %1, size %2 out of range").arg(error.offset()).arg(error.size());
    }
    if (!detail.isEmpty())
        return nullptr;
    return index;
}

// Rebuilds m_leafOf (data block to leaf), m_parentOf and m_levelOf from the image and checks them
// against the header. Any mismatch is returned as text, and the maps are then left partly filled.
QString ParadoxIndex::load() {
    const unsigned fileBlocks = header(kFileBlocks);
    // blockOffset(fileBlocks + 1) is where the last announced block ends.
    if (std::size_t(m_image.size()) < blockOffset(fileBlocks + 1))
        return QStringLiteral("%1 blocks announced, file of %2 bytes")
            .arg(fileBlocks)
            .arg(m_image.size());
    m_leafOf.clear();
    m_parentOf.assign(std::size_t(fileBlocks) + 1, 0);
    m_levelOf.assign(std::size_t(fileBlocks) + 1, 0);
    m_entries = 0;
    m_usedBlocks = 0;
    const unsigned numRecords = get_u32_le(bytes(), kNumRecords);
    // An empty index has no records, no first block and no used blocks. Only its free list is then
    // checked.
    if (numRecords == 0 && header(kFirstBlock) == 0) {
        if (header(kUsedBlocks) != 0)
            return QStringLiteral("empty index with %1 used blocks").arg(header(kUsedBlocks));
    } else {
        const unsigned root = header(kRoot);
        const int levels = int(get_u8(bytes(), kLevels));
        if (root == 0 || root > fileBlocks || levels < 1 || levels > kMaxLevels)
            return QStringLiteral("root %1, %2 levels").arg(root).arg(levels);
        // The tree, level by level from the root: each level's blocks in key order.
        std::vector<unsigned> level{root};
        // Collects every tree block breadth-first, root first and each level in key order; the
        // chain check below depends on this order.
        std::vector<unsigned> order;
        m_levelOf[root] = levels;
        for (int depth = levels; depth >= 1; --depth) {
            std::vector<unsigned> below;
            // The previous key resets for each level only, so keys must strictly increase across a
            // whole level, not just within one block.
            const unsigned char* previousKey = nullptr;
            for (unsigned block : level) {
                const int add = get_i16_le(bytes(), blockOffset(block) + 4);
                // addDataSize must be a non-negative multiple of the entry size that gives at most
                // m_capacity entries, so an empty block inside the tree is refused.
                if (add < 0 || add % m_entrySize != 0 || add / m_entrySize + 1 > m_capacity)
                    return QStringLiteral("block %1: addDataSize %2").arg(block).arg(add);
                order.push_back(block);
                for (int slot = 0; slot < countOf(block); ++slot) {
                    const unsigned char* key = entry(block, slot);
                    if (previousKey && m_order.compare(previousKey, key) >= 0)
                        return QStringLiteral("block %1: entry %2 out of key order")
                            .arg(block)
                            .arg(slot);
                    previousKey = key;
                    if (getEntryWord(key + m_keySize + 4) != 0)
                        return QStringLiteral("block %1: entry %2 has a non-zero third value")
                            .arg(block)
                            .arg(slot);
                    // Entries of every level are counted, and the header's numRecords must equal
                    // this total.
                    ++m_entries;
                    const unsigned child = childOf(block, slot);
                    if (depth == 1) {
                        // At level 1 the children are data blocks. Each one may appear only once,
                        // and it is recorded with its leaf.
                        if (child == 0 || !m_leafOf.emplace(child, block).second)
                            return QStringLiteral("data block %1 indexed twice").arg(child);
                        continue;
                    }
                    // A non-zero m_levelOf means the block was already reached (the root
                    // included), which refuses shared children and loops.
                    if (child == 0 || child > fileBlocks || m_levelOf[child] != 0)
                        return QStringLiteral("block %1: child %2").arg(block).arg(child);
                    m_levelOf[child] = depth - 1;
                    m_parentOf[child] = block;
                    below.push_back(child);
                }
            }
            level = std::move(below);
        }
        // Upper entries: the first key and the record count below them.
        for (unsigned block : order) {
            // Leaves have no child blocks in this file to compare against.
            if (m_levelOf[block] == 1)
                continue;
            for (int slot = 0; slot < countOf(block); ++slot) {
                const unsigned child = childOf(block, slot);
                // Each upper entry must carry exactly its child's first key and the sum of the
                // child's record counts.
                if (std::memcmp(entry(block, slot), entry(child, 0), std::size_t(m_keySize)) != 0 ||
                    recordsOf(block, slot) != sumOf(child))
                    return QStringLiteral("block %1: entry %2 does not match block %3")
                        .arg(block)
                        .arg(slot)
                        .arg(child);
            }
        }
        // The chain is the tree from the root down.
        unsigned previous = 0;
        // The doubly linked chain must visit the blocks in exactly the tree order, and every prev
        // link must point back.
        unsigned block = header(kFirstBlock);
        for (unsigned expected : order) {
            if (block != expected || prevOf(block) != previous)
                return QStringLiteral("chain reaches block %1 where block %2 stands in the tree")
                    .arg(block)
                    .arg(expected);
            previous = block;
            block = nextOf(block);
        }
        // The chain must stop after the last tree block, and the header's lastBlock must name that
        // block.
        if (block != 0 || header(kLastBlock) != previous)
            return QStringLiteral("chain goes on past the tree's last block %1").arg(previous);
        m_usedBlocks = unsigned(order.size());
        if (header(kUsedBlocks) != m_usedBlocks || numRecords != m_entries)
            return QStringLiteral("header counts %1 blocks, %2 entries; tree has %3, %4")
                .arg(header(kUsedBlocks))
                .arg(numRecords)
                .arg(m_usedBlocks)
                .arg(m_entries);
    }
    // freed catches a free list that loops. A free block must also lie in range and be outside the
    // tree.
    std::vector<bool> freed(std::size_t(fileBlocks) + 1, false);
    for (unsigned block = header(kFirstFreeBlock); block != 0; block = nextOf(block)) {
        if (block > fileBlocks || m_levelOf[block] != 0 || freed[block])
            return QStringLiteral("free list reaches block %1").arg(block);
        freed[block] = true;
    }
    return {};
}

// The chain lists data blocks in row order. Leaves are linked consecutively in key order, so
// following nextOf from the first leaf visits the level-1 entries in the same order.
QString ParadoxIndex::differenceFrom(const std::vector<DataBlock>& chain) const {
    if (chain.size() != m_leafOf.size())
        return QStringLiteral("%1 data blocks, %2 level-1 entries")
            .arg(chain.size())
            .arg(m_leafOf.size());
    if (chain.empty())
        return {};
    unsigned leaf = firstLeaf();
    int slot = 0;
    for (const DataBlock& block : chain) {
        // A leaf's entries are used up, so the walk moves to the next leaf in the chain.
        if (slot == countOf(leaf)) {
            leaf = nextOf(leaf);
            slot = 0;
        }
        if (childOf(leaf, slot) != block.number || recordsOf(leaf, slot) != block.count ||
            std::memcmp(entry(leaf, slot), block.firstKey, std::size_t(m_keySize)) != 0)
            return QStringLiteral("data block %1 (%2 records): level-1 entry for block %3 (%4)")
                .arg(block.number)
                .arg(block.count)
                .arg(childOf(leaf, slot))
                .arg(recordsOf(leaf, slot));
        ++slot;
    }
    return {};
}

// Descends from the root one level per pass and returns the data block whose range should hold
// key, or 0 for an empty index.
unsigned ParadoxIndex::blockFor(const unsigned char* key) const {
    if (m_leafOf.empty())
        return 0;
    unsigned block = header(kRoot);
    for (int depth = levels(); depth >= 1; --depth) {
        // The last entry whose key is not after key, or the first.
        int low = 1, high = countOf(block);
        while (low < high) {
            const int middle = (low + high) / 2;
            if (m_order.compare(entry(block, middle), key) <= 0)
                low = middle + 1;
            else
                high = middle;
        }
        block = childOf(block, low - 1);
    }
    return block;
}

int ParadoxIndex::levels() const {
    return int(get_u8(bytes(), kLevels));
}

// ---- the change ----

void ParadoxIndex::begin() {
    // Snapshot that abandon restores; block contents are saved lazily by touch.
    m_headerBefore = m_image.left(m_headerSize);
    m_sizeBefore = m_image.size();
    m_touched.clear();
}

void ParadoxIndex::committed() {
    m_touched.clear();
    m_headerBefore.clear();
}

void ParadoxIndex::abandon() {
    // The image may have shrunk in finish, so it is regrown before the saved blocks are copied
    // back.
    m_image.resize(std::max(m_sizeBefore, m_image.size()));
    for (const auto& [block, original] : m_touched) {
        if (!original.isEmpty())
            std::memcpy(m_image.data() + blockOffset(block), original.constData(),
                        std::size_t(original.size()));
    }
    // Blocks appended during the change are cut off again.
    m_image.resize(m_sizeBefore);
    std::memcpy(m_image.data(), m_headerBefore.constData(), std::size_t(m_headerBefore.size()));
    m_touched.clear();
    load();  // the state begin() saw, which loaded before
}

// The data block must be indexed, or at throws.
void ParadoxIndex::removeBlock(unsigned dataBlock) {
    const unsigned leaf = m_leafOf.at(dataBlock);
    m_leafOf.erase(dataBlock);
    removeEntry(leaf, slotOfChild(leaf, dataBlock));
}

// Rewrites the leaf entry, then updates the ancestors' first keys and counts.
void ParadoxIndex::updateBlock(unsigned dataBlock, int count, const unsigned char* firstKey) {
    const unsigned leaf = m_leafOf.at(dataBlock);
    writeEntry(leaf, slotOfChild(leaf, dataBlock), firstKey, dataBlock, count);
    refreshUp(leaf);
}

void ParadoxIndex::addBlockAfter(unsigned previous, unsigned dataBlock, int count,
                                 const unsigned char* firstKey) {
    if (m_leafOf.empty()) {
        // The first data block gets a one-level tree whose root is a leaf.
        const unsigned root = allocate(1);
        linkAfter(0, root);
        setHeader(kRoot, root);
        setHeader(kLevels, 1);
        insertEntry(root, 0, firstKey, dataBlock, count);
        return;
    }
    if (previous == 0) {
        // The new first data block goes in front; insertEntry refreshes the ancestors' first keys.
        insertEntry(firstLeaf(), 0, firstKey, dataBlock, count);
        return;
    }
    const unsigned leaf = m_leafOf.at(previous);
    insertEntry(leaf, slotOfChild(leaf, previous) + 1, firstKey, dataBlock, count);
}

// Writes the header counts and stamp, then shrinks the file for a one-level tree or an empty
// index.
void ParadoxIndex::finish(unsigned stamp) {
    const MutableBytes b = mutableBytes();
    put_u32_le(b, kNumRecords, std::uint32_t(m_entries));
    put_u16_le(b, kUsedBlocks, m_usedBlocks);
    put_u16_le(b, kMaxBlocks, header(kFileBlocks));
    put_u8(b, kIndexStamp, stamp);
    // A one-level tree has just the root in use; other blocks can only be free ones.
    if (!m_leafOf.empty() && levels() == 1 && header(kFileBlocks) > 1) {
        // An index of one block is a file of one block: readers take a longer file for a
        // deeper tree. The root moves to block 1 and the free blocks go.
        const unsigned root = header(kRoot);
        if (root != 1) {
            touch(1);
            std::memcpy(m_image.data() + blockOffset(1), m_image.constData() + blockOffset(root),
                        std::size_t(m_blockSize));
            for (auto& [dataBlock, leaf] : m_leafOf)
                leaf = 1;
        }
        // Truncating the image drops block 2 onward, free blocks included; changedRanges skips
        // those offsets.
        m_image.resize(qsizetype(blockOffset(2)));
        const MutableBytes h = mutableBytes();
        put_u16_le(h, blockOffset(1), 0);
        put_u16_le(h, blockOffset(1) + 2, 0);
        for (std::size_t field : {kFileBlocks, kMaxBlocks, kFirstBlock, kLastBlock, kRoot})
            put_u16_le(h, field, 1);
        put_u16_le(h, kFirstFreeBlock, 0);
        m_parentOf.assign(2, 0);
        m_levelOf.assign(2, 0);
        m_levelOf[1] = 1;
    }
    // Reached when the index is empty: all remaining blocks are free.
    if (m_leafOf.empty()) {
        // An empty table's index is its header alone.
        m_image.resize(m_headerSize);
        const MutableBytes h = mutableBytes();
        for (std::size_t field :
             {kFileBlocks, kMaxBlocks, kFirstBlock, kLastBlock, kFirstFreeBlock, kRoot})
            put_u16_le(h, field, 0);
        put_u8(h, kLevels, 0);
        m_parentOf.assign(1, 0);
        m_levelOf.assign(1, 0);
    }
}

// New blocks first (nothing reaches them yet), then the blocks of the tree, then the header.
std::vector<JournaledFile::Range> ParadoxIndex::changedRanges() const {
    // The split into fresh and tree ranges orders the writes. A range may cover only the changed
    // bytes of a block.
    std::vector<JournaledFile::Range> fresh, tree;
    auto altered = [this](qint64 from, qint64 to, const char* before) {
        const char* now = m_image.constData();
        qint64 first = from, last = to;
        // Trims the equal bytes at both ends. A block changed only in bytes 10 to 15 yields the
        // range offset + 10 to offset + 16.
        while (first < last && now[first] == before[first - from])
            ++first;
        while (last > first && now[last - 1] == before[last - 1 - from])
            --last;
        return std::pair{first, last};
    };
    for (const auto& [block, original] : m_touched) {
        const qint64 offset = qint64(blockOffset(block));
        // Blocks cut off by finish are skipped.
        if (offset >= m_image.size())
            continue;  // the index emptied: the file is its header again
        // A block taken from the free list held no entries: nothing reaches it yet either.
        const bool unseen =
            original.isEmpty() ||
            get_i16_le(Bytes(reinterpret_cast<const unsigned char*>(original.constData()),
                             kBlockHeaderSize),
                       4) < 0;
        // An appended block is written whole.
        if (original.isEmpty()) {
            fresh.push_back({offset, m_image.mid(offset, m_blockSize)});
            continue;
        }
        const auto [start, end] = altered(offset, offset + m_blockSize, original.constData());
        if (start < end)
            (unseen ? fresh : tree).push_back({start, m_image.mid(start, end - start)});
    }
    const auto [start, end] = altered(0, m_headerSize, m_headerBefore.constData());
    if (start < end)
        tree.push_back({start, m_image.mid(start, end - start)});
    fresh.insert(fresh.end(), std::make_move_iterator(tree.begin()),
                 std::make_move_iterator(tree.end()));
    return fresh;
}

// ---- blocks and entries ----

Bytes ParadoxIndex::bytes() const {
    const char* data = const_cast<QByteArray&>(m_image).data_ptr().data();  // does not detach
    // A null array gives an empty span, so every read through it throws RangeError.
    if (!data)
        return {};
    return {reinterpret_cast<const unsigned char*>(data), std::size_t(m_image.size())};
}

MutableBytes ParadoxIndex::mutableBytes() {
    return {reinterpret_cast<unsigned char*>(m_image.data()), std::size_t(m_image.size())};
}

unsigned ParadoxIndex::header(std::size_t offset) const {
    return get_u16_le(bytes(), offset);
}

// Unlike the const overload, this one does no range check; callers pass slots inside the block.
unsigned char* ParadoxIndex::entry(unsigned block, int slot) {
    return reinterpret_cast<unsigned char*>(m_image.data()) + blockOffset(block) +
           kBlockHeaderSize + std::size_t(slot) * std::size_t(m_entrySize);
}

const unsigned char* ParadoxIndex::entry(unsigned block, int slot) const {
    const std::size_t at =
        blockOffset(block) + kBlockHeaderSize + std::size_t(slot) * std::size_t(m_entrySize);
    checkRange(std::size_t(m_image.size()), at, std::size_t(m_entrySize));
    return bytes().data() + at;
}

int ParadoxIndex::countOf(unsigned block) const {
    const int add = get_i16_le(bytes(), blockOffset(block) + 4);
    // A negative addDataSize means empty. With 16-byte entries, addDataSize 32 means 3 entries.
    return add < 0 ? 0 : add / m_entrySize + 1;
}

unsigned ParadoxIndex::nextOf(unsigned block) const {
    return get_u16_le(bytes(), blockOffset(block));
}

unsigned ParadoxIndex::prevOf(unsigned block) const {
    return get_u16_le(bytes(), blockOffset(block) + 2);
}

unsigned ParadoxIndex::childOf(unsigned block, int slot) const {
    return getEntryWord(entry(block, slot) + m_keySize);
}

int ParadoxIndex::recordsOf(unsigned block, int slot) const {
    return int(getEntryWord(entry(block, slot) + m_keySize + 2));
}

int ParadoxIndex::sumOf(unsigned block) const {
    int sum = 0;
    for (int slot = 0; slot < countOf(block); ++slot)
        sum = std::min(sum + recordsOf(block, slot), kMaxEntryCount);
    return sum;
}

int ParadoxIndex::slotOfChild(unsigned block, unsigned child) const {
    for (int slot = 0, count = countOf(block); slot < count; ++slot) {
        if (childOf(block, slot) == child)
            return slot;
    }
    // Reached when the maps name a parent that no longer holds the child.
    throw RangeError(blockOffset(block), std::size_t(child));  // the maps and the tree disagree
}

// Follows slot 0 down to level 1.
unsigned ParadoxIndex::firstLeaf() const {
    unsigned block = header(kRoot);
    for (int depth = levels(); depth > 1; --depth)
        block = childOf(block, 0);
    return block;
}

void ParadoxIndex::touch(unsigned block) {
    // Only the first touch in a change saves the original bytes, so abandon restores the state as
    // it was at begin.
    if (m_touched.count(block))
        return;
    const qint64 offset = qint64(blockOffset(block));
    // A block at or past the old file size saves an empty original; abandon and changedRanges
    // treat it as new.
    m_touched[block] = offset < m_sizeBefore ? m_image.mid(offset, m_blockSize) : QByteArray();
}

void ParadoxIndex::setHeader(std::size_t offset, unsigned value) {
    // The level count is a single byte; the other header fields set here are u16.
    if (offset == kLevels)
        put_u8(mutableBytes(), offset, value);
    else
        put_u16_le(mutableBytes(), offset, value);
}

void ParadoxIndex::setCount(unsigned block, int count) {
    touch(block);
    // A count of 0 stores -m_entrySize, which marks the block as empty.
    put_i16_le(mutableBytes(), blockOffset(block) + 4, (count - 1) * m_entrySize);
}

void ParadoxIndex::setNext(unsigned block, unsigned next) {
    touch(block);
    put_u16_le(mutableBytes(), blockOffset(block), next);
}

void ParadoxIndex::setPrev(unsigned block, unsigned prev) {
    touch(block);
    put_u16_le(mutableBytes(), blockOffset(block) + 2, prev);
}

void ParadoxIndex::writeEntry(unsigned block, int slot, const unsigned char* key, unsigned child,
                              int records) {
    touch(block);
    unsigned char* at = entry(block, slot);
    // memmove because the key may overlap the entry slot; when it is the slot itself, nothing is
    // copied.
    if (at != key)
        std::memmove(at, key, std::size_t(m_keySize));
    putEntryWord(at + m_keySize, child);
    putEntryWord(at + m_keySize + 2, unsigned(std::min(records, kMaxEntryCount)));
    putEntryWord(at + m_keySize + 4, 0);
}

// Points the moved children at their new block: data blocks in m_leafOf for a leaf, child blocks
// in m_parentOf otherwise.
void ParadoxIndex::adopt(unsigned block, int from, int to) {
    for (int slot = from; slot < to; ++slot) {
        const unsigned child = childOf(block, slot);
        if (m_levelOf[block] == 1)
            m_leafOf[child] = block;
        else
            m_parentOf[child] = block;
    }
}

// Reuses the head of the free list, or appends block fileBlocks + 1. The block is returned cleared
// and empty but not yet linked; the caller links it.
unsigned ParadoxIndex::allocate(int level) {
    unsigned block = header(kFirstFreeBlock);
    if (block != 0) {
        setHeader(kFirstFreeBlock, nextOf(block));
    } else {
        const unsigned fileBlocks = header(kFileBlocks);
        // Block numbers are u16, so 65535 is the last one possible.
        if (fileBlocks >= kMaxBlockNumber)
            throw RangeError(blockOffset(fileBlocks), std::size_t(m_blockSize));
        block = fileBlocks + 1;
        // Touching before the append saves an empty original for a block past the old size.
        touch(block);
        const qint64 end = qint64(blockOffset(block)) + m_blockSize;
        if (m_image.size() < end)
            m_image.append(QByteArray(end - m_image.size(), '\0'));
        setHeader(kFileBlocks, block);
        m_parentOf.resize(std::size_t(block) + 1, 0);
        m_levelOf.resize(std::size_t(block) + 1, 0);
    }
    touch(block);
    std::memset(m_image.data() + blockOffset(block), 0, std::size_t(m_blockSize));
    setCount(block, 0);
    m_levelOf[block] = level;
    m_parentOf[block] = 0;
    ++m_usedBlocks;
    return block;
}

// Unlinks the block from the chain, clears its entries and pushes it onto the free list through
// its next field.
void ParadoxIndex::release(unsigned block) {
    unlink(block);
    touch(block);
    std::memset(m_image.data() + blockOffset(block) + kBlockHeaderSize, 0,
                std::size_t(m_blockSize) - kBlockHeaderSize);
    setCount(block, 0);
    setNext(block, header(kFirstFreeBlock));
    setHeader(kFirstFreeBlock, block);
    m_levelOf[block] = 0;
    m_parentOf[block] = 0;
    --m_usedBlocks;
}

// Links `added` after block; block 0 puts it at the head of the chain. The header's first and last
// fields follow.
void ParadoxIndex::linkAfter(unsigned block, unsigned added) {
    const unsigned next = block == 0 ? header(kFirstBlock) : nextOf(block);
    setPrev(added, block);
    setNext(added, next);
    if (block != 0)
        setNext(block, added);
    else
        setHeader(kFirstBlock, added);
    if (next != 0)
        setPrev(next, added);
    else
        setHeader(kLastBlock, added);
}

void ParadoxIndex::unlink(unsigned block) {
    const unsigned next = nextOf(block);
    const unsigned prev = prevOf(block);
    if (prev != 0)
        setNext(prev, next);
    else
        setHeader(kFirstBlock, next);
    if (next != 0)
        setPrev(next, prev);
    else
        setHeader(kLastBlock, prev);
}

// Walks up to the root, rewriting each parent entry whose first key or record sum no longer
// matches its child.
void ParadoxIndex::refreshUp(unsigned block) {
    for (unsigned parent = m_parentOf[block]; parent != 0;
         block = parent, parent = m_parentOf[block]) {
        const int slot = slotOfChild(parent, block);
        if (std::memcmp(entry(parent, slot), entry(block, 0), std::size_t(m_keySize)) != 0 ||
            recordsOf(parent, slot) != sumOf(block))
            writeEntry(parent, slot, entry(block, 0), block, sumOf(block));
    }
}

void ParadoxIndex::insertEntry(unsigned block, int slot, const unsigned char* key, unsigned child,
                               int records) {
    // The key may point into this image, which allocation can move: keep a copy.
    const QByteArray keyCopy(reinterpret_cast<const char*>(key), m_keySize);
    const auto* k = reinterpret_cast<const unsigned char*>(keyCopy.constData());
    const int count = countOf(block);
    const int level = m_levelOf[block];
    // The entry is counted here once, whichever branch stores it.
    ++m_entries;
    if (count < m_capacity) {
        touch(block);
        std::memmove(entry(block, slot + 1), entry(block, slot),
                     std::size_t(count - slot) * std::size_t(m_entrySize));
        writeEntry(block, slot, k, child, records);
        setCount(block, count + 1);
        adopt(block, slot, slot + 1);
        refreshUp(block);
        return;
    }
    const unsigned next = nextOf(block);
    // A block is last of its level when the next block in the chain is missing or sits a level
    // lower.
    const bool lastOfLevel = next == 0 || m_levelOf[next] != level;
    const unsigned added = allocate(level);
    linkAfter(block, added);
    // Appending past the end of a level starts a new block holding only the new entry, so
    // sequential appends leave earlier blocks full.
    if (lastOfLevel && slot == count) {
        // The last block of a level grows a new one.
        writeEntry(added, 0, k, child, records);
        setCount(added, 1);
        adopt(added, 0, 1);
    } else {
        // Otherwise the block splits. With count 127, keep is 63 and the new block gets 64
        // entries; slot 70 then lands in the new block at position 7.
        const int keep = count / 2;
        touch(block);
        std::memcpy(entry(added, 0), entry(block, keep),
                    std::size_t(count - keep) * std::size_t(m_entrySize));
        std::memset(entry(block, keep), 0, std::size_t(count - keep) * std::size_t(m_entrySize));
        setCount(block, keep);
        setCount(added, count - keep);
        adopt(added, 0, count - keep);
        // A slot equal to keep goes to the end of the old half.
        const unsigned target = slot <= keep ? block : added;
        const int at = slot <= keep ? slot : slot - keep;
        const int held = countOf(target);
        std::memmove(entry(target, at + 1), entry(target, at),
                     std::size_t(held - at) * std::size_t(m_entrySize));
        writeEntry(target, at, k, child, records);
        setCount(target, held + 1);
        adopt(target, at, at + 1);
    }
    const unsigned parent = m_parentOf[block];
    if (parent == 0) {
        // The root split: a new root above the two halves, first in the chain.
        const unsigned root = allocate(level + 1);
        linkAfter(0, root);
        writeEntry(root, 0, entry(block, 0), block, sumOf(block));
        writeEntry(root, 1, entry(added, 0), added, sumOf(added));
        setCount(root, 2);
        // Counts the new root's two entries.
        m_entries += 2;
        m_parentOf[block] = root;
        m_parentOf[added] = root;
        setHeader(kRoot, root);
        setHeader(kLevels, unsigned(level + 1));
        return;
    }
    // The block lost entries and may have a new first key, so the ancestors are refreshed before
    // the new sibling's entry is inserted into the parent, which may split in turn.
    refreshUp(block);
    insertEntry(parent, slotOfChild(parent, block) + 1, entry(added, 0), added, sumOf(added));
}

// Removes one entry. An emptied block is released and its entry is removed from the parent,
// recursively; afterwards a root with a single child steps down.
void ParadoxIndex::removeEntry(unsigned block, int slot) {
    const int count = countOf(block);
    --m_entries;
    touch(block);
    std::memmove(entry(block, slot), entry(block, slot + 1),
                 std::size_t(count - slot - 1) * std::size_t(m_entrySize));
    // The vacated last slot is cleared so the block's unused bytes stay zero.
    std::memset(entry(block, count - 1), 0, std::size_t(m_entrySize));
    setCount(block, count - 1);
    const unsigned parent = m_parentOf[block];
    if (count > 1) {
        refreshUp(block);
    } else if (parent != 0) {
        release(block);
        removeEntry(parent, slotOfChild(parent, block));
        return;
    } else {
        // The last entry is gone: finish() leaves the header alone.
        release(block);
        return;
    }
    // A root left with one child above level 1 gives way to it.
    unsigned root = header(kRoot);
    // Each pass removes one level, and the child that takes over has no parent.
    while (levels() > 1 && countOf(root) == 1) {
        const unsigned child = childOf(root, 0);
        // Counts the removed root's single entry.
        --m_entries;
        release(root);
        m_parentOf[child] = 0;
        setHeader(kRoot, child);
        setHeader(kLevels, unsigned(levels() - 1));
        root = child;
    }
}

}  // namespace etb::data
