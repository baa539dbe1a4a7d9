// TTable: an editable data set over one Paradox table file in a data directory.
#pragma once

#include "data/file_stamp.h"
#include "data/paradox/paradox_field.h"
#include "data_set.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace etb::data {

class ParadoxAppender;
class ParadoxTable;

class TTable : public TDataSet {
    Q_OBJECT
public:
    explicit TTable(QObject* parent = nullptr);
    ~TTable() override;

    // Data directory ("..\Dozor\Data_Db": backslashes are separators, names matched
    // case-blind) and table file name ("DozorDb.db").
    QString databaseName;
    QString tableName;
    bool readOnly = false;

    bool canModify() const override;
    DataError readOnlyError() const override;

    // Throws the table file's refusal (DataError Convert) when value cannot be stored in the
    // field object's column; stores nothing. The table must be open.
    void checkValue(int fieldIndex, const QVariant& value) const;

    // Appends the rows fill() adds through an appender of the table file (a field object's
    // column there is fileColumn()), as one change: all of them, or none when fill() or the
    // file throws (the error goes on). Leaves an edited row first and resets views, as
    // appendRows() does. Throws the read-only error when the table cannot be changed.
    void appendThrough(const std::function<void(ParadoxAppender&)>& fill);
    // The table file's column of a field object. The table must be open.
    int fileColumn(int fieldIndex) const { return m_columnOfField[std::size_t(fieldIndex)]; }

    // What the table file said at the last open without stopping it, in French (see
    // ParadoxTable::warnings()); kept when the open failed after reading the file.
    const QStringList& warnings() const { return m_warnings; }

protected:
    void doOpen() override;
    void doClose() override;
    qint64 storedRowCount() const override;
    QVariant storedValue(qint64 row, int fieldIndex) const override;
    qint64 storeUpdate(qint64 row, const std::vector<QVariant>& values,
                       const std::vector<bool>& changed) override;
    qint64 storeInsert(qint64 beforeRow, const std::vector<QVariant>& values) override;
    void storeDelete(qint64 row) override;
    void storeAppend(const std::vector<std::vector<QVariant>>& rows) override;

private:
    // The file's row for a new row of the field objects' values: unbound columns stay blank.
    ParadoxRowChange fileRow(const std::vector<QVariant>& values) const;
    void tellChange(TableChange::Kind kind, qint64 row, qint64 count);

    std::unique_ptr<ParadoxTable> m_file;
    std::vector<int> m_columnOfField;  // table column of each field object
    QStringList m_warnings;
};

}  // namespace etb::data
