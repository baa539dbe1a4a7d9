// What other programs find after a crash, before this program opens the table again: a
// child performs one change and is stopped at each of its file system calls in turn. Three
// crash models: "pages" stops it before each call and, inside each write into the table
// that spans several 4 KB pages, at each page boundary (what a killed process leaves: the
// kernel copies a write page by page); "sectors" does the same at 512-byte boundaries (the
// smallest unit a disk writes whole); "half" stops it at each call and lets the first half
// of a write's bytes through, wherever that falls (the harshest tear, inside a record too).
// After each stop a minimal reader written here from the format rules, and nothing else,
// reads the raw file: a whole table (header counts in step with the chain, chain and free
// list sound, every record whole) holding the old rows or the new ones, or a torn one. Our
// own open must then find the old or the new rows. The outcomes are printed; under "pages"
// no change may leave more torn states than the format forces (see crash_point_ops.h).
#include "data/paradox/paradox_table.h"
#include "helpers/crash_point_ops.h"
#include "paradox_fixture.h"
#include "paradox_keyed_fixture.h"

#include <QFileInfo>
#include <QProcess>

#include <bit>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using etb::data::ParadoxTable;
using namespace etb::testing;

namespace {

const QString kChild = QStringLiteral(ETB_HELPER_DIR "/paradox_crash_point");

// The rows' values in table order: 1000, 1001, ...; keyed, the same values in key order.
std::vector<int> initialRows(bool keyed) {
    std::vector<int> rows;
    for (const int count : kCrashPointBlockRows) {
        for (int i = 0; i < count; ++i)
            rows.push_back(1000 + int(rows.size()));
    }
    if (keyed)
        std::sort(rows.begin(), rows.end(), crashKeyBefore);
    return rows;
}

// The table (and, keyed, its index built by the rules: one level-1 entry per block).
KeyedFiles initialTable(bool keyed) {
    TableLayout shape = movementShape();
    KeyedLayout layout;
    layout.keyFields = 2;
    if (keyed)
        shape.fileType = 0;
    layout.table = shape;
    const std::vector<int> values = initialRows(keyed);
    const unsigned blocks = unsigned(std::size(kCrashPointBlockRows));
    std::size_t next = 0;
    std::vector<QByteArray> blockBytes;
    std::vector<IndexEntry> level1;
    for (unsigned b = 1; b <= blocks; ++b) {
        std::vector<QByteArray> records;
        for (int i = 0; i < kCrashPointBlockRows[b - 1]; ++i)
            records.push_back(crashRecord(values[next++]));
        blockBytes.push_back(buildBlock(shape, b == blocks ? 0 : b + 1, b - 1, records));
        level1.push_back({records.front().left(6), b, int(records.size())});
    }
    KeyedFiles files;
    files.db = buildHeader(shape, {std::uint32_t(values.size()), blocks, blocks, 1, blocks, 0});
    if (keyed) {
        put16(files.db, 0x23, 2);
        files.px = buildIndex(layout, level1);
    }
    for (const QByteArray& block : blockBytes)
        files.db += block;
    return files;
}

// ---- the minimal reader ----

unsigned u16(const QByteArray& b, qint64 off) {
    return unsigned(static_cast<unsigned char>(b[off])) |
           unsigned(static_cast<unsigned char>(b[off + 1])) << 8;
}

// A Number field: all zero is blank; top bit set: clear it; otherwise invert every byte;
// then a big-endian IEEE double.
std::optional<double> numberAt(const char* p) {
    std::uint64_t raw = 0;
    for (int i = 0; i < 8; ++i)
        raw = raw << 8 | static_cast<unsigned char>(p[i]);
    if (raw == 0)
        return std::nullopt;
    raw = raw >> 63 ? raw & ~(std::uint64_t(1) << 63) : ~raw;
    return std::bit_cast<double>(raw);
}

QByteArray alphaAt(const char* p, int size) {
    return QByteArray(p, qstrnlen(p, uint(size)));
}

// The value a record was made from, when all four fields follow from it.
std::optional<int> wholeRecord(const char* p) {
    const std::optional<double> amount = numberAt(p + 14);
    if (!amount)
        return std::nullopt;
    const int value = int(*amount - 0.25);
    if (*amount != value + 0.25 || alphaAt(p, 3) != QByteArray::number(value % 1000) ||
        alphaAt(p + 3, 3) != QByteArray::number(value / 1000 % 1000) ||
        alphaAt(p + 6, 8) != "T" + QByteArray::number(value % 7))
        return std::nullopt;
    return value;
}

struct RawRead {
    std::vector<int> rows;
    std::string fault;  // empty for a whole table
};

RawRead readRaw(const QByteArray& file) {
    RawRead out;
    auto fault = [&](const char* what) {
        out.fault = what;
        return out;
    };
    if (file.size() < 0x78)
        return fault("shorter than a header");
    const int recordSize = int(u16(file, 0x00));
    const qint64 headerSize = u16(file, 0x02);
    const qint64 blockSize = static_cast<unsigned char>(file[5]) * 1024;
    if (recordSize != 22 || headerSize < 0x78 || blockSize == 0)
        return fault("header unreadable");
    const unsigned fileBlocks = u16(file, 0x0C);
    if (file.size() < headerSize + fileBlocks * blockSize)
        return fault("blocks missing at the end");
    if (u16(file, 0x3A) != fileBlocks)
        return fault("maxBlocks differs from fileBlocks");
    const int capacity = int((blockSize - 6) / recordSize);
    std::vector<bool> seen(fileBlocks + 1, false);
    unsigned block = u16(file, 0x0E), prev = 0, used = 0;
    while (block != 0) {
        if (block > fileBlocks)
            return fault("chain leads past the last block");
        if (seen[block])
            return fault("chain loops");
        seen[block] = true;
        const qint64 at = headerSize + (block - 1) * blockSize;
        if (u16(file, at + 2) != prev)
            return fault("a prev pointer is wrong");
        const int add = std::int16_t(u16(file, at + 4));
        int count = 0;
        if (add >= 0 && add % recordSize == 0 && add / recordSize < capacity)
            count = add / recordSize + 1;
        else if (add != -recordSize)
            return fault("a block count is impossible");
        for (int i = 0; i < count; ++i) {
            const std::optional<int> value =
                wholeRecord(file.constData() + at + 6 + qint64(i) * recordSize);
            if (!value)
                return fault("a record is half written");
            out.rows.push_back(*value);
        }
        ++used;
        prev = block;
        block = u16(file, at);
    }
    const std::uint32_t numRecords = u16(file, 0x06) | std::uint32_t(u16(file, 0x08)) << 16;
    if (numRecords < out.rows.size())
        return fault("header counts fewer records than the chain holds");
    if (numRecords > out.rows.size())
        return fault("header counts more records than the chain holds");
    if (u16(file, 0x0A) != used || u16(file, 0x10) != prev)
        return fault("header's block counts differ from the chain");
    for (block = u16(file, 0x4D); block != 0;
         block = u16(file, headerSize + (block - 1) * blockSize)) {
        if (block > fileBlocks || seen[block])
            return fault("free list broken");
        seen[block] = true;
    }
    for (unsigned b = 1; b <= fileBlocks; ++b) {
        if (!seen[b])
            return fault("a block is neither in the chain nor free");
    }
    return out;
}

std::string classify(const RawRead& raw, const std::vector<int>& before,
                     const std::vector<int>& after) {
    if (!raw.fault.empty())
        return "torn: " + raw.fault;
    if (raw.rows == before)
        return "old";
    if (raw.rows == after)
        return "new";
    return "torn: whole table, wrong rows";
}

std::vector<int> rowsThroughOurOpen(const QString& path) {
    const auto table = ParadoxTable::open(path, ParadoxTable::Access::Read);
    std::vector<int> rows;
    for (qint64 r = 0; r < table->rowCount(); ++r)
        rows.push_back(int(table->value(r, 3).toDouble() - 0.25));
    return rows;
}

struct Call {
    qint64 offset = -1;
    qint64 size = 0;
    QByteArray name;
};

struct CrashPoint {
    int call;
    qint64 kept;  // bytes of a write let through; -1: half
};

}  // namespace

TEST(ParadoxCrashPoints, OtherReadersFindAWholeTableAtAsManyCrashPointsAsTheFormatAllows) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DozorDb.db"));
    const QString indexPath = dir.filePath(QStringLiteral("DozorDb.PX"));
    const QString journal = path + QStringLiteral("-journal");
    std::string report =
        "change                         model   points  old  new  torn  torn states\n";
    for (const CrashPointOp& op : kCrashPointOps) {
        SCOPED_TRACE(op.name);
        const KeyedFiles initial = initialTable(op.keyed);
        auto reset = [&] {
            QFile::remove(journal);
            QFile::remove(indexPath);
            writeFile(path, initial.db);
            if (op.keyed)
                writeFile(indexPath, initial.px);
        };
        const std::vector<int> before = initialRows(op.keyed);
        ASSERT_EQ(readRaw(initial.db).fault, "");
        ASSERT_EQ(readRaw(initial.db).rows, before);
        std::vector<int> after = before;
        op.model(after);

        reset();
        QProcess clean;
        clean.start(kChild, {path, QString::fromLatin1(op.name), QStringLiteral("record")});
        ASSERT_TRUE(clean.waitForFinished(20000));
        ASSERT_EQ(clean.exitCode(), 0) << clean.readAllStandardOutput().toStdString();
        std::vector<Call> calls;
        for (const QByteArray& line : clean.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() >= 3)
                calls.push_back({parts[0].toLongLong(), parts[1].toLongLong(),
                                 line.mid(parts[0].size() + parts[1].size() + 2)});
        }
        ASSERT_FALSE(calls.empty());
        ASSERT_EQ(classify(readRaw(readFile(path)), before, after), "new");

        std::map<std::string, std::vector<CrashPoint>> models;
        for (int k = 0; k < int(calls.size()); ++k) {
            models["half"].push_back({k, -1});
            const Call& call = calls[std::size_t(k)];
            for (const auto& [model, unit] :
                 {std::pair{"pages", 4096}, std::pair{"sectors", 512}}) {
                models[model].push_back({k, 0});
                if (call.name != "write")
                    continue;
                for (qint64 cut = (call.offset / unit + 1) * unit; cut < call.offset + call.size;
                     cut += unit)
                    models[model].push_back({k, cut - call.offset});
            }
        }
        for (const auto& [model, points] : models) {
            std::map<std::string, int> outcomes;
            for (const CrashPoint& point : points) {
                SCOPED_TRACE(testing::Message() << model << " model, call " << point.call << " ("
                                                << calls[std::size_t(point.call)].name.constData()
                                                << "), " << point.kept << " bytes kept");
                reset();
                QProcess child;
                child.start(kChild, {path, QString::fromLatin1(op.name),
                                     QString::number(point.call), QString::number(point.kept)});
                ASSERT_TRUE(child.waitForFinished(20000));
                ASSERT_EQ(child.exitCode(), 86) << child.readAllStandardOutput().toStdString();
                const std::string outcome = classify(readRaw(readFile(path)), before, after);
                outcomes[outcome] += 1;

                const std::vector<int> recovered = rowsThroughOurOpen(path);
                EXPECT_TRUE(recovered == before || recovered == after) << "after " << outcome;
                EXPECT_FALSE(QFileInfo::exists(journal));
                // Blocks written ahead of a change that never counted them stay past the
                // counted blocks, where no reader looks, until a writer opens the table.
                ParadoxTable::open(path, ParadoxTable::Access::Write).reset();
                EXPECT_EQ(rowsThroughOurOpen(path), recovered);
                expectConsistent(readFile(path));
                if (op.keyed)
                    expectInStep(readFile(path), readFile(indexPath));
            }
            int torn = 0;
            std::string tornStates;
            for (const auto& [outcome, count] : outcomes) {
                if (outcome.rfind("torn: ", 0) == 0) {
                    torn += count;
                    tornStates += outcome.substr(6) + " x" + std::to_string(count) + "; ";
                }
            }
            if (model == "pages") {
                EXPECT_LE(torn, op.tornAtLeast) << "torn states: " << tornStates;
            }
            char line[160];
            std::snprintf(line, sizeof line, "%-30s %-7s %6zu %4d %4d %5d  ", op.name,
                          model.c_str(), points.size(), outcomes["old"], outcomes["new"], torn);
            report += line + tornStates + "\n";
        }
    }
    std::printf("%s", report.c_str());
}
