// The movement table's name, fields and component settings. See movement_table.h.
#include "data/movement_table.h"

#include "data/field.h"
#include "data/paradox/paradox_table.h"
#include "data/table.h"

namespace etb::data {

QString defaultDatabaseName() {
    return QStringLiteral("..\\Dozor\\Data_Db");
}

QString movementTableName() {
    return QStringLiteral("DozorDb.db");
}

void createMovementTable(const QString& filePath) {
    // The fields are written in this order; configureMovementTable and the CSV header name the
    // same four, so a change here must be made there too.
    const ParadoxField fields[] = {
        {QStringLiteral("Chp"), ParadoxType::Alpha, 3},
        {QStringLiteral("Art"), ParadoxType::Alpha, 3},
        {QStringLiteral("Type"), ParadoxType::Alpha, 8},
        {QStringLiteral("Montant"), ParadoxType::Number, 8},
    };
    ParadoxTable::create(filePath, fields);
}

// Field objects are added Chp, Art, Type, Montant, and readMovementCsv returns each row's values
// in that order for post(), so reordering these calls reorders every imported row.
MovementFields configureMovementTable(TTable& table, const QString& databaseName) {
    table.databaseName = databaseName;
    table.tableName = movementTableName();
    table.readOnly = false;
    MovementFields fields;
    fields.TB1Chp = table.addField<TStringField>(QStringLiteral("Chp"), 3);
    fields.TB1Chp->setAlignment(Qt::AlignCenter);
    fields.TB1Art = table.addField<TStringField>(QStringLiteral("Art"), 3);
    fields.TB1Art->setAlignment(Qt::AlignCenter);
    fields.TB1Type = table.addField<TStringField>(QStringLiteral("Type"), 8);
    fields.TB1Type->setAlignment(Qt::AlignCenter);
    fields.TB1Montant = table.addField<TFloatField>(QStringLiteral("Montant"));
    fields.TB1Montant->setAlignment(Qt::AlignRight);
    // This is the same display format formatDisplay writes: grouped thousands and exactly two
    // decimals.
    fields.TB1Montant->setDisplayFormat(QStringLiteral("##,##0.00"));
    return fields;
}

}  // namespace etb::data
