// The data set's cursor, edit buffer, notifications and field binding, over rows held in
// memory by a small data set written for these tests.
#include "data/data_set.h"
#include "data/data_error.h"
#include "print_qt.h"

#include <gtest/gtest.h>
#include <QStringList>

using namespace etb::data;

namespace {

// Rows in a vector, columns named and typed by the test; every store call can be made to fail.
class MemoryDataSet : public TDataSet {
public:
    // Matched by name and type against the added fields when the set opens.
    std::vector<ColumnInfo> columns;
    // Values are kept in column order, which need not be field order; m_columnOfField translates
    // between them.
    std::vector<std::vector<QVariant>> rows;  // one value per column
    // When set, every store call throws before touching rows, so a failed post leaves the stored
    // data unchanged.
    bool failStores = false;
    bool writable = true;

    // Returning false makes edit, insert, append and deleteRow throw a ReadOnly error.
    bool canModify() const override { return writable; }

protected:
    // bindFields gives, for each field index, its column index; it throws on a missing or mistyped
    // field, and the set then stays inactive.
    void doOpen() override { m_columnOfField = bindFields(columns); }
    void doClose() override { m_columnOfField.clear(); }
    qint64 storedRowCount() const override { return static_cast<qint64>(rows.size()); }
    QVariant storedValue(qint64 row, int fieldIndex) const override {
        // Indexes rows unchecked, so the row must already be in range.
        return rows[row][m_columnOfField[fieldIndex]];
    }
    qint64 storeUpdate(qint64 row, const std::vector<QVariant>& values,
                       const std::vector<bool>& changed) override {
        // Throwing first keeps rows untouched when failStores is set.
        fail();
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Only changed fields are written, so a column altered in rows by other code keeps
            // that value through a post.
            if (changed[i])
                rows[row][m_columnOfField[i]] = values[i];
        }
        return row;
    }
    qint64 storeInsert(qint64 beforeRow, const std::vector<QVariant>& values) override {
        fail();
        // Sized by columns, so a column with no bound field stays an invalid QVariant.
        std::vector<QVariant> row(columns.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            row[m_columnOfField[i]] = values[i];
        // Later rows shift down by one; the new row's stored index is returned.
        rows.insert(rows.begin() + beforeRow, row);
        return beforeRow;
    }
    void storeDelete(qint64 row) override {
        fail();
        rows.erase(rows.begin() + row);
    }

private:
    void fail() const {
        if (failStores)
            throw DataError(DataError::Kind::Io, QStringLiteral("Écriture refusée"));
    }
    // Index is the field index, value is the column index.
    std::vector<int> m_columnOfField;
};

// A movement-like data set: Code (String 3) and Amount (Float) over three rows.
struct Fixture {
    MemoryDataSet set;
    TStringField* code = nullptr;
    TFloatField* amount = nullptr;

    Fixture() {
        // The column "CODE" differs in case from the field "Code", and binding still accepts it.
        set.columns = {{QStringLiteral("CODE"), FieldType::String},
                       {QStringLiteral("Amount"), FieldType::Float}};
        set.rows = {
            {QStringLiteral("a"), 1.0}, {QStringLiteral("b"), 2.0}, {QStringLiteral("c"), 3.0}};
        // The size of 3 limits the text; "abcd" is refused later.
        code = set.addField<TStringField>(QStringLiteral("Code"), 3);
        amount = set.addField<TFloatField>(QStringLiteral("Amount"));
        // Comma as decimal separator and dot for thousands, so "12,5" parses to 12.5 and 1234.5
        // can show as "1.234,50".
        amount->setSeparators({QLatin1Char(','), QLatin1Char('.')});
    }
    QStringList codes() const {
        QStringList list;
        for (qint64 r = 0; r < set.rowCount(); ++r)
            list.append(set.rowValue(r, 0).toString());
        return list;
    }
};

// Records the notifications as short words, checking the row count a view would see.
struct SignalLog {
    QStringList events;
    // Each entry holds the row and the row count when the signal fires; "+?1/3" means row 1 is
    // about to be inserted while the count is still 3.
    explicit SignalLog(TDataSet& set) {
        QObject::connect(&set, &TDataSet::rowsAboutToBeInserted, [this, &set](qint64 row) {
            events.append(QStringLiteral("+?%1/%2").arg(row).arg(set.rowCount()));
        });
        QObject::connect(&set, &TDataSet::rowsInserted, [this, &set](qint64 row) {
            events.append(QStringLiteral("+%1/%2").arg(row).arg(set.rowCount()));
        });
        QObject::connect(&set, &TDataSet::rowsAboutToBeRemoved, [this, &set](qint64 row) {
            events.append(QStringLiteral("-?%1/%2").arg(row).arg(set.rowCount()));
        });
        QObject::connect(&set, &TDataSet::rowsRemoved, [this, &set](qint64 row) {
            events.append(QStringLiteral("-%1/%2").arg(row).arg(set.rowCount()));
        });
    }
};

}  // namespace

TEST(DataSet, WalksRowsWithEofAndBof) {
    Fixture f;
    f.set.open();
    EXPECT_EQ(f.set.state(), DataSetState::Browse);
    // bof is already set right after open, with the cursor on the first row.
    EXPECT_TRUE(f.set.bof());
    QStringList seen;
    for (f.set.first(); !f.set.eof(); f.set.next())
        seen.append(f.code->asString());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Stepping past the last row sets eof but leaves the cursor on row 2.
    EXPECT_EQ(f.set.recNo(), 2);
    f.set.prior();
    f.set.prior();
    // Two priors from row 2 reach row 0, but bof is set only by a further prior tried at row 0.
    EXPECT_FALSE(f.set.bof());
    f.set.prior();
    EXPECT_TRUE(f.set.bof());
    EXPECT_EQ(f.code->asString(), QStringLiteral("a"));
    f.set.last();
    // last sets eof at once, with no extra next.
    EXPECT_TRUE(f.set.eof());
    EXPECT_EQ(f.amount->asFloat(), 3.0);
    f.set.moveTo(1);
    EXPECT_EQ(f.code->asString(), QStringLiteral("b"));
    // A row beyond the end clamps to the last row: 99 gives 2.
    f.set.moveTo(99);
    EXPECT_EQ(f.set.recNo(), 2);
}

TEST(DataSet, EmptyAndClosedSetsReadBlank) {
    Fixture f;
    // A closed set reads as 0 and empty text rather than throwing.
    EXPECT_EQ(f.amount->asFloat(), 0.0);  // closed
    EXPECT_EQ(f.code->asString(), QString());
    f.set.rows.clear();
    f.set.open();
    EXPECT_TRUE(f.set.eof());
    EXPECT_TRUE(f.set.isEmpty());
    // An open empty set has no current row, shown as -1.
    EXPECT_EQ(f.set.recNo(), -1);
    EXPECT_EQ(f.amount->asInteger(), 0);
    // A null float shows as empty text, not "0".
    EXPECT_EQ(f.amount->displayText(), QString());
    EXPECT_TRUE(f.code->isNull());
    f.set.first();
    f.set.next();
    EXPECT_TRUE(f.set.eof());
    EXPECT_THROW(f.set.deleteRow(), DataError);
}

TEST(DataSet, OpenTwiceDoesNothingAndCloseDropsTheEdit) {
    Fixture f;
    f.set.open();
    f.set.moveTo(1);
    // A second open keeps the cursor on row 1, so opening an open set must not reset it.
    f.set.open();
    EXPECT_EQ(f.set.recNo(), 1);
    f.set.edit();
    f.code->setText(QStringLiteral("zz"));
    EXPECT_EQ(f.code->asString(), QStringLiteral("zz"));
    // close drops the edit buffer without posting; the stored row keeps "b".
    f.set.close();
    EXPECT_FALSE(f.set.active());
    EXPECT_EQ(f.set.rows[1][0].toString(), QStringLiteral("b"));
    EXPECT_THROW(f.set.next(), DataError);
}

TEST(DataSet, EditPostWritesOnlyTheChangedFields) {
    Fixture f;
    f.set.open();
    f.set.moveTo(1);
    f.set.edit();
    EXPECT_EQ(f.set.state(), DataSetState::Edit);
    // An edit starts unmodified; only setting a field marks it.
    EXPECT_FALSE(f.set.modified());
    f.amount->setText(QStringLiteral("12,5"));
    EXPECT_TRUE(f.set.modified());
    // rowValue on the current row returns the edit buffer, not the stored value.
    EXPECT_EQ(f.set.rowValue(1, 1).toDouble(), 12.5);  // views see the buffer
    // Changes the stored code directly, with no field involved, to show that post writes only the
    // fields the edit changed.
    f.set.rows[1][0] = QStringLiteral("B");            // changed under us, not by the edit
    f.set.post();
    EXPECT_EQ(f.set.state(), DataSetState::Browse);
    EXPECT_EQ(f.set.rows[1][1].toDouble(), 12.5);
    EXPECT_EQ(f.set.rows[1][0].toString(), QStringLiteral("B"));
}

TEST(DataSet, MovingAwayPostsAModifiedRowAndCancelsAnUnmodifiedOne) {
    Fixture f;
    f.set.open();
    f.set.edit();
    f.code->setText(QStringLiteral("x"));
    // Moving away posts the modified row first, then steps to row 1.
    f.set.next();
    EXPECT_EQ(f.set.rows[0][0].toString(), QStringLiteral("x"));
    EXPECT_EQ(f.set.state(), DataSetState::Browse);
    EXPECT_EQ(f.set.recNo(), 1);

    // An inserted row left untouched goes away; the cursor lands on the row after it.
    SignalLog log(f.set);
    // The blank pending row sits at the cursor, before "b", and already counts in rowCount.
    f.set.insert();
    EXPECT_EQ(f.set.rowCount(), 4);
    EXPECT_EQ(f.codes(), (QStringList{QStringLiteral("x"), QString(), QStringLiteral("b"),
                                      QStringLiteral("c")}));
    // Leaving an untouched inserted row removes it; "b" is row 1 again and the cursor stays on it.
    f.set.next();
    EXPECT_EQ(f.set.rowCount(), 3);
    EXPECT_EQ(f.code->asString(), QStringLiteral("b"));
    // Each "about to" entry still sees the old count and each completed entry the new one: 3 to 4,
    // then 4 back to 3.
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("+?1/3"), QStringLiteral("+1/4"),
                                       QStringLiteral("-?1/4"), QStringLiteral("-1/3")}));
    f.set.insert();
    // prior also drops the untouched pending row and lands on row 0, "x".
    f.set.prior();
    EXPECT_EQ(f.code->asString(), QStringLiteral("x"));
    f.set.insert();   // before row 0
    // With the pending row at 0, "b" sits at view row 2; dropping the pending row makes it row 1,
    // and the cursor follows "b" rather than staying on index 2.
    f.set.moveTo(2);  // the pending row goes, "b" was view row 2 and is row 1 again
    EXPECT_EQ(f.code->asString(), QStringLiteral("b"));
    EXPECT_EQ(f.set.rows.size(), 3u);
}

TEST(DataSet, InsertAndAppendPlaceTheNewRow) {
    Fixture f;
    f.set.open();
    f.set.moveTo(1);
    f.set.insert();
    f.code->setText(QStringLiteral("new"));
    // Empty text makes the field null, stored as the invalid QVariant checked below.
    f.amount->setText(QString());
    f.set.post();
    EXPECT_EQ(f.codes(), (QStringList{QStringLiteral("a"), QStringLiteral("new"),
                                      QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(f.set.rows[1][1].isValid());
    // After posting, the cursor stays on the new row.
    EXPECT_EQ(f.set.recNo(), 1);

    SignalLog log(f.set);
    // append places the pending row after the last, at 4, and sets eof.
    f.set.append();
    EXPECT_TRUE(f.set.eof());
    EXPECT_EQ(f.set.recNo(), 4);
    f.amount->setValue(7.0);
    // Moving to the first row posts the appended row before moving.
    f.set.first();  // posts
    EXPECT_EQ(f.set.rows.size(), 5u);
    EXPECT_EQ(f.set.rows[4][1].toDouble(), 7.0);
    // Only insert notifications appear, since posting keeps the row that append announced.
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("+?4/4"), QStringLiteral("+4/5")}));

    // Edit on an empty set appends.
    Fixture empty;
    empty.set.rows.clear();
    empty.set.open();
    // Editing a set with no rows becomes an insert of one pending row.
    empty.set.edit();
    EXPECT_EQ(empty.set.state(), DataSetState::Insert);
    EXPECT_EQ(empty.set.rowCount(), 1);
    empty.set.cancel();
    // Cancelling that insert removes the row and leaves no current row.
    EXPECT_EQ(empty.set.rowCount(), 0);
    EXPECT_EQ(empty.set.recNo(), -1);
}

TEST(DataSet, CancelRestoresAndRemovesThePendingRow) {
    Fixture f;
    f.set.open();
    f.set.edit();
    f.code->setText(QStringLiteral("q"));
    f.set.cancel();
    // cancel brings back the stored value "a".
    EXPECT_EQ(f.code->asString(), QStringLiteral("a"));
    SignalLog log(f.set);
    f.set.last();
    f.set.append();
    f.code->setText(QStringLiteral("d"));
    f.set.cancel();
    EXPECT_EQ(f.set.rowCount(), 3);
    // Cancelling an appended row puts the cursor back on the last stored row, 2.
    EXPECT_EQ(f.set.recNo(), 2);
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("+?3/3"), QStringLiteral("+3/4"),
                                       QStringLiteral("-?3/4"), QStringLiteral("-3/3")}));
}

TEST(DataSet, DeleteRowTellsViewsWhileTheRowStillShows) {
    Fixture f;
    f.set.open();
    f.set.moveTo(1);
    QStringList seenAtRemoval;
    QObject::connect(&f.set, &TDataSet::rowsAboutToBeRemoved,
                     [&](qint64) { seenAtRemoval = f.codes(); });
    f.set.deleteRow();
    EXPECT_EQ(seenAtRemoval,
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(f.codes(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    // After row 1 goes, the cursor is on the row that followed, "c".
    EXPECT_EQ(f.code->asString(), QStringLiteral("c"));
    f.set.deleteRow();
    // Deleting the last row moves the cursor back one.
    EXPECT_EQ(f.code->asString(), QStringLiteral("a"));  // the last row went: back one
    f.set.insert();
    // A pending row never reached the store, so deleting it only cancels and storeDelete is not
    // called.
    f.set.deleteRow();  // deleting a pending row only cancels it
    EXPECT_EQ(f.codes(), (QStringList{QStringLiteral("a")}));
}

TEST(DataSet, AFailingStoreKeepsTheEditAndRethrows) {
    Fixture f;
    f.set.open();
    f.set.edit();
    f.amount->setText(QStringLiteral("99"));
    f.set.failStores = true;
    // post rethrows the store's error and keeps the Edit state and buffer, so the change can be
    // posted again.
    EXPECT_THROW(f.set.post(), DataError);
    EXPECT_EQ(f.set.state(), DataSetState::Edit);
    EXPECT_TRUE(f.set.modified());
    EXPECT_EQ(f.amount->asFloat(), 99.0);
    // next must post first; the post fails, so the cursor stays on row 0.
    EXPECT_THROW(f.set.next(), DataError);  // moving away posts, which fails again
    EXPECT_EQ(f.set.recNo(), 0);
    f.set.failStores = false;
    // With stores working again, moving away posts the buffered 99.
    f.set.next();
    EXPECT_EQ(f.set.rows[0][1].toDouble(), 99.0);

    f.set.append();
    f.code->setText(QStringLiteral("z"));
    f.set.failStores = true;
    EXPECT_THROW(f.set.post(), DataError);
    EXPECT_EQ(f.set.state(), DataSetState::Insert);
    // A failed insert keeps the pending row counted: 3 stored plus 1.
    EXPECT_EQ(f.set.rowCount(), 4);
    EXPECT_EQ(f.code->asString(), QStringLiteral("z"));
    f.set.cancel();
    // After cancel the cursor is on a stored row; the delete fails in the store and the count
    // stays 3.
    EXPECT_THROW(f.set.deleteRow(), DataError);
    EXPECT_EQ(f.set.rowCount(), 3);
}

TEST(DataSet, ReadOnlySetRefusesChanges) {
    Fixture f;
    f.set.writable = false;
    f.set.open();
    // Each change is called through a member pointer, and each must throw a ReadOnly error.
    for (auto change :
         {&TDataSet::edit, &TDataSet::insert, &TDataSet::append, &TDataSet::deleteRow}) {
        try {
            (f.set.*change)();
            ADD_FAILURE() << "a read-only set accepted a change";
        } catch (const DataError& error) {
            EXPECT_EQ(error.kind(), DataError::Kind::ReadOnly);
        }
    }
    // Setting a value outside Edit or Insert state throws.
    EXPECT_THROW(f.amount->setValue(1.0), DataError);  // browse state
}

TEST(DataSet, FieldsParseAndFormat) {
    Fixture f;
    f.set.open();
    // The display format groups thousands and keeps two decimals; with comma and dot, 1234.5 shows
    // as "1.234,50" while text() gives "1234,50".
    f.amount->setDisplayFormat(QStringLiteral("##,##0.00"));
    f.set.edit();
    f.amount->setText(QStringLiteral("1234,5"));
    EXPECT_EQ(f.amount->displayText(), QStringLiteral("1.234,50"));
    EXPECT_EQ(f.amount->text(), QStringLiteral("1234,50"));
    try {
        // Text with a thousands separator is refused by setText.
        f.amount->setText(QStringLiteral("1.234,50"));
        FAIL();
    } catch (const DataError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("'1.234,50' n'est pas une valeur en virgule flottante correcte "
                                 "pour le champ 'Amount'"));
        EXPECT_EQ(error.kind(), DataError::Kind::Convert);
        EXPECT_STREQ(error.className(), "EConvertError");
    }
    // The refused text leaves the earlier 1234.5 in place.
    EXPECT_EQ(f.amount->asFloat(), 1234.5);  // the refused text changed nothing
    f.amount->setText(QString());
    EXPECT_TRUE(f.amount->isNull());
    EXPECT_EQ(f.amount->displayText(), QString());

    try {
        // Four characters exceed the size of 3 and give a Convert error that names the field.
        f.code->setText(QStringLiteral("abcd"));
        FAIL();
    } catch (const DataError& error) {
        EXPECT_EQ(error.kind(), DataError::Kind::Convert);
        EXPECT_TRUE(error.message().contains(QStringLiteral("Code")));
    }
    f.code->setText(QStringLiteral("abc"));
    EXPECT_EQ(f.code->displayText(), QStringLiteral("abc"));

    // Without a display format the general format shows.
    f.amount->setDisplayFormat(QString());
    f.amount->setValue(35400.5);
    // The general format shows no grouping and no trailing zeros, with the comma as decimal
    // separator.
    EXPECT_EQ(f.amount->displayText(), QStringLiteral("35400,5"));
    // displayTextOf formats a value without storing it; 660400.0 loses its empty decimals.
    EXPECT_EQ(f.amount->displayTextOf(660400.0), QStringLiteral("660400"));
}

TEST(DataSet, AsIntegerRoundsHalfToEven) {
    // Values exactly halfway go to the even integer (0.5 to 0, 1.5 to 2, 2.5 to 2, -1.5 to -2);
    // the others go to the nearest, so -2.7 gives -3.
    const std::pair<double, qint64> cases[] = {{0.0, 0},  {0.5, 0},   {1.5, 2},  {2.5, 2},
                                               {-0.5, 0}, {-1.5, -2}, {0.49, 0}, {0.51, 1},
                                               {1.0, 1},  {-2.7, -3}};
    Fixture f;
    f.set.open();
    f.set.edit();
    for (const auto& [value, expected] : cases) {
        f.amount->setValue(value);
        EXPECT_EQ(f.amount->asInteger(), expected) << value;
    }
}

TEST(DataSet, BindingNamesMissingFieldsAndWrongTypes) {
    Fixture missing;
    // A field with no matching column makes open throw NotFound, and the set stays inactive.
    missing.set.addField<TStringField>(QStringLiteral("Chp"), 3);
    try {
        missing.set.open();
        FAIL();
    } catch (const DataError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Champ 'Chp' non trouvé"));
        EXPECT_EQ(error.kind(), DataError::Kind::NotFound);
    }
    EXPECT_FALSE(missing.set.active());

    Fixture wrongType;
    // The Amount column is retyped as Integer, so binding the Float field fails, naming the
    // expected type and then the actual one.
    wrongType.set.columns[1].type = FieldType::Integer;
    try {
        wrongType.set.open();
        FAIL();
    } catch (const DataError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Type inadéquat pour le champ 'Amount', "
                                                  "attendu : Float actuel : Integer"));
        EXPECT_EQ(error.kind(), DataError::Kind::FieldType);
    }

    Fixture f;
    // findField matches case-blind and returns nullptr for an unknown name, where fieldByName
    // throws.
    EXPECT_EQ(f.set.findField(QStringLiteral("amount")), f.amount);
    EXPECT_EQ(f.set.findField(QStringLiteral("nope")), nullptr);
    try {
        f.set.fieldByName(QStringLiteral("Nope"));
        FAIL();
    } catch (const DataError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Champ 'Nope' non trouvé"));
    }
}

TEST(DataSet, FieldTypeNames) {
    const std::pair<FieldType, const char*> cases[] = {
        {FieldType::String, "String"},
        {FieldType::SmallInt, "SmallInt"},
        {FieldType::Integer, "Integer"},
        {FieldType::Word, "Word"},
        {FieldType::Boolean, "Boolean"},
        {FieldType::Float, "Float"},
        {FieldType::Currency, "Currency"},
        {FieldType::BCD, "BCD"},
        {FieldType::Date, "Date"},
        {FieldType::Time, "Time"},
        {FieldType::DateTime, "DateTime"},
        {FieldType::Bytes, "Bytes"},
        {FieldType::AutoInc, "AutoInc"},
        {FieldType::Memo, "Memo"},
        {FieldType::Blob, "Blob"},
        {FieldType::FmtMemo, "FmtMemo"},
        {FieldType::ParadoxOle, "ParadoxOle"},
        {FieldType::Graphic, "Graphic"},
    };
    // Each name is the enumerator's own spelling.
    for (const auto& [type, name] : cases)
        EXPECT_EQ(fieldTypeName(type), QString::fromUtf8(name));
}
