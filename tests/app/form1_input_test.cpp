// The main window driven as a user drives it: clicks and keys through the window system on
// the real Form1 over a real table file, for the cases where typing once wrote the wrong row
// or kept a cancelled one, trapped the keyboard, hid the focus or ignored keys in silence.
#include "data/paradox/paradox_format.h"
#include "user_session.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QStyleHints>

namespace etb::app {
namespace {

using data::DataSetState;
using testing::MainWindowSession;
using testing::Movement;

QString chp(const data::ParadoxRow& row) {
    return row[0].toString();
}

double montant(const data::ParadoxRow& row) {
    return row[3].toDouble();
}

// A click on the current cell used to start the view's delayed editing, during which typed
// keys searched the rows and went into the row found.
TEST(Form1InputTest, ClickOnTheCurrentCellThenTypingEditsThatCell) {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    struct Case {
        const char* name;
        int row;
        int column;
        int secondClickAfterMs;  // -1: one click only
        const char* typed;
    };
    const Case cases[] = {
        {"the current cell of the unfocused grid", 0, 0, -1, "901"},
        {"the current cell clicked again a second later", 1, 3, 1000, "250"},
        {"clicked again past the double-click interval", 1, 1, interval + 50, "902"},
        {"clicked again at once", 2, 0, 0, "903"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowSession session(testing::sampleMovements());
        ASSERT_TRUE(session.active());
        session.clickCell(c.row, c.column);
        if (c.secondClickAfterMs >= 0) {
            QTest::qWait(c.secondClickAfterMs);
            session.clickCell(c.row, c.column);
        }
        session.type(QString::fromLatin1(c.typed));
        ASSERT_NE(session.editor(), nullptr);
        EXPECT_EQ(session.grid()->currentIndex(), session.grid()->model()->index(c.row, c.column));
        session.key(Qt::Key_Return);
        session.key(Qt::Key_End, Qt::ControlModifier);  // posts

        const auto rows = session.fileRows();
        const auto expected = testing::sampleMovements();
        ASSERT_EQ(rows.size(), expected.size());
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            const QString typed = QString::fromLatin1(c.typed);
            const Movement& m = expected[static_cast<std::size_t>(row)];
            const bool edited = row == c.row;
            EXPECT_EQ(chp(rows[row]), edited && c.column == 0 ? typed : m.chp) << row;
            EXPECT_EQ(rows[row][1].toString(), edited && c.column == 1 ? typed : m.art) << row;
            EXPECT_EQ(montant(rows[row]), edited && c.column == 3 ? typed.toDouble() : *m.montant)
                << row;
        }
        EXPECT_TRUE(session.boxes.boxes.empty());
    }
}

// Clicking the current cell again opens its editor once the double-click interval has passed
// with nothing else; a double-click opens it at once. Either way the text is selected, so
// that typing replaces it.
TEST(Form1InputTest, ClickAgainOrDoubleClickOpensTheCellsEditor) {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    MainWindowSession session(testing::sampleMovements());
    session.clickCell(2, 1);
    QElapsedTimer sinceClick;
    sinceClick.start();
    session.clickCell(2, 1);
    if (sinceClick.elapsed() < interval) {
        EXPECT_EQ(session.editor(), nullptr);  // not before the interval has passed
    }
    QTest::qWait(interval + 100);
    ASSERT_NE(session.editor(), nullptr);
    EXPECT_EQ(session.editor()->selectedText(), QStringLiteral("900"));
    session.type(QStringLiteral("77"));
    session.key(Qt::Key_Return);

    // After a click on a title, which gives the grid the focus, too.
    session.key(Qt::Key_Tab, Qt::ControlModifier);
    QHeaderView* titles = session.grid()->horizontalHeader();
    session.click(titles->viewport(), {titles->sectionViewportPosition(3) + 5, 5});
    ASSERT_EQ(session.focus(), session.grid());
    session.clickCell(2, 1);
    QTest::qWait(interval + 100);
    ASSERT_NE(session.editor(), nullptr);
    session.key(Qt::Key_Return);

    session.doubleClickCell(0, 2);
    ASSERT_NE(session.editor(), nullptr);
    EXPECT_EQ(session.grid()->currentIndex(), session.grid()->model()->index(0, 2));
    session.type(QStringLiteral("AUTRE"));
    session.key(Qt::Key_Return);
    session.key(Qt::Key_Home, Qt::ControlModifier);

    const auto rows = session.fileRows();
    EXPECT_EQ(rows[2][1].toString(), QStringLiteral("77"));
    EXPECT_EQ(rows[0][2].toString(), QStringLiteral("AUTRE"));
}

// Below a new row left blank, the rows move up when it goes away: the double-clicked row,
// not the one that took its place under the mouse, gets the editor.
TEST(Form1InputTest, DoubleClickBelowABlankNewRowEditsTheRowDoubleClicked) {
    MainWindowSession session(testing::sampleMovements());
    session.clickCell(0, 0);
    session.key(Qt::Key_Insert);
    ASSERT_EQ(session.grid()->model()->rowCount(), 4);
    session.doubleClickCell(2, 0);  // the sample's row 1, below the blank row
    ASSERT_NE(session.editor(), nullptr);
    EXPECT_EQ(session.grid()->currentIndex(), session.grid()->model()->index(1, 0));
    session.type(QStringLiteral("111"));
    session.key(Qt::Key_Return);
    session.key(Qt::Key_Home, Qt::ControlModifier);
    const auto rows = session.fileRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(chp(rows[0]), QStringLiteral("900"));
    EXPECT_EQ(chp(rows[1]), QStringLiteral("111"));
    EXPECT_EQ(chp(rows[2]), QStringLiteral("900"));
}

// Esc on a new row whose cell was stored (Enter, or Tab which opens the next cell's editor)
// used to post the row instead of cancelling it.
TEST(Form1InputTest, EscCancelsANewRowAndWritesNothing) {
    struct Case {
        const char* name;
        bool insert;      // Insert on the first row; otherwise Down on the last row
        Qt::Key store;    // the key that stores the typed text, or 0 for none
        int escapesToGo;  // Esc presses after which the row must be gone
    };
    const Case cases[] = {
        {"appended, Enter", false, Qt::Key_Return, 1},
        {"appended, Tab", false, Qt::Key_Tab, 1},
        {"inserted, Enter", true, Qt::Key_Return, 1},
        {"inserted, Tab", true, Qt::Key_Tab, 1},
        // The first Esc undoes the cell being typed, the second cancels the row.
        {"appended, editor still open", false, Qt::Key(0), 2},
        {"inserted, editor still open", true, Qt::Key(0), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowSession session(testing::sampleMovements());
        const QByteArray before = [&] {
            QFile file(session.dir().tablePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        session.clickCell(0, 0);
        if (c.insert) {
            session.key(Qt::Key_Insert);
        } else {
            session.key(Qt::Key_End, Qt::ControlModifier);
            session.key(Qt::Key_Down);
        }
        session.type(QStringLiteral("912"));
        if (c.store)
            session.key(c.store);
        EXPECT_EQ(session.form->TB1.state(), DataSetState::Insert);
        for (int i = 1; i < c.escapesToGo; ++i) {
            session.key(Qt::Key_Escape);
            EXPECT_EQ(session.form->TB1.state(), DataSetState::Insert);
            EXPECT_EQ(session.grid()->model()->rowCount(), 4);
        }
        session.key(Qt::Key_Escape);
        EXPECT_EQ(session.form->TB1.state(), DataSetState::Browse);
        EXPECT_EQ(session.grid()->model()->rowCount(), 3);
        EXPECT_EQ(session.grid()->model()->headerData(session.form->TB1.recNo(), Qt::Vertical),
                  QString(QChar(0x25B6)));
        session.key(Qt::Key_Escape);  // one more does nothing either
        session.key(Qt::Key_Home, Qt::ControlModifier);
        QFile file(session.dir().tablePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
}

// Tab and Shift+Tab go from cell to cell; Ctrl+Tab and Ctrl+Shift+Tab leave the grid; the
// tab cycle is the four controls and nothing else.
TEST(Form1InputTest, TabCycleAndLeavingTheGrid) {
    testing::SessionOptions french;
    french.separators = data::NumberSeparators{QLatin1Char(','), QChar(0x00A0)};
    MainWindowSession session(testing::sampleMovements(), french);
    TForm1& form = *session.form;
    const QList<QWidget*> cycle{form.BitBtn1, form.BitBtn3, form.DBGrid2, form.BitBtn2};
    EXPECT_EQ(session.focus(), form.BitBtn1);
    // Forward: Tab between buttons, Ctrl+Tab out of the grid.
    for (int i = 1; i <= 8; ++i) {
        const bool inGrid = session.focus() == form.DBGrid2;
        session.key(Qt::Key_Tab, inGrid ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(session.focus(), cycle[i % 4]) << i;
    }
    // Backward.
    for (int i = 7; i >= 0; --i) {
        const bool inGrid = session.focus() == form.DBGrid2;
        session.shiftTab(inGrid ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(session.focus(), cycle[i % 4]) << i;
    }

    // In the grid, Tab and Shift+Tab move between cells and rows, and stop at the first cell
    // (no jump to the last row).
    session.clickCell(0, 0);
    const auto at = [&](int row, int column) {
        return session.grid()->currentIndex() == session.grid()->model()->index(row, column);
    };
    session.shiftTab();
    EXPECT_TRUE(at(0, 0));
    for (int i = 0; i < 4; ++i)
        session.key(Qt::Key_Tab);
    EXPECT_TRUE(at(1, 0));
    session.shiftTab();
    EXPECT_TRUE(at(0, 3));
    EXPECT_EQ(session.focus(), form.DBGrid2);

    // From an open editor, Ctrl+Tab stores the text and leaves; the row is posted later.
    session.type(QStringLiteral("12,5"));
    session.key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(session.focus(), form.BitBtn2);
    EXPECT_EQ(form.TB1.state(), DataSetState::Edit);
    session.shiftTab();
    EXPECT_EQ(session.focus(), form.DBGrid2);
    session.key(Qt::Key_Down);
    EXPECT_EQ(montant(session.fileRows()[0]), 12.5);

    // Past the last cell of the last row, Tab appends a row, as Down does there.
    session.key(Qt::Key_End, Qt::ControlModifier);
    session.key(Qt::Key_End);
    session.key(Qt::Key_Tab);
    EXPECT_EQ(form.TB1.state(), DataSetState::Insert);
    EXPECT_TRUE(at(3, 0));

    // Nothing else in the window takes the focus.
    session.key(Qt::Key_Escape);
    ASSERT_EQ(session.editor(), nullptr);
    QList<QWidget*> focusable;
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        if (widget->isVisibleTo(&form) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            focusable << widget;
    }
    for (QWidget* control : cycle)
        focusable.removeAll(control);
    EXPECT_TRUE(focusable.isEmpty()) << focusable.first()->metaObject()->className();
}

// The focused button shows its frame from the start; the grid shows its current cell
// highlighted only while it has the focus.
TEST(Form1InputTest, FocusIsVisible) {
    MainWindowSession session(testing::sampleMovements());
    TForm1& form = *session.form;
    ASSERT_EQ(session.focus(), form.BitBtn1);
    const QImage focusedButton = form.BitBtn1->grab().toImage();
    const QRect cell = session.cellRect(0, 0);
    const QImage unfocusedCell = form.DBGrid2->viewport()->grab(cell).toImage();
    session.key(Qt::Key_Tab);
    EXPECT_NE(form.BitBtn1->grab().toImage(), focusedButton);
    session.key(Qt::Key_Tab);
    ASSERT_EQ(session.focus(), form.DBGrid2);
    const QImage focusedCell = form.DBGrid2->viewport()->grab(cell).toImage();
    EXPECT_NE(focusedCell, unfocusedCell);
    session.key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form.DBGrid2->viewport()->grab(cell).toImage(), unfocusedCell);
}

TEST(Form1InputTest, TypingIntoAnEmptyGridStartsANewRow) {
    MainWindowSession session({});
    MovementGrid* grid = session.grid();
    session.click(grid->viewport(), {100, 60});
    EXPECT_EQ(session.focus(), grid);
    session.type(QStringLiteral("905"));
    ASSERT_NE(session.editor(), nullptr);
    EXPECT_EQ(session.editor()->text(), QStringLiteral("905"));
    EXPECT_EQ(session.form->TB1.state(), DataSetState::Insert);
    session.key(Qt::Key_Tab);
    session.type(QStringLiteral("1"));
    session.key(Qt::Key_Return);
    session.key(Qt::Key_Down);  // posts, then starts the next row
    auto rows = session.fileRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(chp(rows[0]), QStringLiteral("905"));
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("1"));

    // F2 in an empty grid starts a row too; Esc leaves the grid empty again.
    MainWindowSession empty({});
    empty.click(empty.grid()->viewport(), {100, 60});
    empty.key(Qt::Key_F2);
    ASSERT_NE(empty.editor(), nullptr);
    EXPECT_EQ(empty.grid()->model()->rowCount(), 1);
    empty.key(Qt::Key_Escape);
    EXPECT_EQ(empty.grid()->model()->rowCount(), 0);
    EXPECT_TRUE(empty.fileRows().empty());
    EXPECT_TRUE(empty.boxes.boxes.empty());
}

// A table that cannot be written says why, once for each attempt to change it, and nothing
// changes; keys that change nothing say nothing.
TEST(Form1InputTest, ReadOnlyTableSaysWhyOncePerAttempt) {
    const QString reason = QStringLiteral(
        "La table « DozorDb.db » ne peut pas être modifiée : elle est protégée en écriture.");
    testing::SessionOptions options;
    options.patchFile = [](QByteArray& bytes) { bytes[data::px::kWriteProtected] = 1; };
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty" : "three rows");
        MainWindowSession session(empty ? std::vector<Movement>{} : testing::sampleMovements(),
                                  options);
        const auto before = session.fileRows();
        session.click(session.grid()->viewport(), {60, 10});
        struct Attempt {
            const char* name;
            std::function<void()> act;
            bool changes;
        };
        const Attempt attempts[] = {
            {"typing", [&] { session.type(QStringLiteral("A")); }, true},
            {"F2", [&] { session.key(Qt::Key_F2); }, true},
            {"Enter", [&] { session.key(Qt::Key_Return); }, !empty},
            {"Insert", [&] { session.key(Qt::Key_Insert); }, true},
            {"Ctrl+Delete", [&] { session.key(Qt::Key_Delete, Qt::ControlModifier); }, true},
            {"Down on the last row", [&] { session.key(Qt::Key_Down); }, false},
            {"Tab", [&] { session.key(Qt::Key_Tab); }, false},
            {"Esc", [&] { session.key(Qt::Key_Escape); }, false},
        };
        for (const Attempt& attempt : attempts) {
            SCOPED_TRACE(attempt.name);
            session.boxes.boxes.clear();
            attempt.act();
            if (attempt.changes) {
                ASSERT_EQ(session.boxes.boxes.size(), 1u);
                EXPECT_EQ(session.boxes.boxes[0].text, reason);
                EXPECT_EQ(session.boxes.boxes[0].icon, QMessageBox::Critical);
            } else {
                EXPECT_TRUE(session.boxes.boxes.empty());
            }
            EXPECT_EQ(session.editor(), nullptr);
            EXPECT_EQ(session.form->TB1.state(), DataSetState::Browse);
            EXPECT_EQ(session.grid()->model()->rowCount(), static_cast<int>(before.size()));
        }
        EXPECT_EQ(session.fileRows(), before);
    }
}

}  // namespace
}  // namespace etb::app
