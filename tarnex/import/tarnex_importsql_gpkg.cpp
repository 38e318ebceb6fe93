// The GeoPackage source of the database import: the file opened read-only,
// the table found in gpkg_contents, its geometry column and spatial
// reference in gpkg_geometry_columns and gpkg_spatial_ref_sys (every name
// bound as a parameter), and the geometry blobs of the rows.
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_epsg_coordsys.h"
#include "import/tarnex_importsql.h"
#include "import/tarnex_importsql_source.h"

namespace tarnex {

namespace {

class TGeoPackageSource : public TSqlSource {
public:
    TGeoPackageSource(TDbConnection& Con, std::string Name) : TSqlSource(Con), fName(std::move(Name)) {
        duplicateEnding = " has duplicate values";
        kind = isGeoPackage;
        kindZ = isGeoPackageZ;
        checkSideTypes = false;
    }
    // The declared type, upper-cased ("INTEGER", "TEXT(20)" ...); a column
    // declared without a type reads as "ANY".
    std::string ColumnType(const std::string& F) override {
        auto q = con.Open("select type from pragma_table_info(?) where name = ? collate nocase", {fName, F});
        if (!q->Next()) return {};
        const std::string t = UpperCaseAscii(q->AsText(0));
        return t.empty() ? std::string("ANY") : t;
    }
    // SQLite's affinity rules on the declared type.
    bool IsNumeric(const std::string& Type) const override {
        for (const char* w : {"INT", "REAL", "FLOA", "DOUB", "NUMERIC", "DECIMAL"})
            if (Type.find(w) != std::string::npos) return true;
        return Type == "ANY";
    }
    bool IsText(const std::string& Type) const override {
        for (const char* w : {"CHAR", "CLOB", "TEXT"})
            if (Type.find(w) != std::string::npos) return true;
        return false;
    }
    // The key's order: a where clause on an indexed column would otherwise
    // let SQLite return the rows in index order, and a further run (a limit
    // file without geometry) could number them differently.
    std::string OrderBy() override {
        auto q = con.Open("select name from pragma_table_info(?) where pk > 0 order by pk", {fName});
        std::string keys;
        while (q->Next()) keys += (keys.empty() ? "" : ", ") + Quote(q->AsText(0));
        return keys.empty() ? std::string() : " order by " + keys;
    }
    TSqlLine Decode(TDbQuery& Q, int32_t Col, TFloatPointArray& Vertices) override {
        return DecodeGeoPackageLine(Q.AsBytes(Col), Vertices);
    }
    bool FirstRowReference() const override { return false; }
    bool SpatialRef(int32_t, int32_t&, std::string&) override { return false; }

private:
    std::string fName;
};

}  // namespace

void TImportSQL::ExecuteGeoPackage(const std::string& FileName, const std::string& TableName, bool geography,
                                   const std::string& attribute, const std::string& roadname,
                                   const std::string& externalid, const std::string& limit, const std::string& ZFrom,
                                   const std::string& ZTo) {
    TRun R;
    BeginRun(R, TableName, geography, attribute, roadname, externalid, limit, ZFrom, ZTo);
    R.name = TableName;
    R.ownCon = ConnectSQLite(FileName);
    TDbConnection& con = *R.ownCon;
    {
        auto q = con.Open("select count(*) from gpkg_contents where table_name = ?", {TableName});
        if (!q->Next() || q->AsInteger(0) == 0) throw Exception("Table " + TableName + " not found in database");
    }
    R.table = QuoteIdentifier(TableName);
    R.source = std::make_unique<TGeoPackageSource>(con, TableName);
    R.findGeometry = [&] {
        {
            auto q = con.Open("select column_name, srs_id from gpkg_geometry_columns where table_name = ?",
                              {TableName});
            if (!q->Next()) throw Exception(R.source->noGeometry);
            R.geoField = q->AsText(0);
            fEPSG = static_cast<int32_t>(q->AsInteger(1));
        }
        // The table's own reference replaces whatever was set before.
        fCoordSys = EPSGCoordsysList().EPSG2Coordsys(fEPSG);
        fPrj.clear();
        {
            auto q = con.Open("select definition from gpkg_spatial_ref_sys where srs_id = ?", {std::to_string(fEPSG)});
            if (q->Next()) fPrj = q->AsText(0);
        }
        fCoordinateUnit = PrjUnitToCoordinateUnit(fPrj);
        if (fCoordinateUnit == cuUnknown) throw Exception("Undefined coordinate in DistFactor");
        SettleUnit();
    };
    RunSource(R, 35, 5, 5, 25);
}

}  // namespace tarnex
