// Reading Paradox tables: the worked movement example, every format version and block
// size, keyed tables, chain order, field types, code pages, damaged files.
#include "data/data_error.h"
#include "data/paradox/paradox_table.h"
#include "paradox_fixture.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>

#include <functional>

#include <gtest/gtest.h>

using etb::data::DataError;
using etb::data::ParadoxTable;
using etb::data::ParadoxType;
using namespace etb::testing;

namespace {

// Every test names its table DozorDb.db in its own temporary directory, and several checks look
// for that name in error and warning messages.
QString tablePath(const QTemporaryDir& dir, const char* name = "DozorDb.db") {
    return dir.filePath(QString::fromLatin1(name));
}

// Three alpha fields of 3, 3 and 8 bytes and one 8-byte number give a 22-byte record; the offsets,
// counts and capacities in the later tests rest on that size.
TableLayout movementLayout() {
    TableLayout shape;
    shape.fields = {{0x01, 3, "Chp"}, {0x01, 3, "Art"}, {0x01, 8, "Type"}, {0x06, 8, "Montant"}};
    return shape;
}

// Record i holds 100 + i % 900 in its first field and i * 1.5 in its fourth, so any row can be
// checked from its index alone; for example record 905 gives 105, "905", RECETTE (odd index) and
// 1357.5.
QByteArray movementRecord(int i) {
    return alpha(QByteArray::number(100 + i % 900), 3) + alpha(QByteArray::number(i % 1000), 3) +
           alpha(i % 2 ? "RECETTE" : "DEPENSE", 8) + number(i * 1.5);
}

}  // namespace

TEST(ParadoxRead, DecodesTheWorkedMovementExample) {
    // The worked example is built as each driver writes it; only the code page differs, 1252 for
    // the Windows driver and 850 otherwise, and the accented DÉPENSE must decode the same either
    // way.
    for (const bool windowsDriver : {false, true}) {
        QTemporaryDir dir;
        writeFile(tablePath(dir), movementExample(windowsDriver));
        const auto table = ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Read);
        EXPECT_EQ(table->fileVersion(), 12);
        EXPECT_EQ(table->codePage(), windowsDriver ? 1252 : 850);
        EXPECT_FALSE(table->isKeyed());
        ASSERT_EQ(table->fields().size(), 4u);
        EXPECT_EQ(table->fields()[3].name, QStringLiteral("Montant"));
        EXPECT_EQ(table->fields()[3].type, ParadoxType::Number);
        // Field lookup ignores case and gives -1 for a name the table lacks.
        EXPECT_EQ(table->fieldIndex(QStringLiteral("MONTANT")), 3);
        EXPECT_EQ(table->fieldIndex(QStringLiteral("Nope")), -1);
        ASSERT_EQ(table->rowCount(), 2);
        EXPECT_EQ(table->row(0),
                  (etb::data::ParadoxRow{QStringLiteral("601"), QStringLiteral("100"),
                                         QStringLiteral("DÉPENSE"), 1234.56}));
        EXPECT_EQ(table->row(1),
                  (etb::data::ParadoxRow{QStringLiteral("706"), QStringLiteral("200"),
                                         QStringLiteral("RECETTE"), -50.25}));
        EXPECT_TRUE(table->warnings().isEmpty());
        // A table opened for reading refuses writes.
        EXPECT_FALSE(table->canWrite());
    }
}

// One table per format version and block size: three blocks chained 1 -> 3 -> 2 (so chain
// order differs from file order), a fourth block free and full of stale records.
struct LayoutCase {
    int version;
    int blockCode;
    // 0 marks a keyed table, as the isKeyed check below expects.
    int fileType;
    // Code page written in the header; tables below version 5 are expected to read as 850 whatever
    // this holds.
    int codePage;
};

class ParadoxReadLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ParadoxReadLayout, WalksTheChainInOrderAndSkipsFreeBlocks) {
    const LayoutCase c = GetParam();
    TableLayout shape = movementLayout();
    shape.version = c.version;
    shape.blockCode = c.blockCode;
    shape.fileType = c.fileType;
    shape.codePage = c.codePage;
    // Records that fit in one block at this block size.
    const int cap = shape.capacity();
    std::vector<std::vector<QByteArray>> chunks(3);
    int next = 0;
    // The first two chunks fill their blocks and the third holds 5 records, so next ends at 2 *
    // cap + 5 and records are numbered in chain order.
    for (int b = 0; b < 3; ++b) {
        const int count = b == 2 ? 5 : cap;
        for (int i = 0; i < count; ++i)
            chunks[std::size_t(b)].push_back(movementRecord(next++));
    }
    std::vector<QByteArray> stale(std::size_t(cap), movementRecord(99999));
    ChainState state{std::uint32_t(next), 3, 4, 1, 2, 4};
    QByteArray file = buildHeader(shape, state);
    // The second and third arguments to buildBlock are the next and previous block numbers: file
    // block 1 leads to block 3, which holds the middle chunk and leads to block 2, and block 2
    // ends the chain with the last five records.
    file += buildBlock(shape, 3, 0, chunks[0]);
    file += buildBlock(shape, 0, 3, chunks[2]);
    file += buildBlock(shape, 2, 1, chunks[1]);
    QByteArray freeBlock = buildBlock(shape, 0, 2, stale);
    // Setting the count word at offset 4 to minus one record size marks the block as holding no
    // records, so its stale copies of record 99999 must not show up as rows.
    put16(freeBlock, 4, unsigned(std::uint16_t(std::int16_t(-shape.recordSize()))));
    file += freeBlock;
    QTemporaryDir dir;
    writeFile(tablePath(dir), file);

    const auto table = ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Read);
    EXPECT_EQ(table->fileVersion(), c.version);
    EXPECT_EQ(table->isKeyed(), c.fileType == 0);
    // Tables below version 5 are expected to read as code page 850, whatever the case puts in the
    // header.
    EXPECT_EQ(table->codePage(), c.version < 5 ? 850 : c.codePage);
    ASSERT_EQ(table->rowCount(), next);
    // Checks about 40 rows spread through the table, stepping by next / 40 but at least 1; the
    // last row is checked on its own below because the stride can pass over it.
    for (int i = 0; i < next; i += std::max(1, next / 40)) {
        ASSERT_EQ(table->value(i, 0).toString(), QString::number(100 + i % 900)) << "row " << i;
        ASSERT_EQ(table->value(i, 3).toDouble(), i * 1.5) << "row " << i;
    }
    EXPECT_EQ(table->value(next - 1, 3).toDouble(), (next - 1) * 1.5);
    EXPECT_TRUE(table->warnings().isEmpty());
}

// Versions 3, 4, 9, 0x0B and 0x0C with block codes from 1 to 32, keyed and unkeyed tables, and
// code pages 0, 437, 850 and 1252.
INSTANTIATE_TEST_SUITE_P(
    Versions, ParadoxReadLayout,
    ::testing::Values(LayoutCase{3, 1, 2, 0}, LayoutCase{4, 2, 2, 0}, LayoutCase{9, 4, 2, 437},
                      LayoutCase{0x0B, 2, 0, 850}, LayoutCase{0x0C, 2, 2, 1252},
                      LayoutCase{0x0C, 8, 0, 1252}, LayoutCase{0x0C, 16, 2, 1252},
                      LayoutCase{0x0C, 32, 2, 1252}, LayoutCase{0x0B, 3, 2, 1252}));

TEST(ParadoxRead, DecodesEveryFieldType) {
    TableLayout shape;
    shape.fields = {{0x02, 4, "D"}, {0x03, 2, "S"}, {0x04, 4, "I"},  {0x05, 8, "C"},
                    {0x09, 1, "L"}, {0x14, 4, "T"}, {0x15, 8, "TS"}, {0x16, 4, "Id"},
                    {0x17, 2, "B"}, {0x18, 3, "Y"}, {0x0C, 15, "M"}, {0x01, 5, "A"}};
    // Row 0 holds an ordinary value for each field in declaration order; the checks below give
    // what each encoding must decode to.
    const QByteArray full = integer(736695, 4) + integer(-2, 2) + integer(256, 4) + number(0.17) +
                            fromHex("81") + integer(3601000, 4) + number(63716202001000.0) +
                            integer(3, 4) + fromHex("C2 0000000000000000 0000000000000123") +
                            fromHex("00 41 42") + fromHex("4141414141 00000000 05000000 0000") +
                            alpha("x", 5);
    // Row 1 holds edge values: the largest 2-byte integer, -2147483647 for the 4-byte one, a date
    // of 1 that must read as 1 January of year 1, a zero time and a zero timestamp.
    const QByteArray negatives = integer(1, 4) + integer(32767, 2) + integer(-2147483647, 4) +
                                 number(-1.0) + fromHex("80") + integer(0, 4) + number(0.0) +
                                 integer(1, 4) + fromHex("42 FFFFFFFFFFFFFFFF FFFFFFFFFFFFFEDC") +
                                 fromHex("000000") + QByteArray(15, '\0') + alpha("", 5);
    // An all-zero record must read as blank in every field, whatever its type.
    const QByteArray blank(shape.recordSize(), '\0');
    QTemporaryDir dir;
    // One block holds all three records.
    writeFile(tablePath(dir), buildHeader(shape, {3, 1, 1, 1, 1, 0}) +
                                  buildBlock(shape, 0, 0, {full, negatives, blank}));

    const auto table = ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Read);
    const auto a = table->row(0);
    EXPECT_EQ(a[0], QVariant(QDate(2018, 1, 1)));
    EXPECT_EQ(a[1], QVariant(-2));
    EXPECT_EQ(a[2], QVariant(256));
    EXPECT_EQ(a[3], QVariant(0.17));
    EXPECT_EQ(a[4], QVariant(true));
    EXPECT_EQ(a[5], QVariant(QTime(1, 0, 1)));
    EXPECT_EQ(a[6], QVariant(QDateTime(QDate(2020, 2, 1), QTime(1, 0, 1))));
    EXPECT_EQ(a[7], QVariant(3));
    EXPECT_DOUBLE_EQ(a[8].toDouble(), 1.23);
    // The 3-byte field keeps its raw bytes, the leading zero byte included.
    EXPECT_EQ(a[9], QVariant(QByteArray("\0AB", 3)));
    EXPECT_FALSE(a[10].isValid()) << "blobs read as blank";
    EXPECT_EQ(a[11], QVariant(QStringLiteral("x")));

    const auto b = table->row(1);
    EXPECT_EQ(b[0], QVariant(QDate(1, 1, 1)));
    EXPECT_EQ(b[1], QVariant(32767));
    EXPECT_EQ(b[2], QVariant(-2147483647));
    EXPECT_EQ(b[3], QVariant(-1.0));
    EXPECT_EQ(b[4], QVariant(false));
    EXPECT_EQ(b[5], QVariant(QTime(0, 0)));
    // A zero timestamp must still decode to a QDateTime; its value is not checked.
    EXPECT_EQ(b[6].typeId(), QMetaType::QDateTime);
    EXPECT_DOUBLE_EQ(b[8].toDouble(), -1.23);
    EXPECT_FALSE(b[9].isValid());
    EXPECT_FALSE(b[11].isValid()) << "an empty text is blank";

    for (const QVariant& v : table->row(2))
        EXPECT_FALSE(v.isValid());
}

// Each case writes the same three bytes into a one-field table marked with the code page and
// expects that page's characters; code page 0 and the unknown 4242 are expected to decode as 1252
// does.
TEST(ParadoxRead, DecodesTextInTheTableCodePage) {
    struct Case {
        int codePage;
        const char* hex;
        QString text;
    };
    const Case cases[] = {
        {437, "82 9A E1", QStringLiteral("éÜß")},  {850, "90 B5 D0", QStringLiteral("ÉÁð")},
        {852, "A5 E7 9F", QStringLiteral("ąšč")},  {1250, "8A 9E B3", QStringLiteral("Šžł")},
        {1251, "C0 DF E6", QStringLiteral("АЯж")}, {1252, "C9 80 E9", QStringLiteral("É€é")},
        {0, "C9 80 E9", QStringLiteral("É€é")},    {4242, "C9 80 E9", QStringLiteral("É€é")},
    };
    for (const Case& c : cases) {
        TableLayout shape;
        shape.codePage = c.codePage;
        shape.fields = {{0x01, 3, "A"}};
        QTemporaryDir dir;
        writeFile(tablePath(dir), buildHeader(shape, {1, 1, 1, 1, 1, 0}) +
                                      buildBlock(shape, 0, 0, {fromHex(c.hex)}));
        const auto table = ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Read);
        EXPECT_EQ(table->value(0, 0).toString(), c.text) << "code page " << c.codePage;
    }
}

TEST(ParadoxRead, CodePageCanBeOverridden) {
    TableLayout shape;
    shape.codePage = 437;  // marked OEM, but holding Windows text
    shape.fields = {{0x01, 3, "A"}};
    QTemporaryDir dir;
    writeFile(tablePath(dir), buildHeader(shape, {1, 1, 1, 1, 1, 0}) +
                                  buildBlock(shape, 0, 0, {fromHex("C9 E9 00")}));
    // The third argument to open replaces the code page named in the header.
    EXPECT_EQ(ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Read, 1252)
                  ->value(0, 0)
                  .toString(),
              QStringLiteral("Éé"));
    // A code page the reader does not accept makes open throw, not fall back.
    EXPECT_THROW(ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Read, 7), DataError);
}

// Files that end early. Cut after the last record (as some Paradox 4 files are, at the next
// 1 KB boundary) the missing bytes are unused: the table reads whole and takes changes, which
// write its blocks in full. Cut anywhere that loses records, or blocks, only the records the
// file holds in full are rows; the table cannot be changed, and says so.
TEST(ParadoxRead, ACutShortFileShowsOnlyTheRecordsItHolds) {
    TableLayout shape = movementLayout();
    shape.version = 9;
    const int cap = shape.capacity();  // 92
    // Block 1 full, block 2 with 40 records (ending 886 bytes into it), block 3 free.
    const int last = 40;
    std::vector<QByteArray> first, second;
    for (int i = 0; i < cap; ++i)
        first.push_back(movementRecord(i));
    for (int i = cap; i < cap + last; ++i)
        second.push_back(movementRecord(i));
    // Two blocks chained 1 -> 2 with no free block; withFree adds an empty third block that the
    // header counts.
    const QByteArray chained = buildHeader(shape, {std::uint32_t(cap + last), 2, 2, 1, 2, 0}) +
                               buildBlock(shape, 2, 0, first) + buildBlock(shape, 0, 1, second);
    const QByteArray withFree = buildHeader(shape, {std::uint32_t(cap + last), 2, 3, 1, 2, 3}) +
                                buildBlock(shape, 2, 0, first) + buildBlock(shape, 0, 1, second) +
                                buildBlock(shape, 0, 0, {});
    // Offset of the second block: the 0x800-byte header plus the first block.
    const int block2 = 0x800 + shape.blockSize();
    struct Case {
        const char* name;
        QByteArray bytes;
        int rows;       // rows read
        bool writable;  // opened for writing, takes changes
        bool cutShort;  // warned as cut short (read-only)
    };
    // Each block starts with a 6-byte header, so the 40 records of block 2 end at block2 + 886;
    // cuts 2 bytes past that or at block2 + 1024 lose nothing, a cut at block2 + 512 keeps (512 -
    // 6) / 22 = 23 whole records, and a cut 7 bytes into the 31st record keeps 30.
    const Case cases[] = {
        {"after the last record", chained.left(block2 + 6 + last * 22 + 2), cap + last, true,
         false},
        {"at the 1 KB boundary after it", chained.left(block2 + 1024), cap + last, true, false},
        {"inside the last block's records", chained.left(block2 + 512), cap + 23, false, true},
        {"inside a record", chained.left(block2 + 6 + 30 * 22 + 7), cap + 30, false, true},
        {"inside the last block's header", chained.left(block2 + 4), cap, false, true},
        {"before the last block", chained.left(block2), cap, false, true},
        {"a free block missing", withFree.left(block2 + shape.blockSize()), cap + last, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeFile(tablePath(dir), c.bytes);
        // Both modes must read the same rows with the same warnings; only the write opening is
        // then checked for whether it takes changes.
        for (const auto access : {ParadoxTable::Access::Read, ParadoxTable::Access::Write}) {
            const auto table = ParadoxTable::open(tablePath(dir), access);
            ASSERT_EQ(table->rowCount(), c.rows);
            for (qint64 r = 0; r < table->rowCount(); ++r)
                ASSERT_EQ(table->value(r, 3).toDouble(), r * 1.5) << "row " << r;
            // A cut that loses records gives exactly one warning, which must include the number of
            // rows read; a missing free block reads whole with no warning yet still refuses
            // changes.
            EXPECT_EQ(table->warnings().size(), c.cutShort ? 1 : 0);
            if (c.cutShort) {
                EXPECT_TRUE(table->warnings()[0].contains(QStringLiteral("s'arrête avant la fin")))
                    << table->warnings()[0].toStdString();
                EXPECT_TRUE(table->warnings()[0].contains(QString::number(c.rows)));
            }
            if (access == ParadoxTable::Access::Read)
                continue;
            // On failure the table's own reason for being read-only is printed.
            EXPECT_EQ(table->canWrite(), c.writable) << table->readOnlyReason().toStdString();
            if (!c.writable) {
                EXPECT_THROW(table->appendRow({QVariant(QStringLiteral("1"))}), DataError);
                EXPECT_THROW(table->updateRow(0, {QVariant(QStringLiteral("1"))}), DataError);
            }
        }
        // A table that refuses changes must leave its file byte for byte as it was, even after
        // being opened for writing.
        if (!c.writable) {
            EXPECT_EQ(readFile(tablePath(dir)), c.bytes) << "nothing written back";
            continue;
        }
        // A table cut after its records takes an append, and is whole again afterwards.
        ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Write)
            ->appendRow({QVariant(QStringLiteral("1")), QVariant(QStringLiteral("2")),
                         QVariant(QStringLiteral("X")), QVariant(-1.0)});
        const QByteArray after = readFile(tablePath(dir));
        expectConsistent(after);
        // Writing puts out the last block in full, so the file grows back to the end of block 2.
        EXPECT_EQ(after.size(), block2 + shape.blockSize());
        // Everything from the end of the header to the end of the old records must match, except
        // block 2's count word at offset 4, which goes from 39 * 22 to 40 * 22 = 880, stored low
        // byte first as 0x70, 0x03.
        EXPECT_EQ(after.mid(0x800, block2 + 6 + last * 22 - 0x800),
                  chained.mid(0x800, block2 + 6 + last * 22 - 0x800)
                      .replace(block2 + 4 - 0x800, 2, QByteArray("\x70\x03", 2)))
            << "the old records stay, the block counts one more";
        const auto table = ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Read);
        ASSERT_EQ(table->rowCount(), cap + last + 1);
        EXPECT_EQ(table->value(cap + last, 3).toDouble(), -1.0);
    }
}

TEST(ParadoxRead, TrustsTheChainWhenTheHeaderCountDiffers) {
    TableLayout shape = movementLayout();
    QTemporaryDir dir;
    // Far more records claimed than the blocks hold: nothing is sized by the claim.
    for (const std::uint32_t claimed : {7u, 0xFFFFFFFFu}) {
        writeFile(tablePath(dir), buildHeader(shape, {claimed, 1, 1, 1, 1, 0}) +
                                      buildBlock(shape, 0, 0, {movementRecord(1)}));
        // The header claims 7 or 0xFFFFFFFF records while the one block holds one; the row count
        // comes from the chain, and the mismatch gives a single warning naming the file.
        const auto table = ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Read);
        EXPECT_EQ(table->rowCount(), 1);
        ASSERT_EQ(table->warnings().size(), 1);
        EXPECT_TRUE(table->warnings()[0].contains(QStringLiteral("DozorDb.db")));
    }
}

TEST(ParadoxRead, MentionsTheLegacyLockFilesWithoutTouchingThem) {
    QTemporaryDir dir;
    writeFile(tablePath(dir), movementExample(true));
    // A legacy lock file in the table's directory; its content does not matter.
    writeFile(dir.filePath(QStringLiteral("PDOXUSRS.LCK")), "lock");
    const auto table = ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Write);
    // The table names the legacy file in a warning yet stays writable; it leaves the file's
    // content as it was and creates no PARADOX.LCK.
    ASSERT_EQ(table->warnings().size(), 1);
    EXPECT_TRUE(table->warnings()[0].contains(QStringLiteral("PDOXUSRS.LCK")));
    EXPECT_TRUE(table->canWrite());
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("PDOXUSRS.LCK"))), QByteArray("lock"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("PARADOX.LCK"))));
}

TEST(ParadoxRead, ReadsAnEmptyTable) {
    TableLayout shape = movementLayout();
    QTemporaryDir dir;
    // Default chain values give a header with no blocks after it; the table opens with no rows,
    // and reading any cell throws.
    writeFile(tablePath(dir), buildHeader(shape, {}));
    const auto table = ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Read);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_THROW(table->value(0, 0), DataError);
}

// Damaged and foreign files: each gives a DataError of the expected kind naming the file,
// never a crash, and the file stays as it was.
TEST(ParadoxRead, RejectsDamagedFiles) {
    const TableLayout shape = movementLayout();
    // A valid table of two chained blocks holding two records and then one, which each case below
    // damages in one place.
    const QByteArray good = buildHeader(shape, {3, 2, 2, 1, 2, 0}) +
                            buildBlock(shape, 2, 0, {movementRecord(1), movementRecord(2)}) +
                            buildBlock(shape, 0, 1, {movementRecord(3)});
    // The first block starts here, right after the header; the block cases patch words at h, h + 4
    // and h + 0x800.
    const int h = 0x800;
    struct Case {
        const char* name;
        std::function<QByteArray()> make;
        DataError::Kind kind;
    };
    // Each patched case copies good when it is made and changes a few bytes, so every case starts
    // from the same valid file.
    auto patched = [&](std::function<void(QByteArray&)> patch) {
        return [=] {
            QByteArray b = good;
            patch(b);
            return b;
        };
    };
    const std::vector<Case> cases = {
        {"empty file", [] { return QByteArray(); }, DataError::Kind::Corrupt},
        {"text file", [] { return QByteArray("Chp;Art;Type;Montant\n601;100;DEPENSE;12\n"); },
         DataError::Kind::Corrupt},
        {"truncated header", [&] { return good.left(0x300); }, DataError::Kind::Corrupt},
        {"index file type", patched([](QByteArray& b) { b[4] = 1; }), DataError::Kind::Corrupt},
        {"unknown version", patched([](QByteArray& b) { b[0x39] = 0x0D; }),
         DataError::Kind::Corrupt},
        {"bad block code", patched([](QByteArray& b) { b[5] = 5; }), DataError::Kind::Corrupt},
        {"zero block code", patched([](QByteArray& b) { b[5] = 0; }), DataError::Kind::Corrupt},
        {"no fields", patched([](QByteArray& b) { put16(b, 0x21, 0); }), DataError::Kind::Corrupt},
        {"many fields", patched([](QByteArray& b) { put16(b, 0x21, 300); }),
         DataError::Kind::Corrupt},
        {"255 fields", patched([](QByteArray& b) { put16(b, 0x21, 255); }),
         DataError::Kind::Corrupt},
        {"record size mismatch", patched([](QByteArray& b) { put16(b, 0, 23); }),
         DataError::Kind::Corrupt},
        {"record size zero", patched([](QByteArray& b) { put16(b, 0, 0); }),
         DataError::Kind::Corrupt},
        {"unknown field type", patched([](QByteArray& b) { b[0x78] = 0x07; }),
         DataError::Kind::Corrupt},
        {"bad number size", patched([](QByteArray& b) { b[0x7F] = 4; }), DataError::Kind::Corrupt},
        {"header past the end", patched([](QByteArray& b) { put16(b, 2, 0xF000); }),
         DataError::Kind::Corrupt},
        {"header too small", patched([](QByteArray& b) { put16(b, 2, 0x60); }),
         DataError::Kind::Corrupt},
        {"real header size past header", patched([](QByteArray& b) { put16(b, 0x51, 0x900); }),
         DataError::Kind::Corrupt},
        {"encrypted", patched([](QByteArray& b) { put32(b, 0x5C, 0xDEADBEEF); }),
         DataError::Kind::Corrupt},
        {"loop", patched([&](QByteArray& b) { put16(b, h + 0x800, 1); }), DataError::Kind::Corrupt},
        {"self loop", patched([&](QByteArray& b) { put16(b, h, 1); }), DataError::Kind::Corrupt},
        {"block past the end", patched([&](QByteArray& b) { put16(b, h, 9); }),
         DataError::Kind::Corrupt},
        {"first block past the end", patched([](QByteArray& b) { put16(b, 0x0E, 40000); }),
         DataError::Kind::Corrupt},
        {"block past file blocks", patched([](QByteArray& b) { put16(b, 0x0C, 1); }),
         DataError::Kind::Corrupt},
        {"count past capacity", patched([&](QByteArray& b) { put16(b, h + 4, 93 * 22); }),
         DataError::Kind::Corrupt},
        {"count not a multiple", patched([&](QByteArray& b) { put16(b, h + 4, 23); }),
         DataError::Kind::Corrupt},
        {"negative count", patched([&](QByteArray& b) { put16(b, h + 4, 0xFFF0); }),
         DataError::Kind::Corrupt},
        {"field names cut",
         [&] {
             // Fills the header from 0x199 to its end with 'x', so no zero byte is left anywhere
             // in that span.
             QByteArray b = good;
             std::memset(b.data() + 0x199, 'x', 0x800 - 0x199);
             return b;
         },
         DataError::Kind::Corrupt},
    };
    // Every damaged file is tried in both modes; each attempt must throw a DataError of the
    // expected kind that names the file, and the final check shows that neither attempt wrote to
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QByteArray bytes = c.make();
        writeFile(tablePath(dir), bytes);
        for (const auto access : {ParadoxTable::Access::Read, ParadoxTable::Access::Write}) {
            try {
                ParadoxTable::open(tablePath(dir), access);
                ADD_FAILURE() << "opened";
            } catch (const DataError& error) {
                EXPECT_EQ(error.kind(), c.kind);
                EXPECT_TRUE(error.message().contains(QStringLiteral("DozorDb.db")))
                    << error.message().toStdString();
            }
        }
        EXPECT_EQ(readFile(tablePath(dir)), bytes);
    }
}

// A path with no file gives NotFound, not Corrupt, and the message still names the file.
TEST(ParadoxRead, MissingFileIsNotFound) {
    QTemporaryDir dir;
    try {
        ParadoxTable::open(tablePath(dir), ParadoxTable::Access::Read);
        ADD_FAILURE();
    } catch (const DataError& error) {
        EXPECT_EQ(error.kind(), DataError::Kind::NotFound);
        EXPECT_TRUE(error.message().contains(QStringLiteral("DozorDb.db")));
    }
}

// Random damage anywhere in the header or the blocks: opening and reading either works or
// gives a DataError; nothing crashes or reads out of bounds (run under the sanitizers).
TEST(ParadoxRead, SurvivesRandomDamage) {
    TableLayout shape;
    // Eight fields of mixed types, with block code 1 giving small blocks.
    shape.fields = {{0x01, 5, "A"}, {0x06, 8, "N"},  {0x02, 4, "D"}, {0x15, 8, "TS"},
                    {0x17, 3, "B"}, {0x0C, 12, "M"}, {0x09, 1, "L"}, {0x14, 4, "T"}};
    shape.blockCode = 1;
    std::vector<QByteArray> records;
    for (int i = 0; i < 30; ++i) {
        QByteArray r = alpha("abc", 5) + number(i) + integer(730000 + i, 4) + number(6.3e13 + i) +
                       fromHex("C3 0000000000000000 0000000000012345") + QByteArray(12, '\0') +
                       fromHex("81") + integer(i * 1000, 4);
        records.push_back(r);
    }
    const int cap = shape.capacity();
    // With fewer than 2 * cap records, two blocks hold them all.
    ASSERT_LT(int(records.size()), 2 * cap);
    // File block 1 is full and leads to block 3, which holds the rest, while block 2 sits empty
    // between them in the file.
    QByteArray good = buildHeader(shape, {30, 2, 3, 1, 3, 2});
    good += buildBlock(shape, 3, 0, {records.begin(), records.begin() + cap});
    good += buildBlock(shape, 0, 0, {});
    good += buildBlock(shape, 0, 1, {records.begin() + cap, records.end()});
    QTemporaryDir dir;
    const QString path = tablePath(dir);
    // A linear congruential generator with a fixed seed, so every run makes the same 1500 damaged
    // files; the shift drops the low bits, whose cycles are short.
    std::uint32_t seed = 7;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    int opened = 0;
    for (int round = 0; round < 1500; ++round) {
        QByteArray bytes = good;
        // One to four bytes change in each round.
        const int flips = 1 + int(next() % 4);
        for (int f = 0; f < flips; ++f) {
            // Mostly the fixed header and block headers, where the structure lives.
            const unsigned where = next() % 4;
            int at = where == 0   ? int(next() % 0x80)
                     : where == 1 ? 0x800 + int(next() % 3) * shape.blockSize() + int(next() % 6)
                                  : int(next() % unsigned(bytes.size()));
            bytes[at] = char(next());
        }
        // One round in ten also cuts the file at a random length below its size.
        if (next() % 10 == 0)
            bytes.truncate(int(next() % unsigned(bytes.size())));
        writeFile(path, bytes);
        // Every row is read as well as opened, so damage inside records and block bodies is
        // exercised too.
        try {
            const auto table = ParadoxTable::open(path, ParadoxTable::Access::Read);
            for (qint64 r = 0; r < table->rowCount(); ++r)
                table->row(r);
            ++opened;
        } catch (const DataError& error) {
            ASSERT_TRUE(error.message().contains(QStringLiteral("DozorDb.db")))
                << error.message().toStdString();
        }
    }
    // More than 100 of the 1500 rounds must open, so the test cannot pass by rejecting every
    // damaged file.
    EXPECT_GT(opened, 100) << "some damage leaves a readable table";
}
