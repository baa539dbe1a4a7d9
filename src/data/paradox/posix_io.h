// The POSIX calls of the table file layer, each behind the fault seam (file_faults.h). They
// return an errno (0 on success) rather than throw: the caller knows which file it was and
// which failure is an error.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>
#include <utility>

namespace etb::data::posix {

// An open file descriptor, closed when the object goes. What must be durable is synced
// before, so an error of close() changes nothing and is ignored.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset();  // closes now

private:
    int m_fd = -1;
};

// open(2); a descriptor that is not open, with errno set, on failure.
FileDescriptor openFile(const QByteArray& path, int flags, mode_t permissions = 0);

// Moves exactly size bytes at offset, resuming after a partial transfer or EINTR. call names
// the write for the seam ("write", "write journal"). A read past the end gives EIO, a write
// the system takes nothing of ENOSPC.
int writeAt(int fd, const char* data, qint64 size, qint64 offset, const char* call = "write");
int readAt(int fd, char* data, qint64 size, qint64 offset);

int syncData(int fd);  // fdatasync(2)
int syncFile(int fd);  // fsync(2): the data and the file's size and times
int truncateTo(int fd, qint64 size);
// fsync(2) of the folder that holds path, so that names made or removed in it last.
int syncDirectoryOf(const QString& path);

qint64 fileSize(int fd);  // -1 with errno set on failure

// Takes an open-file-description lock (F_OFD_SETLK) of type F_RDLCK or F_WRLCK on the whole
// file: closing some other descriptor of the file never drops it. False when it was not
// taken, with error set (EAGAIN when someone holds a conflicting one).
bool tryLock(int fd, short type, int& error);

// Drops the lock taken with tryLock (F_OFD_SETLK with F_UNLCK).
void unlock(int fd);

// The first bytes of a file, readable in place: mapped read-only and shared, so that what this
// process writes to the file shows at once; where the system cannot map the file, read into
// memory instead (a copy, which load() must be called again to refresh). Reading past size()
// is never allowed: a mapped file that another program cut short would end the process.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes() { release(); }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // Makes the first size bytes of fd readable, replacing what was loaded before (earlier
    // pointers into it are invalid). Returns 0, or an errno (of the read that stands in for a
    // mapping the system refused) with what was loaded before left as it was.
    int load(int fd, qint64 size);

    const unsigned char* data() const { return m_data; }
    qint64 size() const { return m_size; }
    bool mapped() const { return m_mapped; }

    // Hands the mapped pages that reads brought into this process back to the system: they
    // stay in the file cache and come back when next read. A pass over the whole file calls
    // it as it goes, so that the pass does not hold the whole file in the process's memory.
    // Pointers into the bytes stay valid. Nothing happens to a copy.
    void releaseResident() const;

private:
    void release();

    const unsigned char* m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_mappedLength = 0;  // of the mapping, when mapped
    bool m_mapped = false;
    QByteArray m_copy;  // the bytes, when not mapped
};

// Renames without replacing anything (EEXIST when the name is taken).
int renameNoReplace(const QByteArray& from, const QByteArray& to);
// unlink(2).
int removeFile(const QByteArray& path);

}  // namespace etb::data::posix
