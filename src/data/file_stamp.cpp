// File stamps and the process's own table changes. See file_stamp.h.
#include "data/file_stamp.h"

#include <sys/stat.h>
#include <QFile>

#include <atomic>
#include <ctime>
#include <deque>

namespace etb::data {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// How long before the reading a stamp's times must lie. Times with a fraction of a second
// come from a clock ticking at most every 10 ms (Linux's coarse clock: one jiffy); whole
// seconds may be a file system that keeps seconds only, or FAT's two seconds.
constexpr std::int64_t kFineTickNs = 20'000'000;
constexpr std::int64_t kCoarseTickNs = 2 * kNsPerSecond + 100'000'000;

std::int64_t nsOf(const timespec& time) {
    return std::int64_t(time.tv_sec) * kNsPerSecond + time.tv_nsec;
}

std::atomic<std::uint64_t> g_tableChanges{0};

// The last changes told in full; the data layer is used from one thread.
constexpr std::size_t kRememberedChanges = 16;
std::deque<TableChange>& toldChanges() {
    static std::deque<TableChange> changes;
    return changes;
}

}  // namespace

std::optional<FileStamp> FileStamp::of(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    FileStamp stamp;
    stamp.device = std::uint64_t(info.st_dev);
    stamp.inode = std::uint64_t(info.st_ino);
    stamp.size = std::int64_t(info.st_size);
    stamp.modifiedNs = nsOf(info.st_mtim);
    stamp.changedNs = nsOf(info.st_ctim);
    return stamp;
}

bool FileStamp::settledBefore(std::int64_t readStartNs) const {
    const bool wholeSeconds = modifiedNs % kNsPerSecond == 0 && changedNs % kNsPerSecond == 0;
    const std::int64_t tick = wholeSeconds ? kCoarseTickNs : kFineTickNs;
    return modifiedNs < readStartNs - tick && changedNs < readStartNs - tick;
}

std::int64_t FileStamp::nowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nsOf(now);
}

std::optional<FileReading> FileReading::begin(const QString& path) {
    FileReading reading;
    reading.path = path;
    // The count and the clock before the stamp: a change after them shows in one of the three.
    reading.processChanges = tableChangesByThisProcess();
    reading.startedNs = FileStamp::nowNs();
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    if (!stamp)
        return std::nullopt;
    reading.stamp = *stamp;
    return reading;
}

bool FileReading::stillHolds() const {
    if (processChanges != tableChangesByThisProcess() ||
        (!ownChange && !stamp.settledBefore(startedNs)))
        return false;
    const std::optional<FileStamp> now = FileStamp::of(path);
    return now && *now == stamp;
}

std::uint64_t tableChangesByThisProcess() {
    return g_tableChanges.load(std::memory_order_acquire);
}

void noteTableChangeByThisProcess() {
    g_tableChanges.fetch_add(1, std::memory_order_acq_rel);
}

void noteTableChange(TableChange change) {
    change.serial = g_tableChanges.fetch_add(1, std::memory_order_acq_rel) + 1;
    std::deque<TableChange>& changes = toldChanges();
    changes.push_back(std::move(change));
    if (changes.size() > kRememberedChanges)
        changes.pop_front();
}

std::optional<std::vector<TableChange>> tableChangesSince(std::uint64_t serial) {
    const std::uint64_t now = tableChangesByThisProcess();
    std::vector<TableChange> since;
    for (const TableChange& change : toldChanges()) {
        if (change.serial > serial)
            since.push_back(change);
    }
    // Every serial from serial + 1 to now, each told in full.
    if (since.size() != now - serial)
        return std::nullopt;
    for (std::size_t i = 0; i < since.size(); ++i) {
        if (since[i].serial != serial + 1 + i)
            return std::nullopt;
    }
    return since;
}

}  // namespace etb::data
