// The in-memory SQLite database and its errors. See sqlite_database.h.
#include "data/sqlite_database.h"

#include <sqlite3.h>
#include <QRegularExpression>

namespace etb::data {

DataError statementError(const QString& sqliteMessage, const QString& statementText) {
    static const QRegularExpression noColumn(QStringLiteral("^no such column: (.+)$"));
    const QString detail = sqliteMessage + QStringLiteral("\n") + statementText;
    const QRegularExpressionMatch match = noColumn.match(sqliteMessage);
    if (match.hasMatch()) {
        QString name = match.captured(1);
        name = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
        return DataError::fieldNotFound(name, detail);
    }
    return DataError::sqlFailed(detail);
}

SqliteDatabase::SqliteDatabase() {
    // No memory statistics: keeping them takes a mutex on every allocation, for nothing we
    // read. SQLite accepts the setting only before it starts, which the first open does.
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(configured);
    if (sqlite3_open_v2(":memory:", &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const QString message = lastError();
        sqlite3_close(m_db);
        throw DataError::queryEngineFailed(message);
    }
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close(m_db);
}

QString SqliteDatabase::lastError() const {
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

void SqliteDatabase::exec(const QByteArray& sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        throw statementError(text, QString::fromUtf8(sql));
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt);
}

}  // namespace etb::data
