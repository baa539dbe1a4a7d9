// The settings of the statement query Q1.
#include "data/statement.h"

#include "data/field.h"
#include "data/movement_table.h"
#include "data/query.h"

namespace etb::data {

// The first select gives each type's total with N 0, the second each movement with N 1. Ordering
// by type, then N, puts each total just above its movements, in the totals-and-rows shape that
// TQuery computes in one pass.
QStringList statementSql() {
    return {
        QStringLiteral("select 0 as N,type,min(chp),min(art),sum(montant) from testedb"),
        QStringLiteral("group by type"),
        // ALL: two equal movements are two lines, as the type's total counts both.
        QStringLiteral("UNION ALL"),
        QStringLiteral("Select 1,type,chp,art,montant from testedb"),
        QStringLiteral("ORDER by Type,n"),
    };
}

StatementFields configureStatementQuery(TQuery& query, const QString& databaseName) {
    query.databaseName = databaseName;
    query.sql = statementSql();
    // "testedb" names no file itself; this entry sends it to the movement table's file.
    query.tableFiles.insert(QStringLiteral("testedb"), movementTableName());
    StatementFields fields;
    // The five field objects are added in the result's column order.
    fields.Q1N = query.addField<TFloatField>(QStringLiteral("N"));
    fields.Q1type = query.addField<TStringField>(QStringLiteral("type"), 8);
    fields.Q1MINOFchp = query.addField<TStringField>(QStringLiteral("MIN OF chp"), 3);
    fields.Q1MINOFart = query.addField<TStringField>(QStringLiteral("MIN OF art"), 3);
    fields.Q1SUMOFmontant = query.addField<TFloatField>(QStringLiteral("SUM OF montant"));
    return fields;
}

}  // namespace etb::data
