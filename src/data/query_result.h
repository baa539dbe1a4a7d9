// QueryResult: the rows of a statement's result as TQuery keeps them, compact and readable
// in any order. Each column holds either numbers (a double and a blank flag per row) or texts
// (per row an id into one pool of the result's distinct texts, 0 for a blank), so a result of
// millions of rows whose texts repeat takes a few bytes a value.
#pragma once

#include "data/field.h"
#include "data/paradox/word_key_table.h"
#include "data/result_rows.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

namespace etb::data {

class QueryResult final : public ResultRows {
public:
    explicit QueryResult(const QStringList& columnNames);
    ~QueryResult() override;
    QueryResult(const QueryResult&) = delete;
    QueryResult& operator=(const QueryResult&) = delete;

    // Filling, row by row: one value for each column, then endRow(). A column takes the type of
    // its first value: numbers, or texts. A number that comes after texts is kept as its text
    // (the general format, full stop); texts that come after numbers turn the column into
    // texts. Blanks before the first value are filled in when the type is known.
    void addNumber(int column, double value);
    void addText(int column, const char* utf8, int size);
    void addBlank(int column);
    void endRow() { ++m_rowCount; }
    // After the last row, for a column that got no value: declared text, it reads as blank
    // texts; otherwise it stays untyped (Unknown) and binds to any field object.
    void settleEmptyColumn(int column, bool declaredText);

    int columnCount() const { return int(m_columns.size()); }
    const QString& columnName(int column) const { return m_columns[std::size_t(column)].name; }
    FieldType columnType(int column) const { return m_columns[std::size_t(column)].type; }

    qint64 rowCount() const override { return m_rowCount; }
    QVariant value(qint64 row, int column) const override;
    std::optional<double> number(qint64 row, int column) const override;
    QByteArrayView text(qint64 row, int column) const override;
    qint64 bytes() const override;

private:
    struct Column {
        QString name;
        FieldType type = FieldType::Unknown;  // Float, String, or Unknown before a value
        std::vector<double> numbers;          // Float: per row
        std::vector<bool> blank;              // Float: per row
        std::vector<quint32> texts;           // String: per row, an id in m_pool
    };

    quint32 intern(const char* utf8, int size);
    quint32 internNumber(double value);
    void becomeTexts(Column& column);

    std::vector<Column> m_columns;
    std::vector<QString> m_pool{QString()};            // id -> text; 0 is the blank
    std::vector<QByteArray> m_poolUtf8{QByteArray()};  // id -> the text in UTF-8
    QHash<QByteArray, quint32> m_ids;                  // text (UTF-8) -> id
    WordKeyTable<quint32> m_shortIds{6};               // texts of up to 7 bytes -> id, for speed
    qint64 m_rowCount = 0;
};

}  // namespace etb::data
