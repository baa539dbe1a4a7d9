// The data grid DBGrid2: keys, clicks, focus and the data set behind it.
#include "movement_grid.h"

#include "data/data_set.h"
#include "data/data_source.h"
#include "data/field.h"
#include "message_box.h"
#include "ui_font.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QStyleHints>
#include <QTimer>
#include <utility>

namespace etb::app {

namespace {

constexpr int kRowHeightPx = 17;
constexpr int kIndicatorWidthPx = 12;

bool isEditing(const data::TDataSet* dataSet) {
    return dataSet && (dataSet->state() == data::DataSetState::Edit ||
                       dataSet->state() == data::DataSetState::Insert);
}

// A key that types a character: printable text with neither Ctrl, Alt nor Meta (Shift and
// AltGr make characters).
bool typesCharacter(const QKeyEvent* event) {
    if (keyModifiers(event) & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

MovementGrid::MovementGrid(QWidget* parent)
    : QTableView(parent),
      m_model(new MovementModel(this)),
      m_delegate(new MovementDelegate(m_model, this)) {
    m_model->setCellFont(sansSerifFont(true));
    m_model->setTitleFont(sansSerifFont(true));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFont(sansSerifFont(false));
    setFocusPolicy(Qt::StrongFocus);

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A click on the current cell is handled here (see mouseReleaseEvent), not by the view,
    // whose delayed editing would let the keys typed meanwhile act elsewhere.
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::DoubleClicked);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);

    // Fixed row heights: the view computes positions instead of measuring every row.
    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeightPx);
    rows->setMinimumSectionSize(kRowHeightPx);
    rows->setFixedWidth(kIndicatorWidthPx);
    rows->setFont(sansSerifFont(false));
    // A click on a title or a row mark would select a whole column or row and move the
    // current cell without the data set: titles are only dragged (moved) and resized.
    rows->setSectionsClickable(false);

    QHeaderView* titles = horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setSectionsMovable(true);
    titles->setSectionsClickable(false);
    // A click on them is another click: it stops the current cell's pending editor.
    rows->viewport()->installEventFilter(this);
    titles->viewport()->installEventFilter(this);
    titles->setDefaultAlignment(Qt::AlignCenter);
    titles->setFixedHeight(kRowHeightPx + 1);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(false);
    titles->setFont(sansSerifFont(false));

    connect(m_model, &MovementModel::currentRowChanged, this, &MovementGrid::followDataSet);
    connect(m_model, &MovementModel::dataError, this, &MovementGrid::onDataError);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyColumnWidths();
        if (const data::TDataSet* dataSet = this->dataSet())
            followDataSet(static_cast<int>(dataSet->recNo()));
    });
    connect(m_delegate, &MovementDelegate::gridKeyPressed, this,
            [this](QKeyEvent* event) { keyPressEvent(event); });
    connect(m_delegate, &MovementDelegate::editorFocusLost, this, &MovementGrid::onEditorFocusLost);
    connect(qApp, &QApplication::focusChanged, this, &MovementGrid::onFocusChanged);
}

MovementGrid::~MovementGrid() {
    // The focus leaves the grid while its widgets are destroyed; this grid is gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, &MovementGrid::onFocusChanged);
}

void MovementGrid::setDataSource(data::TDataSource* source) {
    m_model->setDataSet(source ? source->dataSet : nullptr);
}

void MovementGrid::setColumnWidths(const QList<int>& widthsPx) {
    m_columnWidthsPx = widthsPx;
    applyColumnWidths();
}

void MovementGrid::applyColumnWidths() {
    for (int column = 0; column < m_columnWidthsPx.size() && column < m_model->columnCount();
         ++column)
        setColumnWidth(column, m_columnWidthsPx[column]);
}

data::TDataSet* MovementGrid::dataSet() const {
    return m_model->dataSet();
}

QWidget* MovementGrid::openEditor() const {
    QWidget* editor = m_delegate->lastEditor();
    if (editor && state() == QAbstractItemView::EditingState && editor->isVisible())
        return editor;
    return nullptr;
}

void MovementGrid::keyboardSearch(const QString&) {}

// Stores an open editor's text and closes the editor. False when the text was refused: the
// error has been shown and the editor stays open with the text for its correction.
bool MovementGrid::finishEditing() {
    QWidget* editor = openEditor();
    if (!editor)
        return true;
    commitData(editor);
    if (m_commitFailed)
        return false;
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

bool MovementGrid::postPendingRow() {
    if (!finishEditing())
        return false;
    data::TDataSet* dataSet = this->dataSet();
    if (!isEditing(dataSet))
        return true;
    return runHandler([dataSet] {
        if (dataSet->modified())
            dataSet->post();
        else
            dataSet->cancel();
    });
}

void MovementGrid::deleteCurrentRow() {
    data::TDataSet* dataSet = this->dataSet();
    if (!dataSet || !dataSet->active())
        return;
    if (!dataSet->canModify()) {
        runHandler([dataSet] { dataSet->deleteRow(); });  // refused with the table's reason
        return;
    }
    if (dataSet->recNo() < 0 || !finishEditing())
        return;
    const auto answer = showMessageBox(
        {QStringLiteral("Confirmation"), QStringLiteral("Supprimer l'enregistrement ?"),
         QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel, false});
    if (answer != QMessageBox::Ok)
        return;
    runHandler([dataSet] { dataSet->deleteRow(); });
}

bool MovementGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Editors open on the current cell only: a double-click whose first click could not
    // leave the row being corrected opens nothing on the cell clicked.
    if (index.isValid() && index != currentIndex())
        return false;
    return QTableView::edit(index, trigger, event);
}

void MovementGrid::keyPressEvent(QKeyEvent* event) {
    m_clickEdit.stop();
    if (const int direction = leavingDirection(event)) {
        leaveGrid(direction > 0);
        event->accept();
        return;
    }
    data::TDataSet* dataSet = this->dataSet();
    if (dataSet && dataSet->active() && handleDataSetKey(event, dataSet)) {
        event->accept();
        return;
    }
    if (typesCharacter(event)) {
        event->accept();  // no table to edit: the character goes nowhere
        return;
    }
    QTableView::keyPressEvent(event);
}

// The keys that act on the data set; false for the keys the view handles as it does.
bool MovementGrid::handleDataSetKey(QKeyEvent* event, data::TDataSet* dataSet) {
    const Qt::KeyboardModifiers modifiers = keyModifiers(event);
    const bool plain = modifiers == Qt::NoModifier;
    const bool control = modifiers == Qt::ControlModifier;
    // A table that cannot be changed refuses each attempt itself, with its reason.
    const bool writable = dataSet->canModify();
    const bool editing = state() == EditingState;
    switch (event->key()) {
        case Qt::Key_Escape:
            if (!plain)
                return false;
            escape();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter opens the cell's editor, as F2 does; in the editor it stores the text (the
            // editor passes the key on to the grid then, which must not open it again).
            if (!plain || editing || !currentIndex().isValid())
                return false;
            if (!writable)
                runHandler([dataSet] { dataSet->edit(); });
            else
                edit(currentIndex(), EditKeyPressed, event);
            return true;
        case Qt::Key_F2:
            if (!plain || editing)
                return false;
            if (!writable)
                runHandler([dataSet] { dataSet->edit(); });
            else if (startRowInEmptyGrid())
                edit(currentIndex(), EditKeyPressed, event);
            return true;
        case Qt::Key_Insert:
            if (!plain)
                return false;
            if (!writable)
                runHandler([dataSet] { dataSet->insert(); });
            else if (postPendingRow())
                runHandler([dataSet] { dataSet->insert(); });
            return true;
        case Qt::Key_Down:
            if (!plain || dataSet->recNo() < dataSet->rowCount() - 1)
                return false;
            appendOrStay();
            return true;
        case Qt::Key_Delete:
            if (!control)
                return false;
            deleteCurrentRow();
            return true;
        case Qt::Key_Home:
        case Qt::Key_End:
            if (!control)
                return false;
            if (finishEditing()) {
                const bool toFirst = event->key() == Qt::Key_Home;
                runHandler([dataSet, toFirst] { toFirst ? dataSet->first() : dataSet->last(); });
            }
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                return false;
            moveToNextCell(event->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier), false);
            return true;
        default:
            break;
    }
    if (!typesCharacter(event) || editing)
        return false;
    if (!writable) {
        runHandler([dataSet] { dataSet->edit(); });
    } else if (startRowInEmptyGrid()) {
        edit(currentIndex(), AnyKeyPressed, event);
    }
    return true;
}

// Esc reaching the grid cancels the changes to the row. An editor takes its own Esc; one
// still open while the grid has the focus is closed as that Esc would.
void MovementGrid::escape() {
    if (QWidget* editor = openEditor()) {
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        return;
    }
    cancelRow();
}

void MovementGrid::cancelRow() {
    data::TDataSet* dataSet = this->dataSet();
    if (isEditing(dataSet))
        runHandler([dataSet] { dataSet->cancel(); });
}

// Typing or F2 in a grid with no rows starts a new row, appended. True when there is a
// current cell to edit.
bool MovementGrid::startRowInEmptyGrid() {
    data::TDataSet* dataSet = this->dataSet();
    if (m_model->rowCount() == 0 && !runHandler([dataSet] { dataSet->append(); }))
        return false;
    if (!currentIndex().isValid())
        followDataSet(static_cast<int>(dataSet->recNo()));
    return currentIndex().isValid();
}

void MovementGrid::appendOrStay() {
    data::TDataSet* dataSet = this->dataSet();
    if (!dataSet->canModify() || !finishEditing())
        return;
    // A new row left unchanged at the end is not followed by another one.
    if (dataSet->state() == data::DataSetState::Insert && !dataSet->modified())
        return;
    if (postPendingRow())
        runHandler([dataSet] { dataSet->append(); });
}

// Tab and Shift+Tab: the next or previous cell in the columns' visual order, on to the next
// or previous row; past the last cell of the last row a row is appended, as Down does there.
// An editor stores its text first and, with editAfter, opens again on the cell reached.
void MovementGrid::moveToNextCell(bool forward, bool editAfter) {
    if (!finishEditing())
        return;
    const QModelIndex from = currentIndex();
    if (!from.isValid())
        return;
    const QHeaderView* columns = horizontalHeader();
    const int lastColumn = m_model->columnCount() - 1;
    int row = from.row();
    int column = columns->visualIndex(from.column());
    if (forward && column < lastColumn) {
        ++column;
    } else if (!forward && column > 0) {
        --column;
    } else if (forward && row < m_model->rowCount() - 1) {
        ++row;
        column = 0;
    } else if (!forward && row > 0) {
        --row;
        column = lastColumn;
    } else if (forward) {
        appendOrStay();
        if (currentIndex().row() != from.row()) {
            row = currentIndex().row();
            column = 0;
        }
    }
    data::TDataSet* dataSet = this->dataSet();
    if (row != currentIndex().row()) {
        // The data set moves first and the view follows it: leaving a blank new row drops it,
        // which moves the rows below it up, the target among them.
        if (!runHandler([dataSet, row] { dataSet->moveTo(row); }))
            return;
        row = currentIndex().row();
    }
    const QModelIndex target = m_model->index(row, columns->logicalIndex(column));
    if (target != currentIndex())
        setCurrentIndex(target);
    if (editAfter && currentIndex().isValid() && dataSet->recNo() == currentIndex().row())
        edit(currentIndex(), EditKeyPressed, nullptr);
}

void MovementGrid::leaveGrid(bool forward) {
    if (!finishEditing())
        return;
    // The view's own version moves between cells.
    QAbstractScrollArea::focusNextPrevChild(forward);
}

void MovementGrid::mousePressEvent(QMouseEvent* event) {
    m_clickEdit.stop();
    const QPoint pos = event->position().toPoint();
    // The second press of a double-click acts on the cell the first one made current: a new
    // row left blank above it may have gone meanwhile, moving the rows under the mouse.
    const QStyleHints* hints = QGuiApplication::styleHints();
    const bool secondPress =
        m_firstPress.valid && event->button() == m_firstPress.button &&
        event->timestamp() - m_firstPress.timestamp <
            static_cast<quint64>(hints->mouseDoubleClickInterval()) &&
        (pos - m_firstPress.pos).manhattanLength() <= hints->mouseDoubleClickDistance();
    m_firstPress = {!secondPress, event->timestamp(), pos, event->button()};
    m_pressOnCurrent = false;
    if (secondPress) {
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(pos);
    m_firstPressIndex = index;
    m_pressOnCurrent = event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
                       !m_focusedByPress && index.isValid() && index == currentIndex() &&
                       state() != EditingState;
    m_focusedByPress = false;
    QTableView::mousePressEvent(event);
    // A press below the rows clears the view's selection: the current cell stays highlighted.
    showSelection();
}

void MovementGrid::mouseReleaseEvent(QMouseEvent* event) {
    const bool pressOnCurrent = std::exchange(m_pressOnCurrent, false);
    QTableView::mouseReleaseEvent(event);
    showSelection();
    const QModelIndex index = indexAt(event->position().toPoint());
    // The current cell of the focused grid clicked again: its editor opens unless the click
    // turns out to be the first of a double-click (which opens it at once), a key is pressed
    // (which opens it with the character typed) or the current cell moves.
    if (pressOnCurrent && event->button() == Qt::LeftButton && index == currentIndex() &&
        state() != EditingState && (m_model->flags(index) & Qt::ItemIsEditable)) {
        m_clickEditIndex = index;
        m_clickEdit.start(QApplication::doubleClickInterval(), Qt::PreciseTimer, this);
    }
}

void MovementGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    m_clickEdit.stop();
    m_pressOnCurrent = false;
    m_firstPress.valid = false;
    // The cell the first press made current gets its editor; a first press that could not
    // leave the row being corrected opens nothing.
    if (event->button() == Qt::LeftButton && m_firstPressIndex.isValid() &&
        m_firstPressIndex == currentIndex() && state() != EditingState)
        edit(currentIndex(), DoubleClicked, event);
    event->accept();
}

bool MovementGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == verticalHeader()->viewport() || watched == horizontalHeader()->viewport())) {
        m_clickEdit.stop();
        m_focusedByPress = false;  // the focus came with this press, not with a later one
    }
    return QTableView::eventFilter(watched, event);
}

void MovementGrid::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_clickEdit.timerId()) {
        QTableView::timerEvent(event);
        return;
    }
    m_clickEdit.stop();
    if (hasFocus() && state() != EditingState && m_clickEditIndex.isValid() &&
        m_clickEditIndex == currentIndex())
        edit(currentIndex(), EditKeyPressed, nullptr);
}

void MovementGrid::focusInEvent(QFocusEvent* event) {
    if (event->reason() == Qt::MouseFocusReason)
        m_focusedByPress = true;
    QTableView::focusInEvent(event);
    // An editor still open holds a text that could not be stored: the keys go on to it.
    if (QWidget* editor = openEditor())
        editor->setFocus(event->reason());
}

void MovementGrid::focusOutEvent(QFocusEvent* event) {
    m_clickEdit.stop();
    m_focusedByPress = false;
    QTableView::focusOutEvent(event);
}

void MovementGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The base class stores an editor still open on the previous cell.
    QTableView::currentChanged(current, previous);
    // The view's own moves while the data set adds or removes rows are not the user's.
    if (m_following || m_model->isChanging())
        return;
    data::TDataSet* dataSet = this->dataSet();
    if (!dataSet || !dataSet->active() || !current.isValid())
        return;
    if (m_commitFailed && previous.isValid()) {
        // The previous cell's text was refused: stay on it with its editor open.
        {
            QScopedValueRollback guard(m_following, true);
            setCurrentIndex(previous);
        }
        selectCurrentLater();
        return;
    }
    if (current.row() == dataSet->recNo())
        return;
    const bool moved = runHandler([dataSet, &current] { dataSet->moveTo(current.row()); });
    followDataSet(static_cast<int>(dataSet->recNo()));
    if (!moved)
        selectCurrentLater();
}

void MovementGrid::selectCurrentLater() {
    // The key or click that asked for the move selects its target after this returns; the
    // cell that stayed current is selected again once it has.
    QTimer::singleShot(0, this, [this] { showSelection(); });
}

bool MovementGrid::isFocusControl() const {
    const QWidget* focus = window()->focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

// The current cell is highlighted only while the grid (or its editor) is the window's focus
// control: the highlight shows where typing goes.
void MovementGrid::showSelection() {
    const QModelIndex current = currentIndex();
    if (!isFocusControl())
        selectionModel()->clearSelection();
    else if (current.isValid() && !selectionModel()->isSelected(current))
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
}

// One cell is ever selected, the current one: a press selects it even when the rows moved
// under the mouse as the press left a blank new row.
void MovementGrid::setSelection(const QRect&, QItemSelectionModel::SelectionFlags command) {
    if (isFocusControl() && currentIndex().isValid())
        selectionModel()->select(currentIndex(), command);
}

QItemSelectionModel::SelectionFlags MovementGrid::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
    if (!isFocusControl())
        return QItemSelectionModel::Clear;
    return QTableView::selectionCommand(index, event);
}

void MovementGrid::followDataSet(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    const int column = current.isValid() ? current.column() : horizontalHeader()->logicalIndex(0);
    QScopedValueRollback guard(m_following, true);
    setCurrentIndex(m_model->index(row, column < 0 ? 0 : column));
}

// Every attempt to store an editor's text (Enter, Tab, leaving the cell or the row, a button
// that posts) reports a refusal once; the focus merely leaving the editor does not (below).
void MovementGrid::commitData(QWidget* editor) {
    // A box shown while a text is stored takes the focus from the editor, which would store
    // the same text again.
    if (m_committing)
        return;
    QScopedValueRollback guard(m_committing, true);
    m_writeRefused = false;
    QTableView::commitData(editor);
    m_commitFailed = m_writeRefused;
}

void MovementGrid::onDataError(const QString& message) {
    m_writeRefused = true;
    if (!m_quietStore)
        reportError(message);
}

// The focus left the editor for another control or another window: the text is stored and
// the editor closes. A refused text stays in its editor without a word, and the editor gets
// the focus back if it went to another control of this window: the click that took it there
// still acts (a button that posts reports the refusal itself), and the next attempt to leave
// the cell reports it.
void MovementGrid::onEditorFocusLost(QWidget* editor) {
    if (m_committing || editor != openEditor())
        return;
    QWidget* focus = QApplication::focusWidget();
    if (focus == editor || (focus && editor->isAncestorOf(focus)))
        return;
    {
        QScopedValueRollback quiet(m_quietStore, true);
        commitData(editor);
    }
    if (m_commitFailed) {
        if (focus && focus->window() == window())
            editor->setFocus(Qt::OtherFocusReason);
        return;
    }
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    // Back in this window, the keys go to the grid.
    if (!focus || focus->window() != window())
        setFocus(Qt::OtherFocusReason);
}

void MovementGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (m_committing)
        return;
    if (m_commitFailed && hint != QAbstractItemDelegate::RevertModelCache) {
        // Keep the refused text in its editor so that the user can correct it or press Esc.
        editor->setFocus();
        return;
    }
    m_commitFailed = false;
    switch (hint) {
        case QAbstractItemDelegate::EditNextItem:
        case QAbstractItemDelegate::EditPreviousItem:
            // Tab in an editor, whose text is stored by now: the editor follows to the cell
            // reached.
            QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
            moveToNextCell(hint == QAbstractItemDelegate::EditNextItem, true);
            return;
        case QAbstractItemDelegate::RevertModelCache: {
            // Esc in an editor: a changed cell gets its text back; in an unchanged one, Esc
            // goes on to cancel the changes to the row.
            const auto* line = qobject_cast<QLineEdit*>(editor);
            const bool cellChanged = line && line->isModified();
            QTableView::closeEditor(editor, hint);
            if (!cellChanged)
                cancelRow();
            return;
        }
        default:
            QTableView::closeEditor(editor, hint);
    }
}

void MovementGrid::onFocusChanged(QWidget* old, QWidget* now) {
    showSelection();
    // A new row left unchanged is dropped when the focus goes to another control of the
    // window (not to the cell editor, not to a box or another window).
    if (!old || !now || (old != this && !isAncestorOf(old)))
        return;
    if (now == this || isAncestorOf(now) || now->window() != window())
        return;
    // An editor still open holds a text that could not be stored: the row is being changed.
    data::TDataSet* dataSet = this->dataSet();
    if (dataSet && dataSet->state() == data::DataSetState::Insert && !dataSet->modified() &&
        !openEditor())
        runHandler([dataSet] { dataSet->cancel(); });
}

}  // namespace etb::app
