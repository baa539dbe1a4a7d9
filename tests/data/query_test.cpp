// The statement query over movement tables on disk: its rows, their order, the column names
// and types, reruns, and the errors of a statement that cannot run.
#include "data/query.h"
#include "data/data_error.h"
#include "data/movement_table.h"
#include "data/paradox/paradox_table.h"
#include "data/statement.h"
#include "data/table.h"
#include "movement_files.h"
#include "print_qt.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace etb::data;
using etb::testing::Movement;
using etb::testing::MovementDirectory;

namespace {

// Builds a Movement from UTF-8 literals in the order type, chp, art, amount, so accented test
// texts such as "Équipement" decode correctly.
Movement mv(const char* type, const char* chp, const char* art, double amount) {
    return {QString::fromUtf8(type), QString::fromUtf8(chp), QString::fromUtf8(art), amount};
}

// Pairs a statement query with the fields that configureStatementQuery returns for it.
// Construction only configures the query, and each test calls query.open() itself.
struct Statement {
    TQuery query;
    StatementFields fields;
    explicit Statement(const QString& dataDir) {
        fields = configureStatementQuery(query, dataDir);
        // The totals' texts expected below use a comma before the decimals: 35400.5 + 625000 reads
        // as "660400,5".
        fields.Q1SUMOFmontant->setSeparators({QLatin1Char(','), QLatin1Char('.')});
    }
    // Every row as "N type chp art amount" with the fields' display texts.
    QStringList rows() {
        QStringList lines;
        // Each call starts again at first(), so rows() can be read more than once on the same open
        // query, as the reopen tests do.
        for (query.first(); !query.eof(); query.next()) {
            // Blank fields give empty texts, so a row with blank codes shows doubled spaces, as "0
            // RECETTE   5".
            lines.append(QStringLiteral("%1 %2 %3 %4 %5")
                             .arg(fields.Q1N->asInteger())
                             .arg(fields.Q1type->displayText(), fields.Q1MINOFchp->displayText(),
                                  fields.Q1MINOFart->displayText(),
                                  fields.Q1SUMOFmontant->displayText()));
        }
        return lines;
    }
};

}  // namespace

// N is 0 on a type's total row and 1 on each detail row. DEPENSE's total is 20000 + 350000 =
// 370000, and DEPENSE sorts before RECETTE.
TEST(Query, GivesATotalRowBeforeEachTypesMovements) {
    MovementDirectory dir({mv("RECETTE", "900", "900", 100000), mv("DEPENSE", "900", "900", 20000),
                           mv("DEPENSE", "900", "901", 350000)});
    Statement s(dir.dataDir());
    s.query.open();
    EXPECT_EQ(
        s.query.columnNames(),
        (QStringList{QStringLiteral("N"), QStringLiteral("type"), QStringLiteral("MIN OF chp"),
                     QStringLiteral("MIN OF art"), QStringLiteral("SUM OF montant")}));
    QStringList rows = s.rows();
    // The order of detail rows within a type is not fixed; compare them as a set.
    ASSERT_EQ(rows.size(), 5);
    // The DEPENSE total row comes first, before that type's two details.
    EXPECT_EQ(rows[0], QStringLiteral("0 DEPENSE 900 900 370000"));
    // Takes rows 1 and 2, the two DEPENSE details, whose mutual order may vary.
    QStringList details = rows.mid(1, 2);
    details.sort();
    EXPECT_EQ(details, (QStringList{QStringLiteral("1 DEPENSE 900 900 20000"),
                                    QStringLiteral("1 DEPENSE 900 901 350000")}));
    EXPECT_EQ(rows[3], QStringLiteral("0 RECETTE 900 900 100000"));
    EXPECT_EQ(rows[4], QStringLiteral("1 RECETTE 900 900 100000"));
}

// The minimums are taken per column. chp 901 comes from the second movement, art "010" comes from
// the first (compared as text, "010" < "020"), and the sum is 5 + 7 = 12.
TEST(Query, SmallestCodesMayComeFromDifferentMovements) {
    MovementDirectory dir({mv("RECETTE", "902", "010", 5), mv("RECETTE", "901", "020", 7)});
    Statement s(dir.dataDir());
    s.query.open();
    EXPECT_EQ(s.rows().first(), QStringLiteral("0 RECETTE 901 010 12"));
}

// Equal movements are not merged. Each keeps a detail row, and the total adds both: 100 + 100 =
// 200.
TEST(Query, IdenticalMovementsEachGetTheirOwnLine) {
    MovementDirectory dir({mv("DEPENSE", "900", "900", 100), mv("DEPENSE", "900", "900", 100)});
    Statement s(dir.dataDir());
    s.query.open();
    EXPECT_EQ(s.rows(), (QStringList{QStringLiteral("0 DEPENSE 900 900 200"),
                                     QStringLiteral("1 DEPENSE 900 900 100"),
                                     QStringLiteral("1 DEPENSE 900 900 100")}));
}

// Four types give 2 + 3 + 2 + 2 = 9 rows: blank, AUTRE with two movements, DEPENSE and RECETTE.
// The blank type reads as a null QString and sorts first.
TEST(Query, OrdersByTypeThenTotalFirstWithBlankTypeFirst) {
    MovementDirectory dir({mv("RECETTE", "1", "1", 1), mv("AUTRE", "1", "1", 2),
                           mv("", "1", "1", 3), mv("DEPENSE", "1", "1", 4.5),
                           mv("AUTRE", "2", "2", 5)});
    Statement s(dir.dataDir());
    s.query.open();
    QStringList types;
    QStringList kinds;
    for (s.query.first(); !s.query.eof(); s.query.next()) {
        types.append(s.fields.Q1type->asString());
        kinds.append(QString::number(s.fields.Q1N->asInteger()));
    }
    EXPECT_EQ(types, (QStringList{QString(), QString(), QStringLiteral("AUTRE"),
                                  QStringLiteral("AUTRE"), QStringLiteral("AUTRE"),
                                  QStringLiteral("DEPENSE"), QStringLiteral("DEPENSE"),
                                  QStringLiteral("RECETTE"), QStringLiteral("RECETTE")}));
    // Per type, a 0 total is followed by its 1 details: blank 01, AUTRE 011, DEPENSE 01, RECETTE
    // 01.
    EXPECT_EQ(kinds.join(QString()), QStringLiteral("010110101"));
}

// N holds whole numbers, yet it is typed as a float field holding a double. The query result is
// read-only.
TEST(Query, ColumnTypesAndTexts) {
    MovementDirectory dir(
        {mv("DEPENSE", "900", "900", 35400.5), mv("DEPENSE", "900", "901", 625000)});
    Statement s(dir.dataDir());
    s.query.open();
    EXPECT_EQ(s.fields.Q1N->dataType(), FieldType::Float);
    EXPECT_EQ(s.fields.Q1N->value().typeId(), QMetaType::Double);
    // Reads the first row, the DEPENSE total: 35400.5 + 625000.
    EXPECT_EQ(s.fields.Q1SUMOFmontant->displayText(), QStringLiteral("660400,5"));
    EXPECT_EQ(s.fields.Q1type->value().typeId(), QMetaType::QString);
    EXPECT_FALSE(s.query.canModify());
    // Editing a query that cannot be modified throws DataError.
    EXPECT_THROW(s.query.edit(), DataError);
}

// On an empty result, the fields read as zero or blank texts.
TEST(Query, EmptyTableGivesNoRowsAndBlankReads) {
    MovementDirectory dir;
    Statement s(dir.dataDir());
    s.query.open();
    EXPECT_TRUE(s.query.isEmpty());
    EXPECT_TRUE(s.query.eof());
    EXPECT_EQ(s.fields.Q1N->asInteger(), 0);
    EXPECT_EQ(s.fields.Q1SUMOFmontant->asFloat(), 0.0);
    EXPECT_EQ(s.fields.Q1type->asString(), QString());
    EXPECT_EQ(s.fields.Q1SUMOFmontant->displayText(), QString());
}

// The statement reads while the grid's table stays open for writing. A post made through that
// table is seen only after a close and a new open.
TEST(Query, ResultIsASnapshotUntilReopened) {
    MovementDirectory dir({mv("DEPENSE", "900", "900", 10)});
    TTable table;
    const MovementFields movement = configureMovementTable(table, dir.dataDir());
    table.open();  // the grid's table is open for writing while the statement reads
    Statement s(dir.dataDir());
    s.query.open();
    EXPECT_EQ(s.rows().size(), 2);

    table.append();
    movement.TB1Type->setText(QStringLiteral("RECETTE"));
    movement.TB1Montant->setValue(5.0);
    table.post();
    // A second open on an active query keeps the result it already holds.
    s.query.open();  // already open: nothing happens
    EXPECT_EQ(s.rows().size(), 2);
    s.query.close();
    s.query.open();
    // The posted row has blank chp and art, hence the doubled spaces.
    EXPECT_EQ(
        s.rows(),
        (QStringList{QStringLiteral("0 DEPENSE 900 900 10"), QStringLiteral("1 DEPENSE 900 900 10"),
                     QStringLiteral("0 RECETTE   5"), QStringLiteral("1 RECETTE   5")}));
}

// The statement's table name and the added field's name both match regardless of letter case. The
// column names keep the statement's own spelling.
TEST(Query, TableNamesResolveToFilesCaseBlind) {
    MovementDirectory dir({mv("DEPENSE", "900", "900", 10)});
    // Gives the table a second file name whose letter case differs from the name the statement
    // uses.
    ASSERT_TRUE(QFile::copy(dir.tablePath(), dir.dataDir() + QStringLiteral("/Mouvements.DB")));
    TQuery query;
    query.databaseName = dir.dataDir();
    query.sql = QStringList{QStringLiteral("select TYPE, Montant * 2 as Double"),
                            QStringLiteral("from mouvements")};
    // The field is declared before open and binds to the column aliased "Double". It reads 10 * 2
    // = 20.
    TFloatField* twice = query.addField<TFloatField>(QStringLiteral("double"));
    query.open();
    EXPECT_EQ(twice->asFloat(), 20.0);
    EXPECT_EQ(query.columnNames(), (QStringList{QStringLiteral("TYPE"), QStringLiteral("Double")}));
}

// Aggregates over a single argument are named "FUNC OF arg", in capitals with spaces squeezed out.
// An alias, as "m", is kept as written.
TEST(Query, ResultColumnsAreNamedAsTheStatementWritesThem) {
    MovementDirectory dir({mv("DEPENSE", "900", "900", 10)});
    struct Case {
        QString sql;
        QStringList names;
    };
    const Case cases[] = {
        {QStringLiteral(" select Sum ( montant ) , MAX(chp),count(*), min(art)as m from DozorDb"),
         {QStringLiteral("SUM OF montant"), QStringLiteral("MAX OF chp"),
          QStringLiteral("COUNT OF *"), QStringLiteral("m")}},
        // The argument goes on one line; an expression around an aggregate keeps its name.
        {QStringLiteral("select avg(\n montant ), max(chp ||\n art), sum(montant)+1 from DozorDb"),
         {QStringLiteral("AVG OF montant"), QStringLiteral("max(chp ||\n art)"),
          QStringLiteral("sum(montant)+1")}},
        // Plain columns are spelled as the column list spells them, up to the first FROM word.
        {QStringLiteral("SELECT\n\ttYpe, fromage.CHP\nFROM main.dozordb as fromage"),
         {QStringLiteral("tYpe"), QStringLiteral("CHP")}},
    };
    // SCOPED_TRACE names the failing statement in any failure report.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        TQuery query;
        query.databaseName = dir.dataDir();
        query.sql = QStringList{c.sql};
        query.open();
        EXPECT_EQ(query.columnNames(), c.names);
    }
}

// Each case must throw a DataError of the given kind and text, and leave the query inactive.
TEST(Query, ErrorsNameWhatIsMissing) {
    MovementDirectory dir({mv("DEPENSE", "900", "900", 10)});
    struct Case {
        QStringList sql;
        QString extraField;
        DataError::Kind kind;
        QString message;
    };
    const Case cases[] = {
        {{QStringLiteral("select montant, autre from testedb")},
         {},
         DataError::Kind::NotFound,
         QStringLiteral("Champ 'autre' non trouvé")},
        {statementSql(), QStringLiteral("Autre"), DataError::Kind::NotFound,
         QStringLiteral("Champ 'Autre' non trouvé")},
        {{QStringLiteral("select from testedb where")},
         {},
         DataError::Kind::Sql,
         QStringLiteral("Erreur dans la requête SQL.")},
        {{QStringLiteral("select * from absente")},
         {},
         DataError::Kind::NotFound,
         QStringLiteral("La table « absente.db » du répertoire « %1 » est introuvable.")
             .arg(dir.dataDir())},
    };
    for (const Case& c : cases) {
        TQuery query;
        query.databaseName = dir.dataDir();
        // Maps the statement name TESTEDB to the file DozorDb.db; the statements write it as
        // testedb.
        query.tableFiles.insert(QStringLiteral("TESTEDB"), QStringLiteral("DozorDb.db"));
        query.sql = c.sql;
        if (!c.extraField.isEmpty())
            query.addField<TStringField>(c.extraField, 3);
        try {
            query.open();
            // Reached only when open did not throw.
            ADD_FAILURE() << c.message.toStdString();
        } catch (const DataError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.message.toStdString();
            EXPECT_EQ(error.message(), c.message);
        }
        EXPECT_FALSE(query.active());
    }

    // Both a missing data directory and a missing table file must fail. The second message names
    // the file within guillemets.
    Statement missingDir(dir.root.filePath(QStringLiteral("absent")));
    EXPECT_THROW(missingDir.query.open(), DataError);
    QFile::remove(dir.tablePath());
    Statement missingFile(dir.dataDir());
    try {
        missingFile.query.open();
        FAIL();
    } catch (const DataError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("« DozorDb.db »")));
    }
}

// A helper process holds the table file and prints "ready" once it does. Only after that are the
// query and the table opened, and both must fail.
TEST(Query, ATableHeldByAnotherProgramFailsAsLocked) {
    MovementDirectory dir({mv("DEPENSE", "900", "900", 10)});
    QProcess holder;
    holder.start(QStringLiteral(ETB_HELPER_DIR "/paradox_lock_holder"),
                 {QStringLiteral("hold"), dir.tablePath()});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("ready"));
    Statement s(dir.dataDir());
    try {
        s.query.open();
        ADD_FAILURE() << "a locked table was read";
    } catch (const DataError& error) {
        EXPECT_EQ(error.kind(), DataError::Kind::Locked);
    }
    TTable table;
    configureMovementTable(table, dir.dataDir());
    EXPECT_THROW(table.open(), DataError);
    // Closing the helper's input lets it finish. The same query then opens and gives the total row
    // and the one detail.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    s.query.open();
    EXPECT_EQ(s.rows().size(), 2);
}

// One column receives amounts from one branch and type texts from the other. Read as strings, the
// numbers come back as "10.5" and "3", and the blank type comes back null, shown as "-".
TEST(Query, AColumnMixingNumbersAndTextsReadsAsTexts) {
    MovementDirectory dir({mv("DEPENSE", "900", "900", 10.5), mv("", "901", "", 3)});
    // Both sort directions run, so either the numbers or the texts come first.
    for (const char* order : {"", "desc"}) {
        TQuery query;
        query.databaseName = dir.dataDir();
        query.tableFiles.insert(QStringLiteral("testedb"), QStringLiteral("DozorDb.db"));
        query.sql = QStringList{
            QStringLiteral("select montant as v from testedb union all"),
            QStringLiteral("select type from testedb order by 1 %1").arg(QString::fromUtf8(order))};
        TStringField* v = query.addField<TStringField>(QStringLiteral("V"), 10);
        query.open();
        QStringList values;
        for (query.first(); !query.eof(); query.next())
            values.append(v->isNull() ? QStringLiteral("-") : v->asString());
        // The sort makes the check independent of the order the statement produces.
        values.sort();
        EXPECT_EQ(values, (QStringList{QStringLiteral("-"), QStringLiteral("10.5"),
                                       QStringLiteral("3"), QStringLiteral("DEPENSE")}))
            << order;
    }
}

// Texts longer than a cached one (and so decoded per row), accented ones, and blanks, as an
// aggregate and a sort see them: an aggregate must not keep pointing at a reused buffer.
TEST(Query, LongAndAccentedTextsKeepTheirValuesThroughAggregatesAndSorts) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.db"));
    // Nom is wider than Code, for the long texts, and both are Alpha columns.
    const ParadoxField fields[] = {{QStringLiteral("Nom"), ParadoxType::Alpha, 20},
                                   {QStringLiteral("Code"), ParadoxType::Alpha, 4}};
    ParadoxTable::create(path, fields);
    // The blank name gives a row whose Nom and Code are both null.
    const QStringList names{QStringLiteral("FONCTIONNEMENT"), QStringLiteral("Équipement rural"),
                            QStringLiteral("INVESTISSEMENT"), QString(),
                            QStringLiteral("AMORTISSEMENTS"), QStringLiteral("Été")};
    {
        // The writing handle lives only in this block, before the query reads the file.
        auto table = ParadoxTable::open(path, ParadoxTable::Access::Write);
        for (const QString& name : names)
            table->appendRow({name, name.left(4)});
    }
    TQuery query;
    query.databaseName = dir.path();
    // Row k = 0 holds min(nom) and max(code) over all rows, with nulls skipped. The detail rows
    // with k = 1 follow, sorted by nom, the null first.
    query.sql =
        QStringList{QStringLiteral("select 0 as k, min(nom) as nom, max(code) as code "
                                   "from wide union all select 1, nom, code from wide "
                                   "order by k, nom")};
    TStringField* nom = query.addField<TStringField>(QStringLiteral("nom"), 20);
    TStringField* code = query.addField<TStringField>(QStringLiteral("code"), 4);
    query.open();
    QStringList rows;
    for (query.first(); !query.eof(); query.next())
        rows.append((nom->isNull() ? QStringLiteral("-") : nom->asString()) + QLatin1Char('/') +
                    (code->isNull() ? QStringLiteral("-") : code->asString()));
    // The aggregate row pairs "AMORTISSEMENTS" with "Été", values taken from two different rows.
    // Both must keep their own texts after later rows are decoded.
    EXPECT_EQ(
        rows,
        (QStringList{QStringLiteral("AMORTISSEMENTS/Été"), QStringLiteral("-/-"),
                     QStringLiteral("AMORTISSEMENTS/AMOR"), QStringLiteral("FONCTIONNEMENT/FONC"),
                     QStringLiteral("INVESTISSEMENT/INVE"), QStringLiteral("Équipement rural/Équi"),
                     QStringLiteral("Été/Été")}));
}

// The statement's rows are computed when first read, and kept through a close while the
// table is as they read it: whichever way they come, they show the table as it is when read.
TEST(Query, RowsShowTheTableAsItIsWhenFirstReadAndAfterEachReopen) {
    MovementDirectory dir({mv("DEPENSE", "900", "900", 10)});
    QThread::msleep(50);  // the file's times a tick in the past, so that its stamp vouches
    TTable table;
    const MovementFields movement = configureMovementTable(table, dir.dataDir());
    table.open();
    Statement s(dir.dataDir());
    s.query.open();
    // This test covers only the query's direct computation.
    ASSERT_TRUE(s.query.computesDirectly());
    EXPECT_EQ(s.query.resultBytes(), 0);  // nothing computed by the open

    table.append();
    movement.TB1Type->setText(QStringLiteral("RECETTE"));
    movement.TB1Montant->setValue(5.0);
    table.post();
    const QStringList afterAppend{QStringLiteral("0 DEPENSE 900 900 10"),
                                  QStringLiteral("1 DEPENSE 900 900 10"),
                                  QStringLiteral("0 RECETTE   5"), QStringLiteral("1 RECETTE   5")};
    // The append was posted after the open but before the first read, so it shows.
    EXPECT_EQ(s.rows(), afterAppend);

    QThread::msleep(50);
    s.query.close();
    // No post happened since the last read, so the same four rows are expected.
    s.query.open();  // the rows kept from the last read serve
    EXPECT_EQ(s.rows(), afterAppend);

    // Changes the first row's amount from 10 to 7. After a new open, the DEPENSE total and detail
    // must both show 7.
    table.first();
    table.edit();
    movement.TB1Montant->setValue(7.0);
    table.post();
    s.query.close();
    s.query.open();
    EXPECT_EQ(
        s.rows(),
        (QStringList{QStringLiteral("0 DEPENSE 900 900 7"), QStringLiteral("1 DEPENSE 900 900 7"),
                     QStringLiteral("0 RECETTE   5"), QStringLiteral("1 RECETTE   5")}));
}
