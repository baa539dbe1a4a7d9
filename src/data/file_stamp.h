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
#include <cstdint>
#include <optional>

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

    // Whether the file is still as it was read: same stamp, settled, and no table changed by
    // this process since.
    bool stillHolds() const;
};

// Counts the changes this process made to table files (TTable's posts, inserts, deletes and
// appends): a reading taken before one of them is never reused, whatever the file system's
// clock says.
std::uint64_t tableChangesByThisProcess();
void noteTableChangeByThisProcess();

}  // namespace etb::data
