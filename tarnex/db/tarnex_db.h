// The database access layer: one connection / forward-only query interface
// that the database import uses, with adapters for PostgreSQL (libpq),
// SQLite (read-only files) and ODBC (unixODBC: SQL Server through FreeTDS,
// Oracle where the user has a driver).
//
// Values always travel as bound parameters and identifiers through
// QuoteIdentifier; no statement is ever built from a user's value. Passwords
// are kept only long enough to connect and never appear in a message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

// A failure reported by the database or its client library.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EDatabaseError"; }
};

// Connection settings, each passed to the client library on its own.
struct TDbConnectParams {
    std::string Server;  // host name, or the folder of a Unix socket
    std::string Port;    // empty: the library's default
    std::string Database;
    std::string Username;
    std::string Password;
};

// One row of a result, valid until the next Next() on its query.
class TDbQuery {
public:
    virtual ~TDbQuery() = default;
    // Moves to the next row; false at the end of the data.
    virtual bool Next() = 0;
    virtual int32_t FieldCount() const = 0;
    virtual const std::string& FieldName(int32_t Index) const = 0;
    // The position of a column, its name compared case-insensitively; -1 when absent.
    int32_t FindField(const std::string& Name) const;
    // As FindField, but raises EDatabaseError "Field <Name> not found in result".
    int32_t FieldIndex(const std::string& Name) const;

    virtual bool IsNull(int32_t Index) const = 0;
    // The column's text as the server renders it (empty for NULL).
    virtual std::string AsText(int32_t Index) const = 0;
    // The column's raw bytes (bytea columns decoded).
    virtual std::vector<uint8_t> AsBytes(int32_t Index) const = 0;
    // Raise EDatabaseError for NULL or for text that is not such a number.
    // Adapters whose client hands out typed values override them.
    virtual int64_t AsInteger(int32_t Index) const;
    virtual double AsFloat(int32_t Index) const;
};

class TDbConnection {
public:
    virtual ~TDbConnection() = default;
    // Runs a statement that returns no rows we read (BEGIN, COMMIT ...).
    virtual void Execute(const std::string& Sql, const std::vector<std::optional<std::string>>& Params = {}) = 0;
    // Opens a forward-only query; rows come from the server FetchSize at a time.
    virtual std::unique_ptr<TDbQuery> Open(const std::string& Sql,
                                           const std::vector<std::optional<std::string>>& Params = {},
                                           int32_t FetchSize = 20000) = 0;
};

// Connects to PostgreSQL (libpq, each setting passed on its own).
std::unique_ptr<TDbConnection> ConnectPostgreSQL(const TDbConnectParams& Params);

// Opens a SQLite file read-only (a missing file is an error, never created).
// Parameters are bound as text; SQLite's column affinity converts them.
std::unique_ptr<TDbConnection> ConnectSQLite(const std::string& FileName);

// ODBC settings: a data source name, or a driver with server and database.
// A value holding ; { } = or outer blanks is braced and escaped, so none
// can add a keyword.
struct TOdbcConnectParams {
    std::string DSN;     // a configured data source; used instead of Driver when set
    std::string Driver;  // "FreeTDS", or the name of an installed Oracle driver
    TDbConnectParams Connection;
    // Further keyword/value pairs the driver needs (e.g. {"TDS_Version", "7.4"}).
    std::vector<std::pair<std::string, std::string>> Extra;
    // Every statement runs in a transaction that is rolled back at the end,
    // so nothing a statement might change stays changed.
    bool ReadOnly = true;
};
std::unique_ptr<TDbConnection> ConnectODBC(const TOdbcConnectParams& Params);
// A complete connection string the caller holds, passed to the driver manager unchanged.
std::unique_ptr<TDbConnection> ConnectODBC(const std::string& ConnectionString, bool ReadOnly = true);
// The connection string of Params (for tests; it holds the password).
std::string OdbcConnectionString(const TOdbcConnectParams& Params);

// Name in double quotes, inner double quotes doubled: safe for any name.
std::string QuoteIdentifier(const std::string& Name);

}  // namespace tarnex
