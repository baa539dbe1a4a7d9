// The single changes whose every crash point the crash-point test examines, shared by the
// child that performs one of them (paradox_crash_point) and the test that predicts its
// result. They run on a movement table of 215 rows in four blocks: 92 (full), 92 (full),
// 1 and 30 rows, chained 1 -> 2 -> 3 -> 4; row i holds crashRow(1000 + i). The keyed changes
// run on the same values keyed on Chp and Art, in key order in the same blocks, with the
// index the rules give them; a torn state there is the table file's (the index goes in step
// again when this program opens the table).
#pragma once

#include "crash_ops.h"
#include "data/paradox/paradox_table.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

namespace etb::testing {

struct CrashPointOp {
    const char* name;
    bool keyed;  // runs on the keyed table (the same rows keyed on Chp and Art, in key order)
    void (*run)(etb::data::ParadoxTable& table);
    void (*model)(std::vector<int>& rows);  // the same change on the row values
    // The fewest crash points the format allows to leave a torn table when whole 4 KB pages
    // reach the disk: a change that alters the counts of a block other than block 1 changes
    // two places no single write covers (that block's header and the file header); unlinking
    // a block changes its two neighbours too, whose pointers lie more than a page apart. A
    // keyed change that takes a row from one block to another alters two blocks' counts.
    int tornAtLeast;
};

inline constexpr int kCrashPointBlockRows[] = {92, 92, 1, 30};

// The order of the keyed table: crashRow(value)'s Chp then Art, as bytes.
inline bool crashKeyBefore(int a, int b) {
    const QByteArray chpA = QByteArray::number(a % 1000), chpB = QByteArray::number(b % 1000);
    if (chpA != chpB)
        return chpA < chpB;
    return QByteArray::number(a / 1000 % 1000) < QByteArray::number(b / 1000 % 1000);
}
inline int crashValue(const etb::data::ParadoxTable& table, qint64 row) {
    return int(table.value(row, 3).toDouble() - 0.25);
}
inline void insertByKey(std::vector<int>& rows, int value) {
    rows.insert(std::lower_bound(rows.begin(), rows.end(), value, crashKeyBefore), value);
}

// The "append many" changes: 120 rows, valued 600000 on, in one change.
inline constexpr int kBatchRows = 120;
inline void appendBatch(etb::data::ParadoxTable& table) {
    std::vector<etb::data::ParadoxRowChange> batch;
    for (int i = 0; i < kBatchRows; ++i)
        batch.push_back(crashRow(600000 + i));
    table.appendRows(batch);
}

inline const CrashPointOp kCrashPointOps[] = {
    {"update", false, [](etb::data::ParadoxTable& t) { t.updateRow(100, crashRow(500100)); },
     [](std::vector<int>& rows) { rows[100] = 500100; }, 0},
    {"single-row append", false, [](etb::data::ParadoxTable& t) { t.appendRow(crashRow(500200)); },
     [](std::vector<int>& rows) { rows.push_back(500200); }, 1},
    {"append many", false, appendBatch,
     [](std::vector<int>& rows) {
         for (int i = 0; i < kBatchRows; ++i)
             rows.push_back(600000 + i);
     },
     1},
    {"insert with split", false,  // into the full second block, which has a successor
     [](etb::data::ParadoxTable& t) { t.insertRow(120, crashRow(500300)); },
     [](std::vector<int>& rows) { rows.insert(rows.begin() + 120, 500300); }, 1},
    {"delete", false, [](etb::data::ParadoxTable& t) { t.deleteRow(150); },
     [](std::vector<int>& rows) { rows.erase(rows.begin() + 150); }, 1},
    {"delete emptying a block", false,  // the one row of the third block, between two others
     [](etb::data::ParadoxTable& t) { t.deleteRow(184); },
     [](std::vector<int>& rows) { rows.erase(rows.begin() + 184); }, 2},
    // The keyed table: each change also rewrites index entries, in the same journal.
    {"keyed update", true,  // value + 1000000 keeps the key: the row stays in place
     [](etb::data::ParadoxTable& t) { t.updateRow(100, crashRow(crashValue(t, 100) + 1000000)); },
     [](std::vector<int>& rows) { rows[100] += 1000000; }, 0},
    {"keyed insert with split", true,  // right after row 130's key, in the full second block
     [](etb::data::ParadoxTable& t) { t.insertRow(0, crashRow(crashValue(t, 130) % 1000 + 2000)); },
     [](std::vector<int>& rows) { insertByKey(rows, rows[130] % 1000 + 2000); }, 1},
    {"keyed update moving", true,
     [](etb::data::ParadoxTable& t) { t.updateRow(100, crashRow(500100)); },
     [](std::vector<int>& rows) {
         rows.erase(rows.begin() + 100);
         insertByKey(rows, 500100);
     },
     1},
    {"keyed append", true, [](etb::data::ParadoxTable& t) { t.appendRow(crashRow(500200)); },
     [](std::vector<int>& rows) { insertByKey(rows, 500200); }, 1},
    {"keyed append many", true, appendBatch,
     [](std::vector<int>& rows) {
         for (int i = 0; i < kBatchRows; ++i)
             insertByKey(rows, 600000 + i);
     },
     2},
    {"keyed delete emptying a block", true, [](etb::data::ParadoxTable& t) { t.deleteRow(184); },
     [](std::vector<int>& rows) { rows.erase(rows.begin() + 184); }, 2},
};

inline const CrashPointOp* findCrashPointOp(const char* name) {
    for (const CrashPointOp& op : kCrashPointOps) {
        if (std::strcmp(op.name, name) == 0)
            return &op;
    }
    return nullptr;
}

}  // namespace etb::testing
