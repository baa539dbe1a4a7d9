// TTable: field objects over a Paradox table file. Values are read from the file when asked
// for; every post, insert and delete is written to the file at once. The edit buffer holds
// values of the field objects' kinds, which the file's codec takes as they are.
#include "table.h"

#include "data/file_stamp.h"
#include "data/paradox/paradox_appender.h"
#include "data/paradox/paradox_table.h"
#include "data_error.h"
#include "data_path.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace etb::data {

namespace {

// Gives the field object kind for each Paradox column type. A type value with no case falls out of
// the switch and gives Unknown.
FieldType fieldTypeOf(ParadoxType type) {
    switch (type) {
        case ParadoxType::Alpha:
            return FieldType::String;
        case ParadoxType::Date:
            return FieldType::Date;
        case ParadoxType::Short:
            return FieldType::SmallInt;
        case ParadoxType::Long:
            return FieldType::Integer;
        case ParadoxType::Currency:
            return FieldType::Currency;
        case ParadoxType::Number:
            return FieldType::Float;
        case ParadoxType::Logical:
            return FieldType::Boolean;
        case ParadoxType::Memo:
            return FieldType::Memo;
        case ParadoxType::Blob:
            return FieldType::Blob;
        case ParadoxType::FormattedMemo:
            return FieldType::FmtMemo;
        case ParadoxType::Ole:
            return FieldType::ParadoxOle;
        case ParadoxType::Graphic:
            return FieldType::Graphic;
        case ParadoxType::Time:
            return FieldType::Time;
        case ParadoxType::Timestamp:
            return FieldType::DateTime;
        case ParadoxType::AutoIncrement:
            return FieldType::AutoInc;
        case ParadoxType::Bcd:
            return FieldType::BCD;
        case ParadoxType::Bytes:
            return FieldType::Bytes;
    }
    return FieldType::Unknown;
}

}  // namespace

TTable::TTable(QObject* parent) : TDataSet(parent) {}

TTable::~TTable() = default;

// True only while a file is open, readOnly is not set and the file itself accepts writing. Each
// store method checks this before it writes.
bool TTable::canModify() const {
    return m_file && !readOnly && m_file->canWrite();
}

// Only the case where the table asked to write but the file refuses gets the file's own reason. A
// closed table or one set readOnly gets the data set's general error.
DataError TTable::readOnlyError() const {
    if (m_file && !readOnly && !m_file->canWrite())
        return DataError::tableReadOnly(tableName, m_file->readOnlyReason());
    return TDataSet::readOnlyError();
}

void TTable::doOpen() {
    m_warnings.clear();
    const QString directory = resolveDirectory(databaseName);
    const QString path = resolveFile(directory, tableName, databaseName);
    // Opening may finish a change that a crash interrupted: the file may change here too.
    const auto noted = qScopeGuard(noteTableChangeByThisProcess);
    auto file = ParadoxTable::open(
        path, readOnly ? ParadoxTable::Access::Read : ParadoxTable::Access::Write);
    // The warnings are kept before bindFields, which may throw, so they stay readable after an
    // open that failed once the file was read.
    m_warnings = file->warnings();
    std::vector<ColumnInfo> columns;
    columns.reserve(file->fields().size());
    for (const ParadoxField& field : file->fields())
        columns.push_back({field.name, fieldTypeOf(field.type)});
    m_columnOfField = bindFields(columns);  // throws before the file is kept
    // m_file is set only after binding succeeded, so a failed open leaves the table closed and
    // canModify() false.
    m_file = std::move(file);
}

// Once closed, storedRowCount() gives 0 and storedValue() gives an invalid QVariant.
void TTable::doClose() {
    m_file.reset();
    m_columnOfField.clear();
}

qint64 TTable::storedRowCount() const {
    return m_file ? m_file->rowCount() : 0;
}

QVariant TTable::storedValue(qint64 row, int fieldIndex) const {
    if (!m_file)
        return {};
    // The field index goes through m_columnOfField to the file column. It must be below the number
    // of bound fields.
    return m_file->value(row, m_columnOfField[fieldIndex]);
}

qint64 TTable::storeUpdate(qint64 row, const std::vector<QVariant>& values,
                           const std::vector<bool>& changed) {
    // The guard counts the file as changed on every exit, a throw from updateRow included, until
    // it is dismissed.
    auto noted = qScopeGuard(noteTableChangeByThisProcess);
    if (!canModify())
        return TDataSet::storeUpdate(row, values, changed);
    ParadoxRowChange change(m_file->fields().size());  // unbound columns keep their bytes
    // Only changed fields are written. If fields 0 and 1 are bound to file columns 2 and 0 and
    // only field 0 changed, change[2] takes values[0] and every other slot stays empty.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!changed[i])
            continue;
        change[std::size_t(m_columnOfField[i])] = values[i];
    }
    const qint64 at = m_file->updateRow(row, change);
    // Once the write has returned, the change is told once, in full or only counted, and the guard
    // must not count it again.
    noted.dismiss();
    if (at == row)
        tellChange(TableChange::Kind::Update, row, 1);
    else
        noteTableChangeByThisProcess();  // the row moved: a keyed table's
    return at;
}

// A row at or past the end is appended and can be told in full. A row inserted within the table is
// only counted, because the armed guard fires on return.
qint64 TTable::storeInsert(qint64 beforeRow, const std::vector<QVariant>& values) {
    auto noted = qScopeGuard(noteTableChangeByThisProcess);
    if (!canModify())
        return TDataSet::storeInsert(beforeRow, values);
    const ParadoxRowChange change = fileRow(values);
    if (beforeRow >= m_file->rowCount()) {
        // The end is taken before appending: with 10 rows, the new row is told in full only if
        // appendRow placed it at 10, and otherwise it is only counted.
        const qint64 end = m_file->rowCount();
        const qint64 at = m_file->appendRow(change);
        noted.dismiss();
        if (at == end)
            tellChange(TableChange::Kind::Append, at, 1);
        else
            noteTableChangeByThisProcess();
        return at;
    }
    return m_file->insertRow(beforeRow, change);
}

void TTable::checkValue(int fieldIndex, const QVariant& value) const {
    if (!m_file)
        throw DataError::dataSetClosed();
    m_file->checkValue(m_columnOfField[std::size_t(fieldIndex)], value);
}

ParadoxRowChange TTable::fileRow(const std::vector<QVariant>& values) const {
    // Unlike storeUpdate, every bound field's value is written, because a new row has no stored
    // bytes to keep.
    ParadoxRowChange change(m_file->fields().size());  // unbound columns stay blank
    for (std::size_t i = 0; i < values.size(); ++i)
        change[std::size_t(m_columnOfField[i])] = values[i];
    return change;
}

void TTable::storeAppend(const std::vector<std::vector<QVariant>>& rows) {
    auto noted = qScopeGuard(noteTableChangeByThisProcess);
    if (!canModify())
        TDataSet::storeAppend(rows);
    std::vector<ParadoxRowChange> changes;
    changes.reserve(rows.size());
    for (const std::vector<QVariant>& values : rows)
        changes.push_back(fileRow(values));
    // The first new row's index is taken before appending: 100 rows plus 3 appended are told as
    // rows 100 to 102.
    const qint64 first = m_file->rowCount();
    m_file->appendRows(changes);
    noted.dismiss();
    tellChange(TableChange::Kind::Append, first, qint64(changes.size()));
}

// Tells the change that was just made in full, so that a statement's result computed from
// the file can follow it; many rows at once, or a keyed table's (whose rows move), are
// only counted.
void TTable::tellChange(TableChange::Kind kind, qint64 row, qint64 count) {
    // Up to 64 rows are told with their values, and 65 or more are only counted.
    constexpr qint64 kMostRowsTold = 64;
    // A keyed table's rows move, so a row index would not name the changed row.
    if (m_file->isKeyed() || count > kMostRowsTold) {
        noteTableChangeByThisProcess();
        return;
    }
    TableChange change;
    // The canonical path resolves links and dots, so one file reached by two paths gives one path.
    change.canonicalPath = QFileInfo(m_file->filePath()).canonicalFilePath();
    change.kind = kind;
    change.row = row;
    const int fieldCount = int(m_file->fields().size());
    try {
        // Each told row is read back from the file in every column after the write, so the values
        // are those stored, not those given.
        for (qint64 r = row; r < row + count; ++r) {
            std::vector<QVariant>& values = change.rows.emplace_back();
            for (int field = 0; field < fieldCount; ++field)
                values.push_back(m_file->value(r, field));
        }
    } catch (const DataError&) {
        // The write already happened, so the change is still counted when reading it back fails.
        noteTableChangeByThisProcess();  // made, but not to be followed
        return;
    }
    // The stamp is taken after the change is read back, so it describes the file as changed.
    change.stampAfter = FileStamp::of(m_file->filePath());
    noteTableChange(std::move(change));
}

void TTable::appendThrough(const std::function<void(ParadoxAppender&)>& fill) {
    // The read-only error is thrown before the file is touched. The guard is armed on every later
    // exit, so any run of fill() is counted, even one that throws.
    if (!canModify())
        throw readOnlyError();
    const auto noted = qScopeGuard(noteTableChangeByThisProcess);  // many rows: only counted
    appendStoredRows([&] {
        ParadoxAppender appender(*m_file);
        fill(appender);
        // With no rows added, nothing is committed.
        if (appender.rowsAdded() > 0)
            appender.commit();
    });
}

void TTable::storeDelete(qint64 row) {
    // A deletion is never told in full: the guard only counts it on return.
    const auto noted = qScopeGuard(noteTableChangeByThisProcess);
    if (!canModify())
        TDataSet::storeDelete(row);
    m_file->deleteRow(row);
}

}  // namespace etb::data
