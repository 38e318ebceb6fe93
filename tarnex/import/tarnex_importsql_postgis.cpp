// The PostGIS source of the database import: catalog look-ups, checks and
// the one ordered pass over a geometry or geography table.
#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_epsg_coordsys.h"
#include "foundation/tarnex_utf16.h"
#include "import/tarnex_importattributes.h"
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

}  // namespace

static std::string ColumnType(TDbConnection& Con, const std::string& Schema, const std::string& Table,
                              const std::string& Column);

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
    bool geography = false;
    std::string attribute, roadname, externalid, limit;
    // Query columns of the side fields, -1 when not read.
    int32_t cAttribute = -1, cRoadname = -1, cExternalid = -1, cLimit = -1;
    bool textIds = false, int64Ids = false;
    // The side values of every row, index link - 1, written after the pass.
    std::vector<uint16_t> attributes;
    std::vector<uint8_t> limits;
    std::vector<std::string> roadnames, textIdValues;
    std::vector<int64_t> intIdValues;
};

void TImportSQL::CheckSideFields(TRun& R) {
    if (!R.attribute.empty()) {
        CheckField(R, R.attribute, false, true, false);
        RangeCheck(R, R.attribute, 0, 65535, " has negative values", " has values >= 65536");
    }
    if (!R.roadname.empty()) CheckField(R, R.roadname, false, false, true);
    if (!R.externalid.empty()) {
        const std::string& F = R.externalid;
        const std::string type = ColumnType(*R.con, R.schema, R.name, F);
        if (type.empty()) throw EExternalIdField("Field " + F + " is missing from table");
        R.textIds = TypeNameInList(TextTypes, type);
        if (!R.textIds && !TypeNameInList(NumericTypes, type)) throw EExternalIdField("Field " + F + " is wrong type");
        const std::string qf = QuoteIdentifier(F);
        auto q = R.con->Open("select count(distinct " + qf + "), count(" + qf + "), count(*), min(" + qf + "), max(" +
                             qf + ") from " + R.table + R.where);
        q->Next();
        // NULL ids are counted by neither count of F: compare with count(*).
        if (q->AsInteger(1) != q->AsInteger(2)) throw EExternalIdField("Field " + F + " has NULL values");
        if (q->AsInteger(0) != q->AsInteger(1)) throw EExternalIdField("Field " + F + " has no unique values");
        if (!R.textIds) {
            if (q->AsFloat(3) < 0) throw EExternalIdField("Field " + F + " has negative values");
            if (q->AsFloat(4) > 9223372036854775807.0) throw EExternalIdField("Field " + F + " is wrong type");
            R.int64Ids = q->AsFloat(4) > 2147483647.0;
        }
    }
    if (!R.limit.empty()) {
        CheckField(R, R.limit, false, true, false);
        RangeCheck(R, R.limit, 0, 255, " has negative values", " has values > 255");
    }
}

void TImportSQL::ReadSideValues(TRun& R, TDbQuery& Q) {
    if (R.cAttribute >= 0) R.attributes.push_back(static_cast<uint16_t>(std::trunc(Q.AsFloat(R.cAttribute))));
    // Names as the server returns them; NULL is the empty name.
    if (R.cRoadname >= 0) R.roadnames.push_back(Q.AsText(R.cRoadname));
    if (R.cExternalid >= 0) {
        if (R.textIds)
            R.textIdValues.push_back(Q.AsText(R.cExternalid));
        else
            R.intIdValues.push_back(static_cast<int64_t>(std::trunc(Q.AsFloat(R.cExternalid))));
    }
    if (R.cLimit >= 0) R.limits.push_back(static_cast<uint8_t>(std::trunc(Q.AsFloat(R.cLimit))));
}

void TImportSQL::WriteSideFiles(TRun& R) {
    // The values of the one pass go through the attribute import's writers,
    // which check them against the network in Directory once more.
    TImportAttributes a;
    a.SetDirectory(fDirectory);
    a.SetEncryptionKey(fEncryptionKey);
    a.SetLimitFileIndex(fLimitFileIndex);
    a.SetRoadNameFileIndex(fRoadNameFileIndex);
    const int32_t n = fLinkCount;
    if (!R.attribute.empty()) {
        a.SetOnReadAttribute([&](void*, int32_t link, uint16_t& v, bool& last) {
            v = R.attributes[static_cast<size_t>(link - 1)];
            last = link >= n;
        });
        a.ExecuteAttributeEvent();
    }
    if (!R.roadname.empty() && !Cancelled()) {
        a.SetOnReadRoadName([&](void*, int32_t link, std::string& v, bool& last) {
            v = R.roadnames[static_cast<size_t>(link - 1)];
            last = link >= n;
        });
        a.ExecuteRoadnameEvent();
    }
    if (!R.externalid.empty() && !Cancelled()) {
        if (R.textIds) {
            // The width the reader will use, measured here on the trimmed
            // values (character(n) comes back padded).
            size_t width = 0;
            for (const std::string& id : R.textIdValues) {
                const std::u16string u = Utf8ToUtf16(id);
                size_t b = 0, e = u.size();
                while (b < e && u[b] <= u' ') ++b;
                while (e > b && u[e - 1] <= u' ') --e;
                width = std::max(width, e - b);
            }
            if (width == 0) throw EExternalIdField("Field " + R.externalid + " has only empty values");
            if (width > 254) throw EExternalIdField("Field " + R.externalid + " has values longer than 254 characters");
            a.SetOnReadExternalIDString([&](void*, int32_t link, std::string& v, bool& last) {
                v = R.textIdValues[static_cast<size_t>(link - 1)];
                last = link >= n;
            });
            a.ExecuteExternalIDStringEvent(static_cast<int32_t>(width));
        } else {
            a.SetOnReadExternalIDInt([&](void*, int32_t link, int64_t& v, bool& last) {
                v = R.intIdValues[static_cast<size_t>(link - 1)];
                last = link >= n;
            });
            a.ExecuteExternalIDintEvent(R.int64Ids);
        }
    }
    if (!R.limit.empty()) {
        a.SetOnReadLimit([&](void*, int32_t link, uint8_t& v, bool& last) {
            v = R.limits[static_cast<size_t>(link - 1)];
            last = link >= n;
        });
        a.ExecuteLimitEvent();
    }
}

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
    {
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
    // Without a key, the physical order: unordered, a large table may come
    // back from a scan that another one already started half way.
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
        // A text whose unit the reader does not know keeps the unit found so
        // far rather than leaving none.
        const TCoordinateUnit u = PrjUnitToCoordinateUnit(fPrj);
        if (u != cuUnknown) fCoordinateUnit = u;
    } else {
        fEPSG = fSrid;
    }
    if (fCoordinateUnit == cuUnknown) throw Exception("Undefined coordinate in DistFactor");
    SettleUnit();
    if (fCoordSys.empty()) fCoordSys = EPSGCoordsysList().EPSG2Coordsys(fEPSG);
}

void TImportSQL::ReadRows(TRun& R) {
    // Each column once, however many outputs name it.
    std::vector<std::string> cols;
    auto col = [&](const std::string& F) -> int32_t {
        if (F.empty()) return -1;
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i] == F) return static_cast<int32_t>(i);
        cols.push_back(F);
        return static_cast<int32_t>(cols.size() - 1);
    };
    const int32_t cGeo = R.geography ? col(R.geoField) : -1;
    R.cAttribute = col(R.attribute);
    R.cRoadname = col(R.roadname);
    R.cExternalid = col(R.externalid);
    R.cLimit = col(R.limit);
    const int32_t zf = R.geography ? col(R.zFrom) : -1, zt = R.geography ? col(R.zTo) : -1;
    std::string list;
    for (const std::string& c : cols) list += (list.empty() ? "" : ", ") + QuoteIdentifier(c);
    fMainQuery = "select " + list + " from " + R.table + R.where + OrderBy(R);
    auto q = R.con->Open(fMainQuery, {}, 20000);
    if (fVertices.size() < 100) fVertices.resize(100);
    fLinkCount = 0;
    fNumSections = 1;
    SetProgressMaxValue(static_cast<double>(fRecCount));
    std::vector<uint8_t> bytes;
    while (!Cancelled() && q->Next()) {
        if (fLinkCount == INT32_MAX) throw ETooManyLinks("Too many objects for one network");
        ++fLinkCount;
        fLinkCountFile = fLinkCount;
        ProgressExecute(fLinkCount);
        const int32_t L = fLinkCount;
        if (cGeo >= 0) {
            fZFrom = zf < 0 ? 0 : static_cast<int32_t>(std::trunc(q->AsFloat(zf)));
            fZTo = zt < 0 ? 0 : static_cast<int32_t>(std::trunc(q->AsFloat(zt)));
            const bool isNull = q->IsNull(cGeo);
            TEWKBLine g;
            const bool hex = !isNull && HexToBytes(q->AsText(cGeo), bytes);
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
        ReadSideValues(R, *q);
    }
    if (cGeo >= 0) {
        WriteCoord3Index();
        if (R.firstGeometry && fCoordinateUnit == cuUnknown) throw Exception("Undefined coordinate in DistFactor");
    }
}

void TImportSQL::ExecutePostGIS(const TDbConnectParams& Connection, const std::string& TableName, bool geography,
                                const std::string& attribute, const std::string& roadname,
                                const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                                const std::string& ZTo) {
    if (!geography && attribute.empty() && roadname.empty() && externalid.empty() && limit.empty())
        throw Exception("Nothing to process if all parameters are empty");
    // The clause goes into statements as it is: one statement only, and the
    // whole run is read-only, so it can neither chain nor change anything.
    if (fWhereClause.find(';') != std::string::npos) throw Exception("Where clause may not contain ';'");
    ResetCancelled();
    fNetworkBuilt = false;
    CheckDirectory();

    TRun R;
    R.name = TableName;
    R.geography = geography;
    R.zFrom = ZFrom;
    R.zTo = ZTo;
    R.attribute = attribute;
    R.roadname = roadname;
    R.externalid = externalid;
    R.limit = limit;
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
    const TProgressWindows w =
        ProgressWindows(75, 5, 5, 10, !roadname.empty(), !externalid.empty(), geography);
    if (geography) {
        FindGeometryColumn(R);
        for (const std::string& z : {ZFrom, ZTo})
            if (!z.empty()) {
                CheckField(R, z, true, true, false);
                RangeCheck(R, z, -9, 9, " has values < -9", " has values > 9");
            }
        if (!fCoordSys.empty()) fCoordinateUnit = CoordSysUnit(fCoordSys);
        if (fCoordinateUnit == cuUnknown) fCoordinateUnit = R.geographyType ? cuDeg : cuM;
    }
    CheckSideFields(R);
    if (geography) {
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
    } else {
        SetProgressStart(0);
        SetProgressStop(w.records);
        ReadRows(R);
    }
    // Side files only beside a complete network: not after a cancel.
    if (!ImportCancelled() && (!geography || fNetworkBuilt)) {
        SetProgressStart(0);
        SetProgressStop(100);
        WriteSideFiles(R);
    }
    fStopTime = std::time(nullptr);
    R.con->Execute("COMMIT");
}

}  // namespace tarnex
