// Keyed tables: what makes them writable or read-only, changes that keep the records in key
// order and the primary index in step (checked by the test-side decoder, against an index
// built by hand from the rules, and through pxlib, an independent library), and random
// changes against a model.
#include "data/data_error.h"
#include "data/paradox/paradox_table.h"
#include "paradox_keyed_fixture.h"
#include "pxlib_oracle.h"

#include <QDir>
#include <QTemporaryDir>

#include <map>
#include <random>

#include <gtest/gtest.h>

using etb::data::DataError;
using etb::data::ParadoxRowChange;
using etb::data::ParadoxTable;
using namespace etb::testing;

namespace {

using Access = ParadoxTable::Access;

// The movement table keyed on its first two fields, Chp and Art.
KeyedLayout movementKeyed() {
    KeyedLayout layout;
    layout.table = movementShape();
    layout.table.fileType = 0;
    layout.keyFields = 2;
    return layout;
}

QByteArray movementRecord(const QByteArray& chp, const QByteArray& art, double amount) {
    return alpha(chp, 3) + alpha(art, 3) + alpha("DEPENSE", 8) + number(amount);
}

ParadoxRowChange movement(const QString& chp, const QString& art, double amount) {
    return {chp.isEmpty() ? QVariant() : QVariant(chp), QVariant(art),
            QVariant(QStringLiteral("DEPENSE")), QVariant(amount)};
}

// A table of one long Alpha key and a number, in 1 KB blocks. With a key of 200 bytes a data
// block holds four records and an index block four entries, so that a few dozen rows make a
// deep index; with 100 bytes, nine of each, so that a hundred rows make two levels, which
// is as deep as pxlib reads (it takes an index of several blocks for two levels).
KeyedLayout longKeyed(int keyWidth = 200) {
    KeyedLayout layout;
    layout.table.fileType = 0;
    layout.table.blockCode = 1;
    layout.table.fields = {{0x01, std::uint8_t(keyWidth), "Cle"}, {0x06, 8, "Valeur"}};
    layout.keyFields = 1;
    layout.indexBlockCode = 1;
    return layout;
}

QByteArray deepRecord(const QByteArray& key, double value, int keyWidth = 200) {
    return alpha(key, keyWidth) + number(value);
}

class KeyedTable : public ::testing::Test {
protected:
    QString dbPath() const { return m_dir.filePath(QStringLiteral("DozorDb.db")); }
    QString pxPath() const { return m_dir.filePath(QStringLiteral("DozorDb.PX")); }
    void write(const KeyedFiles& files) {
        writeFile(dbPath(), files.db);
        writeFile(pxPath(), files.px);
    }
    KeyedFiles files() const { return {readFile(dbPath()), readFile(pxPath())}; }
    std::unique_ptr<ParadoxTable> open() { return ParadoxTable::open(dbPath(), Access::Write); }

    // Rows as pxlib reads them through the index; checks that it reads every record through
    // the index without complaint and that a search by key finds each record's block.
    std::vector<QByteArray> pxlibRecords() const {
        const PxlibRead read = readWithPxlib(dbPath(), pxPath());
        EXPECT_TRUE(read.opened) << read.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(read.messages.isEmpty()) << read.messages.join(QLatin1Char('\n')).toStdString();
        std::vector<QByteArray> records;
        for (const PxlibRead::Row& row : read.rows) {
            records.push_back(row.record);
            EXPECT_EQ(searchByKey(read, row.record), row.block)
                << "search for " << row.record.left(read.keySize).toHex().toStdString();
        }
        return records;
    }

    QTemporaryDir m_dir;
};

// ---- opening ----

struct OpenCase {
    const char* name;
    void (*damage)(KeyedFiles& files, const QString& dir);
    const char* reason;  // part of readOnlyReason(); null: writable
};

const OpenCase kOpenCases[] = {
    {"in step", [](KeyedFiles&, const QString&) {}, nullptr},
    {"index missing", [](KeyedFiles& f, const QString&) { f.px.clear(); },
     "son index primaire « DozorDb.PX » est absent"},
    {"index not an index", [](KeyedFiles& f, const QString&) { f.px[4] = 2; },
     "son index primaire « DozorDb.PX » est endommagé"},
    {"index cut inside its header", [](KeyedFiles& f, const QString&) { f.px.truncate(0x40); },
     "son index primaire « DozorDb.PX » est endommagé"},
    {"entry counts a record too many",
     [](KeyedFiles& f, const QString&) {
         // The only level-1 entry's count (after the 6-byte key and the block number).
         f.px.replace(0x800 + 6 + 6 + 2, 2, entryWord(4));
     },
     "son index primaire « DozorDb.PX » ne correspond pas à ses données"},
    {"first key changed in the table", [](KeyedFiles& f, const QString&) { f.db[0x800 + 6] = '0'; },
     "son index primaire « DozorDb.PX » ne correspond pas à ses données"},
    {"secondary index beside it",
     [](KeyedFiles&, const QString& dir) { writeFile(dir + QStringLiteral("/DOZORDB.X02"), "x"); },
     "elle a des index secondaires (« DOZORDB.X02 »)"},
    {"secondary index of the XGn form in lower case",
     [](KeyedFiles&, const QString& dir) { writeFile(dir + QStringLiteral("/dozordb.yg3"), "x"); },
     "elle a des index secondaires (« dozordb.yg3 »)"},
    {"files whose names only look like indexes",
     [](KeyedFiles&, const QString& dir) {
         for (const char* name : {"/DozorDb.X2", "/DozorDb.XGG", "/DozorDb.X0A1", "/Dozor.X02"})
             writeFile(dir + QString::fromLatin1(name), "x");
     },
     nullptr},
    {"international sort order",
     [](KeyedFiles& f, const QString&) {
         f.db[0x29] = char(0xB7);
         const int at = 0x58 + int(get16(f.db, 0x6E));
         f.db.replace(at, 9, QByteArray("intl\0\0\0\0\0", 9));
     },
     "sa clé est classée selon l'ordre « intl »"},
};

TEST_F(KeyedTable, OpensWritableOnlyWithItsIndexInStep) {
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        KeyedFiles f = buildKeyedTable(
            movementKeyed(), {movementRecord("601", "100", 1.5), movementRecord("601", "200", 2),
                              movementRecord("706", "100", -3)});
        c.damage(f, dir.path());
        writeFile(dir.filePath(QStringLiteral("DozorDb.db")), f.db);
        if (!f.px.isEmpty())
            writeFile(dir.filePath(QStringLiteral("DozorDb.PX")), f.px);
        auto table = ParadoxTable::open(dir.filePath(QStringLiteral("DozorDb.db")), Access::Write);
        EXPECT_TRUE(table->isKeyed());
        EXPECT_EQ(table->rowCount(), 3) << "reading never needs the index";
        EXPECT_EQ(table->canWrite(), c.reason == nullptr);
        if (c.reason) {
            EXPECT_TRUE(table->readOnlyReason().contains(QString::fromUtf8(c.reason)))
                << table->readOnlyReason().toStdString();
            try {
                table->appendRow(movement(QStringLiteral("999"), QStringLiteral("999"), 1));
                ADD_FAILURE() << "a change went through";
            } catch (const DataError& error) {
                EXPECT_EQ(error.kind(), DataError::Kind::ReadOnly);
            }
            EXPECT_EQ(readFile(dir.filePath(QStringLiteral("DozorDb.db"))), f.db);
        }
    }
}

TEST_F(KeyedTable, AKeyFieldOfAnUnorderedTypeMakesItReadOnly) {
    KeyedLayout layout;
    layout.table.fileType = 0;
    layout.table.fields = {{0x17, 2, "Montant"}, {0x01, 3, "Chp"}};
    write(buildKeyedTable(layout, {QByteArray(17, '\0') + alpha("601", 3)}));
    auto table = open();
    EXPECT_FALSE(table->canWrite());
    EXPECT_TRUE(table->readOnlyReason().contains(QStringLiteral("« Montant »")))
        << table->readOnlyReason().toStdString();
}

// ---- changes ----

TEST_F(KeyedTable, RowsGoWhereTheirKeyBelongsAndMoveWhenItChanges) {
    write(buildKeyedTable(movementKeyed(),
                          {movementRecord("601", "100", 1), movementRecord("706", "100", 2)}));
    auto table = open();
    ASSERT_TRUE(table->canWrite()) << table->readOnlyReason().toStdString();
    EXPECT_EQ(table->appendRow(movement(QStringLiteral("650"), QStringLiteral("001"), 3)), 1);
    EXPECT_EQ(table->insertRow(0, movement(QStringLiteral("900"), QStringLiteral("001"), 4)), 3);
    // A blank key field sorts first.
    EXPECT_EQ(table->appendRow(movement(QString(), QStringLiteral("001"), 5)), 0);
    // Changing the key moves the row; the call says where to.
    EXPECT_EQ(table->updateRow(1, {QVariant(QStringLiteral("800"))}), 3);
    EXPECT_EQ(table->updateRow(3, {std::nullopt, std::nullopt, std::nullopt, QVariant(9.0)}), 3);
    const std::vector<double> amounts{5, 3, 2, 9, 4};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(table->value(row, 3).toDouble(), amounts[std::size_t(row)]) << row;
    table->deleteRow(0);
    table.reset();
    expectInStep(readFile(dbPath()), readFile(pxPath()));
    EXPECT_EQ(pxlibRecords(), chainOf(readFile(dbPath()), 6).records);
}

TEST_F(KeyedTable, ADuplicateKeyIsRefusedNamingItAndNothingChanges) {
    write(buildKeyedTable(movementKeyed(),
                          {movementRecord("601", "100", 1), movementRecord("706", "100", 2)}));
    const KeyedFiles before = files();
    auto table = open();
    const std::vector<std::function<void()>> attempts{
        [&] { table->appendRow(movement(QStringLiteral("706"), QStringLiteral("100"), 7)); },
        [&] { table->updateRow(0, {QVariant(QStringLiteral("706"))}); },
        [&] {
            table->appendRows(std::vector<ParadoxRowChange>{
                movement(QStringLiteral("111"), QStringLiteral("1"), 1),
                movement(QStringLiteral("111"), QStringLiteral("1"), 2)});
        },
    };
    for (const auto& attempt : attempts) {
        try {
            attempt();
            ADD_FAILURE() << "a duplicate key went through";
        } catch (const DataError& error) {
            EXPECT_EQ(error.kind(), DataError::Kind::Duplicate);
            EXPECT_TRUE(error.message().contains(QStringLiteral("Violation de clé")));
            EXPECT_TRUE(error.message().contains(QStringLiteral("« 706, 100 »")) ||
                        error.message().contains(QStringLiteral("« 111, 1 »")))
                << error.message().toStdString();
        }
        EXPECT_EQ(table->rowCount(), 2);
        EXPECT_EQ(files().db, before.db);
        EXPECT_EQ(files().px, before.px);
    }
    // The table goes on working after a refusal.
    EXPECT_EQ(table->appendRow(movement(QStringLiteral("650"), QStringLiteral("100"), 3)), 1);
}

// A full block in the middle of the chain splits in half; a full last block given a key
// past its end grows a new block holding that record alone.
TEST_F(KeyedTable, FullBlocksSplitInHalfExceptTheLastWhichGrows) {
    const KeyedLayout layout = longKeyed();
    std::vector<QByteArray> records;
    for (int i = 0; i < 8; ++i)
        records.push_back(deepRecord("K" + QByteArray::number(10 + 10 * i), i));
    write(buildKeyedTable(layout, records));  // blocks 1 and 2, full
    auto table = open();
    ASSERT_TRUE(table->canWrite()) << table->readOnlyReason().toStdString();
    table->appendRow({QVariant(QStringLiteral("K15")), QVariant(1.0)});
    auto blocks = chainOf(readFile(dbPath()), 200).level1;
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].count, 3);  // K10 K15 K20
    EXPECT_EQ(blocks[1].count, 2);  // K30 K40, moved to a new block linked after block 1
    EXPECT_EQ(blocks[1].block, 3u);
    EXPECT_EQ(blocks[2].count, 4);
    table->appendRow({QVariant(QStringLiteral("K99")), QVariant(1.0)});
    blocks = chainOf(readFile(dbPath()), 200).level1;
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[2].count, 4);
    EXPECT_EQ(blocks[3].count, 1);
    table.reset();
    expectInStep(readFile(dbPath()), readFile(pxPath()));
    EXPECT_EQ(pxlibRecords().size(), 10u);
}

// Loaded in key order into an empty table, the files are those the rules give: the table's
// blocks full and in order, its index entry by entry the one built by hand.
TEST_F(KeyedTable, AnIndexWrittenFromEmptyIsTheOneBuiltByHand) {
    for (int rows : {1, 4, 5, 16, 17, 64, 65, 300}) {
        SCOPED_TRACE(rows);
        const KeyedLayout layout = longKeyed();
        write(buildKeyedTable(layout, {}));
        std::vector<QByteArray> records;
        std::vector<ParadoxRowChange> changes;
        for (int i = 0; i < rows; ++i) {
            const QByteArray key = "K" + QByteArray::number(1000 + i);
            records.push_back(deepRecord(key, i));
            changes.push_back({QVariant(QString::fromLatin1(key)), QVariant(double(i))});
        }
        {
            auto table = open();
            ASSERT_TRUE(table->canWrite()) << table->readOnlyReason().toStdString();
            // Half of them one by one, the rest as one import.
            for (int i = 0; i < rows / 2; ++i)
                table->appendRow(changes[std::size_t(i)]);
            table->appendRows(std::span(changes).subspan(std::size_t(rows / 2)));
        }
        const KeyedFiles ours = files();
        const KeyedFiles byHand = buildKeyedTable(layout, records);
        expectInStep(ours.db, ours.px);
        EXPECT_EQ(ours.db.mid(0x800), byHand.db.mid(0x800)) << "data blocks";
        // Upper entries point at index blocks, whose numbers are the file's own layout.
        auto entries = [](const QByteArray& px) {
            auto levels = decodeIndex(px);
            for (std::size_t level = 0; level + 1 < levels.size(); ++level)
                for (IndexEntry& e : levels[level])
                    e.block = 0;
            return levels;
        };
        EXPECT_EQ(entries(ours.px), entries(byHand.px)) << "index entries, level by level";
        for (int offset : {0x00, 0x04, 0x05, 0x06, 0x0A, 0x0C, 0x20, 0x21})
            EXPECT_EQ(ours.px[offset], byHand.px[offset]) << "index header at " << offset;
        if (ours.px[0x20] <= 2) {
            EXPECT_EQ(pxlibRecords(), records);
        }
    }
}

// The harness sees a stale index: pxlib, led by a level-1 entry naming the wrong block,
// reads other records than the table's.
TEST_F(KeyedTable, PxlibReadsThroughTheIndexSoAStaleOneShows) {
    std::vector<QByteArray> records;
    for (int i = 0; i < 12; ++i)
        records.push_back(deepRecord("K" + QByteArray::number(10 + i), i));
    KeyedFiles f = buildKeyedTable(longKeyed(), records);
    write(f);
    EXPECT_EQ(pxlibRecords(), records);
    // The index's level-1 block (the root holds three entries): swap two block numbers.
    const int first = 0x800 + 6 + 200;
    const int second = first + 206;
    const QByteArray a = f.px.mid(first, 2), b = f.px.mid(second, 2);
    f.px.replace(first, 2, b);
    f.px.replace(second, 2, a);
    write(f);
    const PxlibRead read = readWithPxlib(dbPath(), pxPath());
    std::vector<QByteArray> got;
    for (const PxlibRead::Row& row : read.rows)
        got.push_back(row.record);
    EXPECT_NE(got, records);
}

// ---- random changes against a model ----

// Seeded random changes, each checked against a model: by our reader, by the test-side
// decoder of both files, and (for indexes of two levels at most) through pxlib. Keys collide
// on purpose; deletes come in runs so that blocks empty; the table is reopened now and then.
struct RandomRun {
    int keyWidth;
    int steps;
    bool pxlib;     // check every step through pxlib
    int minLevels;  // the index must reach that depth at least once
};

class KeyedRandom : public KeyedTable, public ::testing::WithParamInterface<RandomRun> {};

INSTANTIATE_TEST_SUITE_P(Depths, KeyedRandom,
                         ::testing::Values(RandomRun{100, 400, true, 2},
                                           RandomRun{200, 400, false, 3}));

TEST_P(KeyedRandom, ChangesAgreeWithAModel) {
    const RandomRun run = GetParam();
    const KeyedLayout layout = longKeyed(run.keyWidth);
    std::map<QByteArray, double> model;  // key bytes -> value
    write(buildKeyedTable(layout, {}));
    std::mt19937 random(20261213);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Keys collide on purpose: 200 of them, one blank.
    auto keyText = [&] {
        const int k = pick(200);
        return k == 0 ? QString() : QStringLiteral("K%1").arg(k, 3, 10, QLatin1Char('0'));
    };
    auto keyBytes = [&](const QString& text) { return alpha(text.toLatin1(), run.keyWidth); };
    auto table = open();
    int inserts = 0, duplicates = 0, moves = 0, updates = 0, deletes = 0, reopens = 0;
    int maxLevels = 0;
    const int steps = run.steps;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        const int what = pick(10);
        try {
            if (what < 5 || model.empty()) {
                const QString key = keyText();
                const double value = step;
                const bool taken = model.count(keyBytes(key)) != 0;
                if (pick(4) == 0) {
                    // An import of a few rows, the last maybe colliding.
                    std::vector<ParadoxRowChange> rows;
                    std::map<QByteArray, double> added;
                    bool collide = taken;
                    for (int i = 0; i < 3; ++i) {
                        const QString k = i == 0 ? key : keyText();
                        collide = collide || model.count(keyBytes(k)) || added.count(keyBytes(k));
                        added[keyBytes(k)] = value + i;
                        rows.push_back(
                            {k.isEmpty() ? QVariant() : QVariant(k), QVariant(value + i)});
                    }
                    table->appendRows(rows);
                    EXPECT_FALSE(collide) << "an import with a duplicate went through";
                    model.insert(added.begin(), added.end());
                } else {
                    table->appendRow({key.isEmpty() ? QVariant() : QVariant(key), QVariant(value)});
                    EXPECT_FALSE(taken) << "a duplicate went through";
                    model[keyBytes(key)] = value;
                }
                ++inserts;
            } else if (what < 7) {
                const int row = pick(int(model.size()));
                auto it = std::next(model.begin(), row);
                const QString key = keyText();
                const bool taken = model.count(keyBytes(key)) && keyBytes(key) != it->first;
                const qint64 landed =
                    table->updateRow(row, {key.isEmpty() ? QVariant() : QVariant(key)});
                EXPECT_FALSE(taken) << "a key change onto another row's key went through";
                const double value = it->second;
                model.erase(it);
                model[keyBytes(key)] = value;
                EXPECT_EQ(landed, std::distance(model.begin(), model.find(keyBytes(key))));
                ++moves;
            } else if (what < 8) {
                const int row = pick(int(model.size()));
                table->updateRow(row, {std::nullopt, QVariant(double(-step))});
                std::next(model.begin(), row)->second = -step;
                ++updates;
            } else {
                // Deletes come in runs, so that blocks empty and go.
                for (int n = 1 + pick(4); n > 0 && !model.empty(); --n) {
                    const int row = pick(int(model.size()));
                    table->deleteRow(row);
                    model.erase(std::next(model.begin(), row));
                    ++deletes;
                }
            }
        } catch (const DataError& error) {
            ASSERT_EQ(error.kind(), DataError::Kind::Duplicate) << error.message().toStdString();
            ++duplicates;
        }
        if (pick(8) == 0) {
            table.reset();
            table = open();
            ASSERT_TRUE(table->canWrite()) << table->readOnlyReason().toStdString();
            ++reopens;
        }
        // Our reader, the files' structure, and pxlib through the index.
        ASSERT_EQ(table->rowCount(), qint64(model.size()));
        std::vector<QByteArray> expected;
        qint64 row = 0;
        for (const auto& [key, value] : model) {
            expected.push_back(key + number(value));
            ASSERT_EQ(table->value(row, 0).toString().toLatin1(), key.left(key.indexOf('\0')));
            ASSERT_EQ(table->value(row, 1).toDouble(), value);
            ++row;
        }
        const KeyedFiles now = files();
        expectInStep(now.db, now.px);
        if (run.pxlib) {
            EXPECT_EQ(pxlibRecords(), expected);
        }
        maxLevels = std::max(maxLevels, int(static_cast<unsigned char>(now.px[0x20])));
        if (::testing::Test::HasFailure())
            break;
    }
    // The run met what it is for.
    EXPECT_GE(maxLevels, run.minLevels);
    if (run.pxlib) {
        EXPECT_LE(maxLevels, 2);
    }
    EXPECT_GT(duplicates, 20);
    EXPECT_GT(deletes, 50);
    std::printf(
        "random keyed changes, %d-byte keys: %d steps, %d inserts, %d duplicates refused, %d key "
        "moves, "
        "%d updates, %d deletes, %d reopens, index up to %d levels\n",
        run.keyWidth, steps, inserts, duplicates, moves, updates, deletes, reopens, maxLevels);
}

}  // namespace
