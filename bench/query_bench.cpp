// Reading the movement table and running the statement at 1,000 to 1,000,000 movements,
// against the same statement in plain SQLite on rows already in an in-memory table.
//
// The large tables are made by repeating one full data block of a seed table written through
// ParadoxTable (appending a million rows one durable change at a time would take hours).
#include "data/movement_table.h"
#include "data/paradox/paradox_table.h"
#include "data/query.h"
#include "data/statement.h"
#include "data/table.h"
#include "data/totals_result.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <random>

using namespace etb::data;

namespace {

// Reads two bytes as a little-endian number, low byte first: bytes 0x2A, 0x01 give 0x012A = 298.
// offset + 1 must lie inside bytes.
unsigned getU16(const QByteArray& bytes, int offset) {
    return static_cast<unsigned char>(bytes[offset]) |
           (static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

// Writes value as two little-endian bytes; bits above 0xFFFF are dropped.
void putU16(QByteArray& bytes, qsizetype offset, unsigned value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Writes value as four little-endian bytes, low byte at offset.
void putU32(QByteArray& bytes, qsizetype offset, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One data directory per size, made once per run.
struct Fixture {
    // Owns the data directory; fixtures sit in a static map, so it lasts until the program exits.
    QTemporaryDir root;
    // The same path as root, handed to configureMovementTable and configureStatementQuery as the
    // data directory.
    QString dataDir;
};

// Type texts drawn at random for the seed rows.
const char* const kTypes[] = {"DEPENSE", "RECETTE", "AUTRE", "REPORT"};

// Builds each size once: a seed table filled through ParadoxTable to exactly one data block, then
// a new table file made of that block copied as often as the size needs, under a header patched
// for the new row and block counts.
Fixture& fixture(qint64 rows) {
    static std::map<qint64, std::unique_ptr<Fixture>> fixtures;
    // operator[] inserts an empty slot on the first call for a size; a non-null slot means the
    // directory is already built.
    auto& slot = fixtures[rows];
    if (slot)
        return *slot;
    slot = std::make_unique<Fixture>();
    slot->dataDir = slot->root.path();
    const QString seedPath = slot->root.filePath(QStringLiteral("seed.db"));
    etb::data::createMovementTable(seedPath);
    // A fixed seed, so every run and every size repeats the same seed rows.
    std::mt19937 random(42);
    int perBlock = 0;
    {
        // The scope ends this table's lifetime before the raw file is read back whole below.
        auto seed = ParadoxTable::open(seedPath, ParadoxTable::Access::Write);
        // Fill exactly one 2 KB block: capacity = (2048 - 6) / record size.
        const QByteArray header = [&] {
            QFile f(seedPath);
            f.open(QIODevice::ReadOnly);
            return f.read(0x60);
        }();
        // Six bytes of each block go to its link fields (written at offsets 0, 2 and 4 below);
        // with a record size of 50 this gives 2042 / 50 = 40 rows per block.
        perBlock = static_cast<int>((2048 - 6) / getU16(header, 0));
        for (int i = 0; i < perBlock; ++i) {
            // Rows go in one append each; only perBlock of them, which keeps this step short.
            seed->appendRow({QString::number(900 + random() % 100),
                             QString::number(random() % 1000).rightJustified(3, QLatin1Char('0')),
                             QString::fromLatin1(kTypes[random() % 4]),
                             static_cast<double>(random() % 10000000) / 100.0});
        }
    }
    QFile seedFile(seedPath);
    seedFile.open(QIODevice::ReadOnly);
    QByteArray seedBytes = seedFile.readAll();
    const unsigned recordSize = getU16(seedBytes, 0x00);
    const unsigned headerSize = getU16(seedBytes, 0x02);
    // Byte 0x05 holds the block size in KB: 2 gives 2048.
    const unsigned blockSize = static_cast<unsigned char>(seedBytes[0x05]) * 1024u;
    // The first data block, which starts right after the header.
    const QByteArray block = seedBytes.mid(headerSize, blockSize);

    // Rounds up: 1000 rows at 40 per block gives 25 blocks, 1001 gives 26.
    const qint64 blocks = (rows + perBlock - 1) / perBlock;
    QByteArray header = seedBytes.left(headerSize);
    // The row count goes at 0x06 and the block count at 0x0A, 0x0C, 0x10 and 0x3A; 0x0E gets 1
    // when there is a block, else 0.
    putU32(header, 0x06, static_cast<quint32>(rows));
    putU16(header, 0x0A, static_cast<unsigned>(blocks));
    putU16(header, 0x0C, static_cast<unsigned>(blocks));
    putU16(header, 0x0E, blocks > 0 ? 1 : 0);
    putU16(header, 0x10, static_cast<unsigned>(blocks));
    putU16(header, 0x3A, static_cast<unsigned>(blocks));
    // Named as configureMovementTable expects, so the benchmarks find this file rather than the
    // seed.
    QFile out(QDir(slot->dataDir).filePath(movementTableName()));
    out.open(QIODevice::WriteOnly);
    out.write(header);
    for (qint64 b = 1; b <= blocks; ++b) {
        QByteArray copy = block;
        // Every block is full except possibly the last: 1001 rows at 40 per block leave 1001 - 25
        // × 40 = 1 row in block 26.
        const qint64 count = std::min<qint64>(perBlock, rows - (b - 1) * perBlock);
        // Links the copies into a chain: the next block number, or 0 on the last; the previous
        // block number, or 0 on the first.
        putU16(copy, 0, b < blocks ? static_cast<unsigned>(b + 1) : 0);
        putU16(copy, 2, static_cast<unsigned>(b - 1));
        // The offset of the block's last record. With 1 row this is 0, so the seed's later records
        // that remain in the copied bytes lie past the end.
        putU16(copy, 4, static_cast<unsigned>((count - 1) * recordSize) & 0xFFFF);
        out.write(copy);
    }
    out.close();
    // Leaves only the built table in the data directory.
    QFile::remove(seedPath);
    return *slot;
}

void TableReadAll(benchmark::State& state) {
    // The fixture is built here, before the timed loop, so building it is never timed.
    const Fixture& f = fixture(state.range(0));
    for (auto _ : state) {
        TTable table;
        configureMovementTable(table, f.dataDir);
        table.readOnly = true;
        table.open();
        double sum = 0;
        qint64 characters = 0;
        // Each value is turned into a string or double and summed, so every field is really
        // decoded; DoNotOptimize keeps the sums alive.
        for (qint64 r = 0; r < table.rowCount(); ++r) {
            characters += table.rowValue(r, 0).toString().size() +
                          table.rowValue(r, 1).toString().size() +
                          table.rowValue(r, 2).toString().size();
            sum += table.rowValue(r, 3).toDouble();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(characters);
        table.close();
    }
    // Counts table rows, not result rows, so the rate reads as movements per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StatementQuery(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    qint64 rows = 0;
    double resultMb = 0;
    for (auto _ : state) {
        TQuery query;
        // The fields are bound by configureStatementQuery and read by the loop below through the
        // pointers it returns.
        const StatementFields fields = configureStatementQuery(query, f.dataDir);
        query.open();
        resultMb = static_cast<double>(query.resultBytes()) / (1024.0 * 1024.0);
        double sum = 0;
        rows = 0;
        for (query.first(); !query.eof(); query.next()) {
            sum += fields.Q1SUMOFmontant->asFloat() + static_cast<double>(fields.Q1N->asInteger());
            benchmark::DoNotOptimize(fields.Q1type->asString());
            benchmark::DoNotOptimize(fields.Q1MINOFchp->asString());
            benchmark::DoNotOptimize(fields.Q1MINOFart->asString());
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
        query.close();
    }
    // Both counters hold the figures from the last iteration only.
    state.counters["result_rows"] = static_cast<double>(rows);
    state.counters["result_mb"] = resultMb;  // the result's columns and texts
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The statement's open alone: reading the table, running the statement, keeping the result.
void StatementOpen(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    for (auto _ : state) {
        TQuery query;
        configureStatementQuery(query, f.dataDir);
        query.open();
        benchmark::DoNotOptimize(query.rowCount());
        query.close();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The pass that computes the statement's rows, the table already open: what a request for
// the rows costs beyond opening the file.
void StatementPass(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    // Opened once, outside the loop, so only TotalsResult::compute is timed. Columns are looked up
    // by name, each time the benchmark runs.
    const auto table = ParadoxTable::open(QDir(f.dataDir).filePath(movementTableName()),
                                          ParadoxTable::Access::Read);
    const TotalsResult::Columns columns{
        table->fieldIndex(QStringLiteral("Type")), table->fieldIndex(QStringLiteral("Chp")),
        table->fieldIndex(QStringLiteral("Art")), table->fieldIndex(QStringLiteral("Montant"))};
    for (auto _ : state)
        benchmark::DoNotOptimize(TotalsResult::compute(*table, columns)->rowCount());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The statement in SQLite alone: the rows are already in an in-memory table.
void SqliteOnly(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    // Loading the in-memory database happens before the timed loop; only the statement itself is
    // measured.
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE testedb (Chp TEXT, Art TEXT, Type TEXT, Montant REAL)", nullptr,
                 nullptr, nullptr);
    {
        const auto file = ParadoxTable::open(QDir(f.dataDir).filePath(movementTableName()),
                                             ParadoxTable::Access::Read);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO testedb VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
        // All inserts go in one transaction rather than one commit per row.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (qint64 r = 0; r < file->rowCount(); ++r) {
            const ParadoxRow row = file->row(r);
            for (int c = 0; c < 3; ++c) {
                // SQLITE_TRANSIENT makes SQLite copy the text, because text is destroyed at the
                // end of each column's pass.
                const QByteArray text = row[c].toString().toUtf8();
                sqlite3_bind_text(insert, c + 1, text.constData(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT);
            }
            sqlite3_bind_double(insert, 4, row[3].toDouble());
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(insert);
    }
    // The statement's lines are joined with newlines. It is prepared again in every iteration, so
    // the prepare cost counts too.
    const QByteArray sql = statementSql().join(QLatin1Char('\n')).toUtf8();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
        double sum = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Columns 0 and 4 are summed as numbers and columns 1 to 3 fetched as text, in step
            // with the four fields StatementQuery reads.
            sum += sqlite3_column_double(stmt, 0) + sqlite3_column_double(stmt, 4);
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 2));
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 3));
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Every benchmark runs at 1,000, 100,000 and 1,000,000 rows; each size builds its own fixture on
// first use.
BENCHMARK(TableReadAll)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(StatementQuery)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(StatementOpen)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(StatementPass)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteOnly)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
