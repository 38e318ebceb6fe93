// The Oracle source of the database import. Oracle keeps unquoted names in
// upper case: a table or column is looked up as the caller spelled it and,
// when that finds nothing, in upper case; the statements then quote the
// catalog's exact name. The SDO_GEOMETRY column comes as its type code, its
// SRID and its well-known binary, so the rows are decoded from their own
// ordinate counts.
#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "import/tarnex_importsql.h"
#include "import/tarnex_importsql_source.h"

namespace tarnex {

namespace {

// all_tab_columns reports NUMBER(10,2) as plain NUMBER, with precision and scale in columns of
// their own, so bare names are enough here.
const char* const NumericTypes[] = {"NUMBER", "BINARY_FLOAT", "BINARY_DOUBLE"};
const char* const TextTypes[] = {"VARCHAR2", "CHAR", "VARCHAR", "NCHAR", "NVARCHAR2"};

class TOracleSource : public TSqlSource {
public:
    // Swap is held by reference, because findGeometry may still change the run's geographyType
    // after the source is built. The referenced bool must outlive the source.
    TOracleSource(TDbConnection& Con, std::string Owner, std::string Name, const bool& Swap)
        : TSqlSource(Con), fOwner(std::move(Owner)), fName(std::move(Name)), fSwap(Swap) {
        kind = isOracle;
        kindZ = isOracleZ;
    }
    // The catalog's name of a column the type look-up has found.
    std::string Quote(const std::string& Name) const override {
        // Depends on ColumnType having run for this name: once it has found "speed" stored as
        // SPEED, Quote("speed") gives the quoted SPEED. A name that was not looked up is quoted
        // exactly as given, which suits names that come straight from the catalog.
        for (const auto& [given, stored] : fColumns)
            if (given == Name) return QuoteIdentifier(stored);
        return QuoteIdentifier(Name);
    }
    // Tries the caller's spelling first, so a column created with a quoted mixed-case name is
    // found before its upper-case namesake. Besides returning the type, a hit records the stored
    // name for Quote. An empty result means neither spelling exists.
    std::string ColumnType(const std::string& F) override {
        const std::string upper = UpperCaseAscii(F);
        for (const std::string& name : {F, upper}) {
            auto q = con.Open(
                "select column_name, data_type from all_tab_columns where owner = ? and table_name = ? and "
                "column_name = ?",
                {fOwner, fName, name});
            if (q->Next()) {
                fColumns.emplace_back(F, q->AsText(0));
                return q->AsText(1);
            }
            // A name already in upper case would only repeat the same query.
            if (upper == F) break;
        }
        return {};
    }
    bool IsNumeric(const std::string& Type) const override { return TypeNameInList(NumericTypes, Type); }
    bool IsText(const std::string& Type) const override { return TypeNameInList(TextTypes, Type); }
    // The primary key's order, else the physical one, so that every run
    // numbers the links alike.
    std::string OrderBy() override {
        // Ordering by position keeps a composite key in its declared order. The names come from
        // the catalog, so they are quoted directly without the look-up in Quote.
        auto q = con.Open(
            "select c.column_name from all_constraints k join all_cons_columns c on c.owner = k.owner and "
            "c.constraint_name = k.constraint_name where k.constraint_type = 'P' and k.owner = ? and k.table_name "
            "= ? order by c.position",
            {fOwner, fName});
        std::string keys;
        while (q->Next()) keys += (keys.empty() ? "" : ", ") + QuoteIdentifier(q->AsText(0));
        // Unlike the other sources, this one always returns a clause. The fallback needs the table
        // alias t that ImportOracle puts into R.table.
        return " order by " + (keys.empty() ? std::string("t.rowid") : keys);
    }
    // Decode reads these items by position, as Col, Col + 1 and Col + 2, so their order must
    // change in both places or in neither. Oracle reaches the attributes of an object column only
    // through a table alias, hence the "t." prefix.
    std::vector<std::string> GeometryItems(const std::string& GeoField) override {
        const std::string g = "t." + Quote(GeoField);
        return {g + ".SDO_GTYPE", g + ".SDO_SRID", "SDO_UTIL.TO_WKBGEOMETRY(" + g + ")"};
    }
    TSqlLine Decode(TDbQuery& Q, int32_t Col, TFloatPointArray& Vertices) override {
        TSqlLine r;
        r.header = true;
        // A geometry without a reference system has a null SRID, which is reported as 0.
        r.srid = Q.IsNull(Col + 1) ? 0 : static_cast<int32_t>(Q.AsInteger(Col + 1));
        // SDO_GTYPE is DLTT: dimensions, measure position, type.
        const int32_t type = static_cast<int32_t>(Q.AsInteger(Col) % 100);
        // Examples: 2002 and 3302 both give 2, a line; 2006 gives 6, a multi-line; 2003 gives 3, a
        // polygon, and is refused with 3 as its value. This is settled before the well-known
        // binary is fetched.
        if (type != 2 && type != 6) {
            r.code = ecNotPolyLine;
            r.value = type;
            return r;
        }
        const std::vector<uint8_t> wkb = Q.AsBytes(Col + 2);
        const TEWKBLine g = DecodeEWKBLine(wkb, Vertices);
        switch (g.kind) {
            // A value that contradicts its own type code is damaged.
            case TEWKBLine::Truncated:
            // The code stays as a new TSqlLine sets it; the value reports the size of the binary
            // in bytes.
            case TEWKBLine::NotPolyLine:
                r.value = static_cast<int32_t>(wkb.size());
                return r;
            // Type 6 is let through above because a multi-line may hold a single section; one with
            // several is refused here, and the value gives their number.
            case TEWKBLine::MultiSection:
                r.code = ecMultiSection;
                r.value = g.sections;
                return r;
            case TEWKBLine::Line:
                break;
        }
        // A line of exactly MaxLinkVertices points still passes. A single point is refused here,
        // whereas the GeoPackage decoder hands it on to the link step.
        if (g.points > MaxLinkVertices) {
            r.code = ecTooManyVertices;
            r.value = g.points;
        } else if (g.points < 2) {
            r.code = ecZeroOrOneVertices;
            r.value = g.points;
        } else {
            r.line = true;
            // Only the first g.points entries belong to this row, so the swap below stops there. A
            // stored pair of 52.1, 4.3 becomes x 4.3, y 52.1.
            r.points = g.points;
            // A geographic map-catalog type stores latitude first.
            if (fSwap)
                for (int32_t i = 0; i < g.points; ++i) std::swap(Vertices[i].x, Vertices[i].y);
        }
        return r;
    }
    // Epsg receives the srid column itself. As in the SQL Server source, the result is true for
    // exactly one row, and the outputs are already filled when a second row turns it to false.
    bool SpatialRef(int32_t Srid, int32_t& Epsg, std::string& Wkt) override {
        auto q = con.Open("select srid, wktext from mdsys.cs_srs where srid = ?", {std::to_string(Srid)});
        if (!q->Next()) return false;
        Epsg = static_cast<int32_t>(q->AsInteger(0));
        Wkt = q->AsText(1);
        return !q->Next();
    }

    std::string fOwner, fName;

private:
    const bool& fSwap;
    // Pairs of the name as given and the name as stored, added by ColumnType and searched by
    // Quote. Looking up a column twice adds the same pair again, which does no harm as the first
    // match is used.
    std::vector<std::pair<std::string, std::string>> fColumns;
};

}  // namespace

void TImportSQL::ExecuteOracle(const TOdbcConnectParams& Connection, const std::string& TableName, bool geography,
                               const std::string& attribute, const std::string& roadname,
                               const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                               const std::string& ZTo) {
    ExecuteOracle(Connection, std::string(), TableName, geography, attribute, roadname, externalid, limit, ZFrom,
                  ZTo);
}

void TImportSQL::ExecuteOracle(const TOdbcConnectParams& Connection, const std::string& Owner,
                               const std::string& TableName, bool geography, const std::string& attribute,
                               const std::string& roadname, const std::string& externalid, const std::string& limit,
                               const std::string& ZFrom, const std::string& ZTo) {
    TRun check;
    BeginRun(check, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
    // There is no default driver as there is for SQL Server, so this ends with a clear message
    // instead of a failed connection attempt.
    if (Connection.DSN.empty() && Connection.Driver.empty())
        throw EDatabaseError("Oracle is not available: no Oracle ODBC driver or data source given");
    // The import only reads: its transaction is always rolled back.
    TOdbcConnectParams p = Connection;
    p.ReadOnly = true;
    auto con = ConnectODBC(p);
    ImportOracle(*con, Owner, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
}

// The string is used as given, without the ReadOnly setting of the parameter form, and the table
// is searched for under all owners.
void TImportSQL::ExecuteOracle2(const std::string& ConnectionString, const std::string& TableName, bool geography,
                                const std::string& attribute, const std::string& roadname,
                                const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                                const std::string& ZTo) {
    TRun check;
    BeginRun(check, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
    auto con = ConnectODBC(ConnectionString);
    ImportOracle(*con, std::string(), TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
}

void TImportSQL::ExecuteOracle(TDbConnection& Session, const std::string& TableName, bool geography,
                               const std::string& attribute, const std::string& roadname,
                               const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                               const std::string& ZTo) {
    ImportOracle(Session, std::string(), TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
}

void TImportSQL::ExecuteOracle(TDbConnection& Session, const std::string& Owner, const std::string& TableName,
                               bool geography, const std::string& attribute, const std::string& roadname,
                               const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                               const std::string& ZTo) {
    ImportOracle(Session, Owner, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
}

void TImportSQL::ImportOracle(TDbConnection& con, const std::string& Owner, const std::string& TableName,
                              bool geography, const std::string& attribute, const std::string& roadname,
                              const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                              const std::string& ZTo) {
    TRun R;
    BeginRun(R, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
    // Belongs to this run only: another import's table never sizes this one.
    fMaxOrdinateCount = 0;
    std::string owner, name;
    const std::string upper = UpperCaseAscii(TableName);
    if (Owner.empty()) {
        // The exact spelling wins: the upper-case form is queried only if the first finds nothing.
        // Within one spelling the table must belong to a single owner, otherwise the import stops
        // instead of picking one.
        for (const std::string& t : {TableName, upper}) {
            auto q = con.Open("select owner, table_name from all_tables where table_name = ?", {t});
            if (q->Next()) {
                owner = q->AsText(0);
                name = q->AsText(1);
                if (q->Next()) throw Exception("Table " + name + " exists in multiple schemas");
                break;
            }
            if (upper == TableName) break;
        }
        if (name.empty()) throw Exception("Table " + upper + " not found in database");
    } else {
        // The owner and the name as given, else both as Oracle keeps unquoted names.
        const std::string upperOwner = UpperCaseAscii(Owner);
        // Owner and name change case together, never singly: gis and Roads are tried as gis.Roads
        // and then as GIS.ROADS, but not as GIS.Roads.
        const std::pair<std::string, std::string> tries[] = {{Owner, TableName}, {upperOwner, upper}};
        for (const auto& [o, t] : tries) {
            auto q = con.Open("select owner, table_name from all_tables where owner = ? and table_name = ?", {o, t});
            if (q->Next()) {
                owner = q->AsText(0);
                name = q->AsText(1);
                break;
            }
            if (upperOwner == Owner && upper == TableName) break;
        }
        if (name.empty()) throw Exception("Table " + upperOwner + "." + upper + " not found in database");
    }
    fTableSchema = owner;
    // From here on the catalog's spelling is used, which may differ from the TableName argument.
    R.name = name;
    // The alias lets the statements reach the geometry's attributes.
    R.table = QuoteIdentifier(owner) + "." + QuoteIdentifier(name) + " t";
    auto source = std::make_unique<TOracleSource>(con, owner, name, R.geographyType);
    // The reference stays valid after the move below, since only ownership passes to R.source.
    // Both the source and the step captured next point into R, so R must stay in place until
    // RunSource returns.
    TOracleSource& S = *source;
    R.source = std::move(source);
    R.findGeometry = [&] {
        ReadMapCatalog(R,
                       "select 1 from all_tables where owner = 'MAPINFO' and table_name = 'MAPINFO_MAPCATALOG'",
                       "select spatialtype, spatialcolumn, coordinatesystem from mapinfo.mapinfo_mapcatalog where "
                       "tablename = ?");
        if (R.geoField.empty()) {
            auto q = con.Open(
                "select column_name from all_tab_columns where owner = ? and table_name = ? and data_type = "
                "'SDO_GEOMETRY'",
                {S.fOwner, S.fName});
            if (q->Next()) {
                // Copied before the next call to Next leaves this row. With two candidates
                // geoField stays empty and the import ends with the same error as for a table
                // without a geometry.
                const std::string c = q->AsText(0);
                // Two geometry columns: the map catalog would have to say which.
                if (!q->Next()) R.geoField = c;
            }
            if (R.geoField.empty()) throw Exception(S.noGeometry);
        }
        UnitFromCoordSys(R);
        // Must follow the choice of the geometry column, whose name it contains. R.where limits
        // the count to the rows it selects, so it has to be complete by the time this step runs.
        auto q = con.Open("select max(SDO_UTIL.GETNUMVERTICES(t." + S.Quote(R.geoField) + ")) from " + R.table +
                          R.where);
        // An aggregate over no rows still returns one row holding null, so both a missing row and
        // a null count as 0.
        const int64_t v = q->Next() && !q->IsNull(0) ? q->AsInteger(0) : 0;
        // Two ordinates for each vertex: a longest line of 120 vertices gives 240.
        fMaxOrdinateCount = 2 * v;
        // Sized once for the whole pass; lines beyond the limit are refused unread.
        const int64_t room = std::min<int64_t>(v, MaxLinkVertices);
        // The array only grows; a larger one left from earlier use is kept.
        if (static_cast<int64_t>(fVertices.size()) < room) fVertices.resize(static_cast<size_t>(room));
    };
    RunSource(R, 70, 5, 5, 10);
}

// Builds a source just for its order clause. Owner and table must be spelled as the catalog stores
// them, because the upper-case retry belongs to ImportOracle, and the clause still refers to the
// alias t when there is no primary key.
std::string OracleImportOrderBy(TDbConnection& Con, const std::string& Owner, const std::string& Table) {
    const bool swap = false;
    TOracleSource s(Con, Owner, Table, swap);
    return s.OrderBy();
}

}  // namespace tarnex
