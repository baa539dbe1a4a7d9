// The statement query Q1 as the program configures it: the statement over the movement table
// and its five field objects. Shared by the main window and etatbudget-table.
#pragma once

#include <QString>
#include <QStringList>

namespace etb::data {

class TQuery;
class TStringField;
class TFloatField;

// The statement, one line per entry. Its third line is "UNION ALL": every movement gives its
// own detail line, so that the lines of a type always add up to its total.
QStringList statementSql();

struct StatementFields {
    TFloatField* Q1N = nullptr;
    TStringField* Q1type = nullptr;
    TStringField* Q1MINOFchp = nullptr;
    TStringField* Q1MINOFart = nullptr;
    TFloatField* Q1SUMOFmontant = nullptr;
};

// Sets the query's settings (the statement over the movement table in databaseName) and adds
// its field objects; the query stays closed.
StatementFields configureStatementQuery(TQuery& query, const QString& databaseName);

}  // namespace etb::data
