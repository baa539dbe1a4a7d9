// ParadoxTableWriter: the change engine of a ParadoxTable. One change of the rows is made on
// copies of the header and of the blocks it touches, then written through the journal as one
// atomic and durable step.
//
// The writer keeps the header, the chain and every block it touches as they were before the
// change, so that a change that fails anywhere (a value refused, a full disk) puts the table
// back as it was: the table in memory always matches its file. Those copies also tell which
// bytes changed, and changedRanges() orders them for the disk so that another program reading
// the file after a crash part-way finds a table that holds together.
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
    // Makes one change: edit(writer) alters the table through the operations below, then the
    // change is committed. If anything throws, the table is put back and the error goes on.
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
    static void numberNewRecord(const ParadoxTable::Impl& table, px::MutableBytes record,
                                std::uint32_t& autoInc);

    // The file header as the change makes it (kept whole at the start of the change).
    px::MutableBytes header() {
        return {reinterpret_cast<unsigned char*>(m_table.header.data()),
                std::size_t(m_table.header.size())};
    }
    // A block as the change makes it; the first call keeps it as it was.
    px::MutableBytes block(unsigned number);

    // Block operations; each keeps what it touches first. Slots count records in a block.
    unsigned allocateBlock();  // from the free list, else a new one at the end of the file
    void freeBlock(unsigned block);
    void linkAfter(unsigned block, unsigned added);  // block 0: added becomes the first
    void unlink(unsigned block);
    void setNext(unsigned block, unsigned next);
    void setPrev(unsigned block, unsigned prev);
    void setCount(unsigned block, int count);
    void insertInto(unsigned block, int slot, const QByteArray& record);
    void moveRecords(unsigned from, int fromSlot, unsigned to, int toSlot, int count);
    void writeRecord(unsigned block, int slot, const unsigned char* record);
    void clearRecords(unsigned block, int slot, int count);
    // Walks the chain of the altered table, after operations that change it.
    void walkChain() { m_table.walkChain(m_table.countedSize()); }

    // Row operations in blocks. removeRecord() drops a record, freeing its block when it
    // empties (block 1 takes over its neighbour's records instead). insertByKey() puts a
    // record of a keyed table where its key belongs, splitting a full block (in half; the
    // last block of the chain given a record past its end grows a new block instead);
    // throws DataError (Duplicate) naming the key when another record has it.
    void removeRecord(unsigned block, int slot);
    void insertByKey(const QByteArray& record);

private:
    friend class ParadoxAppender;
    explicit ParadoxTableWriter(ParadoxTable::Impl& table);

    // Brings a keyed table's index in step with the blocks changed since the last call:
    // entries of freed blocks go, those of changed blocks follow their count and first key,
    // new blocks get theirs. Each keyed operation ends with it, so that the index finds
    // keys in the blocks as the change makes them.
    void syncIndex();
    bool linked(unsigned block) const;  // in the chain as the change makes it
    // Throws when a block's records are not in key order (checked once per change).
    void checkKeyOrder(unsigned block);
    // Sets the header's counts from the chain and writes the changed ranges through the
    // journal (with the index's, for a keyed table); from then on the table reads the file as
    // written.
    void commit();
    // Puts the table as it was before the change.
    void abandon();
    std::vector<JournaledFile::Range> changedRanges() const;
    // The bytes [start, end) of the file as the change makes it.
    QByteArray bytesAfter(qint64 start, qint64 end) const;

    // A block as it was before the change.
    struct Touched {
        QByteArray original;   // empty for a block the file did not hold
        bool inChain = false;  // the block was in the chain
    };

    ParadoxTable::Impl& m_table;
    qint64 m_countedBefore = 0;  // the size the header counted before the change
    QByteArray m_header;         // the file header before the change
    std::vector<ParadoxTable::Impl::Block> m_chain;  // the chain before the change
    std::vector<bool> m_inChain;
    qint64 m_rows = 0;
    bool m_cutShort = false;
    std::map<unsigned, Touched> m_touched;  // by block number
    std::set<unsigned> m_indexDirty;        // blocks changed since the index was last synced
    std::set<unsigned> m_unlinked;          // blocks this change took out of the chain
    std::set<unsigned> m_ordered;           // blocks whose key order was checked
};

}  // namespace etb::data
