// TDataSet: cursor, edit buffer and notifications shared by the table and the query.
//
// Rows as views see them ("view rows") are the stored rows with, while a row is inserted,
// the pending row at the current position. The signals are emitted so that a view that
// mirrors rowCount() and rowValue() stays consistent: a row appears after
// rowsAboutToBeInserted and before rowsInserted, and disappears between
// rowsAboutToBeRemoved and rowsRemoved.
#include "data_set.h"

#include "data_error.h"

#include <algorithm>

namespace etb::data {

namespace {

// Both findField and bindFields match names through this, so "Amount" and "AMOUNT" name the same
// field or column.
bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

TDataSet::TDataSet(QObject* parent) : QObject(parent) {}

TDataSet::~TDataSet() = default;

// Scans the field objects in the order they were added; when two names differ only in case, the
// first one added wins.
TField* TDataSet::findField(const QString& name) const {
    for (const auto& field : m_fields) {
        if (sameName(field->fieldName(), name))
            return field.get();
    }
    return nullptr;
}

TField* TDataSet::fieldByName(const QString& name) const {
    if (TField* field = findField(name))
        return field;
    throw DataError::fieldNotFound(name);
}

// The result has one entry per field object, in field order, holding that field's column index.
// Example: fields [Name, Qty] against columns [qty, name, x] give {1, 0}. A column of type Unknown
// accepts any field type. Binding stops at the first field that is missing or mismatched.
std::vector<int> TDataSet::bindFields(const std::vector<ColumnInfo>& columns) const {
    std::vector<int> columnOfField;
    columnOfField.reserve(m_fields.size());
    for (const auto& field : m_fields) {
        const auto found = std::find_if(columns.begin(), columns.end(), [&](const ColumnInfo& c) {
            return sameName(c.name, field->fieldName());
        });
        if (found == columns.end())
            throw DataError::fieldNotFound(field->fieldName());
        if (found->type != FieldType::Unknown && found->type != field->dataType())
            throw DataError::fieldTypeMismatch(field->fieldName(), fieldTypeName(field->dataType()),
                                               fieldTypeName(found->type));
        columnOfField.push_back(static_cast<int>(found - columns.begin()));
    }
    return columnOfField;
}

// aboutToReset goes out before doOpen, and reset is emitted even when doOpen throws, so every view
// that began a reset also ends it. A failed open leaves the state Inactive.
void TDataSet::open() {
    if (active())
        return;
    Q_EMIT aboutToReset();
    try {
        doOpen();
    } catch (...) {
        Q_EMIT reset();
        throw;
    }
    dropEditBuffer();
    m_state = DataSetState::Browse;
    // When the rows are still pending, the cursor is left unplaced and no currentRowChanged is
    // emitted; the first checkActive, recNo, bof or eof places it.
    m_placePending = rowsPending();
    if (!m_placePending)
        placeOnFirstRow();
    Q_EMIT reset();
    Q_EMIT stateChanged(m_state);
    if (!m_placePending)
        Q_EMIT currentRowChanged(m_row);
}

// storedRowCount runs before m_placePending is cleared, so if computing the rows throws, the
// placement is still pending and the next use tries again. The method is const, and works through
// mutable fields, so that const accessors can call it.
void TDataSet::placeOnFirstRow() const {
    const qint64 count = storedRowCount();  // may compute the rows, and throw
    m_placePending = false;
    m_row = count > 0 ? 0 : -1;
    m_bof = true;
    m_eof = count == 0;
}

void TDataSet::close() {
    if (!active())
        return;
    Q_EMIT aboutToReset();
    // An edited row that was not posted is dropped, never written.
    dropEditBuffer();
    m_state = DataSetState::Inactive;
    m_placePending = false;
    m_row = -1;
    m_bof = true;
    m_eof = true;
    doClose();
    Q_EMIT reset();
    Q_EMIT stateChanged(m_state);
    Q_EMIT currentRowChanged(m_row);
}

// Stored rows, plus one for a pending inserted row, plus one for a deleted row that views are
// still being told about. Example: 5 stored rows in Insert state give 6.
qint64 TDataSet::rowCount() const {
    if (!active())
        return 0;
    return storedRowCount() + (m_state == DataSetState::Insert ? 1 : 0) + (m_ghostRow >= 0 ? 1 : 0);
}

// Example: with a row being inserted at view row 2, view row 1 is stored row 1, view row 2 is the
// pending row (-1), and view row 3 is stored row 2.
qint64 TDataSet::storedRowOf(qint64 viewRow) const {
    if (m_state != DataSetState::Insert)
        return viewRow;
    if (viewRow == m_row)
        return -1;
    return viewRow > m_row ? viewRow - 1 : viewRow;
}

QVariant TDataSet::rowValue(qint64 row, int fieldIndex) const {
    if (!active() || fieldIndex < 0 || fieldIndex >= static_cast<int>(m_fields.size()) || row < 0)
        return {};
    // The deleted row is handled first: view rows after it shift down by one before the edit
    // buffer and the stored rows are consulted.
    if (m_ghostRow >= 0) {
        if (row == m_ghostRow)
            return m_ghost[fieldIndex];
        if (row > m_ghostRow)
            --row;
    }
    if ((m_state == DataSetState::Edit || m_state == DataSetState::Insert) && row == m_row)
        return m_buffer[fieldIndex];
    const qint64 stored = storedRowOf(row);
    // A row out of range yields an invalid QVariant rather than an error.
    if (stored < 0 || stored >= storedRowCount())
        return {};
    return storedValue(stored, fieldIndex);
}

// An index outside the buffer is ignored. The changed flag tells storeUpdate which fields to
// write.
void TDataSet::setEditValue(int fieldIndex, const QVariant& value) {
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw DataError::notEditing();
    if (fieldIndex < 0 || fieldIndex >= static_cast<int>(m_buffer.size()))
        return;
    m_buffer[fieldIndex] = value;
    m_bufferChanged[fieldIndex] = true;
    m_modified = true;
    Q_EMIT rowValuesChanged(m_row);
}

// Every move and change starts here: a cursor left unplaced by open() is placed first.
void TDataSet::checkActive() const {
    if (!active())
        throw DataError::dataSetClosed();
    placeIfPending();
}

DataError TDataSet::readOnlyError() const {
    return DataError::dataSetReadOnly();
}

void TDataSet::checkCanModify() const {
    if (!canModify())
        throw readOnlyError();
}

// stateChanged is emitted only on a real change.
void TDataSet::setState(DataSetState state) {
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

// bof and eof are always set, but currentRowChanged is emitted only when the row number changes.
void TDataSet::setRow(qint64 row, bool bof, bool eof) {
    const bool changed = row != m_row;
    m_row = row;
    m_bof = bof;
    m_eof = eof;
    if (changed)
        Q_EMIT currentRowChanged(row);
}

// post may throw; the state is then still Edit or Insert, and the caller's move stops there.
void TDataSet::leaveEditing() {
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    if (m_modified)
        post();
    else
        cancel();
}

void TDataSet::first() {
    checkActive();
    leaveEditing();
    // The count is read after leaveEditing, because a cancelled insert changes it.
    const qint64 count = rowCount();
    setRow(count > 0 ? 0 : -1, true, count == 0);
}

void TDataSet::last() {
    checkActive();
    leaveEditing();
    const qint64 count = rowCount();
    // With no rows this gives row -1 with both bof and eof set.
    setRow(count - 1, count == 0, true);
}

void TDataSet::next() {
    checkActive();
    // Example: a blank row inserted at 3 among 10 stored rows is cancelled, and the cursor lands
    // on row 3, the row that followed it. After a blank append it lands on the last row instead.
    if (m_state == DataSetState::Insert && !m_modified) {
        // The blank row goes away; the row that followed it takes its number.
        const qint64 pending = m_row;
        const bool appended = m_appending;
        cancel();
        const qint64 count = rowCount();
        if (!appended && pending < count)
            setRow(pending, false, false);
        else
            setRow(count - 1, count == 0, true);
        return;
    }
    leaveEditing();
    // At the last row only eof is set; the row number and any view stay unchanged.
    if (m_row + 1 >= rowCount()) {
        m_eof = true;
        return;
    }
    setRow(m_row + 1, false, false);
}

void TDataSet::prior() {
    checkActive();
    if (m_state == DataSetState::Insert && !m_modified) {
        const qint64 pending = m_row;
        cancel();
        const qint64 count = rowCount();
        // Example: a blank row cancelled at 3 leaves the cursor on row 2. One cancelled at 0
        // leaves it on the first row, with bof set.
        if (pending - 1 >= 0 && pending - 1 < count)
            setRow(pending - 1, false, false);
        else
            setRow(count > 0 ? 0 : -1, true, count == 0);
        return;
    }
    leaveEditing();
    if (m_row <= 0) {
        m_bof = true;
        return;
    }
    setRow(m_row - 1, false, false);
}

void TDataSet::moveTo(qint64 row) {
    checkActive();
    const bool editing = m_state == DataSetState::Edit || m_state == DataSetState::Insert;
    // Asking for the row already being edited keeps the edit open.
    if (editing && row == m_row)
        return;
    if (m_state == DataSetState::Insert && !m_modified) {
        const qint64 pending = m_row;
        cancel();
        // Cancelling the blank row shifts the rows after it down by one. Example: pending 3, asked
        // 6, goes to 5.
        if (row > pending)
            --row;
    } else {
        const qint64 edited = m_row;
        leaveEditing();
        // Example: edited row 2 is posted and moves to 7, so old rows 3 to 7 shift down. Asked 5
        // becomes 4, which is where old row 5 now stands. Asked 8 becomes 7, then 8 again.
        if (m_row != edited) {
            // The post put the edited row elsewhere: go to the row that was asked for, where
            // it now stands.
            if (row > edited)
                --row;
            if (row >= m_row)
                ++row;
        }
    }
    const qint64 count = rowCount();
    if (count == 0) {
        setRow(-1, true, true);
        return;
    }
    setRow(std::clamp<qint64>(row, 0, count - 1), false, false);
}

void TDataSet::edit() {
    checkActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    checkCanModify();
    // With no current row, editing means starting a new row at the end.
    if (rowCount() == 0 || m_row < 0) {
        append();
        return;
    }
    m_buffer.resize(m_fields.size());
    // In Browse state view rows equal stored rows, so m_row can be read from the store directly.
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        m_buffer[i] = storedValue(m_row, static_cast<int>(i));
    m_bufferChanged.assign(m_fields.size(), false);
    m_modified = false;
    m_appending = false;
    setState(DataSetState::Edit);
}

// Forgets the row being edited or inserted; the caller sets the state.
void TDataSet::dropEditBuffer() {
    m_buffer.clear();
    m_bufferChanged.clear();
    m_modified = false;
    m_appending = false;
}

void TDataSet::insert() {
    checkActive();
    checkCanModify();
    leaveEditing();
    // Uses m_row after leaveEditing, which may have moved it; with no current row, the new row
    // goes at position 0.
    beginPendingRow(m_row < 0 ? 0 : m_row, false);
}

void TDataSet::append() {
    checkActive();
    checkCanModify();
    leaveEditing();
    beginPendingRow(storedRowCount(), true);
}

// Shows a new blank row at position, in insert state, for insert() and append().
void TDataSet::beginPendingRow(qint64 position, bool appending) {
    Q_EMIT rowsAboutToBeInserted(position);
    m_buffer.assign(m_fields.size(), QVariant());
    m_bufferChanged.assign(m_fields.size(), false);
    m_modified = false;
    m_appending = appending;
    m_state = DataSetState::Insert;
    m_row = position;
    m_bof = false;
    m_eof = appending;
    Q_EMIT rowsInserted(position);
    Q_EMIT stateChanged(m_state);
    Q_EMIT currentRowChanged(position);
}

void TDataSet::post() {
    checkActive();
    if (m_state == DataSetState::Browse)
        return;
    // A store that throws leaves the state and the buffer as they are: nothing typed is lost.
    qint64 stored = m_row;
    // An unmodified edited row is not written. A pending insert is stored even if blank, since
    // only leaveEditing cancels blank rows.
    if (m_state == DataSetState::Edit) {
        if (m_modified)
            stored = storeUpdate(m_row, m_buffer, m_bufferChanged);
    } else {
        stored = storeInsert(m_row, m_buffer);
    }
    dropEditBuffer();
    setState(DataSetState::Browse);
    // Example: storeUpdate returns 7 for row 2; views move row 2 to 7, and the cursor follows it.
    if (stored != m_row) {
        // The store put the row elsewhere: it moves there and stays the current row.
        const qint64 from = m_row;
        Q_EMIT rowAboutToBeMoved(from, stored);
        m_row = stored;
        m_bof = false;
        m_eof = false;
        Q_EMIT rowMoved(from, stored);
        Q_EMIT currentRowChanged(m_row);
    }
    Q_EMIT rowValuesChanged(m_row);
}

// Browse and Inactive states are left untouched.
void TDataSet::cancel() {
    if (m_state == DataSetState::Edit) {
        dropEditBuffer();
        setState(DataSetState::Browse);
        Q_EMIT rowValuesChanged(m_row);
        return;
    }
    if (m_state != DataSetState::Insert)
        return;
    const qint64 pending = m_row;
    // Emitted while the pending row is still counted; switching to Browse removes it from
    // rowCount. Example: a row appended at 10 over 10 stored rows leaves the cursor on row 9.
    Q_EMIT rowsAboutToBeRemoved(pending);
    dropEditBuffer();
    m_state = DataSetState::Browse;
    const qint64 count = storedRowCount();
    m_row = count == 0 ? -1 : std::min(pending, count - 1);
    m_bof = count == 0;
    m_eof = count == 0;
    Q_EMIT rowsRemoved(pending);
    Q_EMIT stateChanged(m_state);
    Q_EMIT currentRowChanged(m_row);
}

void TDataSet::deleteRow() {
    checkActive();
    // Deleting a pending inserted row is cancelling it, so no check for modification applies.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    checkCanModify();
    cancel();
    if (m_row < 0 || storedRowCount() == 0)
        throw DataError::dataSetEmpty();
    const qint64 row = m_row;
    // The values are copied before storeDelete, because afterwards the store no longer holds the
    // row.
    std::vector<QVariant> values(m_fields.size());
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        values[i] = storedValue(row, static_cast<int>(i));
    storeDelete(row);  // throws before any view is told
    // The store has dropped the row; views still see it until rowsRemoved.
    m_ghostRow = row;
    m_ghost = std::move(values);
    Q_EMIT rowsAboutToBeRemoved(row);
    m_ghostRow = -1;
    m_ghost.clear();
    const qint64 count = storedRowCount();
    // Deleting the last of 5 rows, row 4, leaves the cursor on the new last row, row 3.
    m_row = count == 0 ? -1 : std::min(row, count - 1);
    m_bof = count == 0;
    m_eof = count == 0;
    Q_EMIT rowsRemoved(row);
    Q_EMIT currentRowChanged(m_row);
}

void TDataSet::appendRows(const std::vector<std::vector<QVariant>>& rows) {
    checkActive();
    checkCanModify();
    leaveEditing();
    // An empty list still posts or cancels an edited row, but emits no reset.
    if (rows.empty())
        return;
    appendStoredRows([&] { storeAppend(rows); });
}

void TDataSet::appendStoredRows(const std::function<void()>& store) {
    checkActive();
    checkCanModify();
    leaveEditing();
    Q_EMIT aboutToReset();
    try {
        // reset is emitted even when store throws, so views always end the reset they began.
        store();
    } catch (...) {
        Q_EMIT reset();
        throw;
    }
    const qint64 count = storedRowCount();
    // The current row is kept; only a data set without one is placed on the first row. eof is
    // recomputed in every case.
    const bool placed = m_row < 0 && count > 0;
    if (placed) {
        m_row = 0;
        m_bof = true;
    }
    m_eof = count == 0;
    Q_EMIT reset();
    if (placed)
        Q_EMIT currentRowChanged(m_row);
}

// A data set that does not override these cannot change its rows.
qint64 TDataSet::storeUpdate(qint64, const std::vector<QVariant>&, const std::vector<bool>&) {
    throw readOnlyError();
}

qint64 TDataSet::storeInsert(qint64, const std::vector<QVariant>&) {
    throw readOnlyError();
}

void TDataSet::storeDelete(qint64) {
    throw readOnlyError();
}

void TDataSet::storeAppend(const std::vector<std::vector<QVariant>>&) {
    throw readOnlyError();
}

}  // namespace etb::data
