// The movement table, the program's one table: "DozorDb.db" in the data directory, with the
// fields Chp (A3), Art (A3), Type (A8) and Montant (N), one movement a row. Everything that
// knows its name, its fields or its exchange format is here: creating its file, the table
// component TB1 with its field objects as the main window sets them (movement_table.cpp), and
// its CSV form, read by the companion's import and written by its export (movement_csv.cpp).
#pragma once

#include <QString>
#include <QVariant>
#include <vector>

class QIODevice;
class QTextStream;

namespace etb::data {

class TDataSet;
class TTable;
class TStringField;
class TFloatField;

// "..\Dozor\Data_Db", relative to the working directory: where the program finds the table.
QString defaultDatabaseName();
// "DozorDb.db"
QString movementTableName();

// Creates an empty movement table at filePath; refuses to replace a file (DataError).
void createMovementTable(const QString& filePath);

struct MovementFields {
    TStringField* TB1Chp = nullptr;
    TStringField* TB1Art = nullptr;
    TStringField* TB1Type = nullptr;
    TFloatField* TB1Montant = nullptr;
};

// TB1: sets the table component's settings (the movement table in databaseName, writable) and
// adds its four field objects; the table stays closed.
MovementFields configureMovementTable(TTable& table, const QString& databaseName);

// Movement CSV files: the header line Chp,Art,Type,Montant, then one movement a line, amounts
// written with a full stop and no thousands separators, fields optionally quoted with double
// quotes ("" inside a quoted field is one quote); "\n" or "\r\n" line ends.

// The CSV header line, without its line end.
QString movementCsvHeader();

// Parses and checks every line of a movement CSV text (already decoded) against the open
// movement table, without writing anything: each value must be one the table file takes.
// Returns one row per movement, a value per field object of the table (in their order, as
// post() stores them). Throws DataError: NotFound when the table lacks a field object of the
// four; Convert with "<fileName>, ligne N : <reason>. Rien n'a été importé." for the first bad
// line, or the missing-header message for a file with no header.
std::vector<std::vector<QVariant>> readMovementCsv(const QString& text, const QString& fileName,
                                                   const TTable& table);

// Appends the movements of a CSV file, read from csv as UTF-8 bytes, to the open movement
// table as one change: all of them, or none when the table cannot be changed or a line is bad
// (DataError as readMovementCsv, or the table's refusal). The file is read in pieces and each
// row written as it is read, so memory does not grow with the file; the rows become part of
// the table only once the last line is read.
void importMovementCsv(TTable& table, QIODevice& csv, const QString& fileName);
// The same for a CSV text already decoded.
void importMovementCsv(TTable& table, const QString& text, const QString& fileName);

// Writes the header, then each row of the open movement table as a CSV line; an amount is
// written with the fewest digits that read back as the same number.
void writeMovementCsv(const TDataSet& table, QTextStream& out);

}  // namespace etb::data
