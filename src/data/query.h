// TQuery: the read-only result of a statement run over the Paradox tables of a data
// directory by embedded SQLite. A table name in the statement names a table file of the
// directory (".db" added, matched case-blind) unless tableFiles maps it to another file.
// The result is held compactly in memory and can be read in any order.
//
// Opening prepares the statement, which finds every failure that stops it from running (a
// missing directory, table or column, a table another program holds, a field object without
// its column). A statement of the totals-and-rows shape (statement_shape.h) over one table
// then computes its rows on demand, when they are first read, in one pass over the table
// (totals_result.h); any other statement runs through SQLite as it opens. A table's damage
// met while the rows are computed is a DataError of that first read.
//
// Computed rows are kept when the query closes: opened again over the same statement, the
// query takes them up as long as the table file has not changed since they were read (see
// file_stamp.h), so reopening to show the table as it is now costs nothing when it is as it was.
#pragma once

#include "data_set.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace etb::data {

class ResultRows;
struct FileReading;

class TQuery : public TDataSet {
    Q_OBJECT
public:
    explicit TQuery(QObject* parent = nullptr);
    ~TQuery() override;

    QString databaseName;                // data directory, as for TTable
    QStringList sql;                     // the statement, one line per entry
    QHash<QString, QString> tableFiles;  // table name in the statement -> file name

    bool canModify() const override { return false; }

    // The result's column names in order ("N", "type", "MIN OF chp", ...), once open.
    QStringList columnNames() const;

    // Whether the open statement's rows come from one pass over its table rather than SQLite.
    bool computesDirectly() const;

    // Bytes the result's rows take in memory (0 when closed or not computed yet).
    qint64 resultBytes() const;

    // Computes the rows that wait for their first read a part at a time, for idle moments:
    // reads up to rowCount more rows of the table and returns whether the rows are all there
    // (true at once when none wait). A change to the table file between two calls begins the
    // computation again. Closed and opened again over the same statement, the query carries
    // on where it stopped (the table is not held open meanwhile). Throws DataError as the
    // first read would.
    bool computeAhead(qint64 rowCount);

    // Reads of a row without moving the cursor or making a QVariant, for writing every row
    // out: the value of field object fieldIndex in row (0 <= row < rowCount()). A Float
    // field's number (std::nullopt when blank); a String field's UTF-8 text (a null view
    // when blank), valid while the query stays open. Computes the rows first when they are
    // pending (DataError as any read).
    std::optional<double> numberAt(qint64 row, int fieldIndex) const;
    QByteArrayView textAt(qint64 row, int fieldIndex) const;

    // What the table files met by the last open said without stopping it, in French (see
    // ParadoxTable::warnings()).
    const QStringList& warnings() const { return m_warnings; }

protected:
    void doOpen() override;
    void doClose() override;
    bool rowsPending() const override;
    qint64 storedRowCount() const override;
    QVariant storedValue(qint64 row, int fieldIndex) const override;

private:
    struct Direct;  // how a totals-and-rows statement is computed, query.cpp
    struct Kept;    // computed rows kept through a close
    struct Ahead;   // rows being computed a part at a time

    const ResultRows& rows() const;  // computes them first when pending
    bool computeRows(qint64 rowCount) const;
    static bool followChanges(Kept& kept);

    QStringList m_columnNames;
    std::vector<int> m_columnOfField;  // result column of each field object
    std::unique_ptr<Direct> m_direct;  // while open, for a statement computed directly
    // The rows: SQLite's, made by doOpen(), or computed on the first read.
    mutable std::unique_ptr<ResultRows> m_result;
    mutable std::unique_ptr<FileReading> m_reading;  // the table as the rows were read from it
    mutable std::unique_ptr<Ahead> m_ahead;          // while the rows are being computed
    std::unique_ptr<Kept> m_kept;                    // while closed
    QStringList m_warnings;
};

}  // namespace etb::data
