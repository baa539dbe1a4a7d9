// ParadoxTableWriter: the change engine of a ParadoxTable. One change of the rows is made in
// the table's image block by block, then written through the journal as one atomic and
// durable step.
//
// The writer keeps the header and every block it touches as they were before the change, so
// that a change that fails anywhere (a value refused, a full disk) puts the image back: the
// table in memory always matches its file. Those copies also tell which bytes changed, and
// changedRanges() orders them for the disk so that another program reading the file after a
// crash part-way finds a table that holds together.
#pragma once

#include "data/paradox/journaled_file.h"
#include "data/paradox/paradox_format.h"
#include "data/paradox/paradox_table.h"
#include "data/paradox/paradox_table_p.h"

#include <QByteArray>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace etb::data {

class ParadoxTableWriter {
public:
    // Makes one change: edit(writer) alters the image through the operations below, then the
    // change is committed. If anything throws, the image is put back and the error goes on.
    // The caller has checked requireWritable().
    template <class Edit>
    static void change(ParadoxTable::Impl& table, Edit&& edit) {
        ParadoxTableWriter writer(table);
        try {
            edit(writer);
            writer.commit();
        } catch (...) {
            writer.abandon();
            throw;
        }
    }

    // Throws DataError (ReadOnly) with the reason when the table cannot be changed.
    static void requireWritable(const ParadoxTable::Impl& table);

    // The record change makes of base (the stored record of an update), or of a blank record
    // when base is null. Throws DataError (Convert, State) for a value the field refuses or
    // too many values; writes nothing.
    static QByteArray encodeRecord(const ParadoxTable::Impl& table, const ParadoxRowChange& change,
                                   const QByteArray* base);
    // The record of a new row: a blank Autoincrement field takes ++autoInc; a value given
    // for it above autoInc becomes the new autoInc.
    static QByteArray newRecord(const ParadoxTable::Impl& table, const ParadoxRowChange& values,
                                std::uint32_t& autoInc);

    // The image to write in: the file header (kept whole at the start of the change) and
    // blocks passed to touchBlock() first.
    px::MutableBytes image() {
        return {reinterpret_cast<unsigned char*>(m_table.image.data()),
                std::size_t(m_table.image.size())};
    }
    // Keeps a block as it is before the change alters it.
    void touchBlock(unsigned block);

    // Block operations; each keeps what it touches first. Slots count records in a block.
    unsigned allocateBlock();  // from the free list, else a new one at the end of the file
    void freeBlock(unsigned block);
    void linkAfter(unsigned block, unsigned added);  // block 0: added becomes the first
    void unlink(unsigned block);
    void setCount(unsigned block, int count);
    void insertInto(unsigned block, int slot, const QByteArray& record);
    void moveRecords(unsigned from, int fromSlot, unsigned to, int toSlot, int count);
    void writeRecord(unsigned block, int slot, const QByteArray& record);
    void clearRecords(unsigned block, int slot, int count);
    // Walks the chain of the altered image, after operations that change it.
    void walkChain() { m_table.walkChain(m_table.image.size()); }

    // Row operations in blocks. removeRecord() drops a record, freeing its block when it
    // empties (block 1 takes over its neighbour's records instead). insertByKey() puts a
    // record of a keyed table where its key belongs, splitting a full block (in half; the
    // last block of the chain given a record past its end grows a new block instead);
    // throws DataError (Duplicate) naming the key when another record has it.
    void removeRecord(unsigned block, int slot);
    void insertByKey(const QByteArray& record);

private:
    explicit ParadoxTableWriter(ParadoxTable::Impl& table);

    void setNext(unsigned block, unsigned next);
    // Brings a keyed table's index in step with the blocks changed since the last call:
    // entries of freed blocks go, those of changed blocks follow their count and first key,
    // new blocks get theirs. Each keyed operation ends with it, so that the index finds
    // keys in the image as it is.
    void syncIndex();
    bool linked(unsigned block) const;  // in the chain of the image as it is
    // Throws when a block's records are not in key order (checked once per change).
    void checkKeyOrder(unsigned block);
    void setPrev(unsigned block, unsigned prev);
    // Sets the header's counts, writes the changed ranges through the journal.
    void commit();
    // Puts the image as it was before the change, and its chain.
    void abandon();
    std::vector<JournaledFile::Range> changedRanges() const;

    // A block as it was before the change.
    struct Touched {
        QByteArray original;   // empty for a block past the end of the file
        bool inChain = false;  // the block was in the chain
    };

    ParadoxTable::Impl& m_table;
    qint64 m_imageSize = 0;                 // the image's size before the change
    QByteArray m_header;                    // the file header before the change
    std::map<unsigned, Touched> m_touched;  // by block number
    std::set<unsigned> m_indexDirty;        // blocks changed since the index was last synced
    std::set<unsigned> m_unlinked;          // blocks this change took out of the chain
    std::set<unsigned> m_ordered;           // blocks whose key order was checked
};

}  // namespace etb::data
