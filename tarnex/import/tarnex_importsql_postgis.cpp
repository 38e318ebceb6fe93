// The PostGIS source of the database import: catalog look-ups, checks and
// the one ordered pass over a geometry or geography table.
#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_epsg_coordsys.h"
#include "import/tarnex_importsql.h"

namespace tarnex {

namespace {

const char* const NumericTypes[] = {"integer", "bigint", "smallint", "real", "double precision", "numeric",
                                    "decimal"};
const char* const TextTypes[] = {"character", "character varying", "name", "text", "\"char\""};

template <size_t N>
bool TypeNameInList(const char* const (&List)[N], const std::string& Name) {
    for (const char* t : List)
        if (Name == t) return true;
    return false;
}

using TParams = std::vector<std::optional<std::string>>;

}  // namespace

struct TImportSQL::TRun {
    std::unique_ptr<TDbConnection> con;
    std::string name;    // the table name as the caller gave it
    std::string schema;  // from the catalog row
    std::string table;   // "schema"."name"
    std::string where;   // "" or " where " + the caller's clause
    std::string geoField;
    bool geographyType = false;
    std::string zFrom, zTo;
    bool firstGeometry = true;
};

void TImportSQL::CountTableRecords(TRun& R) {
    R.where = fWhereClause.empty() ? std::string() : " where " + fWhereClause;
    auto count = [&](const std::string& where) {
        auto q = R.con->Open("select count(*) from " + R.table + where);
        q->Next();
        return q->AsInteger(0);
    };
    fRecCount = count(R.where);
    if (fRecCount > 0) return;
    if (!R.where.empty() && count("") > 0) throw Exception("Table " + R.name + " has no records, due to where-clause");
    throw Exception("Table " + R.name + " has no records");
}

// The column's data_type from the catalog; "" when the table has no such column.
static std::string ColumnType(TDbConnection& Con, const std::string& Schema, const std::string& Table,
                              const std::string& Column) {
    auto q = Con.Open(
        "select data_type from information_schema.columns where table_schema = $1 and table_name = $2 and "
        "column_name = $3",
        {Schema, Table, Column});
    return q->Next() ? q->AsText(0) : std::string();
}

void TImportSQL::RangeCheck(TRun& R, const std::string& F, double Min, double Max, const char* Low,
                            const char* High) {
    const std::string qf = QuoteIdentifier(F);
    auto q = R.con->Open("select min(" + qf + "), max(" + qf + "), count(*) - count(" + qf + ") from " + R.table +
                         R.where);
    q->Next();
    // A NULL would stop the pass half way: refuse it before anything is written.
    if (q->AsInteger(2) > 0) throw Exception("Field " + F + " has NULL values");
    const double lo = q->IsNull(0) ? 0 : q->AsFloat(0);
    const double hi = q->IsNull(1) ? 0 : q->AsFloat(1);
    if (lo < Min) throw Exception("Field " + F + Low);
    if (hi > Max) throw Exception("Field " + F + High);
}

void TImportSQL::CheckField(TRun& R, const std::string& F, bool ZLevel, bool Numeric, bool Text) {
    const std::string type = ColumnType(*R.con, R.schema, R.name, F);
    if (type.empty()) throw Exception("Field " + F + (ZLevel ? " not found in table" : " is missing from table"));
    if (!((Numeric && TypeNameInList(NumericTypes, type)) || (Text && TypeNameInList(TextTypes, type))))
        throw Exception("Field " + F + " is wrong type");
}

void TImportSQL::FindGeometryColumn(TRun& R) {
    // MapInfo's map catalog, when the database has one.
    bool catalog = false;
    {
        auto q = R.con->Open(
            "select 1 from information_schema.tables where table_schema = 'mapinfo' and table_name = "
            "'mapinfo_mapcatalog'");
        catalog = q->Next();
    }
    if (catalog) {
        auto q = R.con->Open(
            "select spatialtype, spatialcolumn, coordinatesystem from mapinfo.mapinfo_mapcatalog where tablename = $1",
            {R.name});
        if (q->Next()) {
            const double sp = q->AsFloat(0);
            const std::string column = q->AsText(1), coordsys = q->AsText(2);
            if (!q->Next()) {
                if (fCoordSys.empty()) fCoordSys = "CoordSys " + coordsys;
                R.geoField = column;
                if (std::trunc(sp) == 18) R.geographyType = true;
                const double frac = sp - std::trunc(sp);
                if (frac == 0) throw Exception("Point data found in table");
                if (std::fabs(frac - 0.2) < 1e-10) throw Exception("Polygon data found in table");
            }
        }
        if (!R.geoField.empty() && ColumnType(*R.con, R.schema, R.name, R.geoField).empty())
            throw Exception("Field " + R.geoField + " not found in table");
    }
    if (R.geoField.empty()) {
        auto one = [&](const std::string& sql) {
            auto q = R.con->Open(sql, {R.schema, R.name});
            if (!q->Next()) return std::string();
            const std::string c = q->AsText(0);
            return q->Next() ? std::string() : c;
        };
        R.geoField = one(
            "select f_geometry_column from geometry_columns where f_table_schema = $1 and f_table_name = $2");
        if (R.geoField.empty()) {
            R.geoField = one(
                "select f_geography_column from geography_columns where f_table_schema = $1 and f_table_name = $2");
            if (!R.geoField.empty()) R.geographyType = true;
        }
        if (R.geoField.empty()) throw Exception("No geometry/geography field found");
    }
}

std::string TImportSQL::OrderBy(TRun& R) {
    const std::string rel = R.table;
    if (Original_Order) {
        // The primary key's columns in key order, each quoted on its own.
        auto q = R.con->Open(
            "select a.attname from pg_index i join pg_attribute a on a.attrelid = i.indrelid and a.attnum = "
            "any(i.indkey) where i.indrelid = $1::regclass and i.indisprimary order by array_position(i.indkey, "
            "a.attnum)",
            {rel});
        std::string keys;
        while (q->Next()) keys += (keys.empty() ? "" : ", ") + QuoteIdentifier(q->AsText(0));
        if (!keys.empty()) return " order by " + keys;
    }
    // Without an order a large table may come back from a scan that another
    // one already started half way: the physical order is the same every run.
    auto q = R.con->Open("select relkind from pg_class where oid = $1::regclass", {rel});
    if (q->Next() && (q->AsText(0) == "r" || q->AsText(0) == "m")) return " order by ctid";
    return {};
}

void TImportSQL::FirstGeometry(TRun& R, const TEWKBLine& G) {
    fSrid = G.hasSRID ? G.srid : 0;
    auto q = R.con->Open("select srid, srtext from spatial_ref_sys where srid = $1", {std::to_string(fSrid)});
    bool found = false;
    int32_t epsg = 0;
    std::string srtext;
    if (q->Next()) {
        epsg = static_cast<int32_t>(q->AsInteger(0));
        srtext = q->AsText(1);
        found = !q->Next();
    }
    if (found) {
        fEPSG = epsg;
        fPrj = CleanString(srtext);
        fCoordinateUnit = PrjUnitToCoordinateUnit(fPrj);
    } else {
        fEPSG = fSrid;
    }
    if (fCoordinateUnit == cuUnknown) throw Exception("Undefined coordinate in DistFactor");
    SettleUnit();
    if (fCoordSys.empty()) fCoordSys = EPSGCoordsysList().EPSG2Coordsys(fEPSG);
}

void TImportSQL::ReadRows(TRun& R) {
    std::string list = QuoteIdentifier(R.geoField);
    for (const std::string* f : {&R.zFrom, &R.zTo})
        if (!f->empty()) list += ", " + QuoteIdentifier(*f);
    fMainQuery = "select " + list + " from " + R.table + R.where + OrderBy(R);
    auto q = R.con->Open(fMainQuery, {}, 20000);
    if (fVertices.size() < 100) fVertices.resize(100);
    fLinkCount = 0;
    fNumSections = 1;
    SetProgressMaxValue(static_cast<double>(fRecCount));
    std::vector<uint8_t> bytes;
    const int32_t zf = R.zFrom.empty() ? -1 : 1, zt = R.zTo.empty() ? -1 : (zf < 0 ? 1 : 2);
    while (!Cancelled() && q->Next()) {
        if (fLinkCount == INT32_MAX) throw ETooManyLinks("Too many objects for one network");
        ++fLinkCount;
        fLinkCountFile = fLinkCount;
        ProgressExecute(fLinkCount);
        const int32_t L = fLinkCount;
        fZFrom = zf < 0 ? 0 : static_cast<int32_t>(std::trunc(q->AsFloat(zf)));
        fZTo = zt < 0 ? 0 : static_cast<int32_t>(std::trunc(q->AsFloat(zt)));

        const bool isNull = q->IsNull(0);
        TEWKBLine g;
        const bool hex = !isNull && HexToBytes(q->AsText(0), bytes);
        if (hex) g = DecodeEWKBLine(bytes, fVertices);
        // The coordinate system comes from the first row that carries a
        // geometry header, so a leading NULL cannot leave it unset.
        if (R.firstGeometry && hex && (g.kind != TEWKBLine::Truncated || g.hasSRID)) {
            FirstGeometry(R, g);
            R.firstGeometry = false;
        }
        WriteCoord3Index();
        if (isNull || (hex && bytes.empty())) {
            AddImportError(0, L, L, ecNotGeoCoded, 0);
        } else if (!hex || g.kind == TEWKBLine::Truncated) {
            AddImportError(0, L, L, ecInvalidGeography, static_cast<int32_t>(bytes.size()));
        } else if (g.kind == TEWKBLine::NotPolyLine) {
            AddImportError(0, L, L, ecNotPolyLine, g.type);
        } else if (g.kind == TEWKBLine::MultiSection) {
            AddImportError(0, L, L, ecMultiSection, g.sections);
        } else if (g.points > MaxLinkVertices) {
            AddImportError(0, L, L, ecTooManyVertices, g.points);
        } else if (g.points < 2) {
            AddImportError(0, L, L, ecZeroOrOneVertices, g.points);
        } else {
            fNumPoints = g.points;
            AddLinkVertices(0);
        }
    }
    // A table that grew after the count still ends with every row it gave.
    WriteCoord3Index();
    if (R.firstGeometry && fCoordinateUnit == cuUnknown) throw Exception("Undefined coordinate in DistFactor");
}

void TImportSQL::ExecutePostGIS(const TDbConnectParams& Connection, const std::string& TableName, bool geography,
                                const std::string& attribute, const std::string& roadname,
                                const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                                const std::string& ZTo) {
    if (!geography && attribute.empty() && roadname.empty() && externalid.empty() && limit.empty())
        throw Exception("Nothing to process if all parameters are empty");
    if (!attribute.empty() || !roadname.empty() || !externalid.empty() || !limit.empty())
        throw Exception("Side files from a database table are not available");
    // The clause goes into statements as it is: one statement only, and the
    // whole run is read-only, so it can neither chain nor change anything.
    if (fWhereClause.find(';') != std::string::npos) throw Exception("Where clause may not contain ';'");
    ResetCancelled();
    fIndexCancelled = false;
    fNetworkBuilt = false;
    CheckDirectory();

    TRun R;
    R.name = TableName;
    R.zFrom = ZFrom;
    R.zTo = ZTo;
    R.con = ConnectPostgreSQL(Connection);
    R.con->Execute("BEGIN TRANSACTION READ ONLY");
    {
        auto q = R.con->Open(
            "select table_schema from information_schema.tables where table_name = $1 and table_type in ('BASE "
            "TABLE', 'VIEW')",
            {TableName});
        if (!q->Next()) throw Exception("Table " + TableName + " not found in database");
        R.schema = q->AsText(0);
        if (q->Next()) throw Exception("Table " + TableName + " exists in multiple schemas");
    }
    R.table = QuoteIdentifier(R.schema) + "." + QuoteIdentifier(R.name);
    CountTableRecords(R);
    FindGeometryColumn(R);
    for (const std::string& z : {ZFrom, ZTo})
        if (!z.empty()) {
            CheckField(R, z, true, true, false);
            RangeCheck(R, z, -9, 9, " has values < -9", " has values > 9");
        }
    if (!fCoordSys.empty()) fCoordinateUnit = CoordSysUnit(fCoordSys);
    if (fCoordinateUnit == cuUnknown) fCoordinateUnit = R.geographyType ? cuDeg : cuM;

    const TProgressWindows w = ProgressWindows(75, 5, 5, 10, false, false, true);
    ImportStaged(w.records, [&] {
        fImportSource = ZFrom.empty() ? isPostGIS : isPostGISZ;
        fZLevels = !ZFrom.empty() || !ZTo.empty();
        try {
            ReadRows(R);
            CloseRunFiles();
        } catch (...) {
            DropRunFiles();
            throw;
        }
    });
    R.con->Execute("COMMIT");
}

}  // namespace tarnex
