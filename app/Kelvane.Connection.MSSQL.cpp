/*
 * Supplies what is particular to SQL Server for the shared SQL connection class: the session, the
 * catalogue queries, the mapping of column types and the import thread. The question methods only
 * pair a query text with the values for its "?" marks; none is run here. Rows of TablesQuestion
 * are read by the names TablesColumns gives, and rows of FieldsQuestion carry the type, precision,
 * scale and length that MapField picks up.
 */
#include "Kelvane.Connection.MSSQL.h"

#include "Kelvane.Factory.Connection.h"
#include "Kelvane.ImportThread.h"
#include "Kelvane.Text.h"
#include "import/tarnex_importsql.h"

namespace kelvane {

TKelvaneConnectionMSSQL::TKelvaneConnectionMSSQL() { FConnectionType = ctMSSQL; }

std::string TKelvaneConnectionMSSQL::KindName() { return MSSQLKindName; }
std::string TKelvaneConnectionMSSQL::KindTitle() { return MSSQLKindTitle; }

std::string TKelvaneConnectionMSSQL::QuoteName(const std::string& AName) const {
    std::string q = "[";
    for (const char c : AName) {
        q += c;
        // A closing bracket inside the name would end the quoting early, so it is doubled: a]b
        // becomes [a]]b].
        if (c == ']') q += ']';
    }
    return q + "]";
}

tarnex::TOdbcConnectParams TKelvaneConnectionMSSQL::ConnectParams() const {
    tarnex::TOdbcConnectParams p;
    // unixODBC looks this name up among its registered drivers, so the FreeTDS driver has to be
    // registered under exactly this name.
    p.Driver = "FreeTDS";
    p.Connection.Server = FServer;
    p.Connection.Database = FDatabase;
    p.Connection.Username = FUser;
    p.Connection.Password = FPassword;
    return p;
}

std::unique_ptr<tarnex::TDbConnection> TKelvaneConnectionMSSQL::Connect() const {
    return tarnex::ConnectODBC(ConnectParams());
}

std::string TKelvaneConnectionMSSQL::LinkOrderBy(tarnex::TDbConnection& ADb, const std::string& ASchema,
                                                 const std::string& AName) const {
    return tarnex::MSSQLImportOrderBy(ADb, ASchema, AName);
}

std::unique_ptr<TKelvaneImportThread> TKelvaneConnectionMSSQL::ImportThread(const TImportParams& AParams) {
    return std::make_unique<TKelvaneThreadMSSQL>(*this, AParams);
}

TSQLQuestion TKelvaneConnectionMSSQL::MapCatalogQuestion() const {
    // No schema is asked for, so a catalogue table of this name in whichever schema the user can
    // see counts.
    return {"select * from information_schema.tables where table_name = ?", {"MAPINFO_MAPCATALOG"}};
}

TSQLQuestion TKelvaneConnectionMSSQL::TablesQuestion() const {
    // Gives one row per spatial column, so a table with two of them comes back twice; the order
    // keeps its rows together.
    return {"select * from information_schema.columns where DATA_TYPE = ? or DATA_TYPE = ? "
            "order by TABLE_SCHEMA, TABLE_NAME, ORDINAL_POSITION",
            {"geometry", "geography"}};
}

TSQLQuestion TKelvaneConnectionMSSQL::FieldsQuestion(const TKelvaneTable& ATable) const {
    // Without a schema the query falls back to schema_name(), the default schema of the connected
    // user, so a table of the same name in another schema does not mix its columns in.
    if (ATable.Schema.empty())
        return {"select * from information_schema.columns where table_schema = schema_name() and table_name = ? "
                "order by ordinal_position",
                {ATable.Name}};
    return {"select * from information_schema.columns where table_schema = ? and table_name = ? "
            "order by ordinal_position",
            {ATable.Schema, ATable.Name}};
}

// The first matching branch decides. A type that is not listed, or a missing data_type (read as an
// empty text), leaves FieldType as the caller set it.
void TKelvaneConnectionMSSQL::MapField(const tarnex::TDbQuery& ARow, TKelvaneField& AField) const {
    const std::string t = Cell(ARow, "data_type").value_or(std::string());
    auto is = [&](std::initializer_list<const char*> names) { return IsOneOf(t, names); };
    if (is({"decimal"})) {
        // decimal(10,2) gives width 10 and 2 decimals.
        AField.FieldType = ftDecimal;
        AField.SetWidth(Number(ARow, "numeric_precision"));
        AField.Decimals = static_cast<uint8_t>(Number(ARow, "numeric_scale"));
    } else if (is({"smallint", "tinyint"})) AField.FieldType = ftSmallInt;
    else if (is({"int", "bigint"})) AField.FieldType = ftInteger;
    else if (is({"float", "numeric"})) AField.FieldType = ftFloat;
    else if (is({"varchar", "char", "text", "nvarchar", "nchar", "ntext"})) {
        AField.FieldType = ftChar;
        // nvarchar(max) reports -1, which keeps its low byte: 255.
        AField.SetWidth(Number(ARow, "character_maximum_length"));
    } else if (is({"geometry"})) AField.FieldType = ftGeometry;
    else if (is({"geography"})) AField.FieldType = ftGeography;
}

}  // namespace kelvane
