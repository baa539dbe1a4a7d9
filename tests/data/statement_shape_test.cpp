// The totals-and-rows shape: the program's statement and its harmless variants are it;
// anything that changes what SQLite would compute is not, and runs through SQLite.
#include "data/statement_shape.h"
#include "data/statement.h"

#include <gtest/gtest.h>

using namespace etb::data;

// The program's own statement, joined from its lines with newlines, must be recognised. The test
// expects every name in the shape in lower case, even though the variants below spell them
// "TesteDB", "Type" or "Montant".
TEST(StatementShape, TheProgramsStatementAndItsHarmlessVariants) {
    const QString statement = statementSql().join(QLatin1Char('\n'));
    const std::optional<TotalsShape> shape = recogniseTotalsShape(statement);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->table, QStringLiteral("testedb"));
    EXPECT_EQ(shape->group, QStringLiteral("type"));
    EXPECT_EQ(shape->first, QStringLiteral("chp"));
    EXPECT_EQ(shape->second, QStringLiteral("art"));
    EXPECT_EQ(shape->amount, QStringLiteral("montant"));

    // Each variant differs from the program's statement only in ways that leave SQLite's result
    // unchanged: keyword and identifier case, AS present or omitted, quoting with double quotes,
    // brackets or backticks, aliases that ORDER BY then uses, ASC, a trailing semicolon, and line
    // or block comments. The second variant uses the table "t" in one half and "T" in the other,
    // so the two halves only need to name the same table.
    const char* const variants[] = {
        "SELECT 0 AS n, TYPE, MIN(Chp), MIN(Art), SUM(Montant) FROM TesteDB GROUP BY Type "
        "UNION ALL SELECT 1, type, chp, art, montant FROM testedb ORDER BY type ASC, N ASC;",
        "select 0 k, \"type\", min([chp]) c, min(`art`) as a, sum(montant) s from t group by "
        "type union all select 1, type x, chp, art, montant from T order by type, k",
        "-- the statement\nselect 0 as N, type as t, min(chp), min(art), sum(montant) /* sums */ "
        "from testedb group by type union all select 1,type,chp,art,montant from testedb "
        "order by t, n",
    };
    // Streaming the text into the failure message shows which variant was rejected.
    for (const char* text : variants)
        EXPECT_TRUE(recogniseTotalsShape(QString::fromUtf8(text))) << text;
}

TEST(StatementShape, WhatChangesTheResultIsNotTheShape) {
    // Each statement alters one thing that changes what SQLite returns. These are a plain UNION, a
    // WHERE filter, DESC, swapped ORDER BY keys, MAX for MIN, swapped aggregate columns, grouping
    // by another column, another table in one half, swapped 0 and 1 markers, a collation, LIMIT,
    // SUM(DISTINCT), a qualified column, a single-quoted 'type' (a string literal, not the
    // column), an alias clashing with the group column, and a second statement after the
    // semicolon.
    const char* const others[] = {
        // the original UNION removes equal rows
        "select 0 as N,type,min(chp),min(art),sum(montant) from testedb group by type UNION "
        "select 1,type,chp,art,montant from testedb ORDER by Type,n",
        "select 0 as N,type,min(chp),min(art),sum(montant) from testedb group by type UNION ALL "
        "select 1,type,chp,art,montant from testedb where montant > 0 ORDER by Type,n",
        "select 0 as N,type,min(chp),min(art),sum(montant) from testedb group by type UNION ALL "
        "select 1,type,chp,art,montant from testedb ORDER by Type desc,n",
        "select 0 as N,type,min(chp),min(art),sum(montant) from testedb group by type UNION ALL "
        "select 1,type,chp,art,montant from testedb ORDER by n,Type",
        "select 0 as N,type,max(chp),min(art),sum(montant) from testedb group by type UNION ALL "
        "select 1,type,chp,art,montant from testedb ORDER by Type,n",
        "select 0 as N,type,min(art),min(chp),sum(montant) from testedb group by type UNION ALL "
        "select 1,type,chp,art,montant from testedb ORDER by Type,n",
        "select 0 as N,type,min(chp),min(art),sum(montant) from testedb group by chp UNION ALL "
        "select 1,type,chp,art,montant from testedb ORDER by Type,n",
        "select 0 as N,type,min(chp),min(art),sum(montant) from testedb group by type UNION ALL "
        "select 1,type,chp,art,montant from autre ORDER by Type,n",
        "select 1 as N,type,min(chp),min(art),sum(montant) from testedb group by type UNION ALL "
        "select 0,type,chp,art,montant from testedb ORDER by Type,n",
        "select 0 as N,type,min(chp),min(art),sum(montant) from testedb group by type UNION ALL "
        "select 1,type,chp,art,montant from testedb ORDER by Type collate nocase,n",
        "select 0 as N,type,min(chp),min(art),sum(montant) from testedb group by type UNION ALL "
        "select 1,type,chp,art,montant from testedb ORDER by Type,n limit 5",
        "select 0 as N,type,min(chp),min(art),sum(distinct montant) from testedb group by type "
        "UNION ALL select 1,type,chp,art,montant from testedb ORDER by Type,n",
        "select 0 as N,testedb.type,min(chp),min(art),sum(montant) from testedb group by type "
        "UNION ALL select 1,type,chp,art,montant from testedb ORDER by Type,n",
        "select 0 as N,'type',min(chp),min(art),sum(montant) from testedb group by type "
        "UNION ALL select 1,type,chp,art,montant from testedb ORDER by Type,n",
        // the alias of another column takes the group column's name: ORDER BY is ambiguous
        "select 0 as N,type,min(chp) as type,min(art),sum(montant) from testedb group by type "
        "UNION ALL select 1,type,chp,art,montant from testedb ORDER by Type,n",
        "select 0 as N,type,min(chp),min(art),sum(montant) from testedb group by type UNION ALL "
        "select 1,type,chp,art,montant from testedb ORDER by Type,n; select 1",
    };
    // Every one of these must yield an empty optional; the streamed text names the statement that
    // was wrongly accepted.
    for (const char* text : others)
        EXPECT_FALSE(recogniseTotalsShape(QString::fromUtf8(text))) << text;
}
