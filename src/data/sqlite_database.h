// The embedded SQLite database a statement runs in: owning handles, and SQLite's failures
// turned into the data layer's errors.
#pragma once

#include "data/data_error.h"

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace etb::data {

// SQLite's message about a statement as the user's error: a column the statement names and
// no table has is "Champ '%s' non trouvé" (NotFound); anything else a SQL error. The detail
// keeps SQLite's message and the statement.
DataError statementError(const QString& sqliteMessage, const QString& statementText);

// An in-memory database, closed when the object goes.
class SqliteDatabase {
public:
    SqliteDatabase();  // throws DataError (Sql) when SQLite cannot start
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* handle() const { return m_db; }
    QString lastError() const;  // SQLite's message about the last call

    // Runs sql; throws statementError() on failure.
    void exec(const QByteArray& sql);

private:
    sqlite3* m_db = nullptr;
};

// A prepared statement, finalized when the object goes.
struct SqliteStatement {
    sqlite3_stmt* stmt = nullptr;
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
};

}  // namespace etb::data
