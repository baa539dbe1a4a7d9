// The single changes whose every crash point the crash-point test examines, shared by the
// child that performs one of them (paradox_crash_point) and the test that predicts its
// result. They run on a movement table of 215 rows in four blocks: 92 (full), 92 (full),
// 1 and 30 rows, chained 1 -> 2 -> 3 -> 4; row i holds crashRow(1000 + i).
#pragma once

#include "crash_ops.h"
#include "data/paradox/paradox_table.h"

#include <cstring>
#include <vector>

namespace etb::testing {

struct CrashPointOp {
    const char* name;
    void (*run)(etb::data::ParadoxTable& table);
    void (*model)(std::vector<int>& rows);  // the same change on the row values
    // The fewest crash points the format allows to leave a torn table when whole 4 KB pages
    // reach the disk: a change that alters the counts of a block other than block 1 changes
    // two places no single write covers (that block's header and the file header); unlinking
    // a block changes its two neighbours too, whose pointers lie more than a page apart.
    int tornAtLeast;
};

inline constexpr int kCrashPointBlockRows[] = {92, 92, 1, 30};

inline const CrashPointOp kCrashPointOps[] = {
    {"update", [](etb::data::ParadoxTable& t) { t.updateRow(100, crashRow(500100)); },
     [](std::vector<int>& rows) { rows[100] = 500100; }, 0},
    {"single-row append", [](etb::data::ParadoxTable& t) { t.appendRow(crashRow(500200)); },
     [](std::vector<int>& rows) { rows.push_back(500200); }, 1},
    {"append many",
     [](etb::data::ParadoxTable& t) {
         std::vector<etb::data::ParadoxRowChange> batch;
         for (int i = 0; i < 120; ++i)
             batch.push_back(crashRow(600000 + i));
         t.appendRows(batch);
     },
     [](std::vector<int>& rows) {
         for (int i = 0; i < 120; ++i)
             rows.push_back(600000 + i);
     },
     1},
    {"insert with split",  // into the full second block, which has a successor
     [](etb::data::ParadoxTable& t) { t.insertRow(120, crashRow(500300)); },
     [](std::vector<int>& rows) { rows.insert(rows.begin() + 120, 500300); }, 1},
    {"delete", [](etb::data::ParadoxTable& t) { t.deleteRow(150); },
     [](std::vector<int>& rows) { rows.erase(rows.begin() + 150); }, 1},
    {"delete emptying a block",  // the one row of the third block, between two others
     [](etb::data::ParadoxTable& t) { t.deleteRow(184); },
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
