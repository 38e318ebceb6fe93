/*
 * Supplies what is particular to Oracle for the shared SQL connection class. A session starts by
 * searching the odbcinst.ini files for a driver, since its registered name differs between
 * installations; without one ConnectParams raises before a connection is tried. The table and
 * field queries read user_tab_columns, which covers just the connected user's own objects, so
 * entries carry no schema and Owner fills it in where an owner is needed.
 */
#include "Kelvane.Connection.Oracle.h"

#include <cstdlib>
#include <fstream>

#include "Kelvane.Factory.Connection.h"
#include "Kelvane.ImportThread.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_functions.h"
#include "import/tarnex_importsql.h"

namespace kelvane {

TKelvaneConnectionOracle::TKelvaneConnectionOracle() { FConnectionType = ctOracle; }

std::string TKelvaneConnectionOracle::KindName() { return OracleKindName; }
std::string TKelvaneConnectionOracle::KindTitle() { return OracleKindTitle; }

// Case is ignored only for the comparison; the name is returned as registered, because
// ConnectParams passes it on as the driver to load.
std::string TKelvaneConnectionOracle::FindOracleDriver(const std::vector<std::string>& AInstalled) {
    for (const auto& d : AInstalled)
        if (LowerCaseText(d).find("oracle") != std::string::npos) return d;
    return {};
}

// Reads the files in the order they are added, and FindOracleDriver takes the first match, so
// files named by the environment go before /etc and the home directory. A file that cannot be
// opened adds nothing, and a driver found in two files is listed twice.
std::vector<std::string> TKelvaneConnectionOracle::InstalledOdbcDrivers() {
    std::vector<std::string> files;
    if (const char* f = std::getenv("ODBCINSTINI"); f && *f) {
        const char* sys = std::getenv("ODBCSYSINI");
        // A relative name is taken below ODBCSYSINI when that is set: my.ini with /opt/odbc gives
        // /opt/odbc/my.ini.
        files.push_back(f[0] == '/' || !sys ? std::string(f) : std::string(sys) + "/" + f);
    }
    if (const char* d = std::getenv("ODBCSYSINI"); d && *d) files.push_back(std::string(d) + "/odbcinst.ini");
    files.push_back("/etc/odbcinst.ini");
    if (const char* h = std::getenv("HOME"); h && *h) files.push_back(std::string(h) + "/.odbcinst.ini");
    std::vector<std::string> drivers;
    for (const auto& f : files) {
        std::ifstream in(f);
        for (std::string line; std::getline(in, line);) {
            const size_t a = line.find_first_not_of(" \t");
            if (a == std::string::npos || line[a] != '[') continue;
            const size_t b = line.find(']', a);
            if (b == std::string::npos) continue;
            // For " [Oracle]" a is 1 and b is 8, so six characters from position 2 are taken:
            // Oracle.
            const std::string name = line.substr(a + 1, b - a - 1);
            // The [ODBC] section holds settings of the driver manager and names no driver.
            if (name != "ODBC") drivers.push_back(name);
        }
    }
    return drivers;
}

tarnex::TOdbcConnectParams TKelvaneConnectionOracle::ConnectParams() const {
    const std::string driver = FindOracleDriver(InstalledOdbcDrivers());
    if (driver.empty())
        throw tarnex::EDatabaseError("Oracle is not available: no Oracle ODBC driver is installed");
    tarnex::TOdbcConnectParams p;
    p.Driver = driver;
    p.Connection.Username = FUser;
    p.Connection.Password = FPassword;
    // The Oracle driver names its server (TNS name or host:port/service) DBQ.
    p.Extra = {{"DBQ", FServer}};
    return p;
}

std::unique_ptr<tarnex::TDbConnection> TKelvaneConnectionOracle::Connect() const {
    return tarnex::ConnectODBC(ConnectParams());
}

std::string TKelvaneConnectionOracle::Owner(const std::string& ASchema) const {
    // User scott gives SCOTT, while a schema that is given keeps its case.
    return ASchema.empty() ? tarnex::UpperCaseAscii(FUser) : ASchema;
}

std::string TKelvaneConnectionOracle::LinkOrderBy(tarnex::TDbConnection& ADb, const std::string& ASchema,
                                                  const std::string& AName) const {
    // The key lookup needs an owner even for an entry without a schema, hence Owner.
    return tarnex::OracleImportOrderBy(ADb, Owner(ASchema), AName);
}

std::unique_ptr<TKelvaneImportThread> TKelvaneConnectionOracle::ImportThread(const TImportParams& AParams) {
    return std::make_unique<TKelvaneThreadOracle>(*this, AParams);
}

TSQLQuestion TKelvaneConnectionOracle::MapCatalogQuestion() const {
    // The dictionary compares names by exact case and stores unquoted ones in upper case, so the
    // values are written that way.
    return {"select * from sys.all_tables where owner = ? and table_name = ?", {"MAPINFO", "MAPINFO_MAPCATALOG"}};
}

TSQLQuestion TKelvaneConnectionOracle::TablesQuestion() const {
    return {"select * from user_tab_columns where DATA_TYPE = ? order by TABLE_NAME, COLUMN_ID", {"SDO_GEOMETRY"}};
}

TSQLQuestion TKelvaneConnectionOracle::FieldsQuestion(const TKelvaneTable& ATable) const {
    // No owner condition is needed, as the view holds the current user's columns alone.
    return {"select * from user_tab_columns where table_name = ? order by column_id", {ATable.Name}};
}

void TKelvaneConnectionOracle::MapField(const tarnex::TDbQuery& ARow, TKelvaneField& AField) const {
    const std::string t = Cell(ARow, "data_type").value_or(std::string());
    auto is = [&](std::initializer_list<const char*> names) { return IsOneOf(t, names); };
    if (is({"NUMBER"})) AField.FieldType = ftInteger;
    else if (is({"BINARY_FLOAT", "BINARY_DOUBLE"})) AField.FieldType = ftFloat;
    else if (is({"VARCHAR2", "CHAR", "VARCHAR", "NCHAR", "NVARCHAR2"})) {
        AField.FieldType = ftChar;
        // data_length counts bytes, not characters: NVARCHAR2(20) in a two-byte national character
        // set reports 40.
        AField.SetWidth(Number(ARow, "data_length"));
    } else if (is({"SDO_GEOMETRY"})) AField.FieldType = ftGeometry;
}

}  // namespace kelvane
