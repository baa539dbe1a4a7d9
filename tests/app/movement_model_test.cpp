// The grid's model over a data set: what it shows, what it stores, and that it keeps Qt's
// model contract through every change the data set makes.
#include "app/movement_model.h"
#include "app_test_support.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace etb::app {
namespace {

using testing::BoxRecorder;
using testing::MemoryDataSet;

// The sample is opened before the model is attached, so the first checks see three rows at once.
// Row 1's Montant is compared with the field's own display text for 350000.0 and, under EditRole,
// with its edit text. A change to the field's number format therefore needs no change here.
TEST(MovementModelTest, ShowsFieldsTextsAndAlignments) {
    MemoryDataSet dataSet(testing::sampleMovements());
    dataSet.open();
    MovementModel model;
    model.setDataSet(&dataSet);

    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 4);
    const QStringList titles{QStringLiteral("Chp"), QStringLiteral("Art"), QStringLiteral("Type"),
                             QStringLiteral("Montant")};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), titles[column]);
        EXPECT_EQ(
            model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignCenter);
    }
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("901"));
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QStringLiteral("DEPENSE"));
    EXPECT_EQ(model.data(model.index(1, 3)).toString(), dataSet.montant->displayTextOf(350000.0));
    EXPECT_EQ(model.data(model.index(1, 3), Qt::EditRole).toString(),
              dataSet.montant->editTextOf(350000.0));
    // Chp in column 0 is centred and Montant in column 3 is right-aligned, both centred
    // vertically; every horizontal header is centred.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignCenter | Qt::AlignVCenter);
    EXPECT_EQ(model.data(model.index(0, 3), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_TRUE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));

    // The row indicator marks the current row and its state.
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), QString(QChar(0x25B6)));
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), QString());
    // edit() and then insert() change the marker of row 0 to "I" and then to "*", so the marker
    // follows the data set's state, not only the cursor.
    dataSet.edit();
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("I"));
    dataSet.insert();
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("*"));
}

// The data set is attached while closed. The model must then report no rows but all four columns,
// and follow open and close without being attached again.
TEST(MovementModelTest, ClosedDataSetShowsTitlesAndNoRows) {
    MemoryDataSet dataSet(testing::sampleMovements());
    MovementModel model;
    model.setDataSet(&dataSet);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 4);
    dataSet.open();
    EXPECT_EQ(model.rowCount(), 3);
    dataSet.close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(MovementModelTest, SetDataEditsTheRowAndSignalsOnlyTheCell) {
    MemoryDataSet dataSet(testing::sampleMovements());
    dataSet.open();
    MovementModel model;
    model.setDataSet(&dataSet);
    // The spy shows that a single cell edit emits exactly one dataChanged, whose first and last
    // index are that same cell.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // setData on a browsed row moves the cursor to it and puts the data set in Edit. The store in
    // rows[1] still holds the old text until post.
    ASSERT_TRUE(model.setData(model.index(1, 0), QStringLiteral("777")));
    EXPECT_EQ(dataSet.state(), data::DataSetState::Edit);
    EXPECT_EQ(dataSet.recNo(), 1);
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("777"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(1, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(1, 0));
    EXPECT_EQ(dataSet.rows[1][0].toString(), QStringLiteral("900"));  // not posted yet

    // The same text again stores nothing and leaves a browsed row in browse state.
    dataSet.post();
    changed.clear();
    // Row 2 already holds "900" in column 1. Identical text counts as success, yet it neither
    // starts Edit nor emits a signal.
    EXPECT_TRUE(model.setData(model.index(2, 1), QStringLiteral("900")));
    EXPECT_EQ(dataSet.state(), data::DataSetState::Browse);
    EXPECT_EQ(changed.count(), 0);
}

TEST(MovementModelTest, RefusedTextIsHandedOutAndTheRowStaysInEdit) {
    MemoryDataSet dataSet(testing::sampleMovements());
    dataSet.open();
    MovementModel model;
    model.setDataSet(&dataSet);
    BoxRecorder recorder;
    // The handler is installed only to prove that the model never shows a box itself; refusals
    // reach the caller through dataError.
    ScopedMessageBoxHandler scope(recorder.handler());
    QSignalSpy errors(&model, &MovementModel::dataError);

    // A valid change first puts row 0 in Edit, so the test can show that a later refusal keeps
    // both that state and that change.
    ASSERT_TRUE(model.setData(model.index(0, 2), QStringLiteral("RECETTE")));
    // "1x" is not a float. setData returns false and emits one dataError with the French text
    // naming the field, and Montant keeps 20000.0.
    EXPECT_FALSE(model.setData(model.index(0, 3), QStringLiteral("1x")));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(),
              QStringLiteral("'1x' n'est pas une valeur en virgule flottante correcte pour le "
                             "champ 'Montant'"));
    EXPECT_EQ(dataSet.state(), data::DataSetState::Edit);
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("RECETTE"));
    EXPECT_EQ(dataSet.montant->asFloat(), 20000.0);

    // A text longer than the field is refused too.
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("1234")));
    EXPECT_EQ(errors.count(), 2);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("900"));
    // The model shows no box itself: the view does.
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST(MovementModelTest, KeepsTheModelContractThroughEveryChange) {
    MemoryDataSet dataSet(testing::sampleMovements());
    MovementModel model;
    // In Fatal mode the tester aborts on any breach of the model contract. It is attached before
    // setDataSet, so attaching, opening and every change below are all checked.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    BoxRecorder recorder;
    ScopedMessageBoxHandler scope(recorder.handler());
    model.setDataSet(&dataSet);

    dataSet.open();
    dataSet.moveTo(1);
    model.setData(model.index(1, 0), QStringLiteral("123"));
    dataSet.moveTo(2);  // posts
    dataSet.insert();
    model.setData(model.index(2, 2), QStringLiteral("RECETTE"));
    dataSet.post();
    dataSet.insert();
    dataSet.cancel();
    dataSet.append();
    // The appended row was never changed, so moving away drops it without a store.
    dataSet.moveTo(0);  // an unchanged appended row goes away
    dataSet.last();
    dataSet.deleteRow();
    dataSet.first();
    dataSet.deleteRow();
    // From here posts fail. The edit of row 0 must then survive a thrown post, a cancel and a
    // close and reopen without breaking the contract.
    dataSet.failPosts = true;
    model.setData(model.index(0, 1), QStringLiteral("555"));
    EXPECT_THROW(dataSet.post(), data::DataError);
    dataSet.cancel();
    dataSet.close();
    dataSet.open();
    // Three sample rows, plus the posted insert, minus two deletes, leave 2. The appended row went
    // away and the failing edit was cancelled.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(dataSet.stores, 4);
    EXPECT_TRUE(recorder.boxes.empty());
}

}  // namespace
}  // namespace etb::app
