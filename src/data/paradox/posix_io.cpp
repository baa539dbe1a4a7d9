// The file layer's system calls behind the fault seam. See posix_io.h.
#include "data/paradox/posix_io.h"

#include "data/paradox/file_faults.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace etb::data::posix {
namespace {

using fault_seam::Action;

// Moves exactly size bytes at offset with pread or pwrite. A Short fault makes the first call
// move only half. endErrno is the error when the system moves nothing.
template <class Buffer, class Transfer>
int transferAt(Action action, int fd, Buffer data, qint64 size, qint64 offset, Transfer transfer,
               int endErrno) {
    // A Short fault halves only the first request, and only when at least 2 bytes are asked for. A
    // 1-byte request is never cut to a zero-length call, which would come back as endErrno. For
    // example, size 10 asks for 5 first, then the loop asks for the other 5.
    bool shortCount = action == Action::Short && size > 1;
    while (size > 0) {
        const ssize_t n = transfer(fd, data, size_t(shortCount ? size / 2 : size), offset);
        shortCount = false;
        if (n < 0) {
            // An interrupted call moved nothing, so it is retried with the same buffer, size and
            // offset.
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Zero bytes moved while some remain means the end of the file on a read, or a write the
        // system took nothing of; returning here keeps the loop from spinning forever.
        if (n == 0)
            return endErrno;
        // Buffer, remaining size and file offset advance together, so the next call resumes
        // exactly where a partial transfer stopped.
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

}  // namespace

void FileDescriptor::reset() {
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

FileDescriptor openFile(const QByteArray& path, int flags, mode_t permissions) {
    // An injected failure sets errno as a real open() would, so callers that read errno after
    // getting an unopened descriptor see the injected error.
    if (int injected = fault_seam::point("open")) {
        errno = injected;
        return FileDescriptor();
    }
    return FileDescriptor(::open(path.constData(), flags, permissions));
}

int writeAt(int fd, const char* data, qint64 size, qint64 offset, const char* call) {
    int injected = 0;
    // The seam sees the whole request. Fail returns its errno without touching the file; otherwise
    // the write goes through transferAt, where a Short action halves the first call.
    const Action action = fault_seam::point(call, injected, fd, data, size, offset);
    if (action == Action::Fail)
        return injected;
    return transferAt(action, fd, data, size, offset, ::pwrite, ENOSPC);
}

int readAt(int fd, char* data, qint64 size, qint64 offset) {
    int injected = 0;
    const Action action = fault_seam::point("read", injected);
    if (action == Action::Fail)
        return injected;
    return transferAt(action, fd, data, size, offset, ::pread, EIO);
}

int syncData(int fd) {
    if (int injected = fault_seam::point("sync"))
        return injected;
    // fdatasync flushes the data and only the metadata needed to read it back, unlike syncFile's
    // fsync.
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

int syncFile(int fd) {
    if (int injected = fault_seam::point("sync"))
        return injected;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int truncateTo(int fd, qint64 size) {
    if (int injected = fault_seam::point("truncate"))
        return injected;
    return ::ftruncate(fd, size) == 0 ? 0 : errno;
}

int syncDirectoryOf(const QString& path) {
    if (int injected = fault_seam::point("sync"))
        return injected;
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    // The folder is opened only to get a descriptor to fsync; FileDescriptor closes it on every
    // return.
    const FileDescriptor fd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen())
        return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

qint64 fileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    return st.st_size;
}

bool tryLock(int fd, short type, int& error) {
    if ((error = fault_seam::point("lock")) != 0)
        return false;
    // Start 0 with length 0 covers the whole file, including bytes past its current end;
    // F_OFD_SETLK never waits, so a conflicting lock fails at once.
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

void unlock(int fd) {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

int FileBytes::load(int fd, qint64 size) {
    if (size <= 0) {
        release();
        return 0;
    }
    // An existing mapping is resized first; if mremap fails, a fresh mmap is tried, then a read
    // into a copy.
    if (m_mapped) {
        // Growing or shrinking a mapping in place (or moving it) copies nothing; when it
        // fails the old mapping stays.
        void* moved = ::mremap(const_cast<unsigned char*>(m_data), size_t(m_mappedLength),
                               size_t(size), MREMAP_MAYMOVE);
        if (moved != MAP_FAILED) {
            m_data = static_cast<const unsigned char*>(moved);
            m_size = m_mappedLength = size;
            return 0;
        }
    }
    // A "map" fault skips mmap so the read path runs. release() is called only after the new
    // mapping exists, so a failed mmap leaves the old bytes loaded.
    if (fault_seam::point("map") == 0) {
        void* mapping = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
        if (mapping != MAP_FAILED) {
            release();
            m_data = static_cast<const unsigned char*>(mapping);
            m_size = m_mappedLength = size;
            m_mapped = true;
            return 0;
        }
    }
    // The copy is read in full before release(), so on a read error the earlier bytes and pointers
    // stay valid.
    QByteArray copy(size, Qt::Uninitialized);
    if (int rc = readAt(fd, copy.data(), size, 0))
        return rc;  // what was loaded stays
    release();
    m_copy = std::move(copy);
    m_data = reinterpret_cast<const unsigned char*>(m_copy.constData());
    m_size = size;
    return 0;
}

void FileBytes::releaseResident() const {
    // The mapping is shared and read-only: its pages are the file's, nothing is lost.
    if (m_mapped)
        ::madvise(const_cast<unsigned char*>(m_data), size_t(m_mappedLength), MADV_DONTNEED);
}

void FileBytes::release() {
    if (m_mapped)
        ::munmap(const_cast<unsigned char*>(m_data), size_t(m_mappedLength));
    // Every field is reset, whether the bytes were mapped or copied, so the next load() starts
    // from nothing.
    m_copy.clear();
    m_data = nullptr;
    m_size = m_mappedLength = 0;
    m_mapped = false;
}

int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (int injected = fault_seam::point("rename"))
        return injected;
    // With RENAME_NOREPLACE the call fails with EEXIST when the target name exists.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int rc = errno;
    // link() serves file systems that lack the no-replace rename.
    if (rc == EINVAL || rc == ENOSYS) {
        // link() also fails with EEXIST on a taken name, so nothing is replaced; unlinking the old
        // name then completes the move. If unlink fails, both names remain and its errno is
        // returned.
        if (::link(from.constData(), to.constData()) != 0)
            return errno;
        rc = ::unlink(from.constData()) == 0 ? 0 : errno;
    }
    return rc;
}

int removeFile(const QByteArray& path) {
    if (int injected = fault_seam::point("unlink"))
        return injected;
    return ::unlink(path.constData()) == 0 ? 0 : errno;
}

}  // namespace etb::data::posix
