// The record a redo journal keeps of one change, and how it is told apart from a journal
// that belongs to another state of the files.
//
// A change is described file by file (a table's data file, and later its index, change
// together): the file's name in the journal's folder, its size before and after the change,
// and for every range the change writes the new bytes and the bytes they replace. The old
// bytes are what identify the state the change applies to: a journal is applied only to files
// whose every byte in those ranges is still the old one or already the new one (a crash can
// leave any mix of the two, even inside a range) and whose size is one the change passes
// through. A table put back from a backup, another table's journal or an older change's
// journal fails that test and is never applied.
//
// Layout (numbers are u64 little-endian): "ETBJRNL2", file count; per file: name length,
// name (UTF-8), size before, size after, range count; per range: offset, new length, old
// length (less than the new one when the range reaches past the old end of the file), new
// bytes, old bytes. Then an FNV-1a checksum of everything before it. Bytes after the checksum
// (left by an earlier, longer journal) are ignored.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace etb::data::journal {

struct Range {
    qint64 offset = 0;
    QByteArray after;   // the bytes the change writes
    QByteArray before;  // the bytes they replace, as far as the file held them
};

struct FileChange {
    QString name;  // the file's name, in the journal's folder
    qint64 sizeBefore = 0;
    qint64 sizeAfter = 0;
    std::vector<Range> ranges;  // not overlapping
};

struct Change {
    std::vector<FileChange> files;
};

QByteArray encode(const Change& change);

enum class Found {
    Complete,  // a whole journal of this version
    Torn,      // this program's journal, written only in part: its change was never decided
    Foreign,   // not a journal this version can read (another program's file, an old version)
};

struct Parsed {
    Found found = Found::Foreign;
    Change change;  // when Complete
};

Parsed parse(const QByteArray& bytes);

// Whether a file of currentSize bytes, holding current[i] over ranges[i] (read from it, cut
// where the file ends), can be the file before, after or part-way through the change.
bool fits(const FileChange& change, qint64 currentSize, const std::vector<QByteArray>& current);

}  // namespace etb::data::journal
