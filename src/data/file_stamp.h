// FileStamp: what the file system says of a file (identity, size, change times), to tell
// whether a result computed from the file still holds without reading it again.
//
// Equal stamps alone prove little: a file's times come from a clock that advances in ticks
// (a few milliseconds here, two seconds on FAT), so a change made in the same tick as the
// stamp leaves it equal. A stamp therefore vouches for the file only once both its times lie
// a tick or more before the moment the reading began ("settled", as racy-git reasons); a
// stamp taken just after a change vouches for nothing and the file is read again.
#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <vector>

namespace etb::data {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // last change of the contents
    std::int64_t changedNs = 0;   // last change of the contents or the metadata

    // The file's stamp now; std::nullopt when it cannot be read.
    static std::optional<FileStamp> of(const QString& path);

    // Whether a reading of the file that began at readStartNs (nowNs() then) saw every change
    // this stamp shows and no later change can have left it equal.
    bool settledBefore(std::int64_t readStartNs) const;

    // The wall clock, in the file times' unit.
    static std::int64_t nowNs();

    bool operator==(const FileStamp&) const = default;
};

// A result computed from a file, with what it takes to trust it later: the stamp taken
// before the reading began and the moment it began.
struct FileReading {
    QString path;
    FileStamp stamp;
    std::int64_t startedNs = 0;
    std::uint64_t processChanges = 0;  // tableChangesByThisProcess() then

    // Starts a reading of path: call before opening the file. nullopt when there is no stamp.
    static std::optional<FileReading> begin(const QString& path);

    // Set when the stamp is the one this process's own logged change left (see
    // TableChange): it then vouches for the file without being settled, as the table was
    // open for writing, under the exclusive lock no other program writes through.
    bool ownChange = false;

    // Whether the file is still as it was read: same stamp, settled, and no table changed by
    // this process since.
    bool stillHolds() const;
};

// Counts the changes this process made to table files (TTable's posts, inserts, deletes and
// appends): a reading taken before one of them is never reused, whatever the file system's
// clock says.
std::uint64_t tableChangesByThisProcess();
void noteTableChangeByThisProcess();

// A change this process made to a table file, told in full when a result computed from the
// file can follow it without reading the file again: one row rewritten in place, or rows
// added at the end, of a table whose rows keep their places (not keyed).
struct TableChange {
    enum class Kind { Update, Append };
    std::uint64_t serial = 0;  // tableChangesByThisProcess() once it was made
    QString canonicalPath;
    Kind kind = Kind::Update;
    qint64 row = 0;                           // the row rewritten, or the first one added
    std::vector<std::vector<QVariant>> rows;  // the rows as the file holds them now
    std::optional<FileStamp> stampAfter;      // the file's stamp right after the change
};

// Notes a change told in full (its serial is set here). A change noted only by
// noteTableChangeByThisProcess() is one no result can follow.
void noteTableChange(TableChange change);

// The changes told in full after serial, in order, if every change since serial was told in
// full and is still remembered (the last few are); std::nullopt otherwise.
std::optional<std::vector<TableChange>> tableChangesSince(std::uint64_t serial);

}  // namespace etb::data
