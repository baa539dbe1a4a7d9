// The change journal: its record round trips and tells torn and foreign journals apart; a
// journal is applied only to the state it was written for. One found next to a table in any
// other state (a backup put back, another table's journal, an older change's) is set aside
// under a new name, never applied or deleted, and the open says so in French.
#include "data/data_error.h"
#include "data/paradox/change_journal.h"
#include "data/paradox/file_faults.h"
#include "data/paradox/paradox_table.h"
#include "paradox_fixture.h"

#include <QFileInfo>

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

using etb::data::DataError;
using etb::data::FileFaults;
using etb::data::ParadoxRowChange;
using etb::data::ParadoxTable;
using namespace etb::testing;
namespace journal = etb::data::journal;

namespace {

using Access = ParadoxTable::Access;

journal::Change twoFileChange() {
    journal::Change change;
    change.files.push_back({QStringLiteral("DozorDb.db"),
                            6144,
                            8192,
                            {{0, "header", "HEADER"}, {6144, QByteArray(2048, 'n'), {}}}});
    change.files.push_back({QStringLiteral("DozorDb.px"), 4096, 4096, {{2048, "index", "INDEX"}}});
    return change;
}

TEST(ChangeJournal, RoundTripsAndTellsTornFromForeign) {
    const journal::Change change = twoFileChange();
    const QByteArray bytes = journal::encode(change);
    journal::Parsed parsed = journal::parse(bytes + "stale bytes of a longer journal");
    ASSERT_EQ(parsed.found, journal::Found::Complete);
    ASSERT_EQ(parsed.change.files.size(), 2u);
    for (std::size_t f = 0; f < 2; ++f) {
        const journal::FileChange& a = change.files[f];
        const journal::FileChange& b = parsed.change.files[f];
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.sizeBefore, a.sizeBefore);
        EXPECT_EQ(b.sizeAfter, a.sizeAfter);
        ASSERT_EQ(b.ranges.size(), a.ranges.size());
        for (std::size_t r = 0; r < a.ranges.size(); ++r) {
            EXPECT_EQ(b.ranges[r].offset, a.ranges[r].offset);
            EXPECT_EQ(b.ranges[r].after, a.ranges[r].after);
            EXPECT_EQ(b.ranges[r].before, a.ranges[r].before);
        }
    }
    // Cut anywhere, or with any byte changed, it is a journal never finished: torn.
    for (qsizetype length = 0; length < bytes.size(); ++length)
        ASSERT_EQ(journal::parse(bytes.left(length)).found, journal::Found::Torn) << length;
    for (qsizetype at = 8; at < bytes.size(); at += 7) {
        QByteArray damaged = bytes;
        damaged[at] = char(damaged[at] ^ 0x20);
        ASSERT_EQ(journal::parse(damaged).found, journal::Found::Torn) << at;
    }
    // Another version's journal, or no journal at all, says nothing this version can check.
    EXPECT_EQ(journal::parse("ETBJRNL1" + bytes.mid(8)).found, journal::Found::Foreign);
    EXPECT_EQ(journal::parse("Bonjour, ceci n'est pas un journal").found, journal::Found::Foreign);
}

TEST(ChangeJournal, FitsTheStatesBeforeAfterAndPartWayOnly) {
    // A range rewriting "abcd" in a file of 8 bytes and extending it to 10.
    const journal::FileChange change{QStringLiteral("T.db"), 8, 10, {{6, "wxyz", "cd"}}};
    struct Case {
        const char* name;
        qint64 size;
        QByteArray current;
        bool fits;
    };
    const Case cases[] = {
        {"before", 8, "cd", true},
        {"after", 10, "wxyz", true},
        {"first byte written", 8, "wd", true},
        {"written, not yet grown", 8, "wx", true},
        {"grown past the old end with anything there", 10, QByteArray("cd\0\0", 4), true},
        {"a byte neither old nor new", 8, "cq", false},
        {"smaller than either size", 7, "c", false},
        {"larger than the change ever makes it", 11, "wxyz", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(journal::fits(change, c.size,
                                {QByteArray(c.current.constData(),
                                            qMin<qsizetype>(c.current.size(), c.size - 6))}),
                  c.fits);
    }
}

ParadoxRowChange numbered(int i) {
    return {QVariant(QString::number(i % 1000)), QVariant(QStringLiteral("A")),
            QVariant(QStringLiteral("T")), QVariant(double(i))};
}

// A movement table of `rows` rows whose amounts are first, first + 1, ...
QByteArray movementTable(int rows, int first) {
    std::vector<QByteArray> records;
    for (int i = first; i < first + rows; ++i)
        records.push_back(alpha(QByteArray::number(i % 1000), 3) + alpha("A", 3) + alpha("T", 8) +
                          number(i));
    return movementTableFile(records);
}

std::vector<int> amounts(const QString& path) {
    const auto table = ParadoxTable::open(path, Access::Read);
    std::vector<int> out;
    for (qint64 r = 0; r < table->rowCount(); ++r)
        out.push_back(int(table->value(r, 3).toDouble()));
    return out;
}

// Makes the change on the table at path and returns the journal it leaves when the process
// stops right after writing the table (before it empties the journal): the change is done
// and its journal complete.
QByteArray journalOf(const QString& path, const std::function<void(ParadoxTable&)>& change) {
    const QByteArray before = readFile(path);
    std::size_t steps = 0;
    {
        auto table = ParadoxTable::open(path, Access::Write);
        FileFaults::recordCalls();
        change(*table);
        steps = FileFaults::recordedCalls().size();
        FileFaults::clear();
    }
    writeFile(path, before);
    auto table = ParadoxTable::open(path, Access::Write);
    FileFaults::failCall(int(steps) - 1, EIO);  // emptying the journal
    change(*table);
    FileFaults::clear();
    return readFile(path + QStringLiteral("-journal"));
}

class StaleJournal : public ::testing::Test {
protected:
    void TearDown() override { FileFaults::clear(); }
    QString path() const { return m_dir.filePath(QStringLiteral("DozorDb.db")); }
    QString journalPath() const { return path() + QStringLiteral("-journal"); }
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(StaleJournal, AGenuineCrashIsStillCompletedAndATornJournalDropped) {
    writeFile(path(), movementTable(150, 0));
    const QByteArray oldFile = readFile(path());
    const QByteArray hot = journalOf(path(), [](ParadoxTable& t) { t.appendRow(numbered(999)); });
    const QByteArray newFile = readFile(path());
    ASSERT_NE(oldFile, newFile);

    // Crashed before, part-way through (half the new bytes written) and after the table
    // writes: the journal is applied each time.
    QByteArray partWay = oldFile;
    partWay.append(newFile.mid(oldFile.size()));
    std::memcpy(partWay.data(), newFile.constData(), 0x40);
    for (const QByteArray& crashed : {oldFile, partWay, newFile}) {
        writeFile(path(), crashed);
        writeFile(journalPath(), hot);
        const auto table = ParadoxTable::open(path(), Access::Read);
        EXPECT_EQ(table->rowCount(), 151);
        EXPECT_TRUE(table->warnings().isEmpty());
        EXPECT_EQ(readFile(path()), newFile);
        EXPECT_FALSE(QFileInfo::exists(journalPath()));
    }
    // A journal never finished: the table was not touched, and the journal goes.
    writeFile(path(), oldFile);
    writeFile(journalPath(), hot.left(hot.size() - 3));
    EXPECT_EQ(ParadoxTable::open(path(), Access::Read)->rowCount(), 150);
    EXPECT_EQ(readFile(path()), oldFile);
    EXPECT_TRUE(QDir(m_dir.path()).entryList({QStringLiteral("*journal*")}).isEmpty());
}

TEST_F(StaleJournal, AJournalForAnotherStateIsSetAsideNeverApplied) {
    // A hot journal of an append to 150 rows.
    writeFile(path(), movementTable(150, 0));
    const QByteArray appendJournal =
        journalOf(path(), [](ParadoxTable& t) { t.appendRow(numbered(999)); });
    // The journal of an update, then a later update of the same row made in full.
    writeFile(path(), movementTable(150, 0));
    const QByteArray olderJournal =
        journalOf(path(), [](ParadoxTable& t) { t.updateRow(5, numbered(111)); });
    ParadoxTable::open(path(), Access::Write)->updateRow(5, numbered(222));
    const QByteArray afterLaterChange = readFile(path());
    // Another table's journal: same name, same shape, other rows.
    QTemporaryDir otherDir;
    const QString other = otherDir.filePath(QStringLiteral("DozorDb.db"));
    writeFile(other, movementTable(150, 5000));
    const QByteArray otherJournal =
        journalOf(other, [](ParadoxTable& t) { t.updateRow(5, numbered(111)); });

    struct Case {
        const char* name;
        QByteArray table;
        QByteArray journal;
    };
    const Case cases[] = {
        {"a 3-row backup put back over a hot journal", movementTable(3, 0), appendJournal},
        {"the 150-row table put back after the append",
         movementTable(150, 0).replace(0x60, 4, QByteArray("\1\2\3\4", 4)), appendJournal},
        {"another table's journal", movementTable(150, 0), otherJournal},
        {"an older change's journal", afterLaterChange, olderJournal},
        {"an older version's journal", movementTable(3, 0), "ETBJRNL1" + appendJournal.mid(8)},
        {"not a journal at all", movementTable(3, 0), "Bonjour"},
    };
    for (const Case& c : cases) {
        for (const Access access : {Access::Read, Access::Write}) {
            SCOPED_TRACE(testing::Message()
                         << c.name << (access == Access::Read ? ", read" : ", write"));
            QTemporaryDir dir;
            const QString table = dir.filePath(QStringLiteral("DozorDb.db"));
            const QString journal = table + QStringLiteral("-journal");
            writeFile(table, c.table);
            writeFile(journal, c.journal);
            const std::vector<int> rows = [&] {
                QTemporaryDir scratch;
                writeFile(scratch.filePath(QStringLiteral("DozorDb.db")), c.table);
                return amounts(scratch.filePath(QStringLiteral("DozorDb.db")));
            }();
            // A name already taken by an earlier one is not replaced.
            writeFile(journal + QStringLiteral(".ecarte-1"), "earlier");

            auto opened = ParadoxTable::open(table, access);
            ASSERT_EQ(opened->warnings().size(), 1);
            const QString warning = opened->warnings()[0];
            EXPECT_TRUE(warning.contains(QStringLiteral("ne correspond pas")))
                << warning.toStdString();
            EXPECT_TRUE(warning.endsWith(
                QStringLiteral("mis de côté sous le nom « %1.ecarte-2 ».").arg(journal)))
                << warning.toStdString();
            EXPECT_EQ(readFile(table), c.table) << "never applied";
            EXPECT_FALSE(QFileInfo::exists(journal));
            EXPECT_EQ(readFile(journal + QStringLiteral(".ecarte-2")), c.journal)
                << "never deleted";
            EXPECT_EQ(readFile(journal + QStringLiteral(".ecarte-1")), "earlier");
            if (access == Access::Write) {
                EXPECT_TRUE(opened->canWrite());
                opened->appendRow(numbered(7));
            }
            opened.reset();
            std::vector<int> expected = rows;
            if (access == Access::Write)
                expected.push_back(7);
            EXPECT_EQ(amounts(table), expected);
            EXPECT_FALSE(QFileInfo::exists(journal));
        }
    }
}

// The notice reaches every open of the table in the process, so that the one whose warnings
// are shown has it even when another open met the journal first.
TEST_F(StaleJournal, LaterOpensInTheProcessRepeatTheNotice) {
    writeFile(path(), movementTable(3, 0));
    writeFile(journalPath(), "Bonjour");
    EXPECT_EQ(ParadoxTable::open(path(), Access::Read)->warnings().size(), 1);
    const auto later = ParadoxTable::open(path(), Access::Write);
    ASSERT_EQ(later->warnings().size(), 1);
    EXPECT_TRUE(later->warnings()[0].contains(QStringLiteral(".ecarte-1")));
}

TEST_F(StaleJournal, OneThatCannotBeSetAsideStaysAndTheTableIsNotWritten) {
    writeFile(path(), movementTable(3, 0));
    writeFile(journalPath(), "Bonjour");
    FileFaults::recordCalls();
    ParadoxTable::open(path(), Access::Write);
    std::vector<FileFaults::Call> calls = FileFaults::recordedCalls();
    FileFaults::clear();
    const auto rename = std::find_if(calls.begin(), calls.end(), [](const FileFaults::Call& c) {
        return std::strcmp(c.name, "rename") == 0;
    });
    ASSERT_NE(rename, calls.end());

    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("DozorDb.db"));
    writeFile(table, movementTable(3, 0));
    writeFile(table + QStringLiteral("-journal"), "Bonjour");
    FileFaults::failCall(int(rename - calls.begin()), EROFS);
    const auto opened = ParadoxTable::open(table, Access::Write);
    FileFaults::clear();
    ASSERT_EQ(opened->warnings().size(), 1);
    EXPECT_TRUE(opened->warnings()[0].endsWith(
        QStringLiteral("n'a pas pu être mis de côté (le support est en lecture seule).")))
        << opened->warnings()[0].toStdString();
    EXPECT_EQ(opened->rowCount(), 3);
    EXPECT_FALSE(opened->canWrite());
    EXPECT_THROW(opened->appendRow(numbered(1)), DataError);
    EXPECT_EQ(readFile(table + QStringLiteral("-journal")), "Bonjour");
}

// A folder (or any file that is not a regular one) where the journal goes: the table reads,
// and refuses changes with the reason, in French; the folder is left alone.
TEST_F(StaleJournal, AFolderInPlaceOfTheJournalMakesTheTableReadOnly) {
    writeFile(path(), movementTable(3, 0));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("DozorDb.db-journal")));
    writeFile(journalPath() + QStringLiteral("/inside"), "kept");
    EXPECT_EQ(amounts(path()), (std::vector<int>{0, 1, 2}));
    const auto table = ParadoxTable::open(path(), Access::Write);
    EXPECT_FALSE(table->canWrite());
    EXPECT_TRUE(table->readOnlyReason().contains(QStringLiteral("un dossier")))
        << table->readOnlyReason().toStdString();
    try {
        table->appendRow(numbered(1));
        ADD_FAILURE() << "appended";
    } catch (const DataError& e) {
        EXPECT_EQ(e.kind(), DataError::Kind::ReadOnly);
        EXPECT_TRUE(e.message().contains(QStringLiteral("est pris par un dossier")))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("erreur système")));
    }
    EXPECT_EQ(readFile(journalPath() + QStringLiteral("/inside")), "kept");
}
