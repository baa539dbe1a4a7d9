// Speed of the table file: open and read every row's four values (through value() and
// through a row cursor), post one changed row (with its syncs), insert one row in the
// middle; and reading the bare file for comparison. The same changes on a keyed table, whose
// primary index each change keeps in step: a post that keeps the key, one that changes it
// (the row moves), an insert at a new key.
#include "data/movement_table.h"
#include "data/paradox/paradox_row_cursor.h"
#include "data/paradox/paradox_table.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <set>

using etb::data::ParadoxRowChange;
using etb::data::ParadoxRowCursor;
using etb::data::ParadoxTable;

namespace {

ParadoxRowChange movement(qint64 i) {
    return {QVariant(QString::number(100 + i % 900)), QVariant(QString::number(i % 1000)),
            QVariant(i % 2 ? QStringLiteral("RECETTE") : QStringLiteral("DEPENSE")),
            QVariant(double(i) * 1.25)};
}

// The movement table NAME<rows>.db of this run's temporary directory, made on first use: a new
// table, then shaped by prepare (when given), then rowOf(0 ... rows - 1) appended as one change.
QString tableMadeOnce(const QString& name, qint64 rows, ParadoxRowChange (*rowOf)(qint64),
                      void (*prepare)(const QString& path) = nullptr) {
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/table_bench-XXXXXX"));
    static std::set<QString> made;
    const QString path = dir.filePath(QStringLiteral("%1%2.db").arg(name).arg(rows));
    if (made.count(path))
        return path;
    etb::data::createMovementTable(path);
    if (prepare)
        prepare(path);
    auto table = ParadoxTable::open(path, ParadoxTable::Access::Write);
    std::vector<ParadoxRowChange> batch;
    for (qint64 i = 0; i < rows; ++i)
        batch.push_back(rowOf(i));
    table->appendRows(batch);
    table.reset();
    ::sync();  // let the write-back of the new file settle before anything is timed
    made.insert(path);
    return path;
}

// One movement table per size.
QString tableWithRows(qint64 rows) {
    return tableMadeOnce(QStringLiteral("DozorDb"), rows, movement);
}

// The keyed movement rows: Chp and Art together number the row in digits, 1,000,000 keys
// in all. Keys with letters in Art are free for new rows: lettered(n) is the n-th of them.
ParadoxRowChange keyedMovement(qint64 i) {
    const QLatin1Char zero('0');
    return {QVariant(QStringLiteral("%1").arg(i / 1000 % 1000, 3, 10, zero)),
            QVariant(QStringLiteral("%1").arg(i % 1000, 3, 10, zero)),
            QVariant(i % 2 ? QStringLiteral("RECETTE") : QStringLiteral("DEPENSE")),
            QVariant(double(i) * 1.25)};
}
ParadoxRowChange lettered(qint64 n) {
    ParadoxRowChange row = keyedMovement(500000 + n / 17576 * 1000);
    const int letters = int(n % 17576);
    const char art[] = {char('a' + letters / 676), char('a' + letters / 26 % 26),
                        char('a' + letters % 26)};
    row[1] = QString::fromLatin1(art, 3);
    return row;
}

void put16(QByteArray& bytes, int offset, unsigned value) {
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8);
}

// Makes the new table at path keyed on Chp and Art: its header marked keyed (file type 0, two
// key fields), beside it an index of no entry (its header: entry size 6 + 6, file type 1, 2 KB
// blocks, two key fields and their descriptors).
void makeKeyed(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    QByteArray header = file.readAll();
    header[0x04] = 0;
    put16(header, 0x23, 2);
    file.seek(0);
    file.write(header);
    file.close();
    QByteArray index(0x800, '\0');
    put16(index, 0x00, 12);
    put16(index, 0x02, 0x800);
    index[0x04] = 1;
    index[0x05] = 2;
    put16(index, 0x21, 2);
    index[0x29] = header[0x29];
    index[0x39] = header[0x39];
    index.replace(0x58, 4, QByteArray::fromHex("01030103"));
    put16(index, 0x51, 0x58 + 4 + 4 + 261);
    QFile indexFile(path.chopped(3) + QStringLiteral(".PX"));
    indexFile.open(QIODevice::WriteOnly);
    indexFile.write(index);
}
// A movement table keyed on Chp and Art, with its primary index, holding keyedMovement(0 ...
// rows - 1), which come in key order.
QString keyedTableWithRows(qint64 rows) {
    return tableMadeOnce(QStringLiteral("Cle"), rows, keyedMovement, makeKeyed);
}

void BM_OpenAndReadAllRows(benchmark::State& state) {
    const QString path = tableWithRows(state.range(0));
    for (auto _ : state) {
        const auto table = ParadoxTable::open(path, ParadoxTable::Access::Read);
        double sum = 0;
        qint64 chars = 0;
        for (qint64 r = 0; r < table->rowCount(); ++r) {
            chars += table->value(r, 0).toString().size() + table->value(r, 1).toString().size() +
                     table->value(r, 2).toString().size();
            sum += table->value(r, 3).toDouble();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OpenAndReadAllRowsWithCursor(benchmark::State& state) {
    const QString path = tableWithRows(state.range(0));
    for (auto _ : state) {
        const auto table = ParadoxTable::open(path, ParadoxTable::Access::Read);
        double sum = 0;
        qint64 chars = 0;
        for (ParadoxRowCursor c(*table); !c.atEnd(); c.next()) {
            chars += c.text(0).size() + c.text(1).size() + c.text(2).size();
            sum += c.number(3).value_or(0.0);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OpenOnly(benchmark::State& state) {
    const QString path = tableWithRows(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ParadoxTable::open(path, ParadoxTable::Access::Read)->rowCount());
}

// A new amount in the middle row, posted as the grid posts it: the key, if any, stays.
void postOneChangedRow(benchmark::State& state, const QString& path) {
    auto table = ParadoxTable::open(path, ParadoxTable::Access::Write);
    qint64 i = 0;
    for (auto _ : state) {
        ParadoxRowChange change(4);
        change[3] = double(++i);
        table->updateRow(table->rowCount() / 2, change);
    }
}

void BM_PostOneChangedRow(benchmark::State& state) {
    postOneChangedRow(state, tableWithRows(state.range(0)));
}

void BM_InsertOneRowInTheMiddle(benchmark::State& state) {
    const QString path = tableWithRows(state.range(0));
    auto table = ParadoxTable::open(path, ParadoxTable::Access::Write);
    qint64 i = 0;
    for (auto _ : state)
        table->insertRow(table->rowCount() / 2, movement(++i));
}

void BM_KeyedPostOneChangedRow(benchmark::State& state) {
    postOneChangedRow(state, keyedTableWithRows(state.range(0)));
}

// A row a quarter down the table takes a free key in the middle, and the next round takes
// it back: each round one post that moves a row over a quarter of the table.
void BM_KeyedPostChangingTheKey(benchmark::State& state) {
    const QString path = keyedTableWithRows(state.range(0));
    auto table = ParadoxTable::open(path, ParadoxTable::Access::Write);
    const qint64 quarter = table->rowCount() / 4;
    qint64 row = quarter;
    bool away = false;
    for (auto _ : state) {
        row = table->updateRow(row, away ? keyedMovement(quarter) : lettered(0));
        away = !away;
    }
    if (away)
        table->updateRow(row, keyedMovement(quarter));
}

// New keys in the middle of the table: blocks fill and split.
void BM_KeyedInsertOneRow(benchmark::State& state) {
    const QString path = keyedTableWithRows(state.range(0));
    auto table = ParadoxTable::open(path, ParadoxTable::Access::Write);
    static qint64 n = 1;
    for (auto _ : state)
        table->appendRow(lettered(n++));
}

// What `cat FILE > /dev/null` does: read the file through a buffer.
void BM_ReadFileBytes(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(tableWithRows(state.range(0)));
    std::vector<char> buffer(128 * 1024);
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        ssize_t n = 0;
        qint64 total = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            total += n;
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
}

}  // namespace

BENCHMARK(BM_OpenAndReadAllRows)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndReadAllRowsWithCursor)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenOnly)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostOneChangedRow)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_InsertOneRowInTheMiddle)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadFileBytes)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyedPostOneChangedRow)
    ->Arg(1000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_KeyedPostChangingTheKey)
    ->Arg(1000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_KeyedInsertOneRow)
    ->Arg(1000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
