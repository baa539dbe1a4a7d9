// Helpers shared by the application tests: the recorder that answers message boxes, an
// in-memory data set that can be told to refuse posts, and a working directory laid out as
// the program expects (W next to Dozor/Data_Db).
#pragma once

#include "../support/box_recorder.h"
#include "app/message_box.h"
#include "data/data_error.h"
#include "data/data_set.h"
#include "data/field.h"
#include "data/movement_table.h"
#include "data/paradox/paradox_table.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <optional>
#include <vector>

namespace etb::testing {

// Only valid once a QApplication, not a bare QCoreApplication, exists; the static_cast does not
// check which kind was created.
inline QApplication& application() {
    return static_cast<QApplication&>(*QCoreApplication::instance());
}

// A movement row as the tests write it: Chp, Art, Type, Montant (nullopt: blank amount).
struct Movement {
    QString chp;
    QString art;
    QString type;
    std::optional<double> montant;
};

// The movement fields over rows held in memory; posts can be made to fail.
class MemoryDataSet : public data::TDataSet {
public:
    // An empty string or a missing montant becomes a null QVariant, so blank cells are stored as
    // null; each row vector follows the field order Chp, Art, Type, Montant.
    explicit MemoryDataSet(std::vector<Movement> movements = {}) {
        for (const Movement& m : movements)
            rows.push_back({m.chp.isEmpty() ? QVariant() : QVariant(m.chp),
                            m.art.isEmpty() ? QVariant() : QVariant(m.art),
                            m.type.isEmpty() ? QVariant() : QVariant(m.type),
                            m.montant ? QVariant(*m.montant) : QVariant()});
        // Widths 3, 3 and 8 bound what the string fields take; the alignments and the "##,##0.00"
        // format set how the values are shown.
        chp = addField<data::TStringField>(QStringLiteral("Chp"), 3);
        chp->setAlignment(Qt::AlignCenter);
        art = addField<data::TStringField>(QStringLiteral("Art"), 3);
        art->setAlignment(Qt::AlignCenter);
        type = addField<data::TStringField>(QStringLiteral("Type"), 8);
        type->setAlignment(Qt::AlignCenter);
        montant = addField<data::TFloatField>(QStringLiteral("Montant"));
        montant->setAlignment(Qt::AlignRight);
        montant->setDisplayFormat(QStringLiteral("##,##0.00"));
    }

    // One inner vector per row, indexed by field position 0 to 3, as storedValue reads it.
    std::vector<std::vector<QVariant>> rows;
    // When set, every storeUpdate, storeInsert and storeDelete throws a DataError of kind Io
    // before rows changes.
    bool failPosts = false;
    // A refused store throws before the increment, so it is not counted.
    int stores = 0;  // successful updates, inserts and deletes
    data::TStringField* chp;
    data::TStringField* art;
    data::TStringField* type;
    data::TFloatField* montant;

    bool canModify() const override { return true; }

protected:
    void doOpen() override {
        // Binds the same four names and types, in the same order, as the row vectors hold.
        bindFields({{QStringLiteral("Chp"), data::FieldType::String},
                    {QStringLiteral("Art"), data::FieldType::String},
                    {QStringLiteral("Type"), data::FieldType::String},
                    {QStringLiteral("Montant"), data::FieldType::Float}});
    }
    void doClose() override {}
    qint64 storedRowCount() const override { return static_cast<qint64>(rows.size()); }
    QVariant storedValue(qint64 row, int field) const override {
        return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(field)];
    }
    // Only the values flagged in changed are written, so values and changed need one entry per
    // field; the row keeps its index, which is returned.
    qint64 storeUpdate(qint64 row, const std::vector<QVariant>& values,
                       const std::vector<bool>& changed) override {
        refuseIfAsked();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (changed[i])
                rows[static_cast<std::size_t>(row)][i] = values[i];
        }
        ++stores;
        return row;
    }
    // The new row takes index beforeRow and later rows shift down; beforeRow equal to rows.size()
    // appends.
    qint64 storeInsert(qint64 beforeRow, const std::vector<QVariant>& values) override {
        refuseIfAsked();
        rows.insert(rows.begin() + beforeRow, values);
        ++stores;
        return beforeRow;
    }
    void storeDelete(qint64 row) override {
        refuseIfAsked();
        rows.erase(rows.begin() + row);
        ++stores;
    }

private:
    void refuseIfAsked() const {
        if (failPosts)
            throw data::DataError(data::DataError::Kind::Io,
                                  QStringLiteral("Erreur d'écriture sur le disque"));
    }
};

// A temporary tree root/W (the working directory while the object lives) and
// root/Dozor/Data_Db, the program's data directory seen from W.
class WorkDir {
public:
    // m_previous is read before the directory changes, so the destructor can return to it; copying
    // is deleted so that only one object restores it.
    explicit WorkDir(bool withDataDirectory = true) : m_previous(QDir::currentPath()) {
        QDir root(m_root.path());
        root.mkpath(QStringLiteral("W"));
        if (withDataDirectory)
            root.mkpath(QStringLiteral("Dozor/Data_Db"));
        // From here the data directory is ../Dozor/Data_Db; when withDataDirectory is false it
        // does not exist.
        QDir::setCurrent(root.filePath(QStringLiteral("W")));
    }
    // The body runs before m_root is destroyed, so the working directory has already left the tree
    // when the temporary directory is removed.
    ~WorkDir() { QDir::setCurrent(m_previous); }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    QString tablePath() const {
        return QDir(m_root.path()).filePath(QStringLiteral("Dozor/Data_Db/DozorDb.db"));
    }

    // Creates an empty movement table, then reopens it for writing and appends each movement;
    // strings go in as they are, without MemoryDataSet's blank-to-null mapping.
    void createMovements(const std::vector<Movement>& movements) const {
        data::createMovementTable(tablePath());
        auto table = data::ParadoxTable::open(tablePath(), data::ParadoxTable::Access::Write);
        for (const Movement& m : movements)
            table->appendRow({QVariant(m.chp), QVariant(m.art), QVariant(m.type),
                              m.montant ? QVariant(*m.montant) : QVariant()});
    }

    // A table of other fields, for the failures of opening.
    void createTable(const std::vector<data::ParadoxField>& fields) const {
        data::ParadoxTable::create(tablePath(), fields);
    }

    // Opens the file read-only on each call, so the rows are whatever is on disk at that moment.
    std::vector<data::ParadoxRow> readRows() const {
        auto table = data::ParadoxTable::open(tablePath(), data::ParadoxTable::Access::Read);
        std::vector<data::ParadoxRow> rows;
        for (qint64 row = 0; row < table->rowCount(); ++row)
            rows.push_back(table->row(row));
        return rows;
    }

private:
    QTemporaryDir m_root;
    QString m_previous;
};

// Tests index these rows 0 to 2 in this order, and expect these exact values back from the file.
inline std::vector<Movement> sampleMovements() {
    return {{QStringLiteral("900"), QStringLiteral("900"), QStringLiteral("DEPENSE"), 20000},
            {QStringLiteral("900"), QStringLiteral("901"), QStringLiteral("DEPENSE"), 350000},
            {QStringLiteral("900"), QStringLiteral("900"), QStringLiteral("RECETTE"), 100000}};
}

}  // namespace etb::testing
