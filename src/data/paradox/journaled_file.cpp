// Locked, journaled access to one table file. See journaled_file.h for the design.
#include "data/paradox/journaled_file.h"

#include "data/data_error.h"
#include "data/paradox/change_journal.h"
#include "data/paradox/file_faults.h"
#include "data/paradox/posix_io.h"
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
#include <map>

namespace etb::data {

using posix::FileDescriptor;

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void throwWriteError(const QString& path, const char* call, int error) {
    throw DataError::cannotWrite(path, error, call);
}

[[noreturn]] void throwReadError(const QString& path, const char* call, int error) {
    throw DataError::cannotRead(path, error, call);
}

// What this process holds of each file, by canonical path. Every object open on a file holds
// a share of one lock: a shared lock on readLock while there are only readers, the writer's
// exclusive lock while there is one. Its watchers are the readers that read the file in place.
struct SharedFile {
    QByteArray nativePath;           // to open readLock again
    int holders = 0;                 // JournaledFile objects open on the file
    int writerFd = -1;               // the writer's descriptor, holding the lock; -1 when none
    posix::FileDescriptor readLock;  // holds the shared lock while there is no writer
    std::vector<JournaledFile::Watcher*> watchers;
};

QMutex g_registryMutex;
std::map<QString, SharedFile>& sharedFiles() {
    static std::map<QString, SharedFile> registry;
    return registry;
}
// What the journals of each file told this process (a journal set aside is reported by every
// later open of the file in the process, so that the open that shows warnings to the user has
// it).
std::map<QString, QStringList>& journalNotices() {
    static std::map<QString, QStringList> registry;
    return registry;
}

bool processHoldsForWriting(const QString& canonical) {
    QMutexLocker locker(&g_registryMutex);
    const auto it = sharedFiles().find(canonical);
    return it != sharedFiles().end() && it->second.writerFd >= 0;
}

// Takes a share of the process's lock on the file for a reader whose descriptor is fd: the
// lock the process already holds, or a new shared one. Throws DataError (Locked).
void acquireShared(const QString& canonical, const QString& path, const QByteArray& nativePath,
                   int fd) {
    QMutexLocker locker(&g_registryMutex);
    SharedFile& file = sharedFiles()[canonical];
    if (file.holders == 0) {
        // The lock goes on a duplicate of the reader's descriptor, which the registry keeps.
        posix::FileDescriptor lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        int error = lock.isOpen() ? 0 : errno;
        if (error == 0 && !posix::tryLock(lock.get(), F_RDLCK, error))
            lock.reset();
        if (!lock.isOpen()) {
            sharedFiles().erase(canonical);
            throw DataError::tableLocked(path, error, "fcntl(F_OFD_SETLK)");
        }
        file.nativePath = nativePath;
        file.readLock = std::move(lock);
    }
    ++file.holders;
}

// Takes the process's lock exclusively on the writer's descriptor fd; the readers of this
// process keep their share without a moment unlocked. Throws DataError (Locked).
void acquireExclusive(const QString& canonical, const QString& path, const QByteArray& nativePath,
                      int fd) {
    QMutexLocker locker(&g_registryMutex);
    SharedFile& file = sharedFiles()[canonical];
    if (file.writerFd >= 0)
        throw DataError::tableLocked(path,
                                     QStringLiteral("already open for writing in this process"));
    int error = 0;
    if (file.holders > 0) {
        // Move the readers' shared lock onto fd, then make it exclusive; if another process
        // reads the file too, give it back to the readers' descriptor.
        if (!posix::tryLock(fd, F_RDLCK, error))
            throw DataError::tableLocked(path, error, "fcntl(F_OFD_SETLK)");
        if (file.readLock.isOpen())
            posix::unlock(file.readLock.get());
        if (!posix::tryLock(fd, F_WRLCK, error)) {
            int ignored = 0;
            if (file.readLock.isOpen())
                posix::tryLock(file.readLock.get(), F_RDLCK, ignored);
            posix::unlock(fd);
            throw DataError::tableLocked(path, error, "fcntl(F_OFD_SETLK)");
        }
    } else if (!posix::tryLock(fd, F_WRLCK, error)) {
        sharedFiles().erase(canonical);
        throw DataError::tableLocked(path, error, "fcntl(F_OFD_SETLK)");
    }
    file.nativePath = nativePath;
    file.writerFd = fd;
    ++file.holders;
}

// Gives back a share of the lock. The writer (whose descriptor writerFd is still open) hands
// the lock back to the readers that remain, shared, without a moment unlocked.
void releaseShare(const QString& canonical, int writerFd) {
    QMutexLocker locker(&g_registryMutex);
    const auto it = sharedFiles().find(canonical);
    if (it == sharedFiles().end())
        return;
    SharedFile& file = it->second;
    if (--file.holders == 0) {
        sharedFiles().erase(it);
        return;
    }
    if (writerFd < 0 || file.writerFd != writerFd)
        return;
    file.writerFd = -1;
    int ignored = 0;
    posix::tryLock(writerFd, F_RDLCK, ignored);  // from exclusive to shared in one step
    if (!file.readLock.isOpen())
        file.readLock = posix::openFile(file.nativePath, O_RDONLY | O_CLOEXEC);
    if (file.readLock.isOpen())
        posix::tryLock(file.readLock.get(), F_RDLCK, ignored);
}

void addJournalNotice(const QString& canonical, const QString& notice) {
    QMutexLocker locker(&g_registryMutex);
    QStringList& notices = journalNotices()[canonical];
    if (!notices.contains(notice))
        notices << notice;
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

}  // namespace

std::unique_ptr<JournaledFile> JournaledFile::open(const QString& filePath, Mode mode) {
    const QFileInfo info(filePath);
    if (!info.exists() || info.isDir())
        throw DataError::tableNotFound(filePath);
    std::unique_ptr<JournaledFile> file(new JournaledFile);
    file->m_path = filePath;
    file->m_canonical = info.canonicalFilePath();
    file->m_journalPath = filePath + QStringLiteral("-journal");
    file->m_mode = mode;
    if (mode == Mode::Read)
        file->m_readOnlyReason = QStringLiteral("elle est ouverte en lecture seule");
    const QByteArray nativePath = QFile::encodeName(filePath);
    bool journalIsFolder = false;
    const JournalEntry journal = journalEntryAt(file->m_journalPath, journalIsFolder);

    if (mode == Mode::Write) {
        if (processHoldsForWriting(file->m_canonical))
            throw DataError::tableLocked(
                filePath, QStringLiteral("already open for writing in this process"));
        file->m_file = posix::openFile(nativePath, O_RDWR | O_CLOEXEC);
        file->m_writable = true;
        if (!file->m_file.isOpen() && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            file->m_writable = false;
            file->m_readOnlyReason = QStringLiteral("le fichier est en lecture seule");
            file->m_file = posix::openFile(nativePath, O_RDONLY | O_CLOEXEC);
        }
        if (!file->m_file.isOpen())
            throwReadError(filePath, "open", errno);
        if (file->m_writable)
            acquireExclusive(file->m_canonical, filePath, nativePath, file->m_file.get());
        else
            acquireShared(file->m_canonical, filePath, nativePath, file->m_file.get());
        file->m_registered = true;
        file->m_isWriter = file->m_writable;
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
        return file;
    }

    // Our own writer finishes every change before returning, so the file is whole then.
    if (journal == JournalEntry::File && !processHoldsForWriting(file->m_canonical)) {
        // A writer died during a change: complete it before anyone reads the table (or set
        // aside a journal that does not belong to it, or clear away an emptied one).
        open(filePath, Mode::Write);
    }
    file->m_file = posix::openFile(nativePath, O_RDONLY | O_CLOEXEC);
    if (!file->m_file.isOpen())
        throwReadError(filePath, "open", errno);
    acquireShared(file->m_canonical, filePath, nativePath, file->m_file.get());
    file->m_registered = true;
    return file;
}

JournaledFile::~JournaledFile() {
    if (m_journal.isOpen()) {
        // The journal of the last change may still be whole (emptying it is not synced,
        // and may even have failed): retire it durably before the lock goes, so that an old
        // change is never applied over what another program writes later. Its removal, once
        // on disk, retires it whatever it holds; where the removal or its sync fails, the
        // journal is emptied durably instead (the name, should it come back, then names an
        // empty journal, which the next open drops).
        if (!m_broken && (posix::removeFile(QFile::encodeName(m_journalPath)) != 0 ||
                          posix::syncDirectoryOf(m_path) != 0)) {
            if (::ftruncate(m_journal.get(), 0) == 0)
                ::fdatasync(m_journal.get());
        }
        m_journal.reset();
    }
    watch(nullptr);
    // A writer hands the lock on to the process's readers of the file before its descriptor
    // closes.
    if (m_registered)
        releaseShare(m_canonical, m_isWriter ? m_file.get() : -1);
}

qint64 JournaledFile::size() const {
    const qint64 size = posix::fileSize(m_file.get());
    if (size < 0)
        throwReadError(m_path, "fstat", errno);
    return size;
}

void JournaledFile::watch(Watcher* watcher) {
    QMutexLocker locker(&g_registryMutex);
    const auto it = sharedFiles().find(m_canonical);
    if (it == sharedFiles().end() || !m_registered)
        return;
    std::vector<Watcher*>& watchers = it->second.watchers;
    if (m_watcher)
        watchers.erase(std::remove(watchers.begin(), watchers.end(), m_watcher), watchers.end());
    m_watcher = watcher;
    if (watcher)
        watchers.push_back(watcher);
}

void JournaledFile::notifyOthers(const std::function<void(Watcher&)>& tell) const {
    QMutexLocker locker(&g_registryMutex);
    const auto it = sharedFiles().find(m_canonical);
    if (it == sharedFiles().end())
        return;
    for (Watcher* watcher : it->second.watchers) {
        if (watcher != m_watcher)
            tell(*watcher);
    }
}

void JournaledFile::notifyChange(qint64 offset, qint64 size) const {
    notifyOthers([=](Watcher& watcher) { watcher.aboutToChange(offset, size); });
}

void JournaledFile::notifyShrink(qint64 newSize) const {
    notifyOthers([=](Watcher& watcher) { watcher.aboutToShrink(newSize); });
}

// Writes the change's new bytes into the file (or, to undo it, the old ones), sets the size
// and syncs. Returns 0 or an errno.
// Readers of this process are told before the table file's bytes change.
int JournaledFile::writeChange(int fd, const journal::FileChange& change, bool undo) const {
    const bool tableFile = fd == m_file.get();
    for (const journal::Range& range : change.ranges) {
        const QByteArray& bytes = undo ? range.before : range.after;
        if (bytes.isEmpty())
            continue;
        if (tableFile)
            notifyChange(range.offset, bytes.size());
        if (int rc = posix::writeAt(fd, bytes.constData(), bytes.size(), range.offset))
            return rc;
    }
    const qint64 size = undo ? change.sizeBefore : change.sizeAfter;
    if (tableFile && posix::fileSize(fd) > size)
        notifyShrink(size);
    if (int rc = posix::truncateTo(fd, size))
        return rc;
    return posix::syncData(fd);
}

void JournaledFile::requireChangeable() const {
    if (!m_writable || m_mode != Mode::Write)
        throw DataError::tableReadOnly(m_path, m_readOnlyReason,
                                       QStringLiteral("file not writable"));
    if (m_broken) {
        throw DataError::cannotWrite(
            m_path, QStringLiteral("une écriture précédente a échoué ; fermez et rouvrez la table"),
            QStringLiteral("file marked broken"));
    }
}

void JournaledFile::writeAhead(qint64 offset, const char* data, qint64 size) {
    requireChangeable();
    if (m_journalMayHoldOld) {
        // The journal of the last change was emptied without a sync. Were the machine to stop
        // now, it could come back whole beside bytes it knows nothing of, and be set aside:
        // make its emptying durable first.
        int rc = posix::truncateTo(m_journal.get(), 0);
        if (rc == 0)
            rc = posix::syncData(m_journal.get());
        if (rc != 0)
            throwWriteError(m_path, "fdatasync(journal)", rc);
        m_journalMayHoldOld = false;
    }
    notifyChange(offset, size);
    m_wroteAhead = true;
    if (int rc = posix::writeAt(m_file.get(), data, size, offset))
        throwWriteError(m_path, "pwrite", rc);
}

int JournaledFile::cutBack(qint64 size) {
    m_wroteAhead = false;
    if (posix::fileSize(m_file.get()) > size)
        notifyShrink(size);
    return posix::truncateTo(m_file.get(), size);
}

QStringList JournaledFile::warnings() const {
    QMutexLocker locker(&g_registryMutex);
    const auto it = journalNotices().find(m_canonical);
    return it == journalNotices().end() ? QStringList() : it->second;
}

void JournaledFile::dealWithJournal() {
    const QByteArray journalName = QFile::encodeName(m_journalPath);
    FileDescriptor journalFile =
        posix::openFile(journalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!journalFile.isOpen() && errno == ENOENT)
        return;  // another process dealt with it meanwhile
    if (!journalFile.isOpen())
        throwReadError(m_journalPath, "open", errno);
    const qint64 size = posix::fileSize(journalFile.get());
    QByteArray bytes(qMax<qint64>(size, 0), Qt::Uninitialized);
    const int readRc = size < 0 ? errno : posix::readAt(journalFile.get(), bytes.data(), size, 0);
    journalFile.reset();
    if (readRc)
        throwReadError(m_journalPath, "pread", readRc);

    const journal::Parsed parsed = journal::parse(bytes);
    if (parsed.found == journal::Found::Torn) {
        // Emptied after its change, or never finished: the table was not touched.
        if (m_writable)
            removeJournal();
        return;
    }
    if (parsed.found == journal::Found::Complete) {
        const std::vector<Target> targets = targetsOf(parsed.change);
        if (!targets.empty()) {
            // The change it holds was decided; finish writing it, in every file it names.
            if (!m_writable) {
                throw DataError::cannotRepair(
                    m_path, m_readOnlyReason,
                    QStringLiteral("hot journal present, no write access"));
            }
            for (std::size_t i = 0; i < targets.size(); ++i) {
                if (int rc = writeChange(targets[i].fd, parsed.change.files[i], false))
                    throw DataError::cannotRepair(m_path, rc, "restore");
            }
            removeJournal();
            return;
        }
    }
    setJournalAside();
}

// The files of a journal's change, in its order, when every one of them is in a state the
// change can have left; none otherwise. Each must be the table file or a file beside it,
// named once.
std::vector<JournaledFile::Target> JournaledFile::targetsOf(const journal::Change& change) const {
    const QString tableName = QFileInfo(m_path).fileName();
    const QDir folder = QFileInfo(m_path).absoluteDir();
    std::vector<Target> targets;
    bool hasTable = false;
    for (const journal::FileChange& file : change.files) {
        Target target;
        if (file.name == tableName && !hasTable) {
            hasTable = true;
            target.fd = m_file.get();
        } else {
            if (file.name.isEmpty() || file.name.contains(QLatin1Char('/')) ||
                file.name == QLatin1String("..") || file.name == QLatin1String(".") ||
                file.name == tableName)
                return {};
            target.owned =
                posix::openFile(QFile::encodeName(folder.filePath(file.name)),
                                (m_writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
            if (!target.owned.isOpen())
                return {};
            target.fd = target.owned.get();
        }
        const qint64 size = posix::fileSize(target.fd);
        if (size < 0)
            throwReadError(m_path, "fstat", errno);
        std::vector<QByteArray> current;
        for (const journal::Range& range : file.ranges) {
            QByteArray bytes(std::clamp<qint64>(size - range.offset, 0, range.after.size()),
                             Qt::Uninitialized);
            if (int rc = posix::readAt(target.fd, bytes.data(), bytes.size(), range.offset))
                throwReadError(m_path, "pread", rc);
            current.push_back(std::move(bytes));
        }
        if (!journal::fits(file, size, current))
            return {};
        targets.push_back(std::move(target));
    }
    if (!hasTable)
        return {};
    return targets;
}

void JournaledFile::removeJournal() {
    const int removed = posix::removeFile(QFile::encodeName(m_journalPath));
    if (removed != 0 && removed != ENOENT)
        throwWriteError(m_journalPath, "unlink", removed);
    if (int rc = posix::syncDirectoryOf(m_path))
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
        rc = posix::renameNoReplace(from, QFile::encodeName(aside));
    }
    if (rc == 0)
        rc = posix::syncDirectoryOf(m_path);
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
    if (m_journal.isOpen())
        return;
    const QByteArray journalName = QFile::encodeName(m_journalPath);
    m_journal =
        posix::openFile(journalName, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (!m_journal.isOpen())
        throwWriteError(m_path, "open(journal)", errno);
    // The journal's name must be on disk before the table changes.
    if (int rc = posix::syncDirectoryOf(m_path)) {
        m_journal.reset();
        ::unlink(journalName.constData());
        throwWriteError(m_path, "fsync(dir)", rc);
    }
}

void JournaledFile::openCompanion(const QString& path) {
    const QByteArray nativePath = QFile::encodeName(path);
    m_companionPath = path;
    const bool write = m_mode == Mode::Write && m_writable;
    m_companion = posix::openFile(nativePath, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (!m_companion.isOpen() && write && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        m_writable = false;
        m_readOnlyReason =
            QStringLiteral("le fichier « %1 » est en lecture seule").arg(shown(path));
        m_companion = posix::openFile(nativePath, O_RDONLY | O_CLOEXEC);
    }
    if (!m_companion.isOpen()) {
        if (errno == ENOENT)
            throw DataError::tableNotFound(path);
        throwReadError(path, "open", errno);
    }
    int error = 0;
    if (!posix::tryLock(m_companion.get(), write && m_writable ? F_WRLCK : F_RDLCK, error))
        throw DataError::tableLocked(path, error, "fcntl(F_OFD_SETLK)");
}

QByteArray JournaledFile::readCompanion() const {
    const qint64 size = posix::fileSize(m_companion.get());
    if (size < 0)
        throwReadError(m_companionPath, "fstat", errno);
    QByteArray bytes(size, Qt::Uninitialized);
    if (int rc = posix::readAt(m_companion.get(), bytes.data(), size, 0))
        throwReadError(m_companionPath, "pread", rc);
    return bytes;
}

void JournaledFile::commit(const std::vector<Range>& ranges, qint64 newSize) {
    const Write write{ranges, newSize};
    commitFiles({{m_file.get(), &write}});
}

void JournaledFile::commit(const Write& file, const Write& companion) {
    // A companion the change leaves as it is needs neither journal entry nor sync.
    if (companion.ranges.empty() && posix::fileSize(m_companion.get()) == companion.newSize)
        commitFiles({{m_file.get(), &file}});
    else
        commitFiles({{m_file.get(), &file}, {m_companion.get(), &companion}});
}

void JournaledFile::commitFiles(const std::vector<std::pair<int, const Write*>>& writes) {
    requireChangeable();
    if (m_wroteAhead) {
        // The bytes written ahead must be on disk before a journal that counts them.
        if (int rc = posix::syncData(m_file.get()))
            throwWriteError(m_path, "fdatasync", rc);
        m_wroteAhead = false;
    }
    // The change as the journal records it: per file, each range's new bytes and the bytes
    // they replace (which also put the file back if writing it fails half-way).
    journal::Change change;
    for (const auto& [fd, write] : writes) {
        const QString& path = fd == m_file.get() ? m_path : m_companionPath;
        journal::FileChange file;
        file.name = QFileInfo(path).fileName();
        file.sizeBefore = posix::fileSize(fd);
        if (file.sizeBefore < 0)
            throwReadError(path, "fstat", errno);
        file.sizeAfter = write->newSize;
        for (const Range& range : write->ranges) {
            journal::Range recorded{range.offset, range.bytes, {}};
            const qint64 held =
                std::clamp<qint64>(file.sizeBefore - range.offset, 0, range.bytes.size());
            if (held > 0) {
                recorded.before = QByteArray(held, Qt::Uninitialized);
                if (int rc = posix::readAt(fd, recorded.before.data(), held, range.offset))
                    throwReadError(path, "pread", rc);
            }
            file.ranges.push_back(std::move(recorded));
        }
        change.files.push_back(std::move(file));
    }

    // Once the journal is synced the change is decided: applying it again after a crash
    // gives the same files.
    const QByteArray journal = journal::encode(change);
    openJournal();
    int rc =
        posix::writeAt(m_journal.get(), journal.constData(), journal.size(), 0, "write journal");
    if (rc == 0)
        rc = posix::syncData(m_journal.get());
    if (rc != 0) {
        // The table is untouched; a partial journal reads as torn anyway.
        if (::ftruncate(m_journal.get(), 0) == 0)
            ::fdatasync(m_journal.get());
        throwWriteError(m_path, "write(journal)", rc);
    }

    // The ranges go in the caller's order, which decides what other readers see if the
    // process dies between two of them; the table file first.
    const char* failedCall = "pwrite";
    for (std::size_t i = 0; i < writes.size() && rc == 0; ++i) {
        const auto& [fd, write] = writes[i];
        const bool tableFile = fd == m_file.get();
        for (const Range& range : write->ranges) {
            if (tableFile)
                notifyChange(range.offset, range.bytes.size());
            rc = posix::writeAt(fd, range.bytes.constData(), range.bytes.size(), range.offset);
            if (rc != 0)
                break;
        }
        const qint64 size = posix::fileSize(fd);
        if (rc == 0 && size != write->newSize) {
            if (tableFile && write->newSize < size)
                notifyShrink(write->newSize);
            rc = posix::truncateTo(fd, write->newSize);
            failedCall = "ftruncate";
        }
    }
    for (std::size_t i = 0; i < writes.size() && rc == 0; ++i) {
        rc = posix::syncData(writes[i].first);
        failedCall = "fdatasync";
    }
    if (rc == 0) {
        // Emptying the journal needs no sync: a journal that survives matches the files' new
        // state and is applied again, which changes nothing. A failure here is harmless for
        // the same reason.
        posix::truncateTo(m_journal.get(), 0);
        m_journalMayHoldOld = true;
        return;
    }

    // Put the old bytes back, then retire the journal. If either step fails the journal
    // stays valid and the next open completes the change instead: still one whole state.
    bool undone = true;
    for (std::size_t i = 0; i < writes.size(); ++i)
        undone = writeChange(writes[i].first, change.files[i], true) == 0 && undone;
    if (undone && posix::truncateTo(m_journal.get(), 0) == 0 &&
        posix::syncData(m_journal.get()) == 0)
        throwWriteError(m_path, failedCall, rc);
    m_broken = true;
    throwWriteError(m_path, failedCall, rc);
}

void JournaledFile::createAtomically(const QString& filePath, const QByteArray& contents) {
    const QFileInfo info(filePath);
    if (info.exists())
        throw DataError::fileExists(filePath);
    if (!info.absoluteDir().exists())
        throw DataError::folderMissing(filePath);
    const QString tempPath = filePath + QStringLiteral(".tmp-%1").arg(::getpid());
    const QByteArray tempName = QFile::encodeName(tempPath);
    const QByteArray finalName = QFile::encodeName(filePath);
    FileDescriptor temporary =
        posix::openFile(tempName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (!temporary.isOpen())
        throwWriteError(filePath, "open", errno);
    int rc = posix::writeAt(temporary.get(), contents.constData(), contents.size(), 0);
    if (rc == 0)
        rc = posix::syncFile(temporary.get());
    temporary.reset();
    if (rc == 0)
        rc = posix::renameNoReplace(tempName, finalName);  // never over a file made meanwhile
    ::unlink(tempName.constData());
    if (rc == EEXIST)
        throw DataError::fileExists(filePath);
    if (rc != 0)
        throwWriteError(filePath, "create", rc);
    if (int dirRc = posix::syncDirectoryOf(filePath)) {
        // The new name may not survive a crash: take it back, so that a creation reported
        // as failed leaves no table behind.
        ::unlink(finalName.constData());
        throwWriteError(filePath, "fsync(dir)", dirRc);
    }
}

}  // namespace etb::data
