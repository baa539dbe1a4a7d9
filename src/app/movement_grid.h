// The data grid: a table view over a data source's data set, with the keys of a database
// grid (F2, Enter or typing edits, Esc undoes, Insert inserts, Down on the last row appends,
// Ctrl+Delete deletes after a prompt, Ctrl+Home/End go to the first/last row, Tab and
// Shift+Tab go from cell to cell, Ctrl+Tab and Ctrl+Shift+Tab leave the grid).
//
// The data set's current row follows the view's current row: moving to another row posts
// a changed row (the data set does it) and a failed post leaves the view on the row being
// edited. Editors open only on the current cell, and nothing typed searches or jumps: a typed
// character always goes into the current cell's editor, which is the highlighted cell while
// the grid has the focus. Typing in an empty grid starts a row; a table that cannot be
// changed says why at each attempt. Rows are never turned into widgets, so a very large table
// scrolls as a small one.
#pragma once

#include "movement_delegate.h"
#include "movement_model.h"

#include <QBasicTimer>
#include <QPersistentModelIndex>
#include <QTableView>
#include <functional>

namespace etb::data {
struct TDataSource;
}

namespace etb::app {

class MovementGrid : public QTableView {
    Q_OBJECT
public:
    explicit MovementGrid(QWidget* parent = nullptr);
    ~MovementGrid() override;

    // Shows the data source's data set; call again after changing the source's data set.
    void setDataSource(data::TDataSource* source);
    MovementModel* movementModel() const { return m_model; }
    MovementDelegate* movementDelegate() const { return m_delegate; }
    data::TDataSet* dataSet() const;
    // The open cell editor, if any.
    QWidget* openEditor() const;
    // Column widths in pixels, kept when the data set is opened or closed.
    void setColumnWidths(const QList<int>& widthsPx);

    // Posts the row being edited if it was changed and cancels it otherwise, as leaving the
    // row would; a cell editor still open is stored first. An error is reported in a box,
    // the row stays in edit (nothing is lost) and the result is false.
    bool postPendingRow();

    // Asks "Supprimer l'enregistrement ?" and deletes the current row on OK.
    void deleteCurrentRow();

    // Nothing typed searches the rows: typing edits the current cell.
    void keyboardSearch(const QString& search) override;

    using QTableView::edit;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    bool handleDataSetKey(QKeyEvent* event, data::TDataSet* dataSet);
    bool finishEditing();
    void cancelRow();
    void moveToNextCell(bool forward, bool editAfter);
    void escape();
    void leaveGrid(bool forward);
    bool startRowInEmptyGrid();
    void followDataSet(int row);
    void selectCurrentLater();
    bool isFocusControl() const;
    void showSelection();
    void applyColumnWidths();
    void appendOrStay();
    void onDataError(const QString& message);
    void onEditorFocusLost(QWidget* editor);
    void onFocusChanged(QWidget* old, QWidget* now);

    MovementModel* m_model;
    MovementDelegate* m_delegate;
    QList<int> m_columnWidthsPx;
    bool m_following = false;     // the view is being moved to the data set's row
    bool m_committing = false;    // an editor's text is being stored
    bool m_quietStore = false;    // ... because the focus left it: a refusal is not reported
    bool m_writeRefused = false;  // the model refused a text while it was being stored
    bool m_commitFailed = false;  // the last store was refused: keep the editor open
    // A click on the current cell of the focused grid opens its editor once the double-click
    // interval has passed with no other click, key or move.
    bool m_pressOnCurrent = false;
    bool m_focusedByPress = false;  // the focus came to the grid with the press being handled
    QBasicTimer m_clickEdit;
    QPersistentModelIndex m_clickEditIndex;
    // The last press that may be the first of a double-click, and the cell it was on.
    struct Press {
        bool valid = false;
        quint64 timestamp = 0;
        QPoint pos;
        Qt::MouseButton button = Qt::NoButton;
    } m_firstPress;
    QPersistentModelIndex m_firstPressIndex;
};

}  // namespace etb::app
