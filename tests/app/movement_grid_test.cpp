// The grid's keys and row moves, over an in-memory data set and over a real table file.
#include "app/movement_grid.h"
#include "../data/paradox_keyed_fixture.h"
#include "app_test_support.h"
#include "data/data_source.h"
#include "data/movement_table.h"
#include "data/statement.h"
#include "data/table.h"

#include <gtest/gtest.h>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace etb::app {
namespace {

using data::DataSetState;
using testing::BoxRecorder;
using testing::MemoryDataSet;

// Fixture that puts the grid beside a second button in one window over an in-memory copy of the
// sample movements. Message boxes go to the recorder, so tests can check their texts and choose
// their answers; the boxes are really shown only when showBoxes is set.
class MovementGridTest : public ::testing::Test {
protected:
    // Every test starts with the sample rows bound and the grid focused, so the first keys sent by
    // key() reach the grid.
    void SetUp() override { bind(dataSet); }

    // Opens the set only when it is not active yet, then builds the window. Activation is awaited
    // before setFocus because focus only lands in an active window, and the focus-out test needs
    // the grid to hold it. A fatal failure here ends setup, and gtest then skips the test body.
    void bind(data::TDataSet& set) {
        source.dataSet = &set;
        if (!set.active())
            set.open();
        // Both widgets are children of window, so they are deleted with it.
        grid = new MovementGrid(&window);
        other = new QPushButton(QStringLiteral("other"), &window);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(grid);
        layout->addWidget(other);
        grid->setDataSource(&source);
        window.resize(500, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        grid->setFocus();
        QCoreApplication::processEvents();
    }

    // Sends the key to the open editor if there is one, otherwise to the grid, as the focused
    // widget would receive it. While a cell is edited, the editor rather than the grid handles
    // Enter and Escape.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = grid->openEditor() ? grid->openEditor() : grid;
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        QCoreApplication::processEvents();  // Enter stores the text through a queued call
    }

    // Goes to the cell, opens its editor with F2, replaces its text and presses Enter.
    void typeInto(int row, int column, const QString& text) {
        grid->setCurrentIndex(grid->model()->index(row, column));
        key(Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(grid->openEditor());
        ASSERT_NE(editor, nullptr);
        // Selecting all first makes the typed text replace the cell's text instead of adding to
        // it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        key(Qt::Key_Return);
    }

    // The view's current row, compared with the data set's recNo to check that the view and the
    // cursor agree.
    int viewRow() const { return grid->currentIndex().row(); }

    // Members are destroyed in reverse order, so window and the grid inside it go before the
    // source and the data set the grid points at.
    MemoryDataSet dataSet{testing::sampleMovements()};
    data::TDataSource source;
    QWidget window;
    MovementGrid* grid = nullptr;
    QPushButton* other = nullptr;
    BoxRecorder recorder;
    // Declared last so the handler is removed first, before the widgets and the data set go.
    ScopedMessageBoxHandler scope{recorder.handler()};
};

TEST_F(MovementGridTest, LayoutOfColumnsAndRows) {
    grid->setColumnWidths({44, 44, 83, 102});
    EXPECT_EQ(grid->columnWidth(0), 44);
    EXPECT_EQ(grid->columnWidth(2), 83);
    EXPECT_EQ(grid->columnWidth(3), 102);
    // Widths survive the reset of closing and opening the data set.
    dataSet.close();
    dataSet.open();
    EXPECT_EQ(grid->columnWidth(3), 102);
    EXPECT_EQ(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_TRUE(grid->horizontalHeader()->sectionsMovable());
    EXPECT_TRUE(grid->showGrid());
    EXPECT_TRUE(grid->tabKeyNavigation());
    EXPECT_EQ(viewRow(), 0);
}

TEST_F(MovementGridTest, F2AndEnterStoreTheTextAndMovingToAnotherRowPosts) {
    // Enter only puts 777 into the record buffer, so the set is in Edit while the stored row still
    // reads 900. Pressing Down then posts the record and moves both the cursor and the view to row
    // 2.
    typeInto(1, 0, QStringLiteral("777"));
    EXPECT_EQ(grid->openEditor(), nullptr);
    EXPECT_EQ(dataSet.state(), DataSetState::Edit);
    EXPECT_EQ(dataSet.rows[1][0].toString(), QStringLiteral("900"));
    key(Qt::Key_Down);
    EXPECT_EQ(dataSet.state(), DataSetState::Browse);
    EXPECT_EQ(dataSet.recNo(), 2);
    EXPECT_EQ(viewRow(), 2);
    EXPECT_EQ(dataSet.rows[1][0].toString(), QStringLiteral("777"));
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(MovementGridTest, EditorsLimitTextFieldsAndStartAmountsWithoutSeparators) {
    // Maximum text lengths of the first three columns, in column order.
    const int expectedMaxLength[] = {3, 3, 8};
    for (int column = 0; column < 3; ++column) {
        grid->setCurrentIndex(grid->model()->index(0, column));
        key(Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(grid->openEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->maxLength(), expectedMaxLength[column]);
        // Escape closes each unchanged editor, so the next column starts from a row in Browse.
        key(Qt::Key_Escape);
    }
    // Written straight into the stored row, without going through the grid.
    dataSet.rows[0][3] = 1234.5;
    grid->setCurrentIndex(grid->model()->index(0, 3));
    key(Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(grid->openEditor());
    ASSERT_NE(editor, nullptr);
    // The editor starts from the field's edit text, and that text must not contain the system
    // group separator.
    EXPECT_EQ(editor->text(), dataSet.montant->editTextOf(1234.5));
    EXPECT_FALSE(editor->text().contains(QLocale::system().groupSeparator()));
    key(Qt::Key_Return);
    EXPECT_EQ(dataSet.state(), DataSetState::Browse);  // unchanged text stores nothing
}

TEST_F(MovementGridTest, TypingOpensTheEditorWithTheTypedText) {
    grid->setCurrentIndex(grid->model()->index(2, 2));
    QTest::keyClick(grid, 'A');  // replaces the cell's text
    auto* editor = qobject_cast<QLineEdit*>(grid->openEditor());
    ASSERT_NE(editor, nullptr);
    // The row is in edit as soon as the text changes.
    EXPECT_EQ(dataSet.state(), DataSetState::Edit);
    EXPECT_EQ(grid->model()->headerData(2, Qt::Vertical).toString(), QStringLiteral("I"));
    QTest::keyClicks(editor, QStringLiteral("UTRE"));
    EXPECT_EQ(editor->text(), QStringLiteral("AUTRE"));
    key(Qt::Key_Return);
    // Enter stores the whole typed word in the type field of the current record.
    EXPECT_EQ(dataSet.type->asString(), QStringLiteral("AUTRE"));
    EXPECT_EQ(grid->openEditor(), nullptr);
    key(Qt::Key_Return);  // Enter on a cell opens its editor
    EXPECT_NE(grid->openEditor(), nullptr);
}

TEST_F(MovementGridTest, EscUndoesTheCellThenCancelsTheRow) {
    // Column 0 is changed and stored first, so the row is already in Edit before column 1 is
    // touched.
    typeInto(0, 0, QStringLiteral("111"));
    grid->setCurrentIndex(grid->model()->index(0, 1));
    key(Qt::Key_F2);
    QTest::keyClicks(grid->openEditor(), QStringLiteral("9"));
    // The first Escape drops only the open editor's text. Column 1 goes back to 900, while column
    // 0 keeps 111 and the row stays in Edit.
    key(Qt::Key_Escape);  // the cell's change
    EXPECT_EQ(grid->openEditor(), nullptr);
    EXPECT_EQ(dataSet.state(), DataSetState::Edit);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("111"));
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), QStringLiteral("900"));
    // The second Escape cancels the whole row and restores 900 in column 0. A store count of 0
    // shows that nothing was written.
    key(Qt::Key_Escape);  // the row's changes
    EXPECT_EQ(dataSet.state(), DataSetState::Browse);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("900"));
    EXPECT_EQ(dataSet.stores, 0);
}

TEST_F(MovementGridTest, InsertAddsARowBeforeTheCurrentOneAndLeavingItUnchangedDropsIt) {
    // Insert on view row 1 opens a blank row there and pushes the others down, so 3 rows become 4.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    key(Qt::Key_Insert);
    EXPECT_EQ(dataSet.state(), DataSetState::Insert);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(viewRow(), 1);
    EXPECT_EQ(grid->model()->index(1, 2).data().toString(), QString());
    // Leaving the untouched new row with Up drops it. The count returns to 3 and the view lands on
    // row 0, the row above.
    key(Qt::Key_Up);
    EXPECT_EQ(dataSet.state(), DataSetState::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(viewRow(), 0);

    grid->setCurrentIndex(grid->model()->index(1, 0));
    key(Qt::Key_Insert);
    // This time a type is typed into the inserted row, so Down posts it instead of dropping it. It
    // becomes stored row 1 of 4.
    typeInto(1, 2, QStringLiteral("RECETTE"));
    key(Qt::Key_Down);
    ASSERT_EQ(dataSet.rows.size(), 4u);
    EXPECT_EQ(dataSet.rows[1][2].toString(), QStringLiteral("RECETTE"));
}

TEST_F(MovementGridTest, DownOnTheLastRowAppendsOneRow) {
    // Ctrl+End moves to the last of the three sample rows, at index 2.
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(dataSet.recNo(), 2);
    EXPECT_EQ(viewRow(), 2);
    // Down past the last row appends a blank row at index 3 and puts the set in Insert.
    key(Qt::Key_Down);
    EXPECT_EQ(dataSet.state(), DataSetState::Insert);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(viewRow(), 3);
    key(Qt::Key_Down);  // an unchanged new row is not followed by another
    EXPECT_EQ(grid->model()->rowCount(), 4);
    typeInto(3, 0, QStringLiteral("905"));
    key(Qt::Key_Down);  // posts, then appends the next
    // Four stored rows, while the set is already in Insert for the next appended row.
    ASSERT_EQ(dataSet.rows.size(), 4u);
    EXPECT_EQ(dataSet.rows[3][0].toString(), QStringLiteral("905"));
    EXPECT_EQ(dataSet.state(), DataSetState::Insert);
    // Moving up to the first row leaves the blank appended row, which is dropped, so the model is
    // back to the four stored rows.
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(dataSet.recNo(), 0);
    EXPECT_EQ(viewRow(), 0);
    EXPECT_EQ(grid->model()->rowCount(), 4);
}

TEST_F(MovementGridTest, TabAndShiftTabMoveBetweenCells) {
    grid->setCurrentIndex(grid->model()->index(1, 0));
    // With tabKeyNavigation on, Tab moves one column along the same row.
    key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 1));
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 3));
    // Shift+Backtab goes back one column, and focus stays in the grid instead of moving on to the
    // button.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 2));
    EXPECT_EQ(grid, QApplication::focusWidget());
}

TEST_F(MovementGridTest, CtrlDeleteAsksFirst) {
    // Each case pairs the answer given to the confirmation box with the stored row count expected
    // afterwards. Cancel keeps all 3 rows; Ok removes row 1 and leaves 2.
    struct Case {
        QMessageBox::StandardButton answer;
        std::size_t rowsLeft;
    };
    for (const Case c : {Case{QMessageBox::Cancel, 3}, Case{QMessageBox::Ok, 2}}) {
        // Cleared for each case, so each delete must raise exactly one box.
        recorder.boxes.clear();
        recorder.answers = {c.answer};
        grid->setCurrentIndex(grid->model()->index(1, 0));
        key(Qt::Key_Delete, Qt::ControlModifier);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("Supprimer l'enregistrement ?"));
        EXPECT_EQ(recorder.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(dataSet.rows.size(), c.rowsLeft);
        EXPECT_EQ(grid->model()->rowCount(), static_cast<int>(c.rowsLeft));
    }
    // After the Ok case, index 1 must hold the row whose type is RECETTE, which checks which row
    // was removed.
    EXPECT_EQ(dataSet.rows[1][2].toString(), QStringLiteral("RECETTE"));
}

TEST_F(MovementGridTest, FailedPostKeepsTheRowInEditAndTheViewOnIt) {
    typeInto(0, 1, QStringLiteral("333"));
    // Makes every post of the in-memory set fail, which produces the write error box.
    dataSet.failPosts = true;
    key(Qt::Key_Down);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("Erreur d'écriture sur le disque."));
    // The failed post leaves the row in Edit with the typed 333 still visible, and neither the
    // cursor nor the view moves off row 0.
    EXPECT_EQ(dataSet.state(), DataSetState::Edit);
    EXPECT_EQ(dataSet.recNo(), 0);
    EXPECT_EQ(viewRow(), 0);
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), QStringLiteral("333"));

    dataSet.failPosts = false;  // the disk has room again
    // With posts working again, the same Down posts the row and then moves to row 1.
    key(Qt::Key_Down);
    EXPECT_EQ(dataSet.rows[0][1].toString(), QStringLiteral("333"));
    EXPECT_EQ(viewRow(), 1);
}

TEST_F(MovementGridTest, RefusedAmountKeepsItsEditorAndTheRow) {
    // Text that is not a number is refused when Enter stores it, and the box quotes the typed
    // text.
    typeInto(0, 3, QStringLiteral("12abc"));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_TRUE(recorder.boxes[0].text.startsWith(QStringLiteral("'12abc' n'est pas")));
    auto* editor = qobject_cast<QLineEdit*>(grid->openEditor());
    ASSERT_NE(editor, nullptr);
    // The editor stays open with the refused text, so it can be corrected in place.
    EXPECT_EQ(editor->text(), QStringLiteral("12abc"));
    // Moving away is refused too: the view stays on the cell being corrected.
    key(Qt::Key_Down);
    EXPECT_EQ(viewRow(), 0);
    EXPECT_EQ(dataSet.recNo(), 0);
    editor = qobject_cast<QLineEdit*>(grid->openEditor());
    ASSERT_NE(editor, nullptr);
    // Corrected text is accepted by Enter, which closes the editor and stores 12.
    editor->setText(QStringLiteral("12"));
    key(Qt::Key_Return);
    EXPECT_EQ(grid->openEditor(), nullptr);
    EXPECT_EQ(dataSet.montant->asFloat(), 12.0);
}

// The same with boxes that really open and take the focus from the editor.
TEST_F(MovementGridTest, RefusedAmountWithShownBoxesKeepsTheViewOnTheRow) {
    // The boxes really open here and take the focus away from the editor.
    recorder.showBoxes = true;
    typeInto(1, 3, QStringLiteral("12abc"));
    // The desktop activates the window again once the box has gone.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Once the window is active again, focus is back in the editor and not on the grid.
    EXPECT_EQ(QApplication::focusWidget(), grid->openEditor());
    EXPECT_EQ(recorder.boxes.size(), 1u);
    ASSERT_NE(grid->openEditor(), nullptr);
    // Down with the refused text still in the editor tries the store again and raises a second
    // box. The cursor, the view and the selection all stay on row 1, column 3.
    key(Qt::Key_Down);
    EXPECT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(dataSet.recNo(), 1);
    EXPECT_EQ(viewRow(), 1);
    EXPECT_EQ(grid->selectionModel()->selectedIndexes(),
              QModelIndexList{grid->model()->index(1, 3)});
    ASSERT_NE(grid->openEditor(), nullptr);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), grid->openEditor());
    // The first Escape drops the editor's text. The row stays in Edit because typing had already
    // put it there.
    key(Qt::Key_Escape);
    EXPECT_EQ(grid->openEditor(), nullptr);
    EXPECT_EQ(dataSet.state(), DataSetState::Edit);
    // The second Escape cancels the row without raising a third box.
    key(Qt::Key_Escape);
    EXPECT_EQ(dataSet.state(), DataSetState::Browse);
    EXPECT_EQ(recorder.boxes.size(), 2u);
}

TEST_F(MovementGridTest, UnchangedInsertedRowIsDroppedWhenTheGridLosesTheFocus) {
    // Insert opens a blank row at the current row 0.
    key(Qt::Key_Insert);
    ASSERT_EQ(dataSet.state(), DataSetState::Insert);
    other->setFocus();
    // Delivers the focus change, which drops the untouched inserted row and brings the count back
    // to 3.
    QCoreApplication::processEvents();
    EXPECT_EQ(dataSet.state(), DataSetState::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 3);

    // A changed one stays.
    grid->setFocus();
    key(Qt::Key_Insert);
    // Typing 1 into the inserted row means that losing the focus keeps it in Insert, unposted.
    typeInto(0, 0, QStringLiteral("1"));
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(dataSet.state(), DataSetState::Insert);
}

TEST_F(MovementGridTest, PostPendingRowPostsOrCancels) {
    typeInto(2, 0, QStringLiteral("42"));
    // An edited row is posted, and the call returns true.
    EXPECT_TRUE(grid->postPendingRow());
    EXPECT_EQ(dataSet.rows[2][0].toString(), QStringLiteral("42"));
    key(Qt::Key_Insert);
    // An untouched inserted row is cancelled rather than posted: the call returns true and no
    // stored row is added.
    EXPECT_TRUE(grid->postPendingRow());
    EXPECT_EQ(dataSet.rows.size(), 3u);
    typeInto(1, 0, QStringLiteral("43"));
    dataSet.failPosts = true;
    // When the post fails, the call returns false, the row stays in Edit and one box is shown.
    EXPECT_FALSE(grid->postPendingRow());
    EXPECT_EQ(dataSet.state(), DataSetState::Edit);
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

// A read-only data set of computed rows that counts the values read.
class GeneratedDataSet : public data::TDataSet {
public:
    // Two fields shaped like the first and last movement columns; the rows themselves are never
    // stored.
    explicit GeneratedDataSet(qint64 rows) : m_rows(rows) {
        addField<data::TStringField>(QStringLiteral("Chp"), 3);
        addField<data::TFloatField>(QStringLiteral("Montant"));
    }
    // Reports the set as not modifiable, so the grid cannot edit it.
    bool canModify() const override { return false; }
    // Mutable because storedValue is const; it counts every value read.
    mutable qint64 reads = 0;

protected:
    void doOpen() override {}
    void doClose() override {}
    // The row count comes from m_rows alone, so a million rows cost nothing until they are read.
    qint64 storedRowCount() const override { return m_rows; }
    QVariant storedValue(qint64 row, int field) const override {
        ++reads;
        // Field 0 is the row number modulo 1000 as text, so row 123456 gives 456 and fits the
        // 3-character field. Field 1 is the row number as a double.
        return field == 0 ? QVariant(QString::number(row % 1000)) : QVariant(double(row));
    }

private:
    qint64 m_rows;
};

TEST(MovementGridLargeTest, MillionRowsShowAndGoToTheLastRowReadingOnlyVisibleRows) {
    constexpr qint64 kRows = 1'000'000;
    GeneratedDataSet dataSet(kRows);
    dataSet.open();
    data::TDataSource source{&dataSet};
    MovementGrid grid;
    // A small grid, so only a handful of rows are visible at once.
    grid.resize(385, 193);
    grid.setDataSource(&source);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(grid.model()->rowCount(), kRows);

    // Ctrl+End must reach row 999999 in both the set and the view.
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(dataSet.recNo(), kRows - 1);
    EXPECT_EQ(grid.currentIndex().row(), kRows - 1);
    // The row just above the viewport's bottom edge is the last one, so the view has scrolled to
    // show it.
    EXPECT_EQ(grid.rowAt(grid.viewport()->height() - 2), kRows - 1);
    QTest::keyClick(&grid, Qt::Key_PageUp);
    // PageUp and then Ctrl+Home make the view paint other screens before the read count is
    // checked.
    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.currentIndex().row(), 0);
    // Only what was painted has been read: a few screens of rows, not the table.
    EXPECT_LT(dataSet.reads, 10'000);
}

// The same keys over the movement table file: every post reaches the file at once.
TEST(MovementGridTableTest, RowsTypedInTheGridReachTheTableFile) {
    testing::WorkDir dir;
    // Writes the sample rows as the movement table file in the work directory that the default
    // database name points at.
    dir.createMovements(testing::sampleMovements());
    data::TTable table;
    data::configureMovementTable(table, data::defaultDatabaseName());
    table.open();
    data::TDataSource source{&table};
    MovementGrid grid;
    grid.setDataSource(&source);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // Installed only after the grid is shown, so only the boxes raised by the keys below are
    // recorded.
    BoxRecorder recorder;
    ScopedMessageBoxHandler scope(recorder.handler());

    grid.setCurrentIndex(grid.model()->index(0, 3));
    QTest::keyClick(&grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(grid.openEditor());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("15"));
    // Enter puts 15 into the record, and the queued store runs inside processEvents.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Down posts row 0 and moves to row 1, where Ctrl+Delete asks once. With no answer queued, the
    // file's two remaining rows show that the row was deleted.
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(recorder.boxes.size() == 1u);

    // Reads the file directly while the table is still open, so the post and the delete must
    // already be in it.
    const auto rows = dir.readRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][3].toDouble(), 15.0);
    EXPECT_EQ(rows[1][2].toString(), QStringLiteral("RECETTE"));
    table.close();
}

// A keyed table lists its rows in key order. Typing a new key in the grid and pressing Down
// moves the row to its place and goes to the row that followed it on screen; a key that
// another row holds is refused naming it, and the row stays in edit with what was typed.
TEST(MovementGridTableTest, KeyedTableMovesAPostedRowToItsKeyAndRefusesADuplicate) {
    testing::WorkDir dir;
    {
        using namespace etb::testing;
        KeyedLayout layout;
        layout.table = movementShape();
        layout.table.fileType = 0;
        // Two key fields: the first two columns together form the key, which is why a duplicate is
        // named as « 102, 100 ».
        layout.keyFields = 2;
        std::vector<QByteArray> records;
        for (const char* chp : {"100", "101", "102", "103"})
            records.push_back(alpha(chp, 3) + alpha("100", 3) + alpha("DEPENSE", 8) + number(5));
        const KeyedFiles files = buildKeyedTable(layout, records);
        writeFile(dir.tablePath(), files.db);
        // The index file is written beside the table, with the .PX extension in place of .db.
        writeFile(QString(dir.tablePath()).replace(QStringLiteral(".db"), QStringLiteral(".PX")),
                  files.px);
    }
    data::TTable table;
    data::configureMovementTable(table, data::defaultDatabaseName());
    table.open();
    ASSERT_TRUE(table.canModify());
    data::TDataSource source{&table};
    MovementGrid grid;
    grid.setDataSource(&source);
    grid.resize(500, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.setFocus();
    BoxRecorder recorder;
    ScopedMessageBoxHandler scope(recorder.handler());
    // The first character typed on the grid opens the editor with it, as in
    // TypingOpensTheEditorWithTheTypedText; the later characters go to that editor, and Enter
    // stores the text.
    auto typeInCurrentCell = [&grid](const char* text) {
        for (const char* c = text; *c; ++c) {
            QWidget* target = grid.openEditor() ? grid.openEditor() : &grid;
            QTest::keyClick(target, *c);
        }
        ASSERT_NE(grid.openEditor(), nullptr);
        QTest::keyClick(grid.openEditor(), Qt::Key_Return);
        QCoreApplication::processEvents();  // Enter stores the text through a queued call
    };
    // Reads column 0 of every model row, in the order the view shows them.
    auto chpColumn = [&grid] {
        QStringList texts;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            texts << grid.model()->index(row, 0).data().toString();
        return texts;
    };

    grid.setCurrentIndex(grid.model()->index(0, 0));
    typeInCurrentCell("900");
    // Posting key 900 moves that row after 103. The view and the cursor stay at index 0, which now
    // holds 101, the row that followed it.
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(chpColumn(), QStringLiteral("101 102 103 900").split(u' '));
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(table.recNo(), 0);
    EXPECT_TRUE(recorder.boxes.empty());

    // Row 0 now has key 101 changed to 102, a key another row already holds.
    typeInCurrentCell("102");
    QTest::keyClick(&grid, Qt::Key_Down);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_TRUE(recorder.boxes[0].text.contains(QStringLiteral("« 102, 100 »")))
        << recorder.boxes[0].text.toStdString();
    // The refused post leaves the row in Edit on the same line, still showing 102.
    EXPECT_EQ(table.state(), data::DataSetState::Edit);
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(grid.model()->index(0, 0).data().toString(), QStringLiteral("102"));

    // Escape cancels the refused change, so closing the table writes no duplicate.
    QTest::keyClick(&grid, Qt::Key_Escape);
    QTest::keyClick(&grid, Qt::Key_Escape);
    table.close();
    // Read after closing: the file keeps four rows, with 101 first and the moved 900 last.
    const auto rows = dir.readRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("101"));
    EXPECT_EQ(rows[3][0].toString(), QStringLiteral("900"));
}

}  // namespace
}  // namespace etb::app
