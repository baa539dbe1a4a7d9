// Crash safety: a child process changes the table and is killed (SIGKILL at random
// moments, or ended at a chosen file system call with a torn write) many times. After each
// death the table must open, hold every change the child reported complete, and hold the
// change in progress wholly or not at all.
#include "data/paradox/paradox_table.h"
#include "helpers/crash_ops.h"
#include "paradox_fixture.h"
#include "paradox_keyed_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <random>

#include <gtest/gtest.h>

using etb::data::ParadoxTable;
using namespace etb::testing;

namespace {

const QString kWriter = QStringLiteral(ETB_HELPER_DIR "/paradox_crash_writer");

// The key bytes of crashRow(value): Chp then Art.
QByteArray crashKey(int value) {
    return crashRecord(value).left(6);
}

void apply(std::vector<int>& model, std::uint64_t index, bool keyed) {
    const CrashOp op = crashOp(index, qint64(model.size()), keyed);
    if (keyed) {
        // A keyed table puts each new row where its key belongs (the values' keys never
        // collide) and moves an updated one there.
        if (op.kind == CrashOp::Update || op.kind == CrashOp::Delete)
            model.erase(model.begin() + op.row);
        if (op.kind != CrashOp::Delete) {
            const auto at =
                std::lower_bound(model.begin(), model.end(), op.value,
                                 [](int a, int b) { return crashKey(a) < crashKey(b); });
            model.insert(at, op.value);
        }
        return;
    }
    switch (op.kind) {
        case CrashOp::Update:
            model[std::size_t(op.row)] = op.value;
            break;
        case CrashOp::Append:
            model.push_back(op.value);
            break;
        case CrashOp::AppendMany:
            for (int i = 0; i < kCrashAppendManyRows; ++i)
                model.push_back(op.value + i);
            break;
        case CrashOp::Insert:
            model.insert(model.begin() + op.row, op.value);
            break;
        case CrashOp::Delete:
            model.erase(model.begin() + op.row);
            break;
    }
}

// The table's rows as the numbers they were made from; a row whose fields do not all
// follow from one number (a torn record) fails the test.
std::vector<int> readRows(const QString& path) {
    const auto table = ParadoxTable::open(path, ParadoxTable::Access::Read);
    std::vector<int> rows;
    for (qint64 r = 0; r < table->rowCount(); ++r) {
        const auto row = table->row(r);
        const int value = int(row[3].toDouble() - 0.25);
        const auto expected = crashRow(value);
        for (std::size_t f = 0; f < 4; ++f)
            EXPECT_EQ(row[f], *expected[f]) << "row " << r << " field " << f;
        rows.push_back(value);
    }
    return rows;
}

QByteArray initialTable(int rows) {
    std::vector<QByteArray> records;
    for (int v = 1000; v < 1000 + rows; ++v)
        records.push_back(crashRecord(v));
    return movementTableFile(records);
}

// The same rows in a table keyed on Chp and Art, with its index.
KeyedFiles initialKeyedTable(int rows) {
    KeyedLayout layout;
    layout.table = movementShape();
    layout.table.fileType = 0;
    layout.keyFields = 2;
    std::vector<QByteArray> records;
    for (int v = 1000; v < 1000 + rows; ++v)
        records.push_back(crashRecord(v));
    std::sort(records.begin(), records.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.left(6) < b.left(6); });
    return buildKeyedTable(layout, records);
}

class ParadoxCrash : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Tables, ParadoxCrash, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Keyed" : "NotKeyed"; });

}  // namespace

// Keyed: the table and its index change in one journal; after each death the two must be in
// step (the index's entries exactly the table's blocks) as well as hold the old or new rows.
TEST_P(ParadoxCrash, EveryKillLeavesTheOldOrTheNewState) {
    const bool keyed = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DozorDb.db"));
    const QString indexPath = dir.filePath(QStringLiteral("DozorDb.PX"));
    if (keyed) {
        const KeyedFiles files = initialKeyedTable(150);
        writeFile(path, files.db);
        writeFile(indexPath, files.px);
    } else {
        writeFile(path, initialTable(150));
    }
    std::vector<int> model = readRows(path);
    ASSERT_EQ(model.size(), 150u);

    std::mt19937 random(20261211);
    std::uint64_t next = 0;
    int kills = 0, injected = 0, completedChanges = 0, inFlightKept = 0;
    // ETB_CRASH_KILLS raises the number of killed children (CI runs 1000).
    const int killRounds = qMax(110, qEnvironmentVariableIntValue("ETB_CRASH_KILLS"));
    const int injectedRounds = 50;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < killRounds + injectedRounds; ++round) {
        const bool inject = round >= killRounds;
        const int crashAt = inject ? int(random() % 45) : -1;
        QProcess child;
        child.start(kWriter, {path, QString::number(next), QString::number(crashAt)});
        ASSERT_TRUE(child.waitForStarted(10000));
        if (inject) {
            ASSERT_TRUE(child.waitForFinished(20000));
            ASSERT_EQ(child.exitCode(), 86) << "the child stops at the chosen call";
            ++injected;
        } else {
            QThread::msleep(5 + random() % 70);
            if (child.state() == QProcess::Running)
                ++kills;
            child.kill();
            ASSERT_TRUE(child.waitForFinished(10000));
        }
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        std::uint64_t done = 0;
        for (const QByteArray& line : lines) {
            if (line.startsWith("done ")) {
                ASSERT_EQ(line.mid(5).toULongLong(), next + done) << "changes reported in order";
                ++done;
            } else {
                ASSERT_TRUE(line.isEmpty()) << line.toStdString();
            }
        }
        std::vector<int> before = model;
        for (std::uint64_t i = 0; i < done; ++i)
            apply(before, next + i, keyed);
        std::vector<int> after = before;
        apply(after, next + done, keyed);

        const std::vector<int> found = readRows(path);
        // Blocks written ahead of a change that never counted them stay past the counted
        // blocks, where no reader looks, until a writer opens the table and cuts them off.
        ParadoxTable::open(path, ParadoxTable::Access::Write).reset();
        expectConsistent(readFile(path));
        if (keyed)
            expectInStep(readFile(path), readFile(indexPath));
        ASSERT_FALSE(QFile::exists(path + QStringLiteral("-journal")))
            << "journal dealt with at open";
        if (found == after) {
            model = after;
            next += done + 1;
            ++inFlightKept;
        } else {
            ASSERT_EQ(found, before) << "round " << round << ": neither the old nor the new state";
            model = before;
            next += done;
        }
        completedChanges += int(done);
    }
    EXPECT_GE(kills, killRounds - killRounds / 10) << "children killed while running";
    EXPECT_EQ(injected, injectedRounds);
    EXPECT_GT(completedChanges, 100) << "the children got work done between kills";
    RecordProperty("sigkills", kills);
    RecordProperty("in_flight_changes_found_complete", inFlightKept);
    std::printf("%s: %d SIGKILLs, %d injected crashes, %d changes completed, %lld ms\n",
                keyed ? "keyed" : "not keyed", kills, injected, completedChanges,
                static_cast<long long>(timer.elapsed()));
}
