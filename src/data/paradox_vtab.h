// Paradox tables as read-only SQLite virtual tables (the "paradox" module): SQLite reads the
// rows in place, in chain order through a row cursor, decoding only the values the statement
// asks for. Text columns hand SQLite UTF-8, blank values are NULL; asked for the rows in the
// ascending order of one Alpha field (GROUP BY, ORDER BY), the table hands them out in that
// order, as SQLite's BINARY collation sorts them, which spares SQLite sorting them.
#pragma once

#include "data/data_error.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace etb::data {

class ParadoxTable;
class SqliteDatabase;

class ParadoxVirtualTables {
public:
    ParadoxVirtualTables();
    ~ParadoxVirtualTables();
    ParadoxVirtualTables(const ParadoxVirtualTables&) = delete;
    ParadoxVirtualTables& operator=(const ParadoxVirtualTables&) = delete;

    // Registers the module in database. This object must outlive the database, whose virtual
    // tables read its tables. Throws DataError (Sql) when SQLite refuses.
    void registerModule(SqliteDatabase& database);

    // Opens the table file for reading (DataError as ParadoxTable::open) and makes it the
    // database's table name.
    void attach(SqliteDatabase& database, const QString& name, const QString& filePath);
    // The table attached as name (as attach() was given it), nullptr when none; it lives as
    // long as this object.
    const ParadoxTable* attached(const QString& name) const;

    // The first error a table raised while SQLite read it: SQLite's C frames must not see an
    // exception, so the module reports a failure to SQLite and keeps the error here.
    const std::optional<DataError>& readError() const;

    // What the attached tables said at open without stopping it (ParadoxTable::warnings()).
    QStringList warnings() const;

    struct Tables;  // paradox_vtab.cpp

private:
    std::unique_ptr<Tables> m_tables;
};

}  // namespace etb::data
