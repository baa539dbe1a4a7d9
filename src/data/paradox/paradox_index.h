// The primary index (.px) of a keyed table, read, checked against the table's chain of data
// blocks, and kept in step with it block by block.
//
// File: the table file's fixed header (paradox_format.h; no data header), then blocks of the
// same form as a table's (u16 next, u16 prev, i16 addDataSize, then records). Header fields of
// the index: 0x00 recordSize = key size + 6; 0x04 fileType 1; 0x06 numRecords = entries in
// all levels; 0x0A/0x0C/0x0E/0x10 used, file, first and last block; 0x1E indexRoot, the root
// block; 0x20 numIndexLevels; 0x21 numFields = the key's field count; 0x2C a stamp equal to
// the table's byte 0x2D; 0x4D the free list. Then the key fields' descriptors at 0x58.
//
// An entry ("record") is the key of the first record below it, then three 2-byte values in
// the integer encoding: a block number, a record count and 0 (stored 80 00). In a level-1
// block an entry stands for one data block of the table: its block number in the table file
// and its record count. In upper levels an entry stands for an index block of the level
// below: its number in this file and the sum of its counts (held at 32767, the largest value
// the encoding stores). Every block is linked in one chain from the root down, level by
// level, each level in key order; firstBlock is the root and lastBlock the last level-1
// block. An index of an empty table has no blocks.
//
// Entries inside a block are in key order; a full block splits in half, except that the
// last block of a level given an entry past its end grows a new block holding that entry
// alone (so a table loaded in key order has full blocks). A root that splits gets a new root
// above it; a root left with a single entry above level 1 gives way to its child.
#pragma once

#include "data/paradox/journaled_file.h"
#include "data/paradox/paradox_field.h"
#include "data/paradox/paradox_format.h"
#include "data/paradox/paradox_key.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace etb::data {

class ParadoxIndex {
public:
    // A block of the table's chain as its level-1 entry describes it.
    struct DataBlock {
        unsigned number = 0;
        int count = 0;
        const unsigned char* firstKey = nullptr;  // the key bytes of its first record
    };

    // Reads an index file's bytes for a table whose fields and key order are given. Returns
    // null and sets problem (French: what is wrong, for "son index primaire ... est endommagé")
    // and detail (technical) when the bytes are not an index this program can keep in step.
    static std::unique_ptr<ParadoxIndex> read(QByteArray image,
                                              const std::vector<ParadoxField>& tableFields,
                                              const ParadoxKeyOrder& order, QString& detail);

    // Whether the index describes exactly these data blocks, in chain order: each level-1
    // entry's block number, count and first key. Empty when it does; else what differs
    // (technical).
    QString differenceFrom(const std::vector<DataBlock>& chain) const;

    // The data block where a record of this key belongs: the last whose first key is not
    // after it, or the first block. 0 when the index is empty.
    unsigned blockFor(const unsigned char* key) const;

    bool has(unsigned dataBlock) const { return m_leafOf.count(dataBlock) != 0; }
    const QByteArray& image() const { return m_image; }
    int levels() const;
    qint64 entryCount() const { return m_entries; }

    // A change: begin() remembers the file as it is; the operations below alter the image
    // (the table's chain as the table file is about to hold it); finish() sets the header's
    // counts and stamp; then changedRanges() and size() are what to write. committed() ends
    // it; abandon() puts the image back as it was at begin().
    void begin();
    void removeBlock(unsigned dataBlock);
    void updateBlock(unsigned dataBlock, int count, const unsigned char* firstKey);
    // Adds a data block linked after previous in the chain (0: first in the chain).
    void addBlockAfter(unsigned previous, unsigned dataBlock, int count,
                       const unsigned char* firstKey);
    void finish(unsigned stamp);
    std::vector<JournaledFile::Range> changedRanges() const;
    qint64 size() const { return m_image.size(); }
    void committed();
    void abandon();

private:
    ParadoxIndex() = default;
    // Walks the tree from the root and the chain, filling the maps; returns what is wrong.
    QString load();

    std::size_t blockOffset(unsigned block) const {
        return std::size_t(m_headerSize) + std::size_t(block - 1) * std::size_t(m_blockSize);
    }
    px::Bytes bytes() const;
    px::MutableBytes mutableBytes();
    unsigned char* entry(unsigned block, int slot);
    const unsigned char* entry(unsigned block, int slot) const;
    int countOf(unsigned block) const;
    unsigned nextOf(unsigned block) const;
    unsigned prevOf(unsigned block) const;
    unsigned childOf(unsigned block, int slot) const;
    int recordsOf(unsigned block, int slot) const;
    int sumOf(unsigned block) const;  // records below a block, held at 32767
    int slotOfChild(unsigned block, unsigned child) const;
    unsigned header(std::size_t offset) const;

    void touch(unsigned block);
    void setHeader(std::size_t offset, unsigned value);
    void setCount(unsigned block, int count);
    void setNext(unsigned block, unsigned next);
    void setPrev(unsigned block, unsigned prev);
    void writeEntry(unsigned block, int slot, const unsigned char* key, unsigned child,
                    int records);
    void adopt(unsigned block, int from, int to);  // children of slots [from, to) now here
    unsigned allocate(int level);
    void release(unsigned block);
    void linkAfter(unsigned block, unsigned added);  // block 0: first in the chain
    void unlink(unsigned block);
    void refreshUp(unsigned block);  // parents' entries: first key and sum
    void insertEntry(unsigned block, int slot, const unsigned char* key, unsigned child,
                     int records);
    void removeEntry(unsigned block, int slot);
    unsigned firstLeaf() const;

    QByteArray m_image;  // the file; a last block cut short padded with zeros
    ParadoxKeyOrder m_order;
    int m_headerSize = 0;
    int m_blockSize = 0;
    int m_keySize = 0;
    int m_entrySize = 0;   // key size + 6
    int m_capacity = 0;    // entries in a block
    qint64 m_entries = 0;  // entries in all levels
    unsigned m_usedBlocks = 0;

    // The tree as load() found it and the operations keep it.
    std::unordered_map<unsigned, unsigned> m_leafOf;  // data block -> its level-1 block
    std::vector<unsigned> m_parentOf;                 // by index block: its parent, 0 for the root
    std::vector<int> m_levelOf;  // by index block: its level, 0 when not in the tree

    // The change under way.
    QByteArray m_headerBefore;
    qint64 m_sizeBefore = 0;
    std::map<unsigned, QByteArray> m_touched;  // by block: as it was (empty: past the end)
};

}  // namespace etb::data
