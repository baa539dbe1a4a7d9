// Sequences of a user's actions, drawn at random from a seed, sent as real input to the main
// window over a real table file and checked against the grid's rules (grid_model.h): after
// every action the data set's state, the current cell, the editor, the focus, the boxes and
// the previews; after every action that posts, cancels or deletes, the table file read back
// from disk. On a mismatch the seed and the shortest failing sequence found are printed.
//
// ETB_GRID_ACTIONS sets how many actions the random runs make in all (CI raises it);
// ETB_GRID_SEED sets the first run's seed (runs take the following seeds).
#include "grid_model.h"
#include "user_session.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QStyleHints>
#include <iostream>
#include <random>

namespace etb::app {
namespace {

using data::DataSetState;
using testing::Control;
using testing::GridModel;
using testing::MainWindowSession;
using testing::ModelRow;
using testing::Movement;

// The double-click interval while the sequences run: short, so that waiting past it costs
// little, long enough that the next action reliably comes within it.
constexpr int kIntervalMs = 60;
// Margin around the click-edit interval used by resolveClickEdit: an armed edit counts as not yet
// fired before 60 − 15 = 45 ms, and once that has passed the run waits until 60 + 3 × 15 = 105 ms
// before treating it as fired, so no check runs in the uncertain span between.
constexpr int kIntervalMarginMs = 15;
// Actions per seed: the shard test cuts the total into runs of this size, so the default 3000
// actions make 12 runs of 250.
constexpr int kActionsPerRun = 250;

// ---- Actions ----

enum class Act {
    Click,
    // A click in the grid's viewport below its last row; it does nothing on either side when rows
    // fill the viewport.
    ClickEmpty,
    ClickTitle,
    // A click on the vertical header beside a visible row; it needs at least one visible row.
    ClickRowMark,
    DoubleClick,
    // A click on BitBtn1 or BitBtn2, chosen by the button field.
    Button,
    // Each character of text is sent as its own key click, with the window settled and the model
    // told after each.
    Type,
    Key,
    // Ctrl+Del with the delete prompt answered from the ok field.
    ControlDelete
};

// Only the fields that act uses matter: row and column for clicks, button for Button, text for
// Type, key and modifiers for Key, ok for ControlDelete; waitFirst applies to every act.
struct Action {
    Act act = Act::Key;
    int row = 0;
    int column = 0;
    Control button = Control::BitBtn1;
    QString text;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers;
    bool ok = true;          // the answer to the delete prompt
    bool waitFirst = false;  // the double-click interval passes before the action

    // Prints the fields as generated, not as performed: a click asked for row 11 while rows 0 to 5
    // show is printed as row 11, though clickCell clamps it and clicks row 5.
    QString describe() const {
        QString what;
        switch (act) {
            case Act::Click:
                what = QStringLiteral("click cell (%1, %2)").arg(row).arg(column);
                break;
            case Act::ClickEmpty:
                what = QStringLiteral("click the grid below its rows");
                break;
            case Act::ClickTitle:
                what = QStringLiteral("click the title of column %1").arg(column);
                break;
            case Act::ClickRowMark:
                what = QStringLiteral("click the row mark of row %1").arg(row);
                break;
            case Act::DoubleClick:
                what = QStringLiteral("double-click cell (%1, %2)").arg(row).arg(column);
                break;
            case Act::Button:
                what = button == Control::BitBtn1
                           ? QStringLiteral("click « Résultat qui je besoin »")
                           : QStringLiteral("click « Imprimer »");
                break;
            case Act::Type:
                what = QStringLiteral("type \"%1\"").arg(text);
                break;
            case Act::Key:
                what = QStringLiteral("key %1").arg(
                    QKeySequence(QKeyCombination(modifiers, key)).toString());
                break;
            case Act::ControlDelete:
                what = QStringLiteral("Ctrl+Del, answered %1")
                           .arg(ok ? QStringLiteral("OK") : QStringLiteral("Annuler"));
                break;
        }
        // The prefix marks where the run waited past the double-click interval first, which lets a
        // pending click-edit open its editor before the action.
        return waitFirst ? QStringLiteral("(wait) ") + what : what;
    }
};

// ---- Scenarios: the table a run starts from ----

struct Scenario {
    quint64 seed = 0;
    // The starting rows, given both to the window's file (through movementsOf) and to the model,
    // so the two sides begin alike.
    std::vector<ModelRow> rows;
    // Decimal and group separators, passed both to the session options and to the model.
    data::NumberSeparators separators;
};

// A seeded std::mt19937_64, so the same seed gives the same draws and a replay of a scenario
// rebuilds the same table.
class Random {
public:
    explicit Random(quint64 seed) : m_engine(seed) {}
    // Returns 0 to n − 1 by taking the engine's output modulo n, and 0 for n ≤ 0.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(m_engine() % static_cast<quint64>(n)); }
    // True when a draw of 0 to 99 falls below percent: chance(15) is true for draws 0 to 14.
    bool chance(int percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
    }

private:
    std::mt19937_64 m_engine;
};

Scenario scenarioFor(quint64 seed) {
    // The table's draws use seed × 7919 + 17 (seed 1000 gives 7919017), apart from the Generator,
    // which seeds its own Random with the plain seed.
    Random random(seed * 7919 + 17);
    Scenario scenario;
    scenario.seed = seed;
    // The grid follows the locale for amounts: most runs type them the French way.
    scenario.separators = seed % 4 == 3 ? data::NumberSeparators{QLatin1Char('.'), QLatin1Char(',')}
                                        : data::NumberSeparators{QLatin1Char(','), QChar(0x00A0)};
    // The empty string is among the choices so blank cells occur in the table.
    const std::vector<QString> codes{QStringLiteral("900"), QStringLiteral("901"),
                                     QStringLiteral("12"), QString()};
    const std::vector<QString> types{QStringLiteral("DEPENSE"), QStringLiteral("RECETTE"),
                                     QStringLiteral("AUTRE"), QString()};
    // About 15 % of tables are empty; the rest have 0 to 13 rows.
    const int count = random.chance(15) ? 0 : random.below(14);
    for (int i = 0; i < count; ++i) {
        ModelRow row;
        row.texts = {random.pick(codes), random.pick(codes), random.pick(types)};
        // About one row in ten keeps no amount, leaving montant empty.
        if (!random.chance(10))
            row.montant = (random.below(2000000) - 200000) / (random.chance(50) ? 1.0 : 4.0);
        scenario.rows.push_back(row);
    }
    return scenario;
}

// Keeps the rows' order and the field order texts[0], texts[1], texts[2], montant, so the window's
// file starts with the same rows the model holds.
std::vector<Movement> movementsOf(const std::vector<ModelRow>& rows) {
    std::vector<Movement> movements;
    for (const ModelRow& row : rows)
        movements.push_back({row.texts[0], row.texts[1], row.texts[2], row.montant});
    return movements;
}

// Warnings of the toolkit while a run goes (a model that breaks the item model contract, an
// editor closed twice...) are failures too. The offscreen platform's own note is not.
class WarningCatcher {
public:
    // The saved handler lives in a function-local static, so only one catcher may be alive at a
    // time; a second would overwrite the saved handler.
    WarningCatcher() { previous() = qInstallMessageHandler(&WarningCatcher::handle); }
    // Puts back the handler that was installed when this catcher was built.
    ~WarningCatcher() { qInstallMessageHandler(previous()); }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;

    // Returns the first warning kept and clears all of them, so warnings from one action never
    // count against the next.
    static std::optional<QString> take() {
        if (warnings().isEmpty())
            return std::nullopt;
        const QString first = warnings().first();
        warnings().clear();
        return first;
    }

private:
    static QStringList& warnings() {
        static QStringList list;
        return list;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    // Keeps warnings and worse, not debug or info messages, and drops messages naming
    // propagateSizeHints; every message is still passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg &&
            !message.contains(QStringLiteral("propagateSizeHints")))
            warnings() << message;
        if (previous())
            previous()(type, context, message);
    }
};

// ---- One run: the real window and the model side by side ----

class SequenceRun {
public:
    // m_warnings is declared first, so it is built before the window and destroyed after it,
    // catching warnings from both.
    explicit SequenceRun(const Scenario& scenario)
        : m_session(movementsOf(scenario.rows), optionsFor(scenario)),
          m_model(scenario.rows, scenario.separators) {}

    // False when the session's window did not become active; runSeed and replay stop there.
    bool started() const { return m_session.active(); }
    const GridModel& model() const { return m_model; }
    MainWindowSession& session() { return m_session; }

    // Performs the action on both sides; a description of the first difference, if any.
    std::optional<QString> perform(const Action& action) {
        // Settles a click-edit armed by the last action first; with waitFirst the run waits until
        // it has fired, so this action meets the opened editor.
        resolveClickEdit(action.waitFirst);
        m_model.beginAction();
        // Taken before the action so that check only looks at boxes this action showed.
        const std::size_t boxesBefore = m_session.boxes.boxes.size();
        switch (action.act) {
            case Act::Click:
            case Act::DoubleClick:
                clickCell(action);
                break;
            case Act::ClickEmpty:
                clickEmpty();
                break;
            case Act::ClickTitle:
            case Act::ClickRowMark:
                // Selects nothing and moves nothing; the grid takes the focus as below its rows.
                if (clickHeader(action))
                    m_model.clickEmpty();
                break;
            case Act::Button:
                m_session.click(action.button == Control::BitBtn1 ? m_session.form->BitBtn1
                                                                  : m_session.form->BitBtn2);
                // The model follows only after the real click has been sent and the window
                // settled.
                m_model.clickButton(action.button);
                break;
            case Act::Type:
                for (const QChar c : action.text) {
                    // When a button holds the focus, a space is not sent to either side: typing "
                    // 42 " there sends only 4 and 2.
                    if (c == QLatin1Char(' ') && m_model.focus != Control::Grid)
                        continue;  // a space would press the button that has the focus
                    QTest::keyClick(m_session.window(), c.toLatin1());
                    m_session.settle();
                    m_model.typeChar(c);
                }
                break;
            case Act::Key:
                pressKey(action.key, action.modifiers);
                break;
            case Act::ControlDelete:
                // The answer is queued before the key so the prompt takes it, and cleared
                // afterwards so no answer is left for a later box.
                m_session.boxes.answers = {action.ok ? QMessageBox::Ok : QMessageBox::Cancel};
                m_session.key(Qt::Key_Delete, Qt::ControlModifier);
                m_session.boxes.answers.clear();
                m_model.controlDelete(action.ok);
                break;
        }
        // A click on the current cell may have armed its editor; if the check below were to
        // run past the interval, the editor would open while it runs.
        resolveClickEdit(false);
        // A toolkit warning during the action fails it before any state is compared.
        if (const auto warning = WarningCatcher::take())
            return QStringLiteral("the toolkit warned: %1").arg(*warning);
        return check(boxesBefore);
    }

    // Ends the run as a user does: a refused text is given up, then FERMER posts the row
    // being edited and the window closes. The file must then hold the model's rows.
    std::optional<QString> finish() {
        // A text the model would refuse is given up with Escape through perform, so that step is
        // checked like any other before closing.
        if (m_model.editor.refused || m_model.editorTextRefused()) {
            if (auto mismatch = perform(keyAction(Qt::Key_Escape)))
                return mismatch;
        }
        m_model.beginAction();
        const std::size_t boxesBefore = m_session.boxes.boxes.size();
        // BitBtn3 is the button the comment above calls FERMER.
        m_session.click(m_session.form->BitBtn3);
        m_model.close();
        // Closing may show no box at all, neither a prompt nor an error.
        if (m_session.boxes.boxes.size() != boxesBefore)
            return QStringLiteral("FERMER showed a box: %1").arg(m_session.boxes.boxes.back().text);
        if (m_session.form->isVisible())
            return QStringLiteral("FERMER left the window open");
        return compareFile(QStringLiteral("after FERMER"));
    }

    // Builds a Key action; the Generator and finish both use it.
    static Action keyAction(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Action action;
        action.act = Act::Key;
        action.key = key;
        action.modifiers = modifiers;
        return action;
    }

    // Rows whose cells are wholly visible, for clicks.
    std::pair<int, int> visibleRows() const {
        // An empty grid gives {0, -1}, and callers treat last < first as "no visible row".
        const MovementGrid* grid = m_session.form->DBGrid2;
        const int count = grid->model()->rowCount();
        if (count == 0)
            return {0, -1};
        // The top row may be partly scrolled off; it is then skipped and the next row taken.
        int first = std::max(0, grid->rowAt(0));
        if (grid->rowViewportPosition(first) < 0)
            ++first;
        int last = first;
        // Extends while the next row's bottom fits in the viewport: with 30 px rows and a 100 px
        // viewport, rows at 0, 30 and 60 fit (bottom 90), the row at 90 ends at 120, so rows 0 to
        // 2.
        while (last + 1 < count &&
               grid->rowViewportPosition(last + 1) + grid->rowHeight(last + 1) <=
                   grid->viewport()->height())
            ++last;
        return {first, std::min(last, count - 1)};
    }

private:
    static testing::SessionOptions optionsFor(const Scenario& scenario) {
        testing::SessionOptions options;
        // Boxes are recorded in session.boxes, which check and finish read; answers come without
        // delay.
        options.showBoxes = true;
        options.answerDelayMs = 0;
        options.separators = scenario.separators;
        return options;
    }

    // The click-edit timer: it cannot have fired while less than the interval has passed;
    // once it may have, the run waits until it surely has, and the model opens the editor.
    void resolveClickEdit(bool waitFirst) {
        // Nothing to settle unless the model says a click armed the editor.
        if (!m_model.clickEditArmed)
            return;
        // Below 45 ms since the click the timer cannot have fired, so the next action is taken as
        // coming within the interval.
        if (!waitFirst && m_sinceArmed.elapsed() < kIntervalMs - kIntervalMarginMs)
            return;
        // Otherwise the run waits to 105 ms, polling every 5 ms while events run, so the timer has
        // fired before the model opens its editor.
        while (m_sinceArmed.elapsed() < kIntervalMs + 3 * kIntervalMarginMs)
            QTest::qWait(5);
        m_session.settle();
        m_model.intervalPassed();
    }

    void clickCell(const Action& action) {
        const auto [first, last] = visibleRows();
        // With no visible row a cell click becomes a click below the rows.
        if (last < first) {
            clickEmpty();
            return;
        }
        // Requested positions are clamped to the visible rows and the grid's columns, so any
        // generated row lands on a real cell.
        const int row = std::clamp(action.row, first, last);
        const int column = std::clamp(action.column, 0, GridModel::kColumns - 1);
        MovementGrid* grid = m_session.grid();
        const QRect cell = m_session.cellRect(row, column);
        // A click on the cell whose editor is open goes into the editor instead of to the grid.
        const bool intoEditor =
            m_model.editor.open && row == m_model.row && column == m_model.column;
        if (intoEditor) {
            // At the cell's right end: the cursor goes after the text.
            QTest::mouseClick(m_session.window(), Qt::LeftButton, {},
                              grid->viewport()->mapTo(m_session.form.get(),
                                                      QPoint(cell.right() - 2, cell.center().y())));
        } else if (action.act == Act::DoubleClick) {
            QTest::mouseDClick(m_session.window(), Qt::LeftButton, {},
                               grid->viewport()->mapTo(m_session.form.get(), cell.center()));
        } else {
            QTest::mouseClick(m_session.window(), Qt::LeftButton, {},
                              grid->viewport()->mapTo(m_session.form.get(), cell.center()));
        }
        // Restarted on every cell click, since any such click may arm the click-edit timer that
        // resolveClickEdit measures from here.
        m_sinceArmed.restart();
        m_session.settle();
        if (intoEditor)
            m_model.clickIntoEditor(m_session.editor() ? m_session.editor()->cursorPosition() : -1);
        else if (action.act == Act::DoubleClick)
            m_model.doubleClickCell(row, column);
        else
            m_model.clickCell(row, column);
    }

    bool clickHeader(const Action& action) {
        MovementGrid* grid = m_session.grid();
        // A title click always happens, at the middle of the clamped column's section.
        if (action.act == Act::ClickTitle) {
            QHeaderView* titles = grid->horizontalHeader();
            const int column = std::clamp(action.column, 0, GridModel::kColumns - 1);
            m_session.click(titles->viewport(), QPoint(titles->sectionViewportPosition(column) +
                                                           titles->sectionSize(column) / 2,
                                                       titles->height() / 2));
            return true;
        }
        const auto [first, last] = visibleRows();
        if (last < first)
            return false;
        const int row = std::clamp(action.row, first, last);
        QHeaderView* marks = grid->verticalHeader();
        // The row mark is clicked 8 px below the row's top edge, inside the clamped visible row.
        m_session.click(marks->viewport(),
                        QPoint(marks->width() / 2, grid->rowViewportPosition(row) + 8));
        return true;
    }

    void clickEmpty() {
        MovementGrid* grid = m_session.grid();
        // The point is 3 px above the viewport's bottom; if a row covers it, no empty space shows
        // and neither side changes.
        const int y = grid->viewport()->height() - 3;
        if (grid->rowAt(y) >= 0)
            return;  // no empty space shows
        m_session.click(grid->viewport(), QPoint(grid->viewport()->width() / 2, y));
        m_model.clickEmpty();
    }

    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        MovementGrid* grid = m_session.grid();
        // Page Up and Page Down go as far as the view's height; the target is taken before.
        int pageTarget = m_model.row;
        // Only when the model has a current row; otherwise pageTarget stays at model.row.
        if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown) && m_model.row >= 0) {
            const QRect current = grid->visualRect(grid->currentIndex());
            const int height = grid->viewport()->height();
            if (key == Qt::Key_PageDown) {
                // Down by one viewport height from the current cell's top: with 30 px rows, no
                // scroll, a 300 px viewport and the current row's top at 60, rowAt(360) gives row
                // 12; past the last row it becomes the last row.
                pageTarget = grid->rowAt(current.top() + height);
                if (pageTarget < 0)
                    pageTarget = grid->model()->rowCount() - 1;
            } else {
                // Up by one viewport height from the current cell's bottom; above the first row it
                // becomes row 0.
                pageTarget = grid->rowAt(current.bottom() - height);
                if (pageTarget < 0)
                    pageTarget = 0;
            }
        }
        // The real key goes first; the model then follows the same key.
        m_session.key(key, modifiers);
        const bool control = modifiers & Qt::ControlModifier;
        switch (key) {
            case Qt::Key_F2:
                m_model.f2();
                break;
            case Qt::Key_Return:
                m_model.enter();
                break;
            case Qt::Key_Escape:
                m_model.escape();
                break;
            case Qt::Key_Tab:
            case Qt::Key_Backtab: {
                // Tab without Shift moves forward; Backtab always moves backward.
                const bool forward = key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
                // With Control the model takes the Ctrl+Tab path, which is separate from plain
                // Tab.
                control ? m_model.controlTab(forward) : m_model.tab(forward);
                break;
            }
            case Qt::Key_Up:
            case Qt::Key_Down:
                key == Qt::Key_Up ? m_model.up() : m_model.down();
                break;
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                m_model.page(pageTarget);
                break;
            case Qt::Key_Home:
            case Qt::Key_End:
                control ? m_model.controlHomeEnd(key == Qt::Key_End)
                        : m_model.homeEnd(key == Qt::Key_End);
                break;
            case Qt::Key_Left:
            case Qt::Key_Right:
                m_model.leftRight(key == Qt::Key_Right);
                break;
            case Qt::Key_Insert:
                m_model.insertKey();
                break;
            case Qt::Key_Backspace:
            case Qt::Key_Delete:
                m_model.backspaceOrDelete(key == Qt::Key_Backspace);
                break;
            default:
                break;
        }
    }

    // A focused button maps to its widget; a focused grid maps to its open editor when the model
    // has one, else to the grid.
    QWidget* expectedFocus() const {
        const TForm1& form = *m_session.form;
        switch (m_model.focus) {
            case Control::BitBtn1:
                return form.BitBtn1;
            case Control::BitBtn3:
                return form.BitBtn3;
            case Control::BitBtn2:
                return form.BitBtn2;
            case Control::Grid:
                break;
        }
        return m_model.editor.open ? form.DBGrid2->openEditor() : form.DBGrid2;
    }

    static QString stateName(DataSetState state) {
        switch (state) {
            case DataSetState::Browse:
                return QStringLiteral("browse");
            case DataSetState::Edit:
                return QStringLiteral("edit");
            case DataSetState::Insert:
                return QStringLiteral("insert");
            case DataSetState::Inactive:
                break;
        }
        return QStringLiteral("inactive");
    }

    // Checks in a fixed order (state, row count, record, current cell, highlight, editor, focus,
    // boxes, previews, cell texts, file) and returns the first difference only.
    std::optional<QString> check(std::size_t boxesBefore) {
        const TForm1& form = *m_session.form;
        const MovementGrid* grid = form.DBGrid2;
        const GridModel& model = m_model;
        if (form.TB1.state() != model.state)
            return QStringLiteral("data set in %1 state, expected %2")
                .arg(stateName(form.TB1.state()), stateName(model.state));
        if (grid->model()->rowCount() != model.rowCount())
            return QStringLiteral("%1 rows in the grid, expected %2")
                .arg(grid->model()->rowCount())
                .arg(model.rowCount());
        if (form.TB1.recNo() != model.row)
            return QStringLiteral("data set on row %1, expected %2")
                .arg(form.TB1.recNo())
                .arg(model.row);
        // The current cell is compared only when the model has a current row.
        if (model.row >= 0 && grid->currentIndex() != grid->model()->index(model.row, model.column))
            return QStringLiteral("current cell (%1, %2), expected (%3, %4)")
                .arg(grid->currentIndex().row())
                .arg(grid->currentIndex().column())
                .arg(model.row)
                .arg(model.column);
        // The highlight is where typing goes: on the current cell of a focused grid only.
        const QModelIndexList selected = grid->selectionModel()->selectedIndexes();
        // Exactly the current cell is expected when the grid has the focus and a row; otherwise
        // nothing may be highlighted.
        const QModelIndexList expectedSelection =
            model.focus == Control::Grid && model.row >= 0
                ? QModelIndexList{grid->model()->index(model.row, model.column)}
                : QModelIndexList{};
        if (selected != expectedSelection)
            return QStringLiteral("%1 cells highlighted, the first at (%2, %3)")
                .arg(selected.size())
                .arg(selected.isEmpty() ? -1 : selected.first().row())
                .arg(selected.isEmpty() ? -1 : selected.first().column());
        const QLineEdit* editor = m_session.editor();
        // The editor's presence must match before its text, cursor and selection are compared.
        if ((editor != nullptr) != model.editor.open)
            return model.editor.open ? QStringLiteral("no editor open, expected one")
                                     : QStringLiteral("an editor is open, expected none");
        if (editor) {
            if (editor->text() != model.editor.text)
                return QStringLiteral("editor holds \"%1\", expected \"%2\"")
                    .arg(editor->text(), model.editor.text);
            if (editor->cursorPosition() != model.editor.cursor)
                return QStringLiteral("editor's cursor at %1, expected %2")
                    .arg(editor->cursorPosition())
                    .arg(model.editor.cursor);
            // Counts as selected only when the whole text is selected; a partial selection counts
            // as not selected.
            const bool allSelected =
                editor->hasSelectedText() && editor->selectedText() == editor->text();
            if (allSelected != model.editor.selected)
                return allSelected ? QStringLiteral("editor's text selected")
                                   : QStringLiteral("editor's text not selected");
        }
        if (QApplication::focusWidget() != expectedFocus())
            return QStringLiteral("focus on %1, expected %2")
                .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                 : QStringLiteral("nothing"),
                     expectedFocus() ? expectedFocus()->objectName() : QStringLiteral("?"));
        int prompts = 0;
        int errors = 0;
        // Each box shown during the action must be the delete prompt or a refusal error; any other
        // text fails at once.
        for (std::size_t i = boxesBefore; i < m_session.boxes.boxes.size(); ++i) {
            const QString& text = m_session.boxes.boxes[i].text;
            if (text == QStringLiteral("Supprimer l'enregistrement ?")) {
                ++prompts;
            } else if (text.contains(QStringLiteral("n'est pas une valeur en virgule flottante"))) {
                ++errors;
            } else {
                return QStringLiteral("unexpected box: %1").arg(text);
            }
        }
        if (prompts != model.prompts)
            return QStringLiteral("%1 delete prompts, expected %2").arg(prompts).arg(model.prompts);
        // Refusals are compared only as some or none, so two error boxes against one refusal in
        // the model still agree.
        if ((errors > 0) != (model.refusals > 0))
            return QStringLiteral("%1 refusals reported, expected %2")
                .arg(errors)
                .arg(model.refusals > 0 ? QStringLiteral("some") : QStringLiteral("none"));
        // The list of previews, in order, must equal the model's.
        if (m_session.previews != model.previews)
            return QStringLiteral("previews %1, expected %2")
                .arg(m_session.previews.join(QLatin1Char(',')),
                     model.previews.join(QLatin1Char(',')));
        // Every cell's edit text is compared with the model's text for it, row by row.
        for (int r = 0; r < model.rowCount(); ++r) {
            for (int c = 0; c < GridModel::kColumns; ++c) {
                const QString shown = grid->model()->index(r, c).data(Qt::EditRole).toString();
                if (shown != model.editText(r, c))
                    return QStringLiteral("cell (%1, %2) shows \"%3\", expected \"%4\"")
                        .arg(r)
                        .arg(c)
                        .arg(shown, model.editText(r, c));
            }
        }
        // The file is read back only when the model marks the action as having touched it.
        if (model.touched)
            return compareFile(QStringLiteral("read back"));
        return std::nullopt;
    }

    std::optional<QString> compareFile(const QString& when) const {
        // Rows as read back from disk; their count must match the model's stored rows before rows
        // are compared.
        const auto rows = m_session.fileRows();
        const auto& expected = m_model.stored;
        if (rows.size() != expected.size())
            return QStringLiteral("the file %1 has %2 rows, expected %3")
                .arg(when)
                .arg(rows.size())
                .arg(expected.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            ModelRow actual;
            // The first three columns are compared as text; a null fourth column leaves montant
            // empty, matching a row with no amount.
            for (int c = 0; c < 3; ++c)
                actual.texts[static_cast<std::size_t>(c)] =
                    rows[r][static_cast<std::size_t>(c)].toString();
            if (!rows[r][3].isNull())
                actual.montant = rows[r][3].toDouble();
            if (!(actual == expected[r]))
                return QStringLiteral("the file %1 has row %2 = %3, expected %4")
                    .arg(when)
                    .arg(r)
                    .arg(rowText(actual), rowText(expected[r]));
        }
        return std::nullopt;
    }

    // Amounts print with 17 significant digits so values that differ in the last bits show apart:
    // 0.1 prints as 0.10000000000000001.
    static QString rowText(const ModelRow& row) {
        return QStringLiteral("%1,%2,%3,%4")
            .arg(row.texts[0], row.texts[1], row.texts[2],
                 row.montant ? QString::number(*row.montant, 'g', 17) : QString());
    }

    // Declared first so that it is built before m_session and outlives it.
    WarningCatcher m_warnings;
    MainWindowSession m_session;
    GridModel m_model;
    // Restarted at each cell click; read only while the model has a click-edit armed.
    QElapsedTimer m_sinceArmed;
};

// ---- The generator: what a user might do next ----

class Generator {
public:
    // The Generator's Random takes the plain seed, while scenarioFor mixes the seed for the table.
    Generator(quint64 seed, const data::NumberSeparators& separators)
        : m_random(seed), m_separators(separators) {}

    Action next(const SequenceRun& run) {
        const GridModel& model = run.model();
        Action action = pickAction(run, model);
        // The run waits first in 40 % of actions while a click-edit is armed, so both orders are
        // tried, and in 2 % otherwise.
        action.waitFirst = m_random.chance(model.clickEditArmed ? 40 : 2);
        return action;
    }

private:
    Action pickAction(const SequenceRun& run, const GridModel& model) {
        // Out of the grid: 45 % Tab or Shift+Tab, 30 % click, 7 % button, 10 % key, 8 % typing; in
        // the grid: 26 % typing, 44 % key, 13 % click, 3 % double-click, 1 % below or header
        // click, 4 % Ctrl+Del, 4 % button, 5 % Ctrl+Tab.
        const bool inGrid = model.focus == Control::Grid;
        const int roll = m_random.below(100);
        if (!inGrid) {
            if (roll < 45)
                return m_random.chance(50)
                           ? SequenceRun::keyAction(Qt::Key_Tab)
                           : SequenceRun::keyAction(Qt::Key_Backtab, Qt::ShiftModifier);
            if (roll < 75)
                return click(run, model, Act::Click);
            if (roll < 82)
                return button();
            if (roll < 92)
                return anyKey();
            return type(model);
        }
        if (roll < 26)
            return type(model);
        if (roll < 70)
            return anyKey();
        if (roll < 83)
            return click(run, model, Act::Click);
        if (roll < 86)
            return click(run, model, Act::DoubleClick);
        if (roll < 87) {
            Action action;
            // Half go below the rows, a quarter to a column title, a quarter to a row mark.
            action.act = m_random.chance(50)   ? Act::ClickEmpty
                         : m_random.chance(50) ? Act::ClickTitle
                                               : Act::ClickRowMark;
            // Row and column are only requests; clickHeader clamps them to what shows.
            action.row = m_random.below(12);
            action.column = m_random.below(GridModel::kColumns);
            return action;
        }
        if (roll < 91) {
            Action action;
            action.act = Act::ControlDelete;
            // Ctrl+Del prompts are answered OK 60 % of the time, Annuler otherwise.
            action.ok = m_random.chance(60);
            return action;
        }
        if (roll < 95)
            return button();
        return m_random.chance(50) ? SequenceRun::keyAction(Qt::Key_Tab, Qt::ControlModifier)
                                   : SequenceRun::keyAction(
                                         Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    }

    Action click(const SequenceRun& run, const GridModel& model, Act act) {
        Action action;
        action.act = act;
        const auto [first, last] = run.visibleRows();
        // The current cell often, as a user clicks it again.
        if (model.row >= 0 && model.row >= first && model.row <= last && m_random.chance(40)) {
            action.row = model.row;
            action.column = model.column;
        } else {
            // Otherwise any visible row is chosen uniformly; with none visible the row is 0 and
            // clickCell clicks below the rows instead.
            action.row = last >= first ? first + m_random.below(last - first + 1) : 0;
            action.column = m_random.below(GridModel::kColumns);
        }
        return action;
    }

    Action button() {
        Action action;
        action.act = Act::Button;
        action.button = m_random.chance(50) ? Control::BitBtn1 : Control::BitBtn2;
        return action;
    }

    // A weighted draw over the keys below; the weights sum to 88.
    Action anyKey() {
        struct Key {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int weight;
        };
        static const std::vector<Key> keys{
            {Qt::Key_F2, {}, 6},
            {Qt::Key_Return, {}, 10},
            {Qt::Key_Escape, {}, 9},
            {Qt::Key_Tab, {}, 9},
            {Qt::Key_Backtab, Qt::ShiftModifier, 6},
            {Qt::Key_Up, {}, 7},
            {Qt::Key_Down, {}, 10},
            {Qt::Key_PageUp, {}, 2},
            {Qt::Key_PageDown, {}, 2},
            {Qt::Key_Home, Qt::ControlModifier, 2},
            {Qt::Key_End, Qt::ControlModifier, 3},
            {Qt::Key_Home, {}, 2},
            {Qt::Key_End, {}, 2},
            {Qt::Key_Left, {}, 4},
            {Qt::Key_Right, {}, 4},
            {Qt::Key_Insert, {}, 5},
            {Qt::Key_Backspace, {}, 3},
            {Qt::Key_Delete, {}, 2},
        };
        int total = 0;
        for (const Key& k : keys)
            total += k.weight;
        // The draw is walked down by weights: a roll of 20 passes F2 (6) and Return (10), leaving
        // 4, which falls within Escape's 9.
        int roll = m_random.below(total);
        for (const Key& k : keys) {
            if (roll < k.weight)
                return SequenceRun::keyAction(k.key, k.modifiers);
            roll -= k.weight;
        }
        return SequenceRun::keyAction(Qt::Key_Return);
    }

    Action type(const GridModel& model) {
        const QChar d = m_separators.decimal;
        // The other of ',' and '.': with ',' as decimal the amount built below reads "1.234,50".
        const QChar wrongGroup = d == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
        static const std::vector<QString> codes{QStringLiteral("9"),    QStringLiteral("90"),
                                                QStringLiteral("901"),  QStringLiteral("12"),
                                                QStringLiteral("1234"), QStringLiteral("A1"),
                                                QStringLiteral("0")};
        static const std::vector<QString> types{
            QStringLiteral("DEPENSE"), QStringLiteral("RECETTE"),    QStringLiteral("AUTRE"),
            QStringLiteral("X"),       QStringLiteral("DEPENSES-X"), QStringLiteral("R")};
        // Amounts are built from the run's decimal separator, so "1234" + d + "5" is "1234,5" in
        // most runs and "1234.5" in one run in four.
        const std::vector<QString> amounts{
            QStringLiteral("1234") + d + QStringLiteral("5"),
            QStringLiteral("-12"),
            QStringLiteral("0"),
            QStringLiteral("0") + d + QStringLiteral("005"),
            QStringLiteral("350000"),
            QStringLiteral("12abc"),
            QStringLiteral("1") + wrongGroup + QStringLiteral("234") + d + QStringLiteral("50"),
            QStringLiteral("7") + d,
            d + QStringLiteral("5"),
            QStringLiteral("9") + d + QStringLiteral("99"),
            QStringLiteral(" 42 "),
            QStringLiteral("x")};
        Action action;
        action.act = Act::Type;
        // Mostly what the column takes; sometimes anything.
        int column = model.editor.open || model.row >= 0 ? model.column : 0;
        if (m_random.chance(15))
            column = m_random.below(GridModel::kColumns);
        // Columns 0 and 1 get codes, column 2 a type, column 3 an amount.
        action.text = column < 2    ? m_random.pick(codes)
                      : column == 2 ? m_random.pick(types)
                                    : m_random.pick(amounts);
        return action;
    }

    Random m_random;
    data::NumberSeparators m_separators;
};

// ---- Runs, replays and the shortest failing sequence ----

struct Failure {
    // Equals the number of actions when the difference showed at FERMER.
    std::size_t index = 0;  // the action after which the difference showed
    QString mismatch;
};

// Replays the actions from the scenario's table; the first difference, if any.
std::optional<Failure> replay(const Scenario& scenario, const std::vector<Action>& actions,
                              bool finish) {
    // Every replay builds a new window and model from the scenario, so it starts again from the
    // scenario's table.
    SequenceRun run(scenario);
    // A window that never became active counts as a failure at the first action.
    if (!run.started())
        return Failure{0, QStringLiteral("the window did not become active")};
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (auto mismatch = run.perform(actions[i]))
            return Failure{i, *mismatch};
    }
    if (finish) {
        if (auto mismatch = run.finish())
            return Failure{actions.size(), *mismatch};
    }
    return std::nullopt;
}

// Removes actions while the replay still fails (delta debugging), within a time budget.
std::vector<Action> shrink(const Scenario& scenario, std::vector<Action> actions) {
    // The shrinking stops after 90 seconds and returns the shortest sequence it has so far.
    QElapsedTimer budget;
    budget.start();
    std::size_t parts = 2;
    while (actions.size() >= 2 && budget.elapsed() < 90'000) {
        // Removes chunks of size / parts, at least 1: 40 actions with parts = 2 try dropping
        // actions 0–19, then 20–39.
        const std::size_t chunk = std::max<std::size_t>(1, actions.size() / parts);
        bool removed = false;
        for (std::size_t start = 0; start < actions.size() && budget.elapsed() < 90'000;
             start += chunk) {
            std::vector<Action> candidate;
            for (std::size_t i = 0; i < actions.size(); ++i) {
                if (i < start || i >= start + chunk)
                    candidate.push_back(actions[i]);
            }
            // Any failure counts, not only the first one found, so the shortest sequence may end
            // in another mismatch; runSeed replays it once more to print its own.
            if (const auto failure = replay(scenario, candidate, true)) {
                // Actions after the failing one are dropped, since the replay stopped there and
                // never ran them.
                candidate.resize(std::min(candidate.size(), failure->index + 1));
                actions = std::move(candidate);
                // After a removal the chunks grow again by lowering parts, but never below 2.
                parts = std::max<std::size_t>(2, parts - 1);
                removed = true;
                break;
            }
        }
        if (!removed) {
            // When even one-action chunks cannot be removed, the search ends.
            if (parts >= actions.size())
                break;
            // Otherwise the chunks halve, bounded by the number of actions.
            parts = std::min(actions.size(), parts * 2);
        }
    }
    return actions;
}

QString scenarioText(const Scenario& scenario) {
    QString text = QStringLiteral("table of %1 rows, decimal separator '%2'")
                       .arg(scenario.rows.size())
                       .arg(scenario.separators.decimal);
    return text;
}

// Runs `count` actions drawn from the seed; true when the window and the model agreed.
bool runSeed(quint64 seed, int count) {
    const Scenario scenario = scenarioFor(seed);
    // The same seed gives the same table and the same generator, so a seed with the same count
    // reruns the same sequence.
    Generator generator(seed, scenario.separators);
    std::vector<Action> actions;
    std::optional<Failure> failure;
    {
        // The run lives in this block, so its window and warning catcher are gone before shrink
        // builds its own for each replay.
        SequenceRun run(scenario);
        if (!run.started()) {
            ADD_FAILURE() << "seed " << seed << ": the window did not become active";
            return false;
        }
        // Each action is drawn from the run's current state, so it depends on all earlier actions;
        // the loop stops at the first mismatch.
        for (int i = 0; i < count && !failure; ++i) {
            actions.push_back(generator.next(run));
            if (auto mismatch = run.perform(actions.back()))
                failure = Failure{actions.size() - 1, *mismatch};
        }
        if (!failure) {
            // FERMER runs only when every action agreed.
            if (auto mismatch = run.finish())
                failure = Failure{actions.size(), *mismatch};
        }
    }
    if (!failure)
        return true;
    // Shrinking starts from the actions up to and including the failing one.
    actions.resize(std::min(actions.size(), failure->index + 1));
    const std::vector<Action> shortest = shrink(scenario, actions);
    // A last replay of the shortest sequence supplies its own mismatch; if it passes, the report
    // shows none for it.
    const auto shortFailure = replay(scenario, shortest, true);
    QString report = QStringLiteral("seed %1 (%2): after action %3, %4\n")
                         .arg(seed)
                         .arg(scenarioText(scenario))
                         .arg(failure->index + 1)
                         .arg(failure->mismatch);
    report += QStringLiteral("shortest failing sequence found (%1 actions, then FERMER)%2:\n")
                  .arg(shortest.size())
                  .arg(shortFailure ? QStringLiteral(", after action %1: %2")
                                          .arg(shortFailure->index + 1)
                                          .arg(shortFailure->mismatch)
                                    : QString());
    for (std::size_t i = 0; i < shortest.size(); ++i)
        report += QStringLiteral("  %1. %2\n").arg(i + 1).arg(shortest[i].describe());
    ADD_FAILURE() << report.toStdString();
    return false;
}

// An unset, unparsable, zero or negative value gives the fallback.
int environmentInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

class GridSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The user's interval is saved and replaced by kIntervalMs, so the window's double-click
        // and click-edit timing match what resolveClickEdit assumes; TearDown restores it.
        m_interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(kIntervalMs);
    }
    void TearDown() override {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(m_interval);
    }

private:
    // Used only if TearDown runs without SetUp having stored the real interval.
    int m_interval = 400;
};

// Seeds whose sequences found a fault, replayed as they were found.
TEST_F(GridSequenceTest, SeedsThatFoundFaults) {
    struct Found {
        quint64 seed;
        int actions;
    };
    const Found found[] = {
        // Tab from a blank new row to the row below it left a stale index in the view, which
        // the next Insert reported (Qt: "endInsertRows: Invalid index").
        {5033, 250},
        // A click below the rows took the highlight off the current cell of the focused grid.
        {5047, 250},
    };
    // Each found seed is rerun with its count through runSeed, which also shrinks and reports a
    // failure.
    for (const Found& f : found)
        EXPECT_TRUE(runSeed(f.seed, f.actions)) << "seed " << f.seed;
}

// Fresh sequences: some thousands of actions in the normal run, more where CI asks.
class GridSequenceShard : public GridSequenceTest, public ::testing::WithParamInterface<int> {};

// Each shard takes every fourth run, so four parameterized tests share the runs.
constexpr int kShards = 4;

TEST_P(GridSequenceShard, RandomSequencesAgreeWithTheRules) {
    // Unset, the test makes 3000 actions across all shards.
    const int total = environmentInt("ETB_GRID_ACTIONS", 3000);
    const quint64 firstSeed = static_cast<quint64>(environmentInt("ETB_GRID_SEED", 1000));
    // Rounded up: 3100 actions give 13 runs, the last of which makes only 100.
    const int runs = (total + kActionsPerRun - 1) / kActionsPerRun;
    int actions = 0;
    int failed = 0;
    QElapsedTimer clock;
    clock.start();
    // Shard 1 with the default seed takes runs 1, 5 and 9, with seeds 1001, 1005 and 1009.
    for (int run = GetParam(); run < runs; run += kShards) {
        // Full runs make 250 actions; the final run makes what remains of the total.
        const int count = std::min(kActionsPerRun, total - run * kActionsPerRun);
        actions += count;
        if (!runSeed(firstSeed + static_cast<quint64>(run), count))
            ++failed;
    }
    // A summary only; each failing seed has already been reported through ADD_FAILURE in runSeed.
    std::cout << "shard " << GetParam() << ": " << actions << " actions in runs from seed "
              << firstSeed + static_cast<quint64>(GetParam()) << ", " << failed << " failed, "
              << clock.elapsed() << " ms\n";
}

// One test per shard, with parameters 0 to 3.
INSTANTIATE_TEST_SUITE_P(Shards, GridSequenceShard, ::testing::Range(0, kShards));

}  // namespace
}  // namespace etb::app
