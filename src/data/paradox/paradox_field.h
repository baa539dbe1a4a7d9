// A field of a Paradox table as its header describes it, and how values of a row travel to
// and from the table.
#pragma once

#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace etb::data {

enum class ParadoxType : unsigned char {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Blob = 0x0D,
    FormattedMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoIncrement = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

struct ParadoxField {
    QString name;
    ParadoxType type = ParadoxType::Alpha;
    int size = 0;  // the descriptor's size byte (for BCD: the number of decimals)
};

// Values travel as QVariant: an invalid QVariant is blank (NULL). Alpha -> QString,
// Number/Currency/BCD -> double, Short/Long/AutoIncrement -> int, Logical -> bool,
// Date -> QDate, Time -> QTime, Timestamp -> QDateTime, Bytes -> QByteArray,
// blobs -> blank.
using ParadoxRow = std::vector<QVariant>;

// For an update: one entry per field; std::nullopt keeps the stored bytes as they are.
// For an insert: std::nullopt writes a blank.
using ParadoxRowChange = std::vector<std::optional<QVariant>>;

}  // namespace etb::data
