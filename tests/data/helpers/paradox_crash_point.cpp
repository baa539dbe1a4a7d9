// Child process for the crash-point test: "PATH OPERATION record" opens the table, performs
// the named change of crash_point_ops.h and prints its file system calls, one a line
// ("offset size name"); "PATH OPERATION CALL KEPT" performs it and ends the process at that
// call (exit code 86), a write there letting through its first KEPT bytes.
#include "crash_point_ops.h"
#include "data/data_error.h"
#include "data/paradox/file_faults.h"
#include "data/paradox/paradox_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using etb::data::FileFaults;
using etb::data::ParadoxTable;

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const etb::testing::CrashPointOp* op = etb::testing::findCrashPointOp(argv[2]);
    if (!op)
        return 2;
    const bool record = std::strcmp(argv[3], "record") == 0;
    if (!record && argc < 5)
        return 2;
    try {
        auto table =
            ParadoxTable::open(QString::fromLocal8Bit(argv[1]), ParadoxTable::Access::Write);
        if (record)
            FileFaults::recordCalls();
        else
            FileFaults::crashAtCall(std::atoi(argv[3]), std::atoll(argv[4]));
        op->run(*table);
        if (record) {
            for (const FileFaults::Call& call : FileFaults::recordedCalls())
                std::printf("%lld %lld %s\n", static_cast<long long>(call.offset),
                            static_cast<long long>(call.size), call.name);
        }
    } catch (const etb::data::DataError& error) {
        std::printf("error %s\n", error.what());
        return 1;
    }
    return 0;
}
