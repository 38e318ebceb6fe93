// The PostGIS source of the database import: catalog look-ups in the
// table's own schema, the geometry or geography column, key order and the
// EWKB values the server renders as hex text.
#include "foundation/tarnex_exceptions.h"
#include "import/tarnex_importsql.h"
#include "import/tarnex_importsql_source.h"

namespace tarnex {

namespace {

// The long spellings that information_schema reports in data_type, so a column declared int4 is
// matched as "integer". ColumnType supplies the name that is compared with these lists.
const char* const NumericTypes[] = {"integer", "bigint", "smallint", "real", "double precision", "numeric",
                                    "decimal"};
// The quotes belong to the last name: the catalog reports PostgreSQL's internal one-byte type as
// "char" with its quotes.
const char* const TextTypes[] = {"character", "character varying", "name", "text", "\"char\""};

// Holds one table under two forms of its name. The bare fSchema and fName go into catalog look-ups
// as parameters, while the quoted fTable is used where the server parses a name, as in the
// regclass casts.
class TPostGISSource : public TSqlSource {
public:
    TPostGISSource(TDbConnection& Con, std::string Schema, std::string Name, std::string Table)
        : TSqlSource(Con), fSchema(std::move(Schema)), fName(std::move(Name)), fTable(std::move(Table)) {
        noGeometry = "No geometry/geography field found";
    }
    // An empty result means that the table has no such column, and CheckField and ReadMapCatalog
    // rely on that. The names are compared as plain strings, so case matters.
    std::string ColumnType(const std::string& F) override {
        auto q = con.Open(
            "select data_type from information_schema.columns where table_schema = $1 and table_name = $2 and "
            "column_name = $3",
            {fSchema, fName, F});
        return q->Next() ? q->AsText(0) : std::string();
    }
    bool IsNumeric(const std::string& Type) const override { return TypeNameInList(NumericTypes, Type); }
    bool IsText(const std::string& Type) const override { return TypeNameInList(TextTypes, Type); }

    // Returns a clause with its leading blank, ready to follow the where-clause in ReadRows, or an
    // empty string where no order can be given.
    std::string OrderBy() override {
        {
            // The primary key's columns in key order, each quoted on its own.
            auto q = con.Open(
                "select a.attname from pg_index i join pg_attribute a on a.attrelid = i.indrelid and a.attnum = "
                "any(i.indkey) where i.indrelid = $1::regclass and i.indisprimary order by array_position(i.indkey, "
                "a.attnum)",
                {fTable});
            // A key declared on (b, a) gives "b", "a" in that order, whatever the order of the
            // columns in the table.
            std::string keys;
            while (q->Next()) keys += (keys.empty() ? "" : ", ") + QuoteIdentifier(q->AsText(0));
            if (!keys.empty()) return " order by " + keys;
        }
        // Without a key, the physical order: unordered, a large table may come
        // back from a scan that another one already started half way.
        auto q = con.Open("select relkind from pg_class where oid = $1::regclass", {fTable});
        // Ordinary tables (r) and materialized views (m) store rows and so have a ctid. A plain
        // view has none, and naming it there would make the statement fail.
        if (q->Next() && (q->AsText(0) == "r" || q->AsText(0) == "m")) return " order by ctid";
        return {};
    }

    // Turns one hex value into either a line (line set, points filled, coordinates in Vertices) or
    // a code and value, which ReadRows records as an import error for that link. Bad data in a row
    // is reported this way instead of ending the run.
    TSqlLine Decode(TDbQuery& Q, int32_t Col, TFloatPointArray& Vertices) override {
        TSqlLine r;
        // For text that is not valid hex the code keeps TSqlLine's default, and value carries the
        // size of fBytes.
        if (!HexToBytes(Q.AsText(Col), fBytes)) {
            r.value = static_cast<int32_t>(fBytes.size());
            return r;
        }
        // An empty value is reported with the same code that ReadRows uses for NULL.
        if (fBytes.empty()) {
            r.code = ecNotGeoCoded;
            return r;
        }
        const TEWKBLine g = DecodeEWKBLine(fBytes, Vertices);
        // A value cut short after its SRID still counts as having a header, so it can supply the
        // coordinate system for the whole import although its line is unusable.
        r.header = g.kind != TEWKBLine::Truncated || g.hasSRID;
        r.srid = g.hasSRID ? g.srid : 0;
        switch (g.kind) {
            case TEWKBLine::Truncated:
                r.value = static_cast<int32_t>(fBytes.size());
                break;
            case TEWKBLine::NotPolyLine:
                r.code = ecNotPolyLine;
                r.value = g.type;
                break;
            case TEWKBLine::MultiSection:
                r.code = ecMultiSection;
                r.value = g.sections;
                break;
            case TEWKBLine::Line:
                // A link needs 2 to MaxLinkVertices points, both ends included. A line of one
                // point is reported as ecZeroOrOneVertices with value 1.
                if (g.points > MaxLinkVertices) {
                    r.code = ecTooManyVertices;
                    r.value = g.points;
                } else if (g.points < 2) {
                    r.code = ecZeroOrOneVertices;
                    r.value = g.points;
                } else {
                    r.line = true;
                    r.points = g.points;
                }
                break;
        }
        return r;
    }

    // Succeeds only when exactly one row matches, which is why the last step expects no second
    // row. Epsg and Wkt are already filled when a second row makes it fail, so the caller must use
    // them only on true.
    bool SpatialRef(int32_t Srid, int32_t& Epsg, std::string& Wkt) override {
        auto q = con.Open("select srid, srtext from spatial_ref_sys where srid = $1", {std::to_string(Srid)});
        if (!q->Next()) return false;
        Epsg = static_cast<int32_t>(q->AsInteger(0));
        Wkt = q->AsText(1);
        return !q->Next();
    }

    std::string fSchema, fName, fTable;
    // Kept between rows so that Decode can reuse the storage.
    std::vector<uint8_t> fBytes;
};

// Ends the transaction when its scope is left, by return or by exception. It keeps only a
// reference, so the connection must outlive it.
class TRollbackAtEnd {
public:
    explicit TRollbackAtEnd(TDbConnection& Con) : fCon(Con) {}
    ~TRollbackAtEnd() {
        // A connection that is gone has ended the transaction without a commit.
        try {
            // Nothing may escape here: an exception leaving a destructor would terminate the
            // program.
            fCon.Execute("ROLLBACK");
        } catch (...) {
        }
    }
    TRollbackAtEnd(const TRollbackAtEnd&) = delete;
    TRollbackAtEnd& operator=(const TRollbackAtEnd&) = delete;

private:
    TDbConnection& fCon;
};

}  // namespace

// The empty schema makes the full overload search all schemas for the table.
void TImportSQL::ExecutePostGIS(const TDbConnectParams& Connection, const std::string& TableName, bool geography,
                                const std::string& attribute, const std::string& roadname,
                                const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                                const std::string& ZTo) {
    ExecutePostGIS(Connection, std::string(), TableName, geography, attribute, roadname, externalid, limit, ZFrom,
                   ZTo);
}

void TImportSQL::ExecutePostGIS(const TDbConnectParams& Connection, const std::string& Schema,
                                const std::string& TableName, bool geography, const std::string& attribute,
                                const std::string& roadname, const std::string& externalid, const std::string& limit,
                                const std::string& ZFrom, const std::string& ZTo) {
    TRun R;
    // Checks the arguments before a connection is opened, so a bad call fails without reaching the
    // server.
    BeginRun(R, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
    R.name = TableName;
    R.ownCon = ConnectPostgreSQL(Connection);
    TDbConnection& con = *R.ownCon;
    // The whole run is one read-only transaction, and it is rolled back on
    // every path: what a read-only transaction still allows (large objects,
    // notifications) never outlives the import.
    con.Execute("BEGIN TRANSACTION READ ONLY");
    // Declared after R, it is destroyed first, while R.ownCon is still open. It also comes
    // directly after BEGIN, so that the look-ups below are covered if they throw.
    TRollbackAtEnd rollback(con);
    std::string schema = Schema;
    // Without a schema the name must be unique. If both "a" and "b" hold a table roads, the run
    // stops instead of picking one.
    if (schema.empty()) {
        auto q = con.Open(
            "select table_schema from information_schema.tables where table_name = $1 and table_type in ('BASE "
            "TABLE', 'VIEW')",
            {TableName});
        if (!q->Next()) throw Exception("Table " + TableName + " not found in database");
        schema = q->AsText(0);
        if (q->Next()) throw Exception("Table " + TableName + " exists in multiple schemas");
    } else {
        auto q = con.Open(
            "select 1 from information_schema.tables where table_schema = $1 and table_name = $2 and table_type in "
            "('BASE TABLE', 'VIEW')",
            {schema, TableName});
        if (!q->Next()) throw Exception("Table " + schema + "." + TableName + " not found in database");
    }
    fTableSchema = schema;
    // Schema public and table Roads give "public"."Roads", which keeps the capital letter that an
    // unquoted name would lose.
    R.table = QuoteIdentifier(schema) + "." + QuoteIdentifier(R.name);
    auto source = std::make_unique<TPostGISSource>(con, schema, R.name, R.table);
    // The reference stays valid after the move below, because moving the unique_ptr does not move
    // the object it points to.
    TPostGISSource& S = *source;
    R.source = std::move(source);
    // RunSource calls this only when geometry is imported. The captures are references to locals
    // here, so it must not be called after this function returns.
    R.findGeometry = [&] {
        ReadMapCatalog(R,
                       "select 1 from information_schema.tables where table_schema = 'mapinfo' and table_name = "
                       "'mapinfo_mapcatalog'",
                       "select spatialtype, spatialcolumn, coordinatesystem from mapinfo.mapinfo_mapcatalog where "
                       "tablename = $1");
        if (R.geoField.empty()) {
            // Gives a column only when there is exactly one candidate. A table with two geometry
            // columns yields an empty string here, and the search goes on with its geography
            // columns.
            auto one = [&](const std::string& sql) {
                auto q = con.Open(sql, {S.fSchema, S.fName});
                if (!q->Next()) return std::string();
                const std::string c = q->AsText(0);
                return q->Next() ? std::string() : c;
            };
            R.geoField =
                one("select f_geometry_column from geometry_columns where f_table_schema = $1 and f_table_name = $2");
            if (R.geoField.empty()) {
                R.geoField = one(
                    "select f_geography_column from geography_columns where f_table_schema = $1 and f_table_name = "
                    "$2");
                // Makes degrees the fallback unit in UnitFromCoordSys, where a geometry column
                // would get metres.
                if (!R.geoField.empty()) R.geographyType = true;
            }
            if (R.geoField.empty()) throw Exception(S.noGeometry);
        }
        UnitFromCoordSys(R);
    };
    RunSource(R, 75, 5, 5, 10);
}

// Takes bare names and quotes them itself, so that callers get the same clause that an import of
// this table would use.
std::string PostGISImportOrderBy(TDbConnection& Con, const std::string& Schema, const std::string& Table) {
    TPostGISSource s(Con, Schema, Table, QuoteIdentifier(Schema) + "." + QuoteIdentifier(Table));
    return s.OrderBy();
}

}  // namespace tarnex
