// The grid's model over a data set (the movement table through DS1).
#include "movement_model.h"

#include "data/data_set.h"
#include "data/field.h"
#include "message_box.h"

#include <exception>

namespace etb::app {

MovementModel::MovementModel(QObject* parent) : QAbstractTableModel(parent) {}

// A reset begun by the old data set's aboutToReset is still open while m_resetting is true, so it
// is not begun twice: the single endResetModel below closes it, whichever way it was opened.
void MovementModel::setDataSet(data::TDataSet* dataSet) {
    if (!m_resetting)
        beginResetModel();
    // Signals from the previous data set must no longer reach the slots, which all read m_dataSet
    // and would then act on the new one.
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_dataSet = dataSet;
    m_resetting = false;
    // Row changes begun by the old data set can no longer end, because its signals are
    // disconnected, so the count restarts at zero and isChanging() turns false.
    m_changes = 0;
    connectDataSet();
    // With no data set, -1 means no row carries the indicator mark.
    m_indicatorRow = m_dataSet ? static_cast<int>(m_dataSet->recNo()) : -1;
    endResetModel();
}

// Each connection is kept in m_connections so that setDataSet can drop them all. Every begin/end
// pair below raises m_changes at its start and lowers it at its end, which keeps isChanging() true
// between the two signals.
void MovementModel::connectDataSet() {
    if (!m_dataSet)
        return;
    using data::TDataSet;
    m_connections << connect(m_dataSet, &TDataSet::currentRowChanged, this,
                             &MovementModel::onCurrentRowChanged);
    m_connections << connect(m_dataSet, &TDataSet::stateChanged, this,
                             &MovementModel::onStateChanged);
    m_connections << connect(m_dataSet, &TDataSet::rowValuesChanged, this,
                             &MovementModel::onRowValuesChanged);
    // The data set reports one row at a time, so the first and last rows of the insert are the
    // same row.
    m_connections << connect(m_dataSet, &TDataSet::rowsAboutToBeInserted, this, [this](qint64 row) {
        const int r = static_cast<int>(row);
        ++m_changes;
        beginInsertRows({}, r, r);
    });
    m_connections << connect(m_dataSet, &TDataSet::rowsInserted, this, [this](qint64) {
        endInsertRows();
        --m_changes;
    });
    m_connections << connect(m_dataSet, &TDataSet::rowsAboutToBeRemoved, this, [this](qint64 row) {
        const int r = static_cast<int>(row);
        // Once the row is removed, the number r belongs to the next row, which must not inherit
        // the mark; with -1, updateIndicator later repaints only the new row.
        if (m_indicatorRow == r)
            m_indicatorRow = -1;
        ++m_changes;
        beginRemoveRows({}, r, r);
    });
    m_connections << connect(m_dataSet, &TDataSet::rowsRemoved, this, [this](qint64) {
        endRemoveRows();
        --m_changes;
    });
    m_connections << connect(m_dataSet, &TDataSet::rowAboutToBeMoved, this,
                             [this](qint64 from, qint64 to) {
                                 const int f = static_cast<int>(from);
                                 const int t = static_cast<int>(to);
                                 ++m_changes;
                                 // Qt takes the destination as the row before which the moved row
                                 // lands, counted before the move. Moving down from 2 to 5 gives
                                 // 6, and moving up from 5 to 2 gives 2.
                                 beginMoveRows({}, f, f, {}, t > f ? t + 1 : t);
                             });
    m_connections << connect(m_dataSet, &TDataSet::rowMoved, this, [this](qint64, qint64) {
        endMoveRows();
        --m_changes;
    });
    m_connections << connect(m_dataSet, &TDataSet::aboutToReset, this,
                             &MovementModel::onAboutToReset);
    m_connections << connect(m_dataSet, &TDataSet::reset, this, &MovementModel::onReset);
    // Qt drops a destroyed sender's connections itself, so the list is only cleared. A reset still
    // open is closed by this pair, as in setDataSet.
    m_connections << connect(m_dataSet, &QObject::destroyed, this, [this] {
        if (!m_resetting)
            beginResetModel();
        m_dataSet = nullptr;
        m_connections.clear();
        m_resetting = false;
        m_changes = 0;
        m_indicatorRow = -1;
        endResetModel();
    });
}

data::TField* MovementModel::fieldAt(int column) const {
    // Covers a missing data set and a column out of range on either side, so every caller can
    // simply test for nullptr.
    if (!m_dataSet || column < 0 || column >= static_cast<int>(m_dataSet->fields().size()))
        return nullptr;
    return m_dataSet->fields()[static_cast<std::size_t>(column)].get();
}

int MovementModel::rowCount(const QModelIndex& parent) const {
    // Zero rows while a reset is open or the data set is inactive: the view must not read rows the
    // data set cannot give. The parent test keeps the table flat.
    if (parent.isValid() || !m_dataSet || m_resetting || !m_dataSet->active())
        return 0;
    return static_cast<int>(m_dataSet->rowCount());
}

int MovementModel::columnCount(const QModelIndex& parent) const {
    // Unlike rowCount, this checks neither active nor m_resetting, so the column titles stay while
    // the data set is closed.
    if (parent.isValid() || !m_dataSet)
        return 0;
    return static_cast<int>(m_dataSet->fields().size());
}

QVariant MovementModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const data::TField* field = fieldAt(index.column());
    if (!field)
        return {};
    switch (role) {
        case Qt::DisplayRole:
            return field->displayTextOf(m_dataSet->rowValue(index.row(), index.column()));
        case Qt::EditRole:
            return field->editTextOf(m_dataSet->rowValue(index.row(), index.column()));
        case Qt::TextAlignmentRole:
            // The field's horizontal alignment is combined with vertical centring.
            return QVariant::fromValue(Qt::Alignment(field->alignment() | Qt::AlignVCenter));
        case Qt::FontRole:
            return m_cellFont;
        default:
            return {};
    }
}

QVariant MovementModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        const data::TField* field = fieldAt(section);
        if (!field)
            return {};
        switch (role) {
            case Qt::DisplayRole:
                return field->fieldName();
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
            case Qt::FontRole:
                return m_titleFont;
            default:
                return {};
        }
    }
    // Vertical headers exist only for real rows; only the indicator row shows a mark, and every
    // other row shows an empty string.
    if (section < 0 || section >= rowCount())
        return {};
    switch (role) {
        case Qt::DisplayRole:
            return section == m_indicatorRow ? indicatorText() : QString();
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        default:
            return {};
    }
}

Qt::ItemFlags MovementModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Editability is asked again on each call, so a change in canModify shows at once, without a
    // reset.
    if (m_dataSet && m_dataSet->canModify())
        result |= Qt::ItemIsEditable;
    return result;
}

bool MovementModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    data::TField* field = fieldAt(index.column());
    if (!field || !m_dataSet->canModify())
        return false;
    const QString text = value.toString();
    // An editor left with the text it started from stores nothing, so that opening and
    // leaving an editor does not put the row in edit state.
    if (text == field->editTextOf(m_dataSet->rowValue(index.row(), index.column())))
        return true;
    // Inside the store, onRowValuesChanged skips this row, and the single dataChanged below
    // repaints the cell.
    m_writingRow = index.row();
    const bool stored = runOnDataSet([&] {
        // The move comes first, so that edit() and setText act on the edited row and not on the
        // previous current row.
        if (m_dataSet->recNo() != index.row())
            m_dataSet->moveTo(index.row());
        if (m_dataSet->state() == data::DataSetState::Browse)
            m_dataSet->edit();
        field->setText(text);
    });
    // Cleared on failure too, because runOnDataSet catches the error instead of letting it escape.
    m_writingRow = -1;
    if (stored)
        Q_EMIT dataChanged(index, index);
    return stored;
}

void MovementModel::beginRowEdit(int row) {
    // Does nothing unless the row is the current one, still in Browse state and modifiable; a
    // refusal from edit() reaches the view as dataError().
    if (!m_dataSet || m_dataSet->state() != data::DataSetState::Browse ||
        m_dataSet->recNo() != row || !m_dataSet->canModify())
        return;
    runOnDataSet([this] { m_dataSet->edit(); });
}

bool MovementModel::runOnDataSet(const std::function<void()>& action) {
    // Only std::exception is caught and turned into a message by errorMessage; any other exception
    // goes on to the caller.
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        Q_EMIT dataError(errorMessage(error));
        return false;
    }
}

QString MovementModel::indicatorText() const {
    if (!m_dataSet)
        return {};
    switch (m_dataSet->state()) {
        case data::DataSetState::Browse:
            return QString(QChar(0x25B6));  // a black right-pointing triangle
        case data::DataSetState::Edit:
            return QStringLiteral("I");
        case data::DataSetState::Insert:
            return QStringLiteral("*");
        // An inactive data set shows no mark.
        case data::DataSetState::Inactive:
            break;
    }
    return {};
}

void MovementModel::onCurrentRowChanged(qint64 row) {
    // The header is repainted before the signal goes out, so anything listening already finds the
    // mark on the new row.
    updateIndicator(static_cast<int>(row));
    Q_EMIT currentRowChanged(static_cast<int>(row));
}

void MovementModel::onStateChanged() {
    const int row = m_indicatorRow;
    // The mark's text depends on the state, so the indicator row is repainted whenever the state
    // changes.
    if (row >= 0 && row < rowCount())
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

void MovementModel::onRowValuesChanged(qint64 row) {
    // Also skipped while resetting or when there are no columns, since columnCount() - 1 would
    // then give column -1.
    if (row == m_writingRow || m_resetting || row < 0 || row >= rowCount() || columnCount() == 0)
        return;
    const int r = static_cast<int>(row);
    Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
}

// The data set ends every reset it begins, an open that fails included.
void MovementModel::onAboutToReset() {
    // A second aboutToReset before reset would otherwise begin a nested reset and raise m_changes
    // twice.
    if (m_resetting)
        return;
    m_resetting = true;
    ++m_changes;
    beginResetModel();
}

void MovementModel::onReset() {
    // Ignores a reset whose beginning was already closed by setDataSet or by the destroyed
    // handler.
    if (!m_resetting)
        return;
    m_resetting = false;
    m_indicatorRow = m_dataSet ? static_cast<int>(m_dataSet->recNo()) : -1;
    endResetModel();
    --m_changes;
}

void MovementModel::updateIndicator(int row) {
    const int previous = m_indicatorRow;
    m_indicatorRow = row;
    const int count = rowCount();
    // Repaints the old row and the new one: going from 3 to 5 emits for 3 and then for 5, while
    // staying on 5 emits only for 5.
    if (previous >= 0 && previous < count && previous != row)
        Q_EMIT headerDataChanged(Qt::Vertical, previous, previous);
    if (row >= 0 && row < count)
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

}  // namespace etb::app
