// A PostgreSQL/PostGIS database: the tables of geometry_columns and
// geography_columns, through libpq.
#pragma once

#include "Kelvane.Connection.SQL.h"

namespace kelvane {

class TKelvaneConnectionPostgre final : public TKelvaneConnectionSQL {
public:
    TKelvaneConnectionPostgre();
    static std::string KindName();
    static std::string KindTitle();
    std::string Name() const override { return KindName(); }
    std::string Title() const override { return KindTitle(); }
    // The session settings: "host:port" names a port, a socket folder or a
    // bare host keeps the default.
    tarnex::TDbConnectParams ConnectParams() const;

protected:
    std::unique_ptr<tarnex::TDbConnection> Connect() const override;
    std::string ConnectedText() const override { return "Connected to Postgre Server at "; }
    TSQLQuestion MapCatalogQuestion() const override;
    TSQLQuestion TablesQuestion() const override;
    TTableColumns TablesColumns() const override { return {"f_table_name", "f_table_schema", "f_geometry_column"}; }
    TSQLQuestion FieldsQuestion(const TKelvaneTable& ATable) const override;
    void MapField(const tarnex::TDbQuery& ARow, TKelvaneField& AField) const override;
    std::string LinkOrderBy(tarnex::TDbConnection& ADb, const std::string& ASchema,
                            const std::string& AName) const override;
    std::unique_ptr<TKelvaneImportThread> ImportThread(const TImportParams& AParams) override;
    // Without the postgis extension there is no geometry_columns to ask.
    std::string SpatialCatalogMissing() override;
};

}  // namespace kelvane
