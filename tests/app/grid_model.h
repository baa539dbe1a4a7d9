// What the movement table and the main window's grid must hold after each of a user's
// actions, written from the grid's rules rather than from its code, for the sequence test to
// compare with the real program:
// - the data set: moving to another row posts a changed row and drops a new row left blank
//   (the rows below it move up); Esc cancels; Insert inserts before the current row; Down
//   on the last row appends unless the last row is a blank new one; Ctrl+Delete asks first;
// - the cell editor: F2, Enter, a double-click or the current cell clicked again (once the
//   double-click interval has passed) open it with its text selected; a typed character
//   opens it with that character; Enter, Tab and leaving the cell store its text, reporting
//   a refused amount once per attempt and keeping the editor; the focus leaving it stores the
//   text without a word; Esc undoes a changed cell, else cancels the row;
// - the focus: the tab cycle BitBtn1, BitBtn3, DBGrid2, BitBtn2; Tab and Shift+Tab move
//   between cells in the grid (past the last cell, as Down on the last row), Ctrl+Tab and
//   Ctrl+Shift+Tab leave it; a new row left blank goes when the focus leaves the grid;
// - the mends: "Imprimer" posts the row being edited first, closing posts it too.
#pragma once

#include "data/data_set.h"
#include "data/number_text.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace etb::testing {

struct ModelRow {
    std::array<QString, 3> texts;  // Chp, Art, Type; empty: blank
    std::optional<double> montant;
    bool operator==(const ModelRow&) const = default;
};

// The controls that take the focus, in the tab cycle's order.
enum class Control { BitBtn1, BitBtn3, Grid, BitBtn2 };

class GridModel {
public:
    static constexpr int kColumns = 4;
    static constexpr int kAmount = 3;
    static constexpr int kWidths[3] = {3, 3, 8};

    struct Editor {
        bool open = false;
        QString text;
        int cursor = 0;
        bool selected = false;  // the whole text is selected
        bool modified = false;  // the user changed the text
        bool refused = false;   // it holds a text the field refused
    };

    GridModel(std::vector<ModelRow> rows, data::NumberSeparators separators)
        : stored(std::move(rows)), m_separators(separators) {
        row = stored.empty() ? -1 : 0;
    }

    // State.
    std::vector<ModelRow> stored;  // what the table file must hold
    data::DataSetState state = data::DataSetState::Browse;
    int row = -1;     // current row of the grid and the data set (-1: none)
    int column = 0;   // current column
    ModelRow buffer;  // the row being edited or inserted
    bool modified = false;
    Editor editor;
    Control focus = Control::BitBtn1;
    bool clickEditArmed = false;  // the current cell was clicked again: its editor opens later

    // What the last action must have shown or done.
    int refusals = 0;      // reports of a refused text (checked as none or some)
    int prompts = 0;       // "Supprimer l'enregistrement ?" boxes
    bool touched = false;  // something was posted, cancelled or deleted: compare the file
    QStringList previews;  // all previews requested so far

    void beginAction() {
        refusals = 0;
        prompts = 0;
        touched = false;
    }

    int rowCount() const { return static_cast<int>(stored.size()) + (inserting() ? 1 : 0); }

    // The open editor holds a text its field would refuse.
    bool editorTextRefused() const {
        if (!editor.open || column < kAmount || editor.text == editText(row, column) ||
            editor.text.trimmed().isEmpty())
            return false;
        return !data::parseFloat(editor.text, m_separators);
    }
    bool inserting() const { return state == data::DataSetState::Insert; }
    bool editing() const { return state != data::DataSetState::Browse; }

    ModelRow viewRow(int r) const {
        if (editing() && r == row)
            return buffer;
        if (inserting() && r > row)
            --r;
        return stored[static_cast<std::size_t>(r)];
    }

    // The text a cell's editor starts from.
    QString editText(int r, int c) const {
        const ModelRow values = viewRow(r);
        if (c < kAmount)
            return values.texts[static_cast<std::size_t>(c)];
        return values.montant ? data::formatEdit(*values.montant, m_separators) : QString();
    }

    // ---- Mouse ----

    // A click into the open editor puts its cursor where clicked: the test reads where that
    // is in the text (it depends on the font), as a user sees it.
    void clickIntoEditor(int cursor) {
        clickEditArmed = false;
        editor.cursor = cursor;
        editor.selected = false;
    }

    void clickCell(int r, int c) {
        clickEditArmed = false;
        const bool hadFocus = focus == Control::Grid;
        if (editor.open)
            storeQuietly();
        focus = Control::Grid;
        if (editor.open) {
            // The press tries to leave the cell: the refusal is reported; nothing moves.
            ++refusals;
            return;
        }
        const bool onCurrent = hadFocus && r == row && c == column;
        moveView(r, c);
        clickEditArmed = onCurrent;
    }

    void clickEmpty() {
        clickEditArmed = false;
        if (editor.open)
            storeQuietly();
        focus = Control::Grid;
    }

    // The second press acts on the cell the first one made current: its editor opens, unless
    // the first press could not leave a refused cell.
    void doubleClickCell(int r, int c) {
        clickCell(r, c);
        clickEditArmed = false;
        if (editor.open || row < 0)
            return;
        openEditor();
    }

    // BitBtn1 ("Résultat qui je besoin") or BitBtn2 ("Imprimer").
    void clickButton(Control button) {
        clickEditArmed = false;
        if (focus == Control::Grid) {
            if (editor.open)
                storeQuietly();
            if (!editor.open)
                leaveGrid(button);
        } else {
            focus = button;
        }
        if (button == Control::BitBtn1) {
            previews << QStringLiteral("QuickRep1");
            return;
        }
        if (postPendingRow())
            previews << QStringLiteral("QuickRep2");
    }

    // FERMER: the row being edited is posted, then the window closes.
    void close() {
        clickEditArmed = false;
        if (focus == Control::Grid && editor.open)
            storeQuietly();
        if (!editor.open && focus == Control::Grid)
            leaveGrid(Control::BitBtn3);
        postPendingRow();
    }

    // The double-click interval has passed since the current cell was clicked again.
    void intervalPassed() {
        if (!clickEditArmed)
            return;
        clickEditArmed = false;
        if (focus == Control::Grid && !editor.open && row >= 0)
            openEditor();
    }

    // ---- Keys ----

    void typeChar(QChar c) {
        if (focus != Control::Grid)
            return;
        clickEditArmed = false;
        if (editor.open) {
            insertIntoEditor(c);
            return;
        }
        if (rowCount() == 0)
            append();
        openEditor();
        insertIntoEditor(c);
    }

    void backspaceOrDelete(bool backspace) {
        if (focus != Control::Grid)
            return;
        clickEditArmed = false;
        if (!editor.open)
            return;
        const int size = static_cast<int>(editor.text.size());
        bool changed = false;
        if (editor.selected && size > 0) {
            editor.text.clear();
            editor.cursor = 0;
            changed = true;
        } else if (backspace && editor.cursor > 0) {
            editor.text.remove(--editor.cursor, 1);
            changed = true;
        } else if (!backspace && editor.cursor < size) {
            editor.text.remove(editor.cursor, 1);
            changed = true;
        }
        editor.selected = false;
        if (changed)
            textEdited();
    }

    void f2() {
        if (focus != Control::Grid || editor.open)
            return;
        clickEditArmed = false;
        if (rowCount() == 0)
            append();
        openEditor();
    }

    void enter() {
        if (focus != Control::Grid)
            return;
        clickEditArmed = false;
        if (editor.open) {
            if (storeAttempt())
                editor = {};
        } else if (row >= 0) {
            openEditor();
        }
    }

    void escape() {
        if (focus != Control::Grid)
            return;
        clickEditArmed = false;
        if (editor.open) {
            const bool changed = editor.modified;
            editor = {};
            if (changed)
                return;  // the cell's change is undone
        }
        cancelRow();
    }

    // Tab (forward) and Shift+Tab; from a button, the tab cycle.
    void tab(bool forward) {
        if (focus != Control::Grid) {
            focus = neighbour(focus, forward);
            return;
        }
        clickEditArmed = false;
        const bool editAfter = editor.open;
        if (editor.open) {
            if (!storeAttempt())
                return;
            editor = {};
        }
        nextCell(forward, editAfter);
    }

    // Ctrl+Tab and Ctrl+Shift+Tab.
    void controlTab(bool forward) {
        if (focus != Control::Grid)
            return;
        clickEditArmed = false;
        if (!finishEditing())
            return;
        leaveGrid(neighbour(Control::Grid, forward));
    }

    // Left and Right; on a button, they and Up and Down move the focus along the cycle.
    void leftRight(bool right) {
        if (focus != Control::Grid) {
            focus = neighbour(focus, right);
            return;
        }
        clickEditArmed = false;
        if (editor.open) {
            const int size = static_cast<int>(editor.text.size());
            editor.cursor =
                right ? std::min(size, editor.cursor + 1) : std::max(0, editor.cursor - 1);
            editor.selected = false;
        } else if (row >= 0) {
            column = right ? std::min(kColumns - 1, column + 1) : std::max(0, column - 1);
        }
    }

    void homeEnd(bool end) {
        if (focus != Control::Grid)
            return;
        clickEditArmed = false;
        if (editor.open) {
            editor.cursor = end ? static_cast<int>(editor.text.size()) : 0;
            editor.selected = false;
        } else if (row >= 0) {
            column = end ? kColumns - 1 : 0;
        }
    }

    void controlHomeEnd(bool end) {
        if (focus != Control::Grid)
            return;
        clickEditArmed = false;
        if (!finishEditing())
            return;
        leaveEditing();
        const int count = rowCount();
        row = count == 0 ? -1 : (end ? count - 1 : 0);
    }

    void up() {
        if (focus != Control::Grid) {
            focus = neighbour(focus, false);
            return;
        }
        clickEditArmed = false;
        if (row > 0)
            moveViewByKey(row - 1);
    }

    void down() {
        if (focus != Control::Grid) {
            focus = neighbour(focus, true);
            return;
        }
        clickEditArmed = false;
        if (row >= rowCount() - 1)
            appendOrStay();
        else
            moveViewByKey(row + 1);
    }

    // Page Up and Page Down reach the row the view computes from its height.
    void page(int target) {
        if (focus != Control::Grid)
            return;
        clickEditArmed = false;
        if (row >= 0 && target != row)
            moveViewByKey(target);
    }

    void insertKey() {
        if (focus != Control::Grid)
            return;
        clickEditArmed = false;
        if (postPendingRow())
            insert();
    }

    void controlDelete(bool ok) {
        if (focus != Control::Grid)
            return;
        clickEditArmed = false;
        if (row < 0 || !finishEditing())
            return;
        ++prompts;
        if (!ok)
            return;
        touched = true;
        if (inserting()) {
            cancel();
            return;
        }
        cancel();
        stored.erase(stored.begin() + row);
        row = stored.empty() ? -1 : std::min(row, static_cast<int>(stored.size()) - 1);
        if (rowCount() == 0)
            column = 0;
    }

private:
    static Control neighbour(Control control, bool forward) {
        const int index = static_cast<int>(control);
        return static_cast<Control>((index + (forward ? 1 : 3)) % 4);
    }

    void leaveGrid(Control to) {
        focus = to;
        // A new row left blank goes when the focus leaves the grid.
        if (inserting() && !modified)
            cancel();
    }

    // ---- The editor ----

    void openEditor() {
        editor = {};
        editor.open = true;
        editor.text = editText(row, column);
        editor.cursor = static_cast<int>(editor.text.size());
        editor.selected = !editor.text.isEmpty();
    }

    void insertIntoEditor(QChar c) {
        bool changed = false;
        if (editor.selected && !editor.text.isEmpty()) {
            editor.text.clear();
            editor.cursor = 0;
            changed = true;
        }
        editor.selected = false;
        const int width = column < kAmount ? kWidths[column] : 0;
        if (width == 0 || editor.text.size() < width) {
            editor.text.insert(editor.cursor++, c);
            changed = true;
        }
        if (changed)
            textEdited();
    }

    // The row goes into edit as soon as the user changes a cell's text.
    void textEdited() {
        editor.modified = true;
        if (state == data::DataSetState::Browse)
            edit();
    }

    // Stores the editor's text in the field; false when refused.
    bool setData() {
        if (editor.text == editText(row, column))
            return true;
        if (state == data::DataSetState::Browse)
            edit();
        if (column < kAmount) {
            buffer.texts[static_cast<std::size_t>(column)] = editor.text;
        } else if (editor.text.trimmed().isEmpty()) {
            buffer.montant.reset();
        } else {
            const auto value = data::parseFloat(editor.text, m_separators);
            if (!value)
                return false;
            buffer.montant = *value;
        }
        modified = true;
        return true;
    }

    // An attempt to store: a refusal is reported and keeps the editor.
    bool storeAttempt() {
        if (setData()) {
            editor.refused = false;
            return true;
        }
        editor.refused = true;
        ++refusals;
        return false;
    }

    // The focus left the editor: the text is stored without a word; a refused one stays.
    void storeQuietly() {
        if (setData())
            editor = {};
        else
            editor.refused = true;
    }

    bool finishEditing() {
        if (!editor.open)
            return true;
        if (!storeAttempt())
            return false;
        editor = {};
        return true;
    }

    // ---- The grid's moves ----

    // A click: the view's current cell moves, which stores an open editor first.
    void moveView(int r, int c) {
        if (r != row)
            moveTo(r);
        column = c;
    }

    // Up, Down, Page Up, Page Down: an open editor stores its text first.
    void moveViewByKey(int target) {
        if (editor.open) {
            if (!storeAttempt())
                return;
            editor = {};
        }
        moveTo(target);
    }

    void nextCell(bool forward, bool editAfter) {
        if (row < 0)
            return;
        const int last = kColumns - 1;
        if (forward && column < last) {
            ++column;
        } else if (!forward && column > 0) {
            --column;
        } else if (forward && row < rowCount() - 1) {
            moveTo(row + 1);
            column = 0;
        } else if (!forward && row > 0) {
            moveTo(row - 1);
            column = last;
        } else if (forward) {
            const int from = row;
            appendOrStay();
            if (row != from)
                column = 0;
        }
        if (editAfter)
            openEditor();
    }

    void appendOrStay() {
        if (!finishEditing())
            return;
        if (inserting() && !modified)
            return;
        if (postPendingRow())
            append();
    }

    bool postPendingRow() {
        if (!finishEditing())
            return false;
        leaveEditing();
        return true;
    }

    void cancelRow() {
        if (editing())
            cancel();
    }

    // ---- The data set ----

    void leaveEditing() {
        if (!editing())
            return;
        if (modified)
            post();
        else
            cancel();
    }

    void post() {
        if (state == data::DataSetState::Edit)
            stored[static_cast<std::size_t>(row)] = buffer;
        else
            stored.insert(stored.begin() + row, buffer);
        state = data::DataSetState::Browse;
        modified = false;
        touched = true;
    }

    void cancel() {
        touched = true;
        const bool wasInserting = inserting();
        state = data::DataSetState::Browse;
        modified = false;
        if (!wasInserting)
            return;
        row = stored.empty() ? -1 : std::min(row, static_cast<int>(stored.size()) - 1);
        if (rowCount() == 0)
            column = 0;
    }

    void moveTo(int target) {
        if (editing() && target == row)
            return;
        if (inserting() && !modified) {
            const int pending = row;
            cancel();
            if (target > pending)
                --target;
        } else {
            leaveEditing();
        }
        const int count = rowCount();
        row = count == 0 ? -1 : std::clamp(target, 0, count - 1);
        if (count == 0)
            column = 0;
    }

    void edit() {
        if (editing())
            return;
        if (rowCount() == 0 || row < 0) {
            append();
            return;
        }
        state = data::DataSetState::Edit;
        buffer = stored[static_cast<std::size_t>(row)];
        modified = false;
    }

    void insert() {
        leaveEditing();
        beginPendingRow(row < 0 ? 0 : row);
    }

    void append() {
        leaveEditing();
        beginPendingRow(static_cast<int>(stored.size()));
    }

    void beginPendingRow(int position) {
        if (rowCount() == 0)
            column = 0;  // the grid had no current cell: it starts at the first column
        state = data::DataSetState::Insert;
        row = position;
        buffer = {};
        modified = false;
    }

    data::NumberSeparators m_separators;
};

}  // namespace etb::testing
