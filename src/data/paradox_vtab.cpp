// The "paradox" SQLite module. See paradox_vtab.h.
#include "data/paradox_vtab.h"

#include "data/paradox/paradox_row_cursor.h"
#include "data/paradox/paradox_table.h"
#include "data/sqlite_database.h"

#include <sqlite3.h>
#include <QByteArray>
#include <QHash>
#include <algorithm>
#include <vector>

namespace etb::data {

// The attached tables, open for reading while the statement runs.
struct ParadoxVirtualTables::Tables {
    // Each table's index here is the argument that attach() writes into its CREATE VIRTUAL TABLE
    // statement, and vtabConnect reads it back, so entries are only appended and never reordered
    // or removed.
    std::vector<std::unique_ptr<ParadoxTable>> tables;  // by index, as attach() made them
    QStringList names;                                  // by the same index
    // Set by vtabFilter and vtabColumn only while it is empty, so a later failure never hides the
    // first one.
    std::optional<DataError> error;                     // the first read error
};

namespace {

// Makes an SQL identifier by doubling each inner double quote, e.g. a"b becomes "a""b", so that
// any field or table name can be put into a statement.
QByteArray quoted(const QString& name) {
    QString text = name;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QByteArray("\"") + text.toUtf8() + QByteArray("\"");
}

// Picks the declared column type, which sets SQLite's column affinity; any type not listed, such
// as Blob, is declared BLOB.
const char* sqlType(ParadoxType type) {
    switch (type) {
        case ParadoxType::Alpha:
        case ParadoxType::Date:
        case ParadoxType::Time:
        case ParadoxType::Timestamp:
        case ParadoxType::Memo:
        case ParadoxType::FormattedMemo:
            return "TEXT";
        case ParadoxType::Short:
        case ParadoxType::Long:
        case ParadoxType::AutoIncrement:
        case ParadoxType::Logical:
            return "INTEGER";
        case ParadoxType::Number:
        case ParadoxType::Currency:
        case ParadoxType::Bcd:
            return "REAL";
        default:
            return "BLOB";
    }
}

// A read-only virtual table over one Paradox table: SQLite reads the rows in place, in chain
// order through a row cursor, decoding only the values the statement asks for.
struct ParadoxVTab {
    // Must stay the first member: SQLite is handed &base, and the other callbacks cast that
    // pointer back to ParadoxVTab.
    sqlite3_vtab base{};
    const ParadoxTable* table = nullptr;
    ParadoxVirtualTables::Tables* owner = nullptr;
};

// As with ParadoxVTab, base comes first so that the sqlite3_vtab_cursor pointer can be cast back.
struct ParadoxCursor {
    sqlite3_vtab_cursor base{};
    std::optional<ParadoxRowCursor> rows;  // made by the first filter
    bool ordered = false;                  // walking `order` rather than the chain
    std::vector<qint64> order;             // the rows in the order SQLite asked for
    std::size_t at = 0;                    // in order
};

// The rows of a table ordered on an Alpha field as SQLite's BINARY collation orders them:
// blanks first, then by UTF-8 bytes; equal texts keep chain order. Rows are grouped by
// their text, so the work is one pass plus a sort of the distinct texts.
std::vector<qint64> rowsOrderedBy(const ParadoxTable& table, int field) {
    struct Group {
        QByteArray text;
        std::vector<qint64> rows;
    };
    // Index 0 is reserved for blank values, which is why 0 can also mean "not found" in the byText
    // lookup below.
    std::vector<Group> groups(1);  // groups[0]: blanks
    QHash<const char*, std::size_t> byLastingText;
    QHash<QByteArray, std::size_t> byText;
    for (ParadoxRowCursor rows(table); !rows.atEnd(); rows.next()) {
        const ParadoxRowCursor::Utf8Text text = rows.textUtf8(field);
        std::size_t group = 0;
        if (text.data) {
            // A lasting text keeps its pointer, so a repeated cached value is matched by address
            // without copying it. Other texts, and lasting ones first seen under a different
            // pointer, fall through to the byte lookup.
            const auto found =
                text.lasting ? byLastingText.constFind(text.data) : byLastingText.cend();
            if (found != byLastingText.cend()) {
                group = found.value();
            } else {
                const QByteArray bytes(text.data, text.size);
                // For example, a first "B" becomes group 1 and a first "A" group 2; a later "B"
                // finds 1. A miss returns 0, which no text group uses.
                group = byText.value(bytes, 0);
                if (group == 0) {
                    group = groups.size();
                    groups.push_back({bytes, {}});
                    byText.insert(bytes, group);
                }
                if (text.lasting)
                    byLastingText.insert(text.data, group);
            }
        }
        groups[group].rows.push_back(rows.row());
    }
    // Starting at begin() + 1 keeps the blanks group first. QByteArray's operator< compares raw
    // bytes, as BINARY does. The texts are distinct, so an unstable sort is enough, and rows
    // inside each group stay in chain order.
    std::sort(groups.begin() + 1, groups.end(),
              [](const Group& a, const Group& b) { return a.text < b.text; });
    std::vector<qint64> order;
    order.reserve(static_cast<std::size_t>(table.rowCount()));
    for (const Group& group : groups)
        order.insert(order.end(), group.rows.begin(), group.rows.end());
    return order;
}

// argv[3] is the index of the table among the attached ones.
int vtabConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** vtab,
                char** error) {
    auto* owner = static_cast<ParadoxVirtualTables::Tables*>(aux);
    // SQLite passes the module name, database name and table name first, so argv[3] is the first
    // module argument, the index that attach() wrote.
    const int index = argc > 3 ? QByteArray(argv[3]).toInt() : -1;
    if (index < 0 || index >= static_cast<int>(owner->tables.size())) {
        *error = sqlite3_mprintf("no table for the virtual table");
        return SQLITE_ERROR;
    }
    const ParadoxTable* table = owner->tables[index].get();
    // SQLite ignores the table name in a declared schema, so "x" is enough; only the quoted column
    // names and their types matter.
    QByteArray schema = "CREATE TABLE x(";
    const auto& fields = table->fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            schema += ", ";
        schema += quoted(fields[i].name) + ' ' + sqlType(fields[i].type);
    }
    schema += ")";
    // SQLite requires this call before the connect returns; on failure no ParadoxVTab is
    // allocated, so nothing leaks.
    const int rc = sqlite3_declare_vtab(db, schema.constData());
    if (rc != SQLITE_OK)
        return rc;
    auto* created = new ParadoxVTab;
    created->table = table;
    created->owner = owner;
    *vtab = &created->base;
    return SQLITE_OK;
}

// A scan of every row. Asked for the rows in the ascending order of one Alpha field (the
// statement's GROUP BY and ORDER BY on the type), the table hands them out in that order
// (idxNum = field + 1), which spares SQLite sorting them.
int vtabBestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    const ParadoxTable& table = *reinterpret_cast<ParadoxVTab*>(vtab)->table;
    const auto rows = table.rowCount();
    // A plain scan costs about one step per row.
    info->estimatedCost = static_cast<double>(rows) + 1.0;
    info->estimatedRows = rows;
    if (info->nOrderBy == 1 && !info->aOrderBy[0].desc) {
        const int column = info->aOrderBy[0].iColumn;
        const auto& fields = table.fields();
        if (column >= 0 && std::size_t(column) < fields.size() &&
            fields[std::size_t(column)].type == ParadoxType::Alpha) {
            // idxNum is 0 for a chain scan, so a field is encoded as field + 1: ORDER BY on column
            // 2 gives idxNum 3, and vtabFilter orders on field 2.
            info->idxNum = column + 1;
            info->orderByConsumed = 1;
            // Doubled to account for the extra pass that groups the texts, plus the seeks that
            // follow.
            info->estimatedCost = 2.0 * static_cast<double>(rows) + 1.0;
        }
    }
    return SQLITE_OK;
}

int vtabDisconnect(sqlite3_vtab* vtab) {
    // Also serves as xDestroy: the Paradox file belongs to the owner, so there is nothing to drop
    // here.
    delete reinterpret_cast<ParadoxVTab*>(vtab);
    return SQLITE_OK;
}

int vtabOpen(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
    *cursor = &(new ParadoxCursor)->base;
    return SQLITE_OK;
}

int vtabClose(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<ParadoxCursor*>(cursor);
    return SQLITE_OK;
}

int vtabFilter(sqlite3_vtab_cursor* cursor, int idxNum, const char*, int, sqlite3_value**) {
    auto* c = reinterpret_cast<ParadoxCursor*>(cursor);
    auto* vtab = reinterpret_cast<ParadoxVTab*>(cursor->pVtab);
    // SQLite may filter the same cursor more than once, so every filter builds a new row cursor
    // and resets the position.
    c->rows.emplace(*vtab->table);
    c->ordered = idxNum > 0;
    c->order.clear();
    c->at = 0;
    if (c->ordered) {
        try {
            // The whole order is built here, before the first row is returned, so a read error
            // surfaces from the filter.
            c->order = rowsOrderedBy(*vtab->table, idxNum - 1);
        } catch (const DataError& error) {
            if (!vtab->owner->error)
                vtab->owner->error = error;
            return SQLITE_ERROR;
        }
        if (!c->order.empty())
            c->rows->seek(c->order.front());
    }
    return SQLITE_OK;
}

int vtabNext(sqlite3_vtab_cursor* cursor) {
    auto* c = reinterpret_cast<ParadoxCursor*>(cursor);
    if (!c->ordered) {
        c->rows->next();
    } else if (++c->at < c->order.size()) {
        c->rows->seek(c->order[c->at]);
    }
    return SQLITE_OK;
}

int vtabEof(sqlite3_vtab_cursor* cursor) {
    const auto* c = reinterpret_cast<ParadoxCursor*>(cursor);
    // No filter has run yet, so there are no rows.
    if (!c->rows)
        return 1;
    return c->ordered ? c->at >= c->order.size() : c->rows->atEnd();
}

int vtabColumn(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
    ParadoxRowCursor& rows = *reinterpret_cast<ParadoxCursor*>(cursor)->rows;
    auto* vtab = reinterpret_cast<ParadoxVTab*>(cursor->pVtab);
    const auto& fields = vtab->table->fields();
    // A column outside the fields, such as a negative one, is treated as Blob and goes through the
    // generic QVariant path below.
    const ParadoxType type = column >= 0 && std::size_t(column) < fields.size()
                                 ? fields[std::size_t(column)].type
                                 : ParadoxType::Blob;
    QVariant value;
    try {
        // Texts and numbers, nearly every value read, skip the QVariant.
        // A cached text is handed over in place: the cache outlives the statement, and
        // SQLite may keep pointing at it (min() does).
        if (type == ParadoxType::Alpha) {
            const ParadoxRowCursor::Utf8Text text = rows.textUtf8(column);
            if (!text.data)
                sqlite3_result_null(context);
            else
                sqlite3_result_text(context, text.data, text.size,
                                    text.lasting ? SQLITE_STATIC : SQLITE_TRANSIENT);
            return SQLITE_OK;
        }
        if (type == ParadoxType::Number || type == ParadoxType::Currency) {
            if (const std::optional<double> number = rows.number(column))
                sqlite3_result_double(context, *number);
            else
                sqlite3_result_null(context);
            return SQLITE_OK;
        }
        value = rows.value(column);
    } catch (const DataError& error) {
        if (!vtab->owner->error)
            vtab->owner->error = error;
        // A length of -1 makes SQLite read the message up to its terminating NUL. The full
        // DataError is kept by the owner, since an exception must not cross SQLite's frames.
        sqlite3_result_error(context, "table read failed", -1);
        return SQLITE_ERROR;
    }
    if (!value.isValid() || value.isNull()) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    switch (value.typeId()) {
        case QMetaType::Double:
            sqlite3_result_double(context, value.toDouble());
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            sqlite3_result_int64(context, value.toLongLong());
            break;
        case QMetaType::QString: {
            const QString text = value.toString();
            // text16 takes a byte length, and each UTF-16 unit is two bytes: 5 characters give 10.
            sqlite3_result_text16(context, text.utf16(), static_cast<int>(text.size() * 2),
                                  SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            sqlite3_result_blob(context, bytes.constData(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();  // dates and times in ISO form
            sqlite3_result_text(context, text.constData(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT);
            break;
        }
    }
    return SQLITE_OK;
}

int vtabRowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
    *rowid = reinterpret_cast<ParadoxCursor*>(cursor)->rows->row() + 1;
    return SQLITE_OK;
}

const sqlite3_module* paradoxModule() {
    // The lambda runs once, on the first call; after that the same static module is returned.
    static const sqlite3_module module = [] {
        sqlite3_module m{};
        // xCreate and xConnect are the same function because the table data lives in the Paradox
        // file, not in the database.
        m.xCreate = vtabConnect;
        m.xConnect = vtabConnect;
        m.xBestIndex = vtabBestIndex;
        m.xDisconnect = vtabDisconnect;
        m.xDestroy = vtabDisconnect;
        m.xOpen = vtabOpen;
        m.xClose = vtabClose;
        m.xFilter = vtabFilter;
        m.xNext = vtabNext;
        m.xEof = vtabEof;
        m.xColumn = vtabColumn;
        m.xRowid = vtabRowid;
        return m;
    }();
    return &module;
}

}  // namespace

ParadoxVirtualTables::ParadoxVirtualTables() : m_tables(std::make_unique<Tables>()) {}

ParadoxVirtualTables::~ParadoxVirtualTables() = default;

void ParadoxVirtualTables::registerModule(SqliteDatabase& database) {
    // m_tables.get() becomes the aux argument of every vtabConnect, so the Tables object must live
    // as long as the database's virtual tables do.
    if (sqlite3_create_module(database.handle(), "paradox", paradoxModule(), m_tables.get()) !=
        SQLITE_OK)
        throw DataError::queryEngineFailed(database.lastError());
}

void ParadoxVirtualTables::attach(SqliteDatabase& database, const QString& name,
                                  const QString& filePath) {
    // The table is stored before exec runs, because exec calls vtabConnect with index size() - 1,
    // and that entry must already exist. If open throws, nothing has been appended.
    m_tables->tables.push_back(ParadoxTable::open(filePath, ParadoxTable::Access::Read));
    m_tables->names.append(name);
    database.exec("CREATE VIRTUAL TABLE " + quoted(name) + " USING paradox(" +
                  QByteArray::number(static_cast<int>(m_tables->tables.size()) - 1) + ")");
}

const ParadoxTable* ParadoxVirtualTables::attached(const QString& name) const {
    // The name is matched exactly, case included, as attach() received it.
    const qsizetype index = m_tables->names.indexOf(name);
    return index < 0 ? nullptr : m_tables->tables[std::size_t(index)].get();
}

const std::optional<DataError>& ParadoxVirtualTables::readError() const {
    return m_tables->error;
}

QStringList ParadoxVirtualTables::warnings() const {
    QStringList warnings;
    // The warnings are gathered in attach order.
    for (const auto& table : m_tables->tables)
        warnings << table->warnings();
    return warnings;
}

}  // namespace etb::data
