// The private state of a ParadoxTable, shared by the files that make up the table: opening
// and reading (paradox_table.cpp), the change engine (paradox_table_writer.cpp, and its
// appender, paradox_appender.cpp) and the row cursor (paradox_row_cursor.cpp).
//
// The table reads its file in place: the header is copied at open, the blocks are read where
// the file lies, mapped into memory (posix::FileBytes), so opening reads no more than the
// header and the 6-byte head of each block of the chain. A change is made on copies of the
// blocks it touches (changed), which the table reads instead of the file until the change is
// written. A table opened for reading goes on reading the file as it opened it: before a
// writer of the same file in this process rewrites a block of its chain, or cuts the file
// shorter, it copies the block (kept).
#pragma once

#include "data/paradox/journaled_file.h"
#include "data/paradox/paradox_codepage.h"
#include "data/paradox/paradox_format.h"
#include "data/paradox/paradox_index.h"
#include "data/paradox/paradox_key.h"
#include "data/paradox/paradox_table.h"
#include "data/paradox/paradox_text_cache.h"
#include "data/paradox/posix_io.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace etb::data {

struct ParadoxTable::Impl final : JournaledFile::Watcher {
    // A block of the chain.
    struct Block {
        unsigned number = 0;  // counted from 1
        qint64 firstRow = 0;  // the row number of its first record
        int count = 0;        // its records (those the file holds in full)
    };

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();

    // The file.
    QString path;                         // as given to open(), for messages
    std::unique_ptr<JournaledFile> file;  // its descriptor and this table's share of the lock
    posix::FileBytes onDisk;  // the file's bytes, as this table opened or last wrote them
    qint64 fileSize = 0;      // bytes of the file as this table opened or last wrote it
    QByteArray header;        // the file header (headerSize bytes); during a change, the new one
    // During a change: the blocks it alters, as it makes them.
    std::map<unsigned, QByteArray> changed;
    // Blocks read from these copies instead of the file: blocks of the chain that a writer in
    // this process was about to rewrite or cut off, a block the file holds only in part
    // (padded with zeros), blocks left half written by a change that could not be undone.
    std::map<unsigned, QByteArray> kept;

    // The header's layout, set at open.
    int recordSize = 0;      // bytes of a record: the sum of the fields' stored sizes
    int headerSize = 0;      // bytes before block 1
    int blockSize = 0;       // bytes of a block, its 6-byte header included
    int fileType = 0;        // 0 keyed, 2 not keyed
    int version = 0;         // the file version byte, 3 ... 12
    int storedCodePage = 0;  // as the header names it (850 for 3.x tables)
    const ParadoxCodePage* codePage = nullptr;  // the page texts are read and written with
    std::vector<ParadoxField> fields;           // in record order
    std::vector<std::size_t> offsets;           // per field: where it starts in a record
    int autoIncField = -1;                      // the first Autoincrement field; -1 when none
    QString sortName;  // the language driver's name in the header; empty before 4.0

    // A keyed table (fileType 0): the order of its records and its primary index. The index
    // is read only when the table is opened for writing, and kept only when it is in step.
    ParadoxKeyOrder keyOrder;
    std::unique_ptr<ParadoxIndex> index;

    // The chain of data blocks, as walkChain() last found it.
    std::vector<Block> chain;      // in row order
    std::vector<bool> inChain;     // by block number: the block is in the chain
    qint64 rows = 0;               // records in the chain: the table's rows
    bool cutShort = false;         // the file ends before some records of the chain: left out
    std::uint64_t generation = 0;  // bumped whenever the chain or where blocks are read may change

    // Reading aids; reading is for one thread at a time.
    mutable std::size_t hint = 0;  // index in chain of the block the last locate() found
    mutable std::unique_ptr<ParadoxTextCache> texts;  // made on the first text read

    // What open found.
    QStringList warnings;    // French sentences, see ParadoxTable::warnings()
    QString readOnlyReason;  // why changes are refused (French); empty when they are not

    px::Bytes headerBytes() const {
        return {reinterpret_cast<const unsigned char*>(header.constData()),
                std::size_t(header.size())};
    }
    std::size_t blockOffset(unsigned number) const {
        return std::size_t(headerSize) + std::size_t(number - 1) * std::size_t(blockSize);
    }
    // The bytes of a block: the change's copy, a kept copy, or the file's. The block must be
    // one the file holds whole, or have a copy (walkChain() makes one for a block cut short).
    const unsigned char* blockData(unsigned number) const {
        if (!changed.empty()) {
            if (const auto it = changed.find(number); it != changed.end())
                return reinterpret_cast<const unsigned char*>(it->second.constData());
        }
        if (!kept.empty()) {
            if (const auto it = kept.find(number); it != kept.end())
                return reinterpret_cast<const unsigned char*>(it->second.constData());
        }
        return onDisk.data() + blockOffset(number);
    }
    px::Bytes block(unsigned number) const { return {blockData(number), std::size_t(blockSize)}; }
    int capacity() const { return (blockSize - int(px::kBlockHeaderSize)) / recordSize; }
    bool keyed() const { return fileType == 0; }
    const unsigned char* record(unsigned block, int slot) const {
        return blockData(block) + px::kBlockHeaderSize +
               std::size_t(slot) * std::size_t(recordSize);
    }
    unsigned nextOf(unsigned number) const { return px::get_u16_le(block(number), 0); }
    unsigned prevOf(unsigned number) const { return px::get_u16_le(block(number), 2); }
    int countOf(unsigned number) const {
        const int add = px::get_i16_le(block(number), 4);
        return add < 0 ? 0 : add / recordSize + 1;
    }
    // The size of the file the header describes: its blocks, whole.
    qint64 countedSize() const {
        return headerSize + qint64(px::get_u16_le(headerBytes(), px::kFileBlocks)) * blockSize;
    }

    // Opening (paradox_table.cpp). Each throws DataError (Corrupt) naming the fault.
    void parse();
    void parseHeader();
    // Walks the chain from the header's first block again. heldBytes: the bytes the file
    // holds (during a change, is about to hold); a block whose records pass them ends the
    // rows there (cutShort).
    void walkChain(qint64 heldBytes);
    // Why the table's contents forbid changes (French), whatever the file allows; empty
    // when they do not.
    QString contentsForbidChanges(int codePageOverride) const;
    // For a keyed table opened for writing: finds, locks and reads its primary index and
    // sets readOnlyReason when it cannot be kept in step (missing, damaged, out of step, a
    // secondary index beside it, a key this program cannot order).
    void openIndex();
    // The chain as the index describes it.
    std::vector<ParadoxIndex::DataBlock> indexedChain() const;

    // Reading.
    std::pair<std::size_t, int> locate(qint64 row) const;  // index in chain, slot in block
    void checkRow(qint64 row, bool allowEnd) const;        // DataError (State) when outside
    void checkField(int field) const;                      // DataError (NotFound)
    // The row of a keyed table's record with this key, which the table holds.
    qint64 rowOfKey(const unsigned char* key) const;
    ParadoxTextCache& textCache() const {
        if (!texts)
            texts = std::make_unique<ParadoxTextCache>(*codePage);
        return *texts;
    }
    // The value of a field of a record, texts through the text cache.
    QVariant decodeField(std::size_t field, const unsigned char* recordBytes) const;

    // JournaledFile::Watcher: a writer of the file in this process is about to change it.
    void aboutToChange(qint64 offset, qint64 size) override;
    void aboutToShrink(qint64 newSize) override;
    void keep(unsigned number);  // copies a block of the chain before the file's bytes change
};

}  // namespace etb::data
