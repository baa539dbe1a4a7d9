// ParadoxAppender: appends rows to a table as one change, however many there are, in memory
// that does not grow with them.
#pragma once

#include "data/paradox/paradox_table.h"

#include <QByteArray>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace etb::data {

class ParadoxTableWriter;

// Each row is encoded once, straight into its record, field by field: setText() and
// setNumber() take the common values on a fast path, setValue() any value with the table's
// own checks. addRow() places the record in the chain's last block, or in a new one; new
// blocks at the end of the file are written as they fill, ahead of the change (past every
// block the header counts, where no reader looks). commit() then makes every row part of the
// table at once, in one journaled change of the few bytes readers see (the last block of
// before, blocks reused from the free list, the header): all the rows or none.
//
//     ParadoxAppender appender(table);
//     for (...) { appender.setText(0, "601"); appender.setNumber(3, 12.5); appender.addRow(); }
//     appender.commit();
//
// An appender destroyed without commit(), or whose commit() throws, leaves the table as it was
// (the file is cut back to its size, and a crash before the commit leaves bytes past the
// counted blocks, which the next writer cuts off). While the appender lives, its table is
// neither read nor changed otherwise.
//
// A keyed table's rows stand in key order: its records are kept until commit(), which puts
// each where its key belongs, its index in step, in the same one change (a duplicate key
// throws, the table then as it was).
class ParadoxAppender {
public:
    // Throws DataError (ReadOnly) when the table cannot be changed.
    explicit ParadoxAppender(ParadoxTable& table);
    ~ParadoxAppender();
    ParadoxAppender(const ParadoxAppender&) = delete;
    ParadoxAppender& operator=(const ParadoxAppender&) = delete;

    // The next row's fields, blank until set. setValue() stores any value the field takes,
    // as ParadoxTable::checkValue() checks it; it throws DataError (Convert, NotFound) and
    // stores nothing otherwise.
    void setValue(int field, const QVariant& value);
    // An Alpha field's text, in UTF-8; an empty text is blank. False, with nothing stored,
    // when the text is not UTF-8, is too long or holds a character the table's code page
    // lacks: setValue() of the decoded text tells which.
    bool setText(int field, std::string_view utf8);
    // A Number or Currency field's value. False, with nothing stored, for another type or a
    // value that is not finite: setValue() tells why.
    bool setNumber(int field, double value);

    // The fields set become a row (a blank Autoincrement field takes the next number); the
    // next row starts blank. Throws DataError (Io) when writing ahead fails, or when the table
    // is full.
    void addRow();
    // A whole row at once: one value per field at most, std::nullopt for a blank. Throws
    // DataError as setValue() and addRow(), or (State) for too many values.
    void addRow(const ParadoxRowChange& values);

    qint64 rowsAdded() const { return m_rowsAdded; }

    // Makes the rows part of the table, durably. Throws DataError (Io), the table then as it
    // was. The appender is spent afterwards.
    void commit();

private:
    void newBlock();
    unsigned char* aheadBlock(unsigned number);
    void writeAhead();
    void abandon() noexcept;

    ParadoxTable::Impl& m_table;
    std::unique_ptr<ParadoxTableWriter> m_writer;  // the change readers see
    QByteArray m_record;                           // the next row's record
    std::uint32_t m_autoInc = 0;                   // the last Autoincrement number handed out
    qint64 m_sizeBefore = 0;                       // the file's size before
    qint64 m_rowsAdded = 0;
    // The chain's end as rows go in.
    unsigned m_last = 0;       // its last block; 0 while the table has none
    int m_lastCount = 0;       // that block's records
    bool m_lastAhead = false;  // the block is written ahead rather than through the change
    int m_addedToLast = 0;     // records added to the last block of before
    struct Added {
        unsigned number;
        qint64 firstRow;
        int count;
    };
    std::vector<Added> m_added;  // blocks added to the chain
    // Blocks to write ahead, consecutive from m_aheadFirst; written in batches as they fill.
    QByteArray m_ahead;
    unsigned m_aheadFirst = 0;
    int m_aheadBatch = 1;  // blocks written at once
    bool m_wroteAhead = false;
    bool m_done = false;
    // A keyed table's rows, placed by key at commit().
    std::vector<QByteArray> m_keyed;
};

}  // namespace etb::data
