// Field objects: a data set's typed view of one column, bound to it by name when the data
// set opens. TStringField and TFloatField are the two kinds the program uses.
//
// A field object owns the conversions between texts and its column's values: a value set by
// code or a text typed into a cell becomes a value of the field's own kind (a QString for a
// string field, a double for a float field) before it reaches the data set, which stores it
// as it is. The table file's codec is the one conversion below, from values to bytes.
#pragma once

#include "number_text.h"

#include <QString>
#include <QVariant>
#include <Qt>
#include <optional>

namespace etb::data {

class TDataSet;

// Where a field object sits: its data set and its place among the data set's field objects.
// TDataSet::addField() gives it.
struct FieldSlot {
    TDataSet* dataSet = nullptr;
    int index = -1;
};

// The data layer's names for column types, used in type-mismatch errors.
// clang-format off
enum class FieldType {
    Unknown, String, SmallInt, Integer, Word, Boolean, Float, Currency, BCD, Date, Time,
    DateTime, Bytes, AutoInc, Memo, Blob, FmtMemo, ParadoxOle, Graphic,
};
// clang-format on
QString fieldTypeName(FieldType type);  // "String", "Float", ...

// A number read as an integer, as TField::asInteger() reads it: rounded to the nearest, ties
// to even; 0 for a value that is not finite, the nearest bound for one out of range.
qint64 integerOf(double value);

class TField {
public:
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const QString& fieldName() const { return m_fieldName; }
    FieldType dataType() const { return m_dataType; }
    TDataSet* dataSet() const { return m_dataSet; }
    int index() const { return m_index; }  // position among the data set's field objects

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    const QString& displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString& format) { m_displayFormat = format; }
    int size() const { return m_size; }  // characters for a string field, 0 otherwise

    // The current row's value (the edit buffer while the data set edits or inserts).
    QVariant value() const;
    bool isNull() const;
    QString asString() const;
    double asFloat() const;       // blank reads as 0
    qint64 asInteger() const;     // floats round to the nearest integer, ties to even
    QString displayText() const;  // the display format applied to the current value
    QString text() const;         // the text a cell editor starts from

    // Store a value, or the value of an edited text, into the current row's edit buffer; the
    // data set must be in edit or insert state. Both throw DataError (Convert) for a value or
    // text the field refuses, before the buffer changes.
    void setValue(const QVariant& value);
    void setText(const QString& text);

    // Formatting of any value of this field, for views that read rows other than the current.
    virtual QString displayTextOf(const QVariant& value) const = 0;
    virtual QString editTextOf(const QVariant& value) const = 0;

protected:
    TField(FieldSlot slot, QString fieldName, FieldType dataType, int size);

    // The field's value for an edited text (blank for an empty one), or for a value that is
    // not blank; throw DataError (Convert) for what the field refuses.
    virtual QVariant fromText(const QString& text) const = 0;
    virtual QVariant fromValue(const QVariant& value) const = 0;
    // A value that is not blank, as asString() reads it.
    virtual QString stringOf(const QVariant& value) const = 0;

private:
    void store(const QVariant& value);

    TDataSet* m_dataSet;
    QString m_fieldName;
    FieldType m_dataType;
    int m_size;
    int m_index;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QString m_displayFormat;
};

class TStringField : public TField {
public:
    TStringField(FieldSlot slot, QString fieldName, int size);
    QString displayTextOf(const QVariant& value) const override;
    QString editTextOf(const QVariant& value) const override;

protected:
    // Refuses a text longer than size() characters; an empty text is blank.
    QVariant fromText(const QString& text) const override;
    QVariant fromValue(const QVariant& value) const override;
    QString stringOf(const QVariant& value) const override;
};

class TFloatField : public TField {
public:
    TFloatField(FieldSlot slot, QString fieldName, FieldType dataType = FieldType::Float);
    // With the display format "##,##0.00" or, without one, the general format.
    QString displayTextOf(const QVariant& value) const override;
    QString editTextOf(const QVariant& value) const override;

    // The separators of texts: the user's locale unless set.
    NumberSeparators separators() const;
    void setSeparators(const NumberSeparators& separators) { m_separators = separators; }

protected:
    // Empty text clears the value; otherwise "'%s' n'est pas une valeur en virgule flottante
    // correcte pour le champ '%s'" on a text that is not a plain number.
    QVariant fromText(const QString& text) const override;
    // A text is read as an edited text; any other value as a number.
    QVariant fromValue(const QVariant& value) const override;
    QString stringOf(const QVariant& value) const override;

private:
    std::optional<NumberSeparators> m_separators;
};

}  // namespace etb::data
