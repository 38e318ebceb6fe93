// An Oracle database through ODBC with the Oracle driver the user has
// installed (none: a clear "not available" error): the current user's
// tables with an SDO_GEOMETRY column.
#pragma once

#include <string>
#include <vector>

#include "Kelvane.Connection.SQL.h"

namespace kelvane {

class TKelvaneConnectionOracle final : public TKelvaneConnectionSQL {
public:
    TKelvaneConnectionOracle();
    static std::string KindName();
    static std::string KindTitle();
    std::string Name() const override { return KindName(); }
    std::string Title() const override { return KindTitle(); }

    // The first driver of AInstalled whose name holds "oracle" (case
    // ignored); empty when none does.
    static std::string FindOracleDriver(const std::vector<std::string>& AInstalled);
    // The drivers unixODBC knows (the sections of its odbcinst.ini files).
    static std::vector<std::string> InstalledOdbcDrivers();
    // The session settings through the installed Oracle driver; raises
    // EDatabaseError "Oracle is not available: ..." without one.
    tarnex::TOdbcConnectParams ConnectParams() const;
    // The owner of a table entry: its schema, else the connected user's
    // (the entries are the user's own tables), upper-cased as Oracle keeps
    // unquoted names.
    std::string Owner(const std::string& ASchema) const;

protected:
    std::unique_ptr<tarnex::TDbConnection> Connect() const override;
    std::string ConnectedText() const override { return "Connected to Oracle Server at "; }
    TSQLQuestion MapCatalogQuestion() const override;
    TSQLQuestion TablesQuestion() const override;
    TTableColumns TablesColumns() const override { return {"TABLE_NAME", nullptr, "COLUMN_NAME"}; }
    TSQLQuestion FieldsQuestion(const TKelvaneTable& ATable) const override;
    void MapField(const tarnex::TDbQuery& ARow, TKelvaneField& AField) const override;
    std::string LinkOrderBy(tarnex::TDbConnection& ADb, const std::string& ASchema,
                            const std::string& AName) const override;
    std::unique_ptr<TKelvaneImportThread> ImportThread(const TImportParams& AParams) override;
};

}  // namespace kelvane
