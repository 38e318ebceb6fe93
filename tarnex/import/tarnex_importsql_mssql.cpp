// The SQL Server source of the database import: the table and its columns
// in information_schema (names bound as parameters, identifiers in
// brackets), the MapInfo map catalog, the geometry or geography column read
// as SQL Server's own serialization, and the spatial reference of the first
// row from sys.spatial_reference_systems.
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "import/tarnex_importsql.h"
#include "import/tarnex_importsql_source.h"

namespace tarnex {

namespace {

// IsNumeric matches against these names. information_schema gives the bare type name, so a
// decimal(10,2) column arrives as "decimal" and no length or precision has to be parsed off.
const char* const NumericTypes[] = {"decimal", "smallint", "int", "float", "bigint", "numeric", "tinyint"};
const char* const TextTypes[] = {"varchar", "char", "text", "nvarchar", "nchar", "ntext"};

class TMSSQLSource : public TSqlSource {
public:
    // Geography is kept as a reference, not a copy: the flag may still change after the source is
    // built, and Decode must see the later value. The caller's bool therefore has to outlive this
    // object.
    TMSSQLSource(TDbConnection& Con, std::string Schema, std::string Name, const bool& Geography)
        : TSqlSource(Con), fSchema(std::move(Schema)), fName(std::move(Name)), fGeography(Geography) {
        kind = isMSsql;
        kindZ = isMSsqlZ;
    }
    // [name], a closing bracket doubled.
    std::string Quote(const std::string& Name) const override {
        // Example: a]b becomes [a]]b]. Without the doubling the identifier would end at its own
        // bracket.
        std::string r = "[";
        for (char c : Name) {
            if (c == ']') r += ']';
            r += c;
        }
        return r + "]";
    }
    // The names go in as bound values and so stay unquoted here. An empty result means the table
    // has no such column.
    std::string ColumnType(const std::string& F) override {
        auto q = con.Open(
            "select data_type from information_schema.columns where table_schema = ? and table_name = ? and "
            "column_name = ?",
            {fSchema, fName, F});
        return q->Next() ? q->AsText(0) : std::string();
    }
    bool IsNumeric(const std::string& Type) const override { return TypeNameInList(NumericTypes, Type); }
    bool IsText(const std::string& Type) const override { return TypeNameInList(TextTypes, Type); }
    // The primary key's order, so that every run numbers the links alike.
    std::string OrderBy() override {
        // The join takes the constraint's schema as well as its name, as two schemas may use the
        // same constraint name. Sorting by ordinal_position keeps a composite key in its declared
        // order: a key on region and id gives " order by [region], [id]".
        auto q = con.Open(
            "select k.column_name from information_schema.table_constraints c join "
            "information_schema.key_column_usage k on k.constraint_schema = c.constraint_schema and "
            "k.constraint_name = c.constraint_name where c.constraint_type = 'PRIMARY KEY' and c.table_schema = ? "
            "and c.table_name = ? order by k.ordinal_position",
            {fSchema, fName});
        std::string keys;
        while (q->Next()) keys += (keys.empty() ? "" : ", ") + Quote(q->AsText(0));
        // The leading space lets the caller append the clause directly. A table without a primary
        // key yields an empty string, so its rows come in whatever order the server picks.
        return keys.empty() ? std::string() : " order by " + keys;
    }
    // fGeography is read at each call and decides whether the stored pair is taken as latitude,
    // longitude or as x, y.
    TSqlLine Decode(TDbQuery& Q, int32_t Col, TFloatPointArray& Vertices) override {
        return DecodeMSSQLLine(Q.AsBytes(Col), fGeography, Vertices);
    }
    // True means exactly one row matched. With no match Epsg and Wkt stay untouched; with a second
    // row they are already filled although the result is false, so callers must go by the result
    // and not by the outputs.
    bool SpatialRef(int32_t Srid, int32_t& Epsg, std::string& Wkt) override {
        auto q = con.Open(
            "select well_known_text, authorized_spatial_reference_id from sys.spatial_reference_systems where "
            "spatial_reference_id = ?",
            {std::to_string(Srid)});
        if (!q->Next()) return false;
        Wkt = q->AsText(0);
        Epsg = static_cast<int32_t>(q->AsInteger(1));
        return !q->Next();
    }

    // Public because the findGeometry step in ImportMSSQL binds both to its own catalog query.
    std::string fSchema, fName;

private:
    const bool& fGeography;
};

}  // namespace

// An empty schema makes ImportMSSQL search all schemas for the table.
void TImportSQL::ExecuteMSSQL(const TOdbcConnectParams& Connection, const std::string& TableName, bool geography,
                              const std::string& attribute, const std::string& roadname,
                              const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                              const std::string& ZTo) {
    ExecuteMSSQL(Connection, std::string(), TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
}

void TImportSQL::ExecuteMSSQL(const TOdbcConnectParams& Connection, const std::string& Schema,
                              const std::string& TableName, bool geography, const std::string& attribute,
                              const std::string& roadname, const std::string& externalid, const std::string& limit,
                              const std::string& ZFrom, const std::string& ZTo) {
    TOdbcConnectParams p = Connection;
    // The import only reads: its transaction is always rolled back.
    p.ReadOnly = true;
    // A DSN brings its own driver, so the default applies only when neither is given.
    if (p.DSN.empty() && p.Driver.empty()) p.Driver = "FreeTDS";
    // FreeTDS hands out text in the client's character set: ask for UTF-8.
    bool charset = false;
    // The key is compared without regard to case, so a caller's own "clientcharset" entry wins and
    // is not followed by a second one.
    for (const auto& e : p.Extra) charset = charset || UpperCaseAscii(e.first) == "CLIENTCHARSET";
    if (p.Driver == "FreeTDS" && !charset) p.Extra.emplace_back("ClientCharset", "UTF-8");
    // Checked before anything is opened.
    TRun check;
    // This run record is thrown away; ImportMSSQL calls BeginRun again on the record it really
    // uses. BeginRun must therefore stand being called twice with the same arguments.
    BeginRun(check, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
    auto con = ConnectODBC(p);
    ImportMSSQL(*con, Schema, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
}

// The connection string is passed on as given: the driver default, the character set and the
// ReadOnly setting of the parameter form are not applied to it.
void TImportSQL::ExecuteMSSQL2(const std::string& ConnectionString, const std::string& TableName, bool geography,
                               const std::string& attribute, const std::string& roadname,
                               const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                               const std::string& ZTo) {
    TRun check;
    BeginRun(check, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
    auto con = ConnectODBC(ConnectionString);
    ImportMSSQL(*con, std::string(), TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
}

// The session belongs to the caller and is not closed here. With nothing to open, the early
// BeginRun check of the other forms is not needed.
void TImportSQL::ExecuteMSSQL(TDbConnection& Session, const std::string& TableName, bool geography,
                              const std::string& attribute, const std::string& roadname,
                              const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                              const std::string& ZTo) {
    ImportMSSQL(Session, std::string(), TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
}

void TImportSQL::ExecuteMSSQL(TDbConnection& Session, const std::string& Schema, const std::string& TableName,
                              bool geography, const std::string& attribute, const std::string& roadname,
                              const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                              const std::string& ZTo) {
    ImportMSSQL(Session, Schema, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
}

void TImportSQL::ImportMSSQL(TDbConnection& con, const std::string& Schema, const std::string& TableName,
                             bool geography, const std::string& attribute, const std::string& roadname,
                             const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                             const std::string& ZTo) {
    // R must live until RunSource returns: the source holds a reference to its geographyType, and
    // findGeometry captures it by reference.
    TRun R;
    BeginRun(R, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
    R.name = TableName;
    std::string schema = Schema;
    if (schema.empty()) {
        // Without a schema the table name must be unique in the database: dbo.roads beside
        // gis.roads is refused rather than guessed at. The schema is read before the second Next,
        // which moves on from the first row.
        auto q = con.Open("select table_schema from information_schema.tables where table_name = ?", {TableName});
        if (!q->Next()) throw Exception("Table " + TableName + " not found in database");
        schema = q->AsText(0);
        if (q->Next()) throw Exception("Table " + TableName + " exists in multiple schemas");
    } else {
        auto q = con.Open("select table_schema from information_schema.tables where table_schema = ? and table_name = ?",
                          {schema, TableName});
        if (!q->Next()) throw Exception("Table " + schema + "." + TableName + " not found in database");
    }
    fTableSchema = schema;
    auto source = std::make_unique<TMSSQLSource>(con, schema, TableName, R.geographyType);
    // Taken before the pointer is moved into R.source. The move changes the owner but not the
    // object's address, so S stays valid as long as R.source keeps the object.
    TMSSQLSource& S = *source;
    R.table = S.Quote(schema) + "." + S.Quote(TableName);
    R.source = std::move(source);
    // Only stored here, to be run later. The map catalog has the first say on the geometry column;
    // the column types are consulted only if it leaves geoField empty.
    R.findGeometry = [&] {
        ReadMapCatalog(R,
                       "select 1 from information_schema.tables where table_schema = 'mapinfo' and table_name = "
                       "'mapinfo_mapcatalog'",
                       "select spatialtype, spatialcolumn, coordinatesystem from mapinfo.mapinfo_mapcatalog where "
                       "tablename = ?");
        if (R.geoField.empty()) {
            // The first geography or geometry column in column order.
            auto q = con.Open(
                "select data_type, column_name from information_schema.columns where table_schema = ? and "
                "table_name = ? and data_type in ('geography', 'geometry') order by ordinal_position",
                {S.fSchema, S.fName});
            if (q->Next()) {
                // The column's real type overrides the caller's geography argument, and Decode
                // sees the change through its reference. A geometry column imported with geography
                // set to true is thus still read as x, y.
                R.geographyType = q->AsText(0) == "geography";
                R.geoField = q->AsText(1);
            }
        }
        if (R.geoField.empty()) throw Exception(S.noGeometry);
        UnitFromCoordSys(R);
    };
    RunSource(R, 35, 5, 5, 25);
}

// Builds a source just for its order clause. The schema must be given, since no search across
// schemas takes place here; the local flag is declared first so that it outlives the source.
std::string MSSQLImportOrderBy(TDbConnection& Con, const std::string& Schema, const std::string& Table) {
    const bool geography = false;
    TMSSQLSource s(Con, Schema, Table, geography);
    return s.OrderBy();
}

}  // namespace tarnex
