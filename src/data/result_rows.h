// ResultRows: the rows of a statement's result as TQuery reads them, whichever way they were
// computed (SQLite's steps kept in QueryResult, or TotalsResult's one pass over a table).
// Rows and columns count from 0; every read is of a row and column that exist.
#pragma once

#include <QByteArrayView>
#include <QVariant>
#include <optional>

namespace etb::data {

class ResultRows {
public:
    virtual ~ResultRows() = default;

    virtual qint64 rowCount() const = 0;
    // The value: a double, a QString, or an invalid QVariant when blank.
    virtual QVariant value(qint64 row, int column) const = 0;
    // Without a QVariant, for reading every row: a number column's value, std::nullopt when
    // blank or when the column holds texts; a text column's UTF-8 bytes, a null view when
    // blank or when the column holds numbers. The bytes live as long as the result.
    virtual std::optional<double> number(qint64 row, int column) const = 0;
    virtual QByteArrayView text(qint64 row, int column) const = 0;
    // What the rows take in memory.
    virtual qint64 bytes() const = 0;
};

}  // namespace etb::data
