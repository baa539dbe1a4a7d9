// TQuery: runs the statement in an in-memory SQLite database in which the Paradox tables it
// names appear as read-only virtual tables (paradox_vtab.h), then keeps the result as compact
// columns (query_result.h).
//
// Table lookup: SQLite reports "no such table: X"; X is then found as a file of the data
// directory (tableFiles first, else X + ".db", case-blind), opened for reading and made the
// virtual table X, and the statement prepared again. Text compares with SQLite's BINARY collation
// (code point order); a blank text is NULL, which sorts before every text.
//
// Result columns are named as the first select names them, except that an aggregate without
// an alias is named like "SUM OF montant" rather than SQLite's "sum(montant)".
#include "data/query.h"

#include "data/data_error.h"
#include "data/data_path.h"
#include "data/paradox_vtab.h"
#include "data/query_result.h"
#include "data/sqlite_database.h"

#include <sqlite3.h>
#include <QRegularExpression>

namespace etb::data {

namespace {

// "min(chp)" -> "MIN OF chp"; other names as they are.
QString resultColumnName(const QString& sqliteName) {
    static const QRegularExpression aggregate(
        QStringLiteral("^\\s*(count|sum|min|max|avg)\\s*\\(\\s*(.*?)\\s*\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = aggregate.match(sqliteName);
    if (!match.hasMatch())
        return sqliteName;
    return match.captured(1).toUpper() + QStringLiteral(" OF ") + match.captured(2);
}

// SQLite names a plain column by the table's spelling ("Type"); the result keeps the spelling
// of the statement's column list ("type").
QString spellingInStatement(const QString& name, const QString& statementText) {
    static const QRegularExpression columnList(
        QStringLiteral("^\\s*select\\b(.*?)\\bfrom\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
    const QRegularExpressionMatch list = columnList.match(statementText);
    if (!list.hasMatch())
        return name;
    auto words = word.globalMatch(list.captured(1));
    while (words.hasNext()) {
        const QString token = words.next().captured();
        if (token.compare(name, Qt::CaseInsensitive) == 0)
            return token;
    }
    return name;
}

QString fileNameFor(const QString& tableName, const QHash<QString, QString>& tableFiles) {
    for (auto it = tableFiles.cbegin(); it != tableFiles.cend(); ++it) {
        if (it.key().compare(tableName, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return tableName + QStringLiteral(".db");
}

// Prepares the statement, attaching each table SQLite reports missing, until it prepares.
void prepare(SqliteDatabase& database, ParadoxVirtualTables& tables, SqliteStatement& statement,
             const QString& text, const QString& directory, const QString& databaseName,
             const QHash<QString, QString>& tableFiles) {
    static const QRegularExpression noTable(QStringLiteral("^no such table: (?:main\\.)?(.+)$"));
    const QByteArray utf8 = text.toUtf8();
    QStringList attached;
    for (;;) {
        if (sqlite3_prepare_v2(database.handle(), utf8.constData(), static_cast<int>(utf8.size()),
                               &statement.stmt, nullptr) == SQLITE_OK)
            break;
        const QString message = database.lastError();
        const QRegularExpressionMatch match = noTable.match(message);
        if (!match.hasMatch() || attached.contains(match.captured(1), Qt::CaseInsensitive))
            throw statementError(message, text);
        const QString tableName = match.captured(1);
        tables.attach(database, tableName,
                      resolveFile(directory, fileNameFor(tableName, tableFiles), databaseName));
        attached.append(tableName);
    }
    if (!statement.stmt)
        throw DataError::emptyQuery(text);
}

// Steps through the statement's rows into a result.
std::unique_ptr<QueryResult> readResult(sqlite3_stmt* stmt, const QString& text) {
    const int columnCount = sqlite3_column_count(stmt);
    QStringList names;
    for (int c = 0; c < columnCount; ++c)
        names << spellingInStatement(
            resultColumnName(QString::fromUtf8(sqlite3_column_name(stmt, c))), text);
    auto result = std::make_unique<QueryResult>(names);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int c = 0; c < columnCount; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    result->addNumber(c, sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_TEXT:
                    result->addText(c, reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                    sqlite3_column_bytes(stmt, c));
                    break;
                default:
                    result->addBlank(c);
                    break;
            }
        }
        result->endRow();
    }
    if (step != SQLITE_DONE)
        return nullptr;
    for (int c = 0; c < columnCount; ++c) {
        const char* declared = sqlite3_column_decltype(stmt, c);
        result->settleEmptyColumn(c, declared && QByteArray(declared).toUpper().contains("TEXT"));
    }
    return result;
}

}  // namespace

TQuery::TQuery(QObject* parent) : TDataSet(parent) {}

TQuery::~TQuery() = default;

QStringList TQuery::columnNames() const {
    QStringList names;
    if (m_result) {
        for (int c = 0; c < m_result->columnCount(); ++c)
            names.append(m_result->columnName(c));
    }
    return names;
}

qint64 TQuery::resultBytes() const {
    return m_result ? m_result->bytes() : 0;
}

void TQuery::doOpen() {
    m_warnings.clear();
    const QString directory = resolveDirectory(databaseName);
    const QString text = sql.join(QLatin1Char('\n'));
    ParadoxVirtualTables tables;  // outlives the database, whose virtual tables read it
    SqliteDatabase database;
    tables.registerModule(database);
    SqliteStatement statement;
    prepare(database, tables, statement, text, directory, databaseName, tableFiles);
    m_warnings = tables.warnings();

    std::unique_ptr<QueryResult> result = readResult(statement.stmt, text);
    if (!result) {
        if (tables.readError())
            throw *tables.readError();
        throw statementError(database.lastError(), text);
    }
    std::vector<ColumnInfo> columns;
    for (int c = 0; c < result->columnCount(); ++c)
        columns.push_back({result->columnName(c), result->columnType(c)});
    m_columnOfField = bindFields(columns);
    m_result = std::move(result);
}

void TQuery::doClose() {
    m_result.reset();
    m_columnOfField.clear();
}

qint64 TQuery::storedRowCount() const {
    return m_result ? m_result->rowCount() : 0;
}

QVariant TQuery::storedValue(qint64 row, int fieldIndex) const {
    if (!m_result)
        return {};
    return m_result->value(row, m_columnOfField[std::size_t(fieldIndex)]);
}

}  // namespace etb::data
