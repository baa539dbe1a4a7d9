// Locked, journaled access to one table file. See file_journal.h for the design.
#include "data/paradox/file_journal.h"

#include "data/data_error.h"
#include "data/paradox/change_journal.h"
#include "data/system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace etb::data {
namespace {

constexpr int kCrashExitCode = 86;

struct FaultState {
    bool armed = false;  // any of the following is set
    int failIn = -1;
    int failErrno = 0;
    int shortIn = -1;
    int crashIn = -1;
    qint64 crashKeptBytes = -1;
    bool recording = false;
    std::vector<FileFaults::Call> calls;
};
FaultState g_faults;

enum class FaultAction { None, Fail, Short };

// Every file system call of this layer passes here first (call names the call's kind).
// Returns the action to simulate; for Fail, error is set to the errno. A simulated crash
// may first let part of a write through (torn write).
FaultAction faultPointSlow(const char* call, int& error, int fd, const char* data, qint64 size,
                           qint64 offset) {
    if (g_faults.recording)
        g_faults.calls.push_back({call, data ? offset : -1, data ? size : 0});
    if (g_faults.crashIn >= 0 && g_faults.crashIn-- == 0) {
        const qint64 kept =
            g_faults.crashKeptBytes < 0 ? size / 2 : qMin(g_faults.crashKeptBytes, size);
        if (fd >= 0 && data && kept > 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, data, size_t(kept), offset);
        }
        ::_exit(kCrashExitCode);
    }
    if (g_faults.failIn >= 0 && g_faults.failIn-- == 0) {
        error = g_faults.failErrno;
        return FaultAction::Fail;
    }
    if (g_faults.shortIn >= 0 && g_faults.shortIn-- == 0)
        return FaultAction::Short;
    return FaultAction::None;
}

inline FaultAction faultPoint(const char* call, int& error, int fd = -1, const char* data = nullptr,
                              qint64 size = 0, qint64 offset = 0) {
    if (!g_faults.armed) [[likely]]
        return FaultAction::None;
    return faultPointSlow(call, error, fd, data, size, offset);
}

// For calls that move no bytes: returns an errno to simulate, or 0.
inline int faultPoint(const char* call) {
    int error = 0;
    return faultPoint(call, error) == FaultAction::Fail ? error : 0;
}

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString errnoDetail(const char* call, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(call),
                                        QString::fromLocal8Bit(std::strerror(error)));
}

[[noreturn]] void throwWriteError(const QString& path, const char* call, int error) {
    throw DataError(DataError::Kind::Io,
                    QStringLiteral("Impossible d'écrire dans « %1 » : %2.")
                        .arg(shown(path), systemErrorReason(error)),
                    errnoDetail(call, error));
}

[[noreturn]] void throwReadError(const QString& path, const char* call, int error) {
    throw DataError(DataError::Kind::Io,
                    QStringLiteral("Impossible de lire « %1 » : %2.")
                        .arg(shown(path), systemErrorReason(error)),
                    errnoDetail(call, error));
}

[[noreturn]] void throwLocked(const QString& path, const QString& detail) {
    throw DataError(
        DataError::Kind::Locked,
        QStringLiteral("La table « %1 » est verrouillée par un autre programme.").arg(shown(path)),
        detail);
}

// open(2) behind the fault point: -1 with errno set on failure.
int openFile(const QByteArray& path, int flags, mode_t permissions = 0) {
    if (int injected = faultPoint("open")) {
        errno = injected;
        return -1;
    }
    return ::open(path.constData(), flags, permissions);
}

// Moves exactly size bytes at offset with pread or pwrite, resuming after a partial
// transfer or EINTR. A Short fault makes the first call move only half. Returns 0 or an
// errno; endErrno is the error when the system moves nothing (end of file, full device).
template <class Buffer, class Transfer>
int transferAt(FaultAction action, int fd, Buffer data, qint64 size, qint64 offset,
               Transfer transfer, int endErrno) {
    bool shortCount = action == FaultAction::Short && size > 1;
    while (size > 0) {
        const ssize_t n = transfer(fd, data, size_t(shortCount ? size / 2 : size), offset);
        shortCount = false;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return endErrno;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

// Returns 0 or an errno. call names the write for the fault seam.
int writeAt(int fd, const char* data, qint64 size, qint64 offset, const char* call = "write") {
    int injected = 0;
    const FaultAction action = faultPoint(call, injected, fd, data, size, offset);
    if (action == FaultAction::Fail)
        return injected;
    return transferAt(action, fd, data, size, offset, ::pwrite, ENOSPC);
}

int syncData(int fd) {
    if (int injected = faultPoint("sync"))
        return injected;
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

int truncateTo(int fd, qint64 size) {
    if (int injected = faultPoint("truncate"))
        return injected;
    return ::ftruncate(fd, size) == 0 ? 0 : errno;
}

int syncDirectoryOf(const QString& path) {
    if (int injected = faultPoint("sync"))
        return injected;
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

// Reads exactly size bytes at offset; returns 0 or an errno (EIO for a short file).
int readAt(int fd, char* data, qint64 size, qint64 offset) {
    int injected = 0;
    const FaultAction action = faultPoint("read", injected);
    if (action == FaultAction::Fail)
        return injected;
    return transferAt(action, fd, data, size, offset, ::pread, EIO);
}

qint64 fileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    return st.st_size;
}

// Returns true when the lock was taken, false when someone else holds a conflicting one.
bool tryLock(int fd, short type, int& error) {
    if ((error = faultPoint("lock")) != 0)
        return false;
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return true;
    error = errno;
    return false;
}

// The files this process holds for writing, by canonical path, and what the journals of
// each told this process (a journal set aside is reported by every later open of the file
// in the process, so that the open that shows warnings to the user has it).
QMutex g_registryMutex;
std::map<QString, int>& writers() {
    static std::map<QString, int> registry;
    return registry;
}
std::map<QString, QStringList>& journalNotices() {
    static std::map<QString, QStringList> registry;
    return registry;
}

bool processHoldsForWriting(const QString& canonical) {
    QMutexLocker locker(&g_registryMutex);
    return writers().count(canonical) > 0;
}

void addJournalNotice(const QString& canonical, const QString& notice) {
    QMutexLocker locker(&g_registryMutex);
    QStringList& notices = journalNotices()[canonical];
    if (!notices.contains(notice))
        notices << notice;
}

// Writes the change's new bytes into the file (or, to undo it, the old ones), sets the
// size and syncs. Returns 0 or an errno.
int writeChange(int fd, const journal::FileChange& change, bool undo) {
    for (const journal::Range& range : change.ranges) {
        const QByteArray& bytes = undo ? range.before : range.after;
        if (bytes.isEmpty())
            continue;
        if (int rc = writeAt(fd, bytes.constData(), bytes.size(), range.offset))
            return rc;
    }
    if (int rc = truncateTo(fd, undo ? change.sizeBefore : change.sizeAfter))
        return rc;
    return syncData(fd);
}

// What stands at a journal's name: nothing, a regular file, or something else (a folder, a
// link, a device), which is never read, written or moved.
enum class JournalEntry { None, File, Other };
JournalEntry journalEntryAt(const QString& path, bool& isFolder) {
    struct stat st {};
    isFolder = false;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? JournalEntry::None : JournalEntry::Other;
    if (S_ISREG(st.st_mode))
        return JournalEntry::File;
    isFolder = S_ISDIR(st.st_mode);
    return JournalEntry::Other;
}

// Renames without replacing anything; returns 0 or an errno (EEXIST when the name is taken).
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (int injected = faultPoint("rename"))
        return injected;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int rc = errno;
    // link() serves file systems that lack the no-replace rename.
    if (rc == EINVAL || rc == ENOSYS) {
        if (::link(from.constData(), to.constData()) != 0)
            return errno;
        rc = ::unlink(from.constData()) == 0 ? 0 : errno;
    }
    return rc;
}

}  // namespace

void FileFaults::failCall(int callsFromNow, int errorNumber) {
    g_faults.failIn = callsFromNow;
    g_faults.failErrno = errorNumber;
    g_faults.armed = true;
}

void FileFaults::shortCall(int callsFromNow) {
    g_faults.shortIn = callsFromNow;
    g_faults.armed = true;
}

void FileFaults::crashAtCall(int callsFromNow, qint64 keptBytes) {
    g_faults.crashIn = callsFromNow;
    g_faults.crashKeptBytes = keptBytes;
    g_faults.armed = true;
}

void FileFaults::recordCalls() {
    g_faults.recording = true;
    g_faults.calls.clear();
    g_faults.armed = true;
}

std::vector<FileFaults::Call> FileFaults::recordedCalls() {
    return g_faults.calls;
}

void FileFaults::clear() {
    g_faults = FaultState{};
}

std::unique_ptr<JournaledFile> JournaledFile::open(const QString& filePath, Mode mode) {
    const QFileInfo info(filePath);
    if (!info.exists() || info.isDir()) {
        throw DataError(DataError::Kind::NotFound,
                        QStringLiteral("La table « %1 » est introuvable.").arg(shown(filePath)),
                        QStringLiteral("no such file"));
    }
    std::unique_ptr<JournaledFile> file(new JournaledFile);
    file->m_path = filePath;
    file->m_canonical = info.canonicalFilePath();
    file->m_journalPath = filePath + QStringLiteral("-journal");
    file->m_mode = mode;
    const QByteArray nativePath = QFile::encodeName(filePath);
    bool journalIsFolder = false;
    const JournalEntry journal = journalEntryAt(file->m_journalPath, journalIsFolder);

    if (mode == Mode::Write) {
        if (processHoldsForWriting(file->m_canonical))
            throwLocked(filePath, QStringLiteral("already open for writing in this process"));
        file->m_fd = openFile(nativePath, O_RDWR | O_CLOEXEC);
        file->m_writable = true;
        if (file->m_fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            file->m_writable = false;
            file->m_readOnlyReason = QStringLiteral("le fichier est en lecture seule");
            file->m_fd = openFile(nativePath, O_RDONLY | O_CLOEXEC);
        }
        if (file->m_fd < 0)
            throwReadError(filePath, "open", errno);
        int error = 0;
        if (!tryLock(file->m_fd, file->m_writable ? F_WRLCK : F_RDLCK, error))
            throwLocked(filePath, errnoDetail("fcntl(F_OFD_SETLK)", error));
        if (file->m_writable) {
            const QByteArray dir = QFile::encodeName(info.absolutePath());
            if (::access(dir.constData(), W_OK) != 0) {
                file->m_writable = false;
                file->m_readOnlyReason = QStringLiteral("le dossier est en lecture seule");
            }
        }
        if (journal == JournalEntry::Other && file->m_writable) {
            // No journal can be written there, so no change can be made safely.
            file->m_writable = false;
            file->m_readOnlyReason =
                QStringLiteral("le nom de son journal « %1 » est pris par %2")
                    .arg(shown(file->m_journalPath), journalIsFolder
                                                         ? QStringLiteral("un dossier")
                                                         : QStringLiteral("un fichier spécial"));
        }
        if (journal == JournalEntry::File)
            file->dealWithJournal();
        if (file->m_writable) {
            QMutexLocker locker(&g_registryMutex);
            writers()[file->m_canonical] += 1;
            file->m_registeredWriter = true;
        }
        return file;
    }

    if (processHoldsForWriting(file->m_canonical)) {
        // Our own writer finishes every change before returning, so the file is whole.
        file->m_fd = openFile(nativePath, O_RDONLY | O_CLOEXEC);
        if (file->m_fd < 0)
            throwReadError(filePath, "open", errno);
        return file;
    }
    if (journal == JournalEntry::File) {
        // A writer died during a change: complete it before anyone reads the table (or set
        // aside a journal that does not belong to it, or clear away an emptied one).
        open(filePath, Mode::Write);
    }
    file->m_fd = openFile(nativePath, O_RDONLY | O_CLOEXEC);
    if (file->m_fd < 0)
        throwReadError(filePath, "open", errno);
    int error = 0;
    if (!tryLock(file->m_fd, F_RDLCK, error))
        throwLocked(filePath, errnoDetail("fcntl(F_OFD_SETLK)", error));
    return file;
}

JournaledFile::~JournaledFile() {
    if (m_journalFd >= 0) {
        // The journal of the last change may still be whole (emptying it is not synced,
        // and may even have failed): retire it durably, so that an old change is never
        // applied over what another program writes later.
        // An emptied journal that cannot be removed is harmless: the next open drops it.
        if (!m_broken && ::ftruncate(m_journalFd, 0) == 0 && ::fdatasync(m_journalFd) == 0 &&
            faultPoint("unlink") == 0) {
            ::unlink(QFile::encodeName(m_journalPath).constData());
            syncDirectoryOf(m_path);
        }
        ::close(m_journalFd);
    }
    if (m_registeredWriter) {
        QMutexLocker locker(&g_registryMutex);
        auto it = writers().find(m_canonical);
        if (it != writers().end() && --it->second == 0)
            writers().erase(it);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray JournaledFile::readAll() const {
    const qint64 size = fileSize(m_fd);
    if (size < 0)
        throwReadError(m_path, "fstat", errno);
    QByteArray bytes(size, Qt::Uninitialized);
    if (int rc = readAt(m_fd, bytes.data(), size, 0))
        throwReadError(m_path, "pread", rc);
    return bytes;
}

QStringList JournaledFile::warnings() const {
    QMutexLocker locker(&g_registryMutex);
    const auto it = journalNotices().find(m_canonical);
    return it == journalNotices().end() ? QStringList() : it->second;
}

void JournaledFile::dealWithJournal() {
    const QByteArray journalName = QFile::encodeName(m_journalPath);
    const int journalFd = openFile(journalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (journalFd < 0 && errno == ENOENT)
        return;  // another process dealt with it meanwhile
    if (journalFd < 0)
        throwReadError(m_journalPath, "open", errno);
    const qint64 size = fileSize(journalFd);
    QByteArray bytes(qMax<qint64>(size, 0), Qt::Uninitialized);
    const int readRc = size < 0 ? errno : readAt(journalFd, bytes.data(), size, 0);
    ::close(journalFd);
    if (readRc)
        throwReadError(m_journalPath, "pread", readRc);

    const journal::Parsed parsed = journal::parse(bytes);
    if (parsed.found == journal::Found::Torn) {
        // Emptied after its change, or never finished: the table was not touched.
        if (m_writable)
            removeJournal();
        return;
    }
    if (parsed.found == journal::Found::Complete && journalFits(parsed.change)) {
        // The change it holds was decided; finish writing it.
        if (!m_writable) {
            throw DataError(
                DataError::Kind::Io,
                QStringLiteral("Impossible de réparer « %1 » après une interruption : %2.")
                    .arg(shown(m_path), m_readOnlyReason),
                QStringLiteral("hot journal present, no write access"));
        }
        if (int rc = writeChange(m_fd, parsed.change.files.front(), false)) {
            throw DataError(
                DataError::Kind::Io,
                QStringLiteral("Impossible de réparer « %1 » après une interruption : %2.")
                    .arg(shown(m_path), systemErrorReason(rc)),
                errnoDetail("restore", rc));
        }
        removeJournal();
        return;
    }
    setJournalAside();
}

bool JournaledFile::journalFits(const journal::Change& change) const {
    if (change.files.size() != 1 || change.files.front().name != QFileInfo(m_path).fileName())
        return false;
    const journal::FileChange& file = change.files.front();
    const qint64 size = fileSize(m_fd);
    if (size < 0)
        throwReadError(m_path, "fstat", errno);
    std::vector<QByteArray> current;
    for (const journal::Range& range : file.ranges) {
        QByteArray bytes(std::clamp<qint64>(size - range.offset, 0, range.after.size()),
                         Qt::Uninitialized);
        if (int rc = readAt(m_fd, bytes.data(), bytes.size(), range.offset))
            throwReadError(m_path, "pread", rc);
        current.push_back(std::move(bytes));
    }
    return journal::fits(file, size, current);
}

void JournaledFile::removeJournal() {
    if (int injected = faultPoint("unlink"))
        throwWriteError(m_journalPath, "unlink", injected);
    if (::unlink(QFile::encodeName(m_journalPath).constData()) != 0 && errno != ENOENT)
        throwWriteError(m_journalPath, "unlink", errno);
    if (int rc = syncDirectoryOf(m_path))
        throwWriteError(m_path, "fsync(dir)", rc);
}

void JournaledFile::setJournalAside() {
    const QString notice =
        QStringLiteral(
            "Le journal « %1 » ne correspond pas à l'état actuel de la table « %2 » : "
            "il n'a pas été appliqué, et ")
            .arg(shown(m_journalPath), shown(m_path));
    const QByteArray from = QFile::encodeName(m_journalPath);
    int rc = EEXIST;
    QString aside;
    for (int n = 1; rc == EEXIST && n <= 1000; ++n) {
        aside = m_journalPath + QStringLiteral(".ecarte-%1").arg(n);
        rc = renameNoReplace(from, QFile::encodeName(aside));
    }
    if (rc == 0)
        rc = syncDirectoryOf(m_path);
    if (rc == 0) {
        addJournalNotice(
            m_canonical,
            notice + QStringLiteral("a été mis de côté sous le nom « %1 ».").arg(shown(aside)));
        return;
    }
    addJournalNotice(
        m_canonical,
        notice + QStringLiteral("n'a pas pu être mis de côté (%1).").arg(systemErrorReason(rc)));
    // Writing the table would replace that file with a journal of our own.
    if (m_writable) {
        m_writable = false;
        m_readOnlyReason = QStringLiteral(
                               "le journal « %1 », qui ne lui correspond pas, n'a pas "
                               "pu être mis de côté")
                               .arg(shown(m_journalPath));
    }
}

void JournaledFile::openJournal() {
    if (m_journalFd >= 0)
        return;
    const QByteArray journalName = QFile::encodeName(m_journalPath);
    m_journalFd = openFile(journalName, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_journalFd < 0)
        throwWriteError(m_path, "open(journal)", errno);
    // The journal's name must be on disk before the table changes.
    if (int rc = syncDirectoryOf(m_path)) {
        ::close(m_journalFd);
        m_journalFd = -1;
        ::unlink(journalName.constData());
        throwWriteError(m_path, "fsync(dir)", rc);
    }
}

void JournaledFile::commit(const std::vector<Range>& ranges, qint64 newSize) {
    if (!m_writable || m_mode != Mode::Write) {
        throw DataError(
            DataError::Kind::ReadOnly,
            QStringLiteral("La table « %1 » ne peut pas être modifiée : %2.")
                .arg(shown(m_path), m_readOnlyReason.isEmpty()
                                        ? QStringLiteral("elle est ouverte en lecture seule")
                                        : m_readOnlyReason),
            QStringLiteral("file not writable"));
    }
    if (m_broken) {
        throw DataError(
            DataError::Kind::Io,
            QStringLiteral("Impossible d'écrire dans « %1 » : une écriture précédente a échoué ; "
                           "fermez et rouvrez la table.")
                .arg(shown(m_path)),
            QStringLiteral("file marked broken"));
    }
    const qint64 oldSize = fileSize(m_fd);
    if (oldSize < 0)
        throwReadError(m_path, "fstat", errno);

    // The change as the journal records it: each range's new bytes and the bytes they
    // replace (which also put the file back if writing it fails half-way).
    journal::FileChange change;
    change.name = QFileInfo(m_path).fileName();
    change.sizeBefore = oldSize;
    change.sizeAfter = newSize;
    for (const Range& range : ranges) {
        journal::Range recorded{range.offset, range.bytes, {}};
        const qint64 held = std::clamp<qint64>(oldSize - range.offset, 0, range.bytes.size());
        if (held > 0) {
            recorded.before = QByteArray(held, Qt::Uninitialized);
            if (int rc = readAt(m_fd, recorded.before.data(), held, range.offset))
                throwReadError(m_path, "pread", rc);
        }
        change.ranges.push_back(std::move(recorded));
    }

    // Once the journal is synced the change is decided: applying it again after a crash
    // gives the same file.
    const QByteArray journal = journal::encode({{change}});
    openJournal();
    int rc = writeAt(m_journalFd, journal.constData(), journal.size(), 0, "write journal");
    if (rc == 0)
        rc = syncData(m_journalFd);
    if (rc != 0) {
        // The table is untouched; a partial journal reads as torn anyway.
        if (::ftruncate(m_journalFd, 0) == 0)
            ::fdatasync(m_journalFd);
        throwWriteError(m_path, "write(journal)", rc);
    }

    // The ranges go in the caller's order, which decides what other readers see if the
    // process dies between two of them.
    const char* failedCall = "pwrite";
    for (const Range& range : ranges) {
        rc = writeAt(m_fd, range.bytes.constData(), range.bytes.size(), range.offset);
        if (rc != 0)
            break;
    }
    if (rc == 0 && fileSize(m_fd) != newSize) {
        rc = truncateTo(m_fd, newSize);
        failedCall = "ftruncate";
    }
    if (rc == 0) {
        rc = syncData(m_fd);
        failedCall = "fdatasync";
    }
    if (rc == 0) {
        // Emptying the journal needs no sync: a journal that survives matches the file's new
        // state and is applied again, which changes nothing. A failure here is harmless for
        // the same reason.
        truncateTo(m_journalFd, 0);
        return;
    }

    // Put the old bytes back, then retire the journal. If either step fails the journal
    // stays valid and the next open completes the change instead: still one whole state.
    if (writeChange(m_fd, change, true) == 0 && truncateTo(m_journalFd, 0) == 0 &&
        syncData(m_journalFd) == 0)
        throwWriteError(m_path, failedCall, rc);
    m_broken = true;
    throwWriteError(m_path, failedCall, rc);
}

void JournaledFile::createAtomically(const QString& filePath, const QByteArray& contents) {
    const QFileInfo info(filePath);
    if (info.exists()) {
        throw DataError(DataError::Kind::Io,
                        QStringLiteral("Impossible de créer « %1 » : le fichier existe déjà.")
                            .arg(shown(filePath)),
                        QStringLiteral("file exists"));
    }
    if (!info.absoluteDir().exists()) {
        throw DataError(DataError::Kind::NotFound,
                        QStringLiteral("Impossible de créer « %1 » : le dossier est introuvable.")
                            .arg(shown(filePath)),
                        QStringLiteral("no such directory"));
    }
    const QString tempPath = filePath + QStringLiteral(".tmp-%1").arg(::getpid());
    const QByteArray tempName = QFile::encodeName(tempPath);
    const QByteArray finalName = QFile::encodeName(filePath);
    const int fd = openFile(tempName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throwWriteError(filePath, "open", errno);
    int rc = writeAt(fd, contents.constData(), contents.size(), 0);
    if (rc == 0)
        rc = faultPoint("sync");
    if (rc == 0 && ::fsync(fd) != 0)
        rc = errno;
    ::close(fd);
    if (rc == 0)
        rc = renameNoReplace(tempName, finalName);  // never over a file made meanwhile
    ::unlink(tempName.constData());
    if (rc == EEXIST) {
        throw DataError(DataError::Kind::Io,
                        QStringLiteral("Impossible de créer « %1 » : le fichier existe déjà.")
                            .arg(shown(filePath)),
                        QStringLiteral("file exists"));
    }
    if (rc != 0)
        throwWriteError(filePath, "create", rc);
    if (int dirRc = syncDirectoryOf(filePath)) {
        // The new name may not survive a crash: take it back, so that a creation reported
        // as failed leaves no table behind.
        ::unlink(finalName.constData());
        throwWriteError(filePath, "fsync(dir)", dirRc);
    }
}

}  // namespace etb::data
