// Database connections: the spatial tables of one database as tables of the
// workspace, over the database layer (tarnex/db). TKelvaneConnectionSQL
// holds what the kinds share (settings, connecting, the catalog questions,
// the record cursor); each kind supplies its texts, quoting and type map.
//
// Every catalog question binds its values and quotes names with the
// catalog's own spelling; counted and opened tables are addressed with
// their schema. A table is one entry per schema and exact name, so two
// tables of one name in two schemas (or differing in case) stay apart and
// each entry addresses its own table. The password never reaches the log or
// an error text: every message of a connection is redacted first.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kelvane.Connection.h"
#include "db/tarnex_db.h"

namespace kelvane {

class TKelvaneImportThread;

// AText with APassword (when not empty) and every value of a "password=" or
// "PWD=" keyword (case ignored; braced and quoted values whole) replaced by
// "***".
std::string RedactSecrets(const std::string& AText, const std::string& APassword);

// One catalog question: its text and bound values.
struct TSQLQuestion {
    std::string Sql;
    std::vector<std::optional<std::string>> Params;
};

class TKelvaneConnectionSQL : public TKelvaneConnection {
public:
    // Makes the database session; the kinds connect through tarnex/db, tests
    // give a recording session.
    using TConnector = std::function<std::unique_ptr<tarnex::TDbConnection>(const TKelvaneConnectionSQL&)>;

    TKelvaneConnectionSQL();
    ~TKelvaneConnectionSQL() override;

    // The base keys, then "server", "database", "user" and "password" (the
    // last with the encrypt flag: kept in the secret store) under "connection".
    static void RegisterConfig(TKelvaneConfig& AConfig);

    // True when the kind's map catalog question answers exactly one row.
    bool CheckMapCatalog() override;
    bool LoadFromDialog(void* AParent) override;
    void LoadFromConfig(TKelvaneConfig& AConfig, const std::string& ASection) override;
    void SaveToConfig(TKelvaneConfig& AConfig) override;
    // Connects (once) and writes the kind's debug line, then lists the
    // tables and asks for the map catalog. A failed connect leaves the
    // connection inactive: the reason, without the password, is logged,
    // shown in an error box and kept in LastError. A failed listing closes
    // it again: a database without the kind's spatial catalog is said so
    // the same way; any other failure is raised.
    void Open() override;
    // Inactive, no tables, the session closed; logs "Closed Connection ".
    void Close() override;
    void RetrieveTables() override;
    // Counts the table's rows, addressed as schema.name.
    void RetrieveCount(TKelvaneTable& ATable) override;
    // A forward-only cursor over schema.name, 500 rows per fetch.
    std::unique_ptr<TKelvaneDataset> RetrieveTable(const std::string& AName, const std::string& ASchema) override;
    // The same, ordered by the library's import order of the kind, so that
    // record k belongs to link k.
    std::unique_ptr<TKelvaneDataset> RetrieveTableInLinkOrder(const std::string& AName,
                                                              const std::string& ASchema) override;
    // Builds the network of the selected table on the kind's import thread.
    bool Import(void* AParent, TImportParams& AParams) override;
    void Scan(TKelvaneTable& ATable) override;
    // The table's columns with the kind's type map (widths and decimals as
    // one byte each; a type the map does not know stays Char(0)).
    virtual void RetrieveFields(TKelvaneTable& ATable);

    // AName quoted for the kind's SQL, and schema-qualified when ASchema is set.
    virtual std::string QuoteName(const std::string& AName) const { return tarnex::QuoteIdentifier(AName); }
    std::string QualifiedName(const std::string& AName, const std::string& ASchema) const;

    const std::string& Server() const { return FServer; }
    void SetServer(const std::string& Value) { FServer = Value; }
    const std::string& Database() const { return FDatabase; }
    void SetDatabase(const std::string& Value) { FDatabase = Value; }
    const std::string& User() const { return FUser; }
    void SetUser(const std::string& Value) { FUser = Value; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value) { FPassword = Value; }
    // The reason the last Open failed (redacted); empty after success.
    // AText redacted of this connection's password and connection keywords.
    std::string Redact(const std::string& AText) const { return RedactSecrets(AText, FPassword); }
    void SetConnector(TConnector AConnector) { FConnector = std::move(AConnector); }
    // A new session from the connector a test set (the import thread's
    // own); nullptr without one, and the importer then connects itself.
    std::unique_ptr<tarnex::TDbConnection> ConnectorSession() const;

protected:
    // The kind's session through tarnex/db.
    virtual std::unique_ptr<tarnex::TDbConnection> Connect() const = 0;
    // "Connected to ... at " (the server follows).
    virtual std::string ConnectedText() const = 0;
    virtual TSQLQuestion MapCatalogQuestion() const = 0;
    // The question and the columns of its rows: table name, schema (empty:
    // the kind has none) and geometry column.
    virtual TSQLQuestion TablesQuestion() const = 0;
    struct TTableColumns {
        const char* Name;
        const char* Schema;
        const char* GeoField;
    };
    virtual TTableColumns TablesColumns() const = 0;
    virtual TSQLQuestion FieldsQuestion(const TKelvaneTable& ATable) const = 0;
    // Sets FieldType, Width and Decimals of AField from one row of the field question.
    virtual void MapField(const tarnex::TDbQuery& ARow, TKelvaneField& AField) const = 0;
    // The library's clause ordering a query of the table as its import
    // numbers the links (PostGISImportOrderBy ...).
    virtual std::string LinkOrderBy(tarnex::TDbConnection& ADb, const std::string& ASchema,
                                    const std::string& AName) const = 0;
    // The kind's import thread for AParams.
    virtual std::unique_ptr<TKelvaneImportThread> ImportThread(const TImportParams& AParams) = 0;
    // Asked after the table question failed: why the database has no
    // spatial tables to list (it lacks the kind's spatial extension), or ""
    // when that is not the reason.
    virtual std::string SpatialCatalogMissing() { return {}; }

    // Runs a catalog question, calling AEach per row; failures raise
    // EDatabaseError with the message redacted.
    void Ask(const TSQLQuestion& AQuestion, const std::function<void(const tarnex::TDbQuery&)>& AEach);

    // Reading a catalog row: a missing column or NULL is nothing; a number
    // that is none raises EDatabaseError.
    static std::optional<std::string> Cell(const tarnex::TDbQuery& ARow, const char* AColumn);
    static int64_t Number(const tarnex::TDbQuery& ARow, const char* AColumn);
    // AType is one of ANames, compared whole and without case.
    static bool IsOneOf(const std::string& AType, std::initializer_list<const char*> ANames);

    std::string FServer;
    std::string FDatabase;
    std::string FUser;
    std::string FPassword;

private:
    TKelvaneTablePtr AddSQLTable(const std::string& AName, const std::string& ASchema);
    void LogWarning(const std::string& AText) const;

    std::shared_ptr<tarnex::TDbConnection> FDb;
    TConnector FConnector;
};

}  // namespace kelvane
