// A Microsoft SQL Server database through unixODBC and FreeTDS: the tables
// with a geometry or geography column.
#pragma once

#include "Kelvane.Connection.SQL.h"

namespace kelvane {

class TKelvaneConnectionMSSQL final : public TKelvaneConnectionSQL {
public:
    TKelvaneConnectionMSSQL();
    static std::string KindName();
    static std::string KindTitle();
    std::string Name() const override { return KindName(); }
    std::string Title() const override { return KindTitle(); }
    // [name], "]" doubled.
    std::string QuoteName(const std::string& AName) const override;
    // The session settings: FreeTDS with the server, database, user and password.
    tarnex::TOdbcConnectParams ConnectParams() const;

protected:
    std::unique_ptr<tarnex::TDbConnection> Connect() const override;
    std::string ConnectedText() const override { return "Connected to MS SQL Server at "; }
    TSQLQuestion MapCatalogQuestion() const override;
    TSQLQuestion TablesQuestion() const override;
    TTableColumns TablesColumns() const override { return {"TABLE_NAME", "TABLE_SCHEMA", "COLUMN_NAME"}; }
    TSQLQuestion FieldsQuestion(const TKelvaneTable& ATable) const override;
    void MapField(const tarnex::TDbQuery& ARow, TKelvaneField& AField) const override;
    std::string LinkOrderBy(tarnex::TDbConnection& ADb, const std::string& ASchema,
                            const std::string& AName) const override;
    std::unique_ptr<TKelvaneImportThread> ImportThread(const TImportParams& AParams) override;
};

}  // namespace kelvane
