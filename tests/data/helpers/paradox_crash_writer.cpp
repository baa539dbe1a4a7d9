// Child process for the crash test: "PATH FIRST_OP CRASH_AT_CALL" opens the table and
// performs the shared change sequence from FIRST_OP on, printing "done N" once change N is
// complete. CRASH_AT_CALL >= 0 ends the process at that file system call (a torn write
// lets half its bytes through); otherwise the test kills it at a random moment.
#include "crash_ops.h"
#include "data/data_error.h"
#include "data/paradox/file_faults.h"
#include "data/paradox/paradox_table.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using etb::data::ParadoxTable;

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const std::uint64_t first = std::strtoull(argv[2], nullptr, 10);
    const int crashAt = std::atoi(argv[3]);
    try {
        auto table = ParadoxTable::open(path, ParadoxTable::Access::Write);
        if (crashAt >= 0)
            etb::data::FileFaults::crashAtCall(crashAt);
        for (std::uint64_t index = first; index < first + 100000; ++index) {
            const etb::testing::CrashOp op =
                etb::testing::crashOp(index, table->rowCount(), table->isKeyed());
            switch (op.kind) {
                case etb::testing::CrashOp::Update:
                    table->updateRow(op.row, etb::testing::crashRow(op.value));
                    break;
                case etb::testing::CrashOp::Append:
                    table->appendRow(etb::testing::crashRow(op.value));
                    break;
                case etb::testing::CrashOp::AppendMany: {
                    std::vector<etb::data::ParadoxRowChange> rows;
                    for (int i = 0; i < etb::testing::kCrashAppendManyRows; ++i)
                        rows.push_back(etb::testing::crashRow(op.value + i));
                    table->appendRows(rows);
                    break;
                }
                case etb::testing::CrashOp::Insert:
                    table->insertRow(op.row, etb::testing::crashRow(op.value));
                    break;
                case etb::testing::CrashOp::Delete:
                    table->deleteRow(op.row);
                    break;
            }
            std::printf("done %llu\n", static_cast<unsigned long long>(index));
            std::fflush(stdout);
        }
    } catch (const etb::data::DataError& error) {
        std::printf("error %s\n", error.what());
        return 1;
    }
    return 0;
}
