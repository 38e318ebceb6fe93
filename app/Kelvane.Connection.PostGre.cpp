/*
 * Supplies what is particular to PostgreSQL with PostGIS for the shared SQL connection class: the
 * session, the catalogue queries with their $1, $2 parameters, the mapping of column types and the
 * import thread. Spatial tables are found through the PostGIS views geometry_columns and
 * geography_columns, which do not exist without the extension; SpatialCatalogMissing gives the
 * text that explains such a database. Rows of FieldsQuestion are what MapField turns into field
 * types.
 */
#include "Kelvane.Connection.PostGre.h"

#include "Kelvane.Factory.Connection.h"
#include "Kelvane.ImportThread.h"
#include "Kelvane.Text.h"
#include "import/tarnex_importsql.h"

namespace kelvane {

TKelvaneConnectionPostgre::TKelvaneConnectionPostgre() { FConnectionType = ctPOSTGRE; }

std::string TKelvaneConnectionPostgre::KindName() { return PostgreKindName; }
std::string TKelvaneConnectionPostgre::KindTitle() { return PostgreKindTitle; }

tarnex::TDbConnectParams TKelvaneConnectionPostgre::ConnectParams() const {
    tarnex::TDbConnectParams p;
    p.Server = FServer;
    const size_t colon = FServer.rfind(':');
    // A port is split off only after a single colon followed by nothing but digits: db1:5433 gives
    // server db1 and port 5433. "db1:" and an IPv6 address such as ::1 stay whole, with Port left
    // at its default.
    if (colon != std::string::npos && colon + 1 < FServer.size() && FServer.find(':') == colon &&
        FServer.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        p.Server = FServer.substr(0, colon);
        p.Port = FServer.substr(colon + 1);
    }
    p.Database = FDatabase;
    p.Username = FUser;
    p.Password = FPassword;
    return p;
}

std::unique_ptr<tarnex::TDbConnection> TKelvaneConnectionPostgre::Connect() const {
    return tarnex::ConnectPostgreSQL(ConnectParams());
}

std::string TKelvaneConnectionPostgre::LinkOrderBy(tarnex::TDbConnection& ADb, const std::string& ASchema,
                                                   const std::string& AName) const {
    return tarnex::PostGISImportOrderBy(ADb, ASchema, AName);
}

std::unique_ptr<TKelvaneImportThread> TKelvaneConnectionPostgre::ImportThread(const TImportParams& AParams) {
    return std::make_unique<TKelvaneThreadPostgre>(*this, AParams);
}

TSQLQuestion TKelvaneConnectionPostgre::MapCatalogQuestion() const {
    // PostgreSQL folds unquoted names to lower case, so the catalogue is looked for in lower case.
    return {"select * from information_schema.tables where table_schema = $1 and table_name = $2",
            {"mapinfo", "mapinfo_mapcatalog"}};
}

TSQLQuestion TKelvaneConnectionPostgre::TablesQuestion() const {
    // Geography columns are spatial tables as well; geometry_columns lists only geometry.
    return {"select f_table_schema, f_table_name, f_geometry_column from geometry_columns union all "
            "select f_table_schema, f_table_name, f_geography_column from geography_columns order by 1, 2, 3",
            {}};
}

// An empty result means PostGIS is there. Extensions are installed per database, so the answer
// holds for the connected database and not for the whole server.
std::string TKelvaneConnectionPostgre::SpatialCatalogMissing() {
    int rows = 0;
    Ask({"select 1 from pg_extension where extname = $1", {"postgis"}}, [&](const tarnex::TDbQuery&) { ++rows; });
    if (rows > 0) return {};
    return "The database " + Redact(FDatabase) + " has no PostGIS: no geometry tables can be listed.";
}

TSQLQuestion TKelvaneConnectionPostgre::FieldsQuestion(const TKelvaneTable& ATable) const {
    // Without a schema the query uses current_schema(), the first existing schema of the search
    // path.
    if (ATable.Schema.empty())
        return {"select * from information_schema.columns where table_schema = current_schema() and table_name = $1 "
                "order by ordinal_position",
                {ATable.Name}};
    return {"select * from information_schema.columns where table_schema = $1 and table_name = $2 "
            "order by ordinal_position",
            {ATable.Schema, ATable.Name}};
}

void TKelvaneConnectionPostgre::MapField(const tarnex::TDbQuery& ARow, TKelvaneField& AField) const {
    std::string t = Cell(ARow, "data_type").value_or(std::string());
    // The server reports "timestamp without time zone" or "timestamp with time zone"; both are cut
    // to one word for the test below. A plain "time without time zone" does not match and keeps
    // its name.
    if (LowerCaseText(t).find("timestamp") != std::string::npos) t = "timestamp";
    auto is = [&](std::initializer_list<const char*> names) { return IsOneOf(t, names); };
    if (is({"integer", "bigint"})) AField.FieldType = ftInteger;
    else if (is({"smallint"})) AField.FieldType = ftSmallInt;
    else if (is({"real", "double precision"})) AField.FieldType = ftFloat;
    else if (is({"numeric", "decimal"})) {
        AField.FieldType = ftDecimal;
        AField.SetWidth(Number(ARow, "numeric_precision"));
        AField.Decimals = static_cast<uint8_t>(Number(ARow, "numeric_scale"));
    } else if (is({"character", "character varying", "name", "text", "\"char\""})) {
        AField.FieldType = ftChar;
        AField.SetWidth(Number(ARow, "character_maximum_length"));
    } else if (is({"USER-DEFINED"})) {
        // information_schema reports extension types only as USER-DEFINED; the real name is in
        // udt_name. Other such types, an enum for instance, leave FieldType as the caller set it.
        const std::string udt = LowerCaseText(Cell(ARow, "udt_name").value_or(std::string()));
        if (udt == "geometry") AField.FieldType = ftGeometry;
        else if (udt == "geography") AField.FieldType = ftGeography;
    } else if (is({"boolean"})) AField.FieldType = ftLogical;
    else if (is({"date"})) AField.FieldType = ftDate;
    else if (is({"timestamp"})) AField.FieldType = ftTime;
}

}  // namespace kelvane
