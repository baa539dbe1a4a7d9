// TotalsResult: the result of the totals-and-rows statement (statement_shape.h) over one
// Paradox table, computed in a single pass over its rows instead of through SQLite, with
// exactly SQLite's answer:
//
//   - one group per distinct value of the group column, blank (NULL) first, then by the
//     UTF-8 bytes of the text (SQLite's BINARY collation); equal texts are one group;
//   - per group a total row: 0, the group's text, the smallest non-blank first and second
//     texts (BINARY order; blank when the group has none), the sum of the non-blank amounts
//     added in table order from 0.0 (blank when there is none), as SQLite's sum() adds
//     doubles; then one row per table row of the group, in table order: 1, the texts and
//     the amount as the table holds them.
//
// The values are copied out of the table as they were stored (the texts as their stored
// bytes, decoded when first read), so the result stays as it was computed whatever happens
// to the file afterwards: 24 bytes a table row, in its group's order.
#pragma once

#include "data/result_rows.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace etb::data {

class ParadoxCodePage;
class ParadoxRowCursor;
class ParadoxTable;
struct TableChange;

class TotalsResult final : public ResultRows {
    class Pass;  // the computation's state, totals_result.cpp

public:
    // The table's fields that the statement names: Alpha fields of at most 8 bytes group,
    // first and second, a Number or Currency field amount.
    struct Columns {
        int group = -1;
        int first = -1;
        int second = -1;
        int amount = -1;
    };
    // The result's columns.
    enum Column { MarkColumn, GroupColumn, FirstColumn, SecondColumn, AmountColumn, ColumnCount };

    // Reads every row of the table once; throws DataError as the table's reads do.
    static std::unique_ptr<TotalsResult> compute(const ParadoxTable& table, const Columns& columns);
    ~TotalsResult() override;

    // The same computation a part at a time, for a caller that has other work between the
    // parts:
    //
    //     TotalsResult::Computation computation(table, columns);
    //     while (!computation.step(65536))
    //         ...;
    //     std::unique_ptr<TotalsResult> result = computation.finish();
    //
    // The table must stay unchanged until the result is taken, and open (see readFrom()).
    class Computation {
    public:
        Computation(const ParadoxTable& table, const Columns& columns);
        ~Computation();
        Computation(const Computation&) = delete;
        Computation& operator=(const Computation&) = delete;

        // Reads up to rowCount more rows of the table: true when every row has been read.
        // Throws DataError as the table's reads do.
        bool step(qint64 rowCount);
        // Carries on over table, the same file opened again, unchanged: the next step reads
        // on from where the last one stopped. The table read until now may then be closed.
        void readFrom(const ParadoxTable& table);
        // The result, once step() has said every row was read.
        std::unique_ptr<TotalsResult> finish();

    private:
        std::unique_ptr<TotalsResult> m_result;
        std::unique_ptr<Pass> m_pass;
        std::unique_ptr<ParadoxRowCursor> m_rows;
        Columns m_columns;
    };

    // Follows a change made to the table since (file_stamp.h): the rows rewritten or added
    // are taken from it, each group they leave or join is rebuilt (its total added again in
    // table order), and the result is then what compute() would give for the table as it is
    // now. False when the change cannot be followed (a row out of place, a value of another
    // type, a text the code page cannot hold): the result is then to be dropped.
    bool follow(const TableChange& change);

    qint64 rowCount() const override { return m_rowCount; }
    QVariant value(qint64 row, int column) const override;
    std::optional<double> number(qint64 row, int column) const override;
    QByteArrayView text(qint64 row, int column) const override;
    qint64 bytes() const override;

    int groupCount() const { return int(m_groups.size()); }

private:
    struct Texts;  // the decoded texts, by stored word

    // A text as ParadoxRowCursor::textWord() gives it: the stored bytes, 0 when blank.
    using Word = std::uint64_t;

    // A table row of a group: its texts and its amount. Rows are kept in chunks, so that a
    // group grows without moving what it holds.
    // Left uninitialised when made: a chunk's rows are written as the rows come.
    struct Row {
        Word first;
        Word second;
        double amount;
    };
    static constexpr int kChunkBits = 12;
    static constexpr std::size_t kChunkRows = std::size_t(1) << kChunkBits;
    struct Chunk {
        Row rows[kChunkRows];
        std::uint64_t blankAmount[kChunkRows / 64] = {};  // a bit per row
    };
    struct Group {
        Word text = 0;
        Word minFirst = 0;  // 0: none yet
        Word minSecond = 0;
        bool summed = false;  // some amount was not blank
        double sum = 0.0;
        std::size_t count = 0;  // table rows
        std::vector<std::unique_ptr<Chunk>> chunks;
        qint64 start = 0;           // the result row of the group's total
        std::size_t passIndex = 0;  // its index while the pass made the groups
    };
    // A group's rows in one piece, to change them.
    struct FlatRows {
        std::vector<Row> rows;
        std::vector<bool> blankAmount;
    };

    TotalsResult();
    // The group holding row, and the row's place in it: 0 for the total, k for its k-th row.
    const Group& locate(qint64 row, qint64& place) const;
    Word textWord(qint64 row, int column) const;  // 0 for a blank or a number column
    QByteArrayView utf8Of(Word word) const;       // a non-blank word's text

    FlatRows flatten(const Group& group) const;
    void refill(Group& group, const FlatRows& flat);
    void resum(Group& group) const;   // its total and smallest texts, from its rows
    std::size_t groupFor(Word word);  // the group of word, made and placed when missing
    void dropGroup(std::size_t group);
    void placeGroups();  // the groups' first rows and the row count

    std::vector<Group> m_groups;  // in the result's order
    Columns m_columns;
    std::vector<std::uint32_t> m_groupOfRow;  // by table row: its group's index
    qint64 m_rowCount = 0;
    const ParadoxCodePage* m_codePage = nullptr;  // what the words are stored in
    std::unique_ptr<Texts> m_texts;
    mutable std::size_t m_hint = 0;  // the group the last read found: reads go row by row
};

}  // namespace etb::data
