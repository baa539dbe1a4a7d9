// A Paradox table file (.db) opened for reading or for writing.
//
// The byte layout is documented in paradox_format.h next to the decoding helpers.
// Reading walks the block chain once at open and decodes values on demand, so a large
// table opens without building a value for every row. Writing needs an unencrypted, writable
// table; a keyed one also needs its primary index (.px, paradox_index.h) in step and a key
// this program can order (paradox_key.h). Every change is atomic and durable (see the
// comment on the write functions). All failures throw DataError with a French message naming the
// file.
//
// The table's code is in four files around its private state (paradox_table_p.h): opening,
// checking and reading (paradox_table.cpp), the change engine (paradox_table_writer.cpp),
// creating a new file (paradox_create.cpp); ParadoxRowCursor (paradox_row_cursor.h) walks
// the rows fast.
#pragma once

#include "data/paradox/paradox_field.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <span>
#include <vector>

namespace etb::data {

class ParadoxTable {
public:
    enum class Access { Read, Write };

    // Opens an existing table. Write access takes an exclusive lock that other processes
    // see ("locked" error for them); the same process may still open the file for reading.
    // A write-protected table, a keyed table whose primary index is missing, damaged or out
    // of step with it (or that has secondary indexes, or a key this program cannot order),
    // or a file or directory the system will not let us write, opens with Write access too,
    // but every change then fails with DataError::Kind::ReadOnly and readOnlyReason() says
    // why. Write access also locks a keyed table's primary index. An encrypted table cannot be read
    // (Corrupt). A change that a crash interrupted after it was decided is completed first; a
    // journal that belongs to another state of the table is set aside instead (see warnings()). A
    // file cut short inside its records shows only the records it holds in full and cannot be
    // changed.
    static std::unique_ptr<ParadoxTable> open(const QString& filePath, Access access);

    // As above, decoding and encoding text with the given code page instead of the one the
    // table names (for tables whose text was stored in another page than the one marked).
    // codePage 0 keeps the table's own.
    static std::unique_ptr<ParadoxTable> open(const QString& filePath, Access access, int codePage);

    // Creates a new empty non-keyed level-7 table with 2 KB blocks, code page 1252 and a
    // matching language driver. Refuses to replace an existing file.
    static void create(const QString& filePath, std::span<const ParadoxField> fields);

    ~ParadoxTable();
    ParadoxTable(const ParadoxTable&) = delete;
    ParadoxTable& operator=(const ParadoxTable&) = delete;

    const QString& filePath() const;
    int fileVersion() const;  // byte 0x39: 3 ... 12
    int codePage() const;
    bool isKeyed() const;
    bool canWrite() const;           // opened for writing and the table allows changes
    QString readOnlyReason() const;  // why canWrite() is false (French), empty otherwise

    // Problems found at open that did not stop reading, one French sentence each: a journal
    // set aside, the file cut short inside its records, the header's record count differing
    // from the rows found in the block chain (the chain is trusted), the legacy engine's lock
    // files next to the table.
    const QStringList& warnings() const;

    const std::vector<ParadoxField>& fields() const;
    int fieldIndex(const QString& name) const;  // case-blind; -1 when missing

    // Reading keeps a position hint and a cache of decoded texts: one thread at a time.
    // To read many rows in order, ParadoxRowCursor is much faster.
    qint64 rowCount() const;
    QVariant value(qint64 row, int field) const;
    ParadoxRow row(qint64 row) const;

    // Encodes a value for the field without writing it; throws DataError (Convert) when
    // the text does not fit the field's width or code page, or the value has the wrong type.
    void checkValue(int field, const QVariant& value) const;

    // Each change is one atomic, durable step: when the call returns the change is on disk;
    // when it throws, the file holds exactly what it held before. A crash at any instant
    // leaves either the old or the new state, which the next open restores.
    //
    // A keyed table keeps its rows in key order and its primary index in step with them, in
    // the same step: a row goes where its key belongs (beforeRow is not used), an update
    // that changes the key moves the row, and a row whose key another row has is refused
    // (DataError Duplicate, naming the key). updateRow and insertRow return the row's number
    // after the change.
    qint64 updateRow(qint64 row, const ParadoxRowChange& change);
    qint64 insertRow(qint64 beforeRow,
                     const ParadoxRowChange& values);  // beforeRow == rowCount() appends
    qint64 appendRow(const ParadoxRowChange& values);
    // Appends many rows as one change (an import): all of them or none.
    void appendRows(std::span<const ParadoxRowChange> rows);
    void deleteRow(qint64 row);

private:
    friend class ParadoxAppender;
    friend class ParadoxRowCursor;
    friend class ParadoxTableWriter;
    struct Impl;  // the private state, paradox_table_p.h
    explicit ParadoxTable(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace etb::data
