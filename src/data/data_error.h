// The one exception type of the data layer. It carries the French sentence a user sees,
// apart from the technical detail (file, block, offset) that helps a developer.
//
// Every sentence the data layer throws is written once, as a named constructor below
// (data_error.cpp); a throw site names the failure and gives its values. Paths are shown
// with the system's separators.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <utility>

namespace etb::data {

class DataError : public std::exception {
public:
    // What went wrong, for callers and tests that need to tell errors apart.
    enum class Kind {
        NotFound,   // directory, table file, field or column missing
        Locked,     // the table is in use by another program
        Corrupt,    // the file is not a readable table
        ReadOnly,   // the table cannot be changed (keyed, encrypted, write-protected, read-only)
        Io,         // the system refused a read, write, sync or rename
        Convert,    // a text could not be turned into a value
        Duplicate,  // a row's key is another row's (keyed tables)
        FieldType,  // a field object does not match the table's field
        State,      // the operation does not fit the data set's state
        Sql,        // the statement could not run
    };

    // className is the error class named in start-up failure reports
    // ("EDatabaseError", "EDBEngineError", "EConvertError").
    DataError(Kind kind, QString message, QString detail = {},
              const char* className = "EDatabaseError")
        : m_kind(kind),
          m_message(std::move(message)),
          m_detail(std::move(detail)),
          m_className(className),
          m_what(m_message.toUtf8()) {}

    Kind kind() const noexcept { return m_kind; }
    const QString& message() const noexcept { return m_message; }
    const QString& detail() const noexcept { return m_detail; }
    const char* className() const noexcept { return m_className; }
    const char* what() const noexcept override { return m_what.constData(); }

    // Folders and files. directoryShown is the folder as the user wrote it, with where that is
    // ("« ..\Dozor\Data_Db » (/home/u/Dozor/Data_Db)"). error is an errno, call the system call
    // that gave it (for the detail).
    static DataError directoryNotFound(const QString& directoryShown, const QString& detail);
    static DataError tableNotFoundIn(const QString& fileName, const QString& directoryShown,
                                     const QString& detail);
    static DataError tableNotFound(const QString& path);
    static DataError tableLocked(const QString& path, const QString& detail);
    static DataError tableLocked(const QString& path, int error, const char* call);
    static DataError cannotRead(const QString& path, int error, const char* call);
    static DataError cannotWrite(const QString& path, int error, const char* call);
    static DataError cannotWrite(const QString& path, const QString& reason, const QString& detail);
    static DataError cannotRepair(const QString& path, int error, const char* call);
    static DataError cannotRepair(const QString& path, const QString& reason,
                                  const QString& detail);
    static DataError fileExists(const QString& path);
    static DataError folderMissing(const QString& path);

    // Table files. table is the file's path or the table's name.
    static DataError notATable(const QString& path, const QString& reason,
                               const QString& detail = {});
    static DataError tableReadOnly(const QString& table, const QString& reason,
                                   const QString& detail = {});
    static DataError cannotCreateTable(const QString& path, const QString& reason);
    static DataError unknownCodePage(int codePage, const QString& path);
    static DataError rowMissing(qint64 row, qint64 rowCount, const QString& path);
    static DataError fieldNumberMissing(int field, const QString& path);
    static DataError fieldNotReadAs(const QString& field, const QString& path,
                                    const QString& wanted, const QString& detail);
    static DataError tooManyValues(const QString& path, qsizetype values, qsizetype fields);
    static DataError duplicateKey(const QString& path, const QString& key);
    static DataError valueRefused(const QString& field, const QString& path, const QString& reason,
                                  const QString& detail);

    // Data sets and field objects.
    static DataError fieldNotFound(const QString& name, const QString& detail = {});
    static DataError fieldTypeMismatch(const QString& name, const QString& expected,
                                       const QString& actual);
    static DataError notAFloat(const QString& text, const QString& field);
    static DataError textTooLong(const QString& text, const QString& field, int size);
    static DataError dataSetClosed();
    static DataError dataSetEmpty();
    static DataError notEditing();
    static DataError dataSetReadOnly();

    // The statement query. detail is SQLite's message and the statement.
    static DataError queryEngineFailed(const QString& detail);
    static DataError sqlFailed(const QString& detail);
    static DataError emptyQuery(const QString& statement);

    // Movement CSV files: a bad line (reason without its full stop) and a file without its
    // header line.
    static DataError csvLine(const QString& fileName, int line, const QString& reason);
    static DataError csvWithoutHeader(const QString& fileName);

private:
    Kind m_kind;
    QString m_message;
    QString m_detail;
    const char* m_className;
    QByteArray m_what;
};

}  // namespace etb::data
