// Fuzz target: the movement CSV import's parsing and checking, against an empty movement
// table (nothing is written).
#include "fuzz_entry.h"

#include <QTemporaryDir>
#include <memory>

namespace {
std::unique_ptr<etb::data::TTable> g_table;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static QTemporaryDir dir;
    g_table = std::make_unique<etb::data::TTable>();
    etb::fuzz::openEmptyMovementTable(*g_table, dir.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        etb::fuzz::readCsv(data, size, *g_table);
    } catch (const etb::data::DataError&) {
    }
    return 0;
}
