// Field objects: reading the current row's value, formatting it, and turning edited texts and
// given values into values of the field's kind.
#include "field.h"

#include "data_error.h"
#include "data_set.h"
#include "number_text.h"

#include <cmath>
#include <limits>

namespace etb::data {

// Supplies the type names bindFields puts into type-mismatch errors; a value outside the
// enumerators falls back to "Unknown".
QString fieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::Unknown:
            return QStringLiteral("Unknown");
        case FieldType::String:
            return QStringLiteral("String");
        case FieldType::SmallInt:
            return QStringLiteral("SmallInt");
        case FieldType::Integer:
            return QStringLiteral("Integer");
        case FieldType::Word:
            return QStringLiteral("Word");
        case FieldType::Boolean:
            return QStringLiteral("Boolean");
        case FieldType::Float:
            return QStringLiteral("Float");
        case FieldType::Currency:
            return QStringLiteral("Currency");
        case FieldType::BCD:
            return QStringLiteral("BCD");
        case FieldType::Date:
            return QStringLiteral("Date");
        case FieldType::Time:
            return QStringLiteral("Time");
        case FieldType::DateTime:
            return QStringLiteral("DateTime");
        case FieldType::Bytes:
            return QStringLiteral("Bytes");
        case FieldType::AutoInc:
            return QStringLiteral("AutoInc");
        case FieldType::Memo:
            return QStringLiteral("Memo");
        case FieldType::Blob:
            return QStringLiteral("Blob");
        case FieldType::FmtMemo:
            return QStringLiteral("FmtMemo");
        case FieldType::ParadoxOle:
            return QStringLiteral("ParadoxOle");
        case FieldType::Graphic:
            return QStringLiteral("Graphic");
    }
    return QStringLiteral("Unknown");
}

namespace {

// An invalid QVariant and a null one both count as blank.
bool isBlank(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

// Only this exact display format gets amount formatting; any other format falls back to the
// general one.
const QString kAmountFormat = QStringLiteral("##,##0.00");

// A value that is not blank as a number: a text read with the locale's separators (0 when it
// is not a number).
double numberOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QString)
        return parseFloat(value.toString(), NumberSeparators::system()).value_or(0.0);
    // A value that does not convert gives 0.
    return value.toDouble();
}

}  // namespace

// The slot carries the owning data set and the field's position among its fields, which addField
// fills in.
TField::TField(FieldSlot slot, QString fieldName, FieldType dataType, int size)
    : m_dataSet(slot.dataSet),
      m_fieldName(std::move(fieldName)),
      m_dataType(dataType),
      m_size(size),
      m_index(slot.index) {}

TField::~TField() = default;

// Reads through rowValue, so a row being edited shows its buffer. recNo may place a pending
// cursor, and that can throw.
QVariant TField::value() const {
    if (!m_dataSet || !m_dataSet->active() || m_dataSet->recNo() < 0)
        return {};
    return m_dataSet->rowValue(m_dataSet->recNo(), m_index);
}

bool TField::isNull() const {
    return isBlank(value());
}

QString TField::asString() const {
    const QVariant v = value();
    return isBlank(v) ? QString() : stringOf(v);
}

double TField::asFloat() const {
    const QVariant v = value();
    return isBlank(v) ? 0.0 : numberOf(v);
}

qint64 integerOf(double value) {
    if (!std::isfinite(value))
        return 0;
    // nearbyint rounds in the default mode: to the nearest, ties to even (0.5 -> 0, 1.5 -> 2).
    const double rounded = std::nearbyint(value);
    // The limits sit just under the qint64 range (about 9.22e18), so the cast below cannot
    // overflow.
    if (rounded >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(rounded);
}

// Example: 2.5 gives 2 and 3.5 gives 4, with the ties going to even through integerOf.
qint64 TField::asInteger() const {
    return integerOf(asFloat());
}

QString TField::displayText() const {
    return displayTextOf(value());
}

QString TField::text() const {
    return editTextOf(value());
}

// A blank value is stored as an invalid QVariant without conversion; anything else goes through
// fromValue, which may throw.
void TField::setValue(const QVariant& value) {
    store(isBlank(value) ? QVariant() : fromValue(value));
}

void TField::setText(const QString& text) {
    store(fromText(text));
}

// A field without a data set drops the value. setEditValue throws outside the edit and insert
// states.
void TField::store(const QVariant& value) {
    if (m_dataSet)
        m_dataSet->setEditValue(m_index, value);
}

TStringField::TStringField(FieldSlot slot, QString fieldName, int size)
    : TField(slot, std::move(fieldName), FieldType::String, size) {}

// A size of 0 means no limit. Length counts UTF-16 units; with size 10, an 11-unit text throws.
QVariant TStringField::fromText(const QString& text) const {
    if (size() > 0 && text.size() > size())
        throw DataError::textTooLong(text, fieldName(), size());
    // An empty text leaves the field blank, as a cleared cell does.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Any value is length-checked as text; for example, a number becomes its string before the check.
QVariant TStringField::fromValue(const QVariant& value) const {
    return fromText(value.toString());
}

QString TStringField::stringOf(const QVariant& value) const {
    return value.toString();
}

QString TStringField::displayTextOf(const QVariant& value) const {
    return isBlank(value) ? QString() : value.toString();
}

QString TStringField::editTextOf(const QVariant& value) const {
    return displayTextOf(value);
}

TFloatField::TFloatField(FieldSlot slot, QString fieldName, FieldType dataType)
    : TField(slot, std::move(fieldName), dataType, 0) {}

// Separators set on the field win; otherwise the system's are used.
NumberSeparators TFloatField::separators() const {
    return m_separators ? *m_separators : NumberSeparators::system();
}

QVariant TFloatField::fromText(const QString& text) const {
    // A text that is only whitespace leaves the field blank; any other text that does not parse
    // throws.
    if (text.trimmed().isEmpty())
        return {};
    const auto parsed = parseFloat(text, separators());
    if (!parsed)
        throw DataError::notAFloat(text, fieldName());
    return *parsed;
}

QVariant TFloatField::fromValue(const QVariant& value) const {
    if (value.typeId() == QMetaType::QString)
        return fromText(value.toString());
    return value.toDouble();
}

QString TFloatField::stringOf(const QVariant& value) const {
    return formatGeneral(numberOf(value), separators());
}

QString TFloatField::displayTextOf(const QVariant& value) const {
    if (isBlank(value))
        return {};
    const double v = value.toDouble();
    // Amounts use the display formatting, and everything else uses the general formatting, with
    // the field's separators in both cases.
    if (displayFormat() == kAmountFormat)
        return formatDisplay(v, separators());
    return formatGeneral(v, separators());
}

QString TFloatField::editTextOf(const QVariant& value) const {
    if (isBlank(value))
        return {};
    const double v = value.toDouble();
    // With the amount format, edit text comes from formatEdit rather than formatDisplay.
    if (displayFormat() == kAmountFormat)
        return formatEdit(v, separators());
    return formatGeneral(v, separators());
}

}  // namespace etb::data
