// Recognises the shape of a statement that lists, per value of a group column, a total row
// and then the group's rows, as the budget statement does:
//
//     select 0 as N, G, min(A), min(B), sum(M) from T group by G
//     union all
//     select 1, G, A, B, M from T
//     order by G, N
//
// Keywords and names are matched without regard to ASCII case, as SQLite matches them;
// optional AS, aliases on the first select's columns, ASC, comments and a final semicolon
// are allowed. Anything else (UNION without ALL, a WHERE, DESC, a COLLATE, a qualified or a
// quoted-string name, other literals...) is not this shape, and the statement runs through
// SQLite as any other. Recognising the text proves nothing about the table: the caller checks
// that the statement prepared, and the columns' types, before computing it another way.
#pragma once

#include <QString>
#include <optional>

namespace etb::data {

struct TotalsShape {
    QString table;   // T
    QString group;   // G
    QString first;   // A
    QString second;  // B
    QString amount;  // M
};

std::optional<TotalsShape> recogniseTotalsShape(const QString& statementText);

// Whether two SQL names are the same name to SQLite: equal but for ASCII case.
bool sameSqlName(const QString& a, const QString& b);

}  // namespace etb::data
