// The table file on disk: a lock other processes see, the file's descriptor for reading in
// place, and changes made atomic and durable by a redo journal next to the file.
//
// Journal ("<file>-journal", format in change_journal.h): the change's new bytes, the bytes
// they replace and the file's sizes before and after, closed by a checksum. A file that
// changes together with the table file (a keyed table's index, its "companion") is in the
// same journal: one change covers both, and recovery applies it to both or to neither. A change
// writes and syncs the journal (from then on the change is decided), writes the table in place in
// the caller's order and syncs it, then empties the journal without a sync. A complete
// journal found at open is applied (again) when the file is in a state the change can have
// left, before, part-way or after it: that completes an interrupted change and is harmless
// for a finished one. A complete journal that does not fit the file (the table was put back
// from a backup, or it is another table's or an older change's journal), or one this
// version cannot read, is never applied: it is renamed "<file>-journal.ecarte-N" and the
// open reports it (warnings()). A torn journal was never complete, so the table was not
// touched; it is deleted. A folder or special file in the journal's place is left alone and
// the table cannot be changed. Two syncs per change.
//
// Bytes written ahead (writeAhead()) are the exception: new blocks past everything the file's
// readers count, too many to journal. They are synced before the journal of the change that
// counts them, so a decided change always finds them; a crash before that leaves them
// uncounted, for the next writer to cut off (cutBack()).
//
// Locks are open-file-description locks (F_OFD_SETLK), so closing some other descriptor of
// the file never drops them. Within a process one lock covers every object open on a file:
// shared while only readers hold it, exclusive while a writer does (the readers keep their
// place), so the process that writes a table may also read it. Readers keep the lock for as
// long as they live: another process cannot change the file under them.
#pragma once

#include "data/paradox/posix_io.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace etb::data {

namespace journal {
struct Change;
struct FileChange;
}  // namespace journal

class JournaledFile {
public:
    enum class Mode { Read, Write };

    struct Range {
        qint64 offset = 0;
        QByteArray bytes;
    };

    // A reader in this process that reads the file in place and must go on seeing the bytes
    // it opened (a table opened for reading, while a writer of the same file in the process
    // changes it). The writer tells it before it rewrites bytes or cuts the file shorter;
    // both calls come on the writer's thread, before the bytes change. Readers and the writer
    // of one file in one process are used from one thread at a time.
    class Watcher {
    public:
        virtual void aboutToChange(qint64 offset, qint64 size) = 0;
        virtual void aboutToShrink(qint64 newSize) = 0;

    protected:
        ~Watcher() = default;
    };

    // Read: shares the lock with other readers for as long as the object lives. Write: takes
    // the lock exclusively; a file the system will not let us write is opened for reading
    // only (see writable()). Deals with a journal left next to the file (completes its
    // change, or sets it aside), in both modes. Throws DataError (NotFound, Locked, Io).
    static std::unique_ptr<JournaledFile> open(const QString& filePath, Mode mode);

    // Creates filePath atomically with the given contents (temporary file, sync, rename
    // without replacing). Throws DataError (Io; Corrupt-free) when the file exists.
    static void createAtomically(const QString& filePath, const QByteArray& contents);

    ~JournaledFile();
    JournaledFile(const JournaledFile&) = delete;
    JournaledFile& operator=(const JournaledFile&) = delete;

    const QString& filePath() const { return m_path; }
    bool writable() const { return m_writable; }
    // Why writable() is false, in French: opened for reading, or the file, its folder or
    // its journal's name forbid changes.
    const QString& readOnlyReason() const { return m_readOnlyReason; }

    // What the table's journal told this process, in French: a journal that did not belong
    // to the table's state and was set aside (never applied, never deleted), ...
    QStringList warnings() const;

    // The open descriptor, for reading the file in place (posix::FileBytes); valid as long
    // as the object.
    int descriptor() const { return m_file.get(); }
    // The file's size now. Throws DataError (Io).
    qint64 size() const;

    // Tells watcher, until it is destroyed or watch(nullptr), before another object of this
    // process changes the file's bytes. The watcher must outlive its registration.
    void watch(Watcher* watcher);

    // Writes bytes nothing reads yet: new blocks past every block the file's header counts,
    // which a later commit() links into the table. They are not journaled; commit() syncs
    // them before its journal. Until then a crash, or cutBack(), leaves them uncounted.
    // Throws DataError (Io).
    void writeAhead(qint64 offset, const char* data, qint64 size);

    // Cuts the file back to size: bytes written ahead that no change came to count, or
    // found past the blocks the header counts when the table is opened for writing (the trace
    // of an interrupted append). Returns 0 or an errno; a failure leaves them to the next
    // writer.
    int cutBack(qint64 size);

    // Opens the file that changes together with this one, in this file's mode, and takes
    // the same kind of lock on it. When the system will not let us write it, writable()
    // becomes false with the reason. Throws DataError (NotFound, Locked, Io).
    void openCompanion(const QString& path);
    bool hasCompanion() const { return m_companion.isOpen(); }
    QByteArray readCompanion() const;  // the whole companion file as it is on disk now

    struct Write {
        std::vector<Range> ranges;  // in the order they go to disk; not overlapping
        qint64 newSize = 0;
    };

    // Writes the ranges, in the order given, and then sets the file size to newSize, as one
    // atomic and durable change. Ranges must not overlap; they may extend the file. The
    // order is what other programs see if the process dies part-way. On failure DataError (Io) is
    // thrown and the file holds what it held before (or, if even putting the old bytes back failed,
    // the next open completes the change from the journal: one whole state either way).
    void commit(const std::vector<Range>& ranges, qint64 newSize);
    // The same for a change of the file and its companion together: the file's ranges are
    // written first, then the companion's, then both are synced.
    void commit(const Write& file, const Write& companion);

    // Whether a change failed in a way that left the file for its next open to complete from
    // the journal, or markBroken() was called: no further change is made through this object.
    bool broken() const { return m_broken; }
    void markBroken() { m_broken = true; }

private:
    JournaledFile() = default;
    void dealWithJournal();
    // A file a journal names: the table file, or a file beside it opened for the recovery.
    struct Target {
        posix::FileDescriptor owned;  // open when the file is not the table file
        int fd = -1;
    };
    std::vector<Target> targetsOf(const journal::Change& change) const;
    void commitFiles(const std::vector<std::pair<int, const Write*>>& writes);
    // Throws unless changes may be made: ReadOnly, or Io after a change that could not be undone.
    void requireChangeable() const;
    void removeJournal();
    void setJournalAside();
    void openJournal();
    // Tells this process's readers of the file before bytes change or the file shrinks.
    void notifyOthers(const std::function<void(Watcher&)>& tell) const;  // not this file's own
    void notifyChange(qint64 offset, qint64 size) const;
    void notifyShrink(qint64 newSize) const;
    int writeChange(int fd, const journal::FileChange& change, bool undo) const;

    QString m_path;                     // as given to open()
    QString m_canonical;                // the key of the process registry
    QString m_journalPath;              // "<file>-journal"
    posix::FileDescriptor m_file;       // the table file
    QString m_companionPath;            // the file that changes with it, if any
    posix::FileDescriptor m_companion;  // that file, locked like the table file
    posix::FileDescriptor m_journal;    // the journal, open from the first change on
    Mode m_mode = Mode::Read;
    bool m_registered = false;  // counted in the process registry (holds a share of its lock)
    bool m_isWriter = false;    // the process's writer of the file, holding the lock exclusively
    bool m_writable = false;    // changes may be made (Write mode, and nothing forbids it)
    bool m_broken = false;      // a change failed and could not be undone: the journal must stay
    bool m_journalMayHoldOld = false;  // emptied without a sync since the last change
    bool m_wroteAhead = false;         // bytes written ahead since the last commit
    Watcher* m_watcher = nullptr;      // registered through watch()
    QString m_readOnlyReason;          // why the file cannot be changed, when it cannot (French)
};

}  // namespace etb::data
