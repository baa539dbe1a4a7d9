// The private state of a ParadoxTable, shared by the files that make up the table: opening
// and reading (paradox_table.cpp), the change engine (paradox_table_writer.cpp) and the row
// cursor (paradox_row_cursor.cpp).
//
// The whole file is held in memory (image) and read in place. During a change the image is
// what the file is about to hold; the writer keeps what it needs to put it back.
#pragma once

#include "data/paradox/journaled_file.h"
#include "data/paradox/paradox_codepage.h"
#include "data/paradox/paradox_format.h"
#include "data/paradox/paradox_index.h"
#include "data/paradox/paradox_key.h"
#include "data/paradox/paradox_table.h"
#include "data/paradox/paradox_text_cache.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace etb::data {

struct ParadoxTable::Impl {
    // A block of the chain.
    struct Block {
        unsigned number = 0;  // counted from 1
        qint64 firstRow = 0;  // the row number of its first record
        int count = 0;        // its records (those the file holds in full)
    };

    // The file.
    QString path;                         // as given to open(), for messages
    std::unique_ptr<JournaledFile> file;  // kept only while open for writing
    QByteArray image;        // the file's bytes, a last block cut short padded with zeros
    qint64 bytesOnDisk = 0;  // the file's size: image bytes past it are padding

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
    std::uint64_t generation = 0;  // bumped whenever the chain or the image may change

    // Reading aids; reading is for one thread at a time.
    mutable std::size_t hint = 0;  // index in chain of the block the last locate() found
    mutable std::unique_ptr<ParadoxTextCache> texts;  // made on the first text read

    // What open found.
    QStringList warnings;    // French sentences, see ParadoxTable::warnings()
    QString readOnlyReason;  // why changes are refused (French); empty when they are not

    px::Bytes bytes() const {
        // Not constData(): for an empty array it points at a one-byte static, which makes
        // GCC warn about reads that checkRange() already guards.
        const char* data = const_cast<QByteArray&>(image).data_ptr().data();  // does not detach
        if (!data)
            return {};
        return {reinterpret_cast<const unsigned char*>(data), std::size_t(image.size())};
    }
    std::size_t blockOffset(unsigned number) const {
        return std::size_t(headerSize) + std::size_t(number - 1) * std::size_t(blockSize);
    }
    int capacity() const { return (blockSize - int(px::kBlockHeaderSize)) / recordSize; }
    bool keyed() const { return fileType == 0; }
    std::size_t recordOffset(unsigned block, int slot) const {
        return blockOffset(block) + px::kBlockHeaderSize +
               std::size_t(slot) * std::size_t(recordSize);
    }
    unsigned nextOf(unsigned block) const { return px::get_u16_le(bytes(), blockOffset(block)); }
    unsigned prevOf(unsigned block) const {
        return px::get_u16_le(bytes(), blockOffset(block) + 2);
    }
    int countOf(unsigned block) const {
        const int add = px::get_i16_le(bytes(), blockOffset(block) + 4);
        return add < 0 ? 0 : add / recordSize + 1;
    }

    // Opening (paradox_table.cpp). Each throws DataError (Corrupt) naming the fault.
    void parse();
    void parseHeader();
    // Walks the chain from the header's first block again. heldBytes: the bytes of image
    // the file holds (during a change, is about to hold); a block whose records pass them
    // ends the rows there (cutShort).
    void walkChain(qint64 heldBytes);
    // Sets readOnlyReason when the block counts or the free list cannot be trusted to write.
    void checkFreeList();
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
    // The value of a field of the record at recordStart, texts through the text cache.
    QVariant decodeField(std::size_t field, std::size_t recordStart) const;
};

}  // namespace etb::data
