// GIS fixtures written by GDAL (the library form of ogr2ogr) from small CSV
// files with a WKT column, and what OGR reports about a layer, as the
// independent reference for the table parsers.
#pragma once

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/gis_sample_layer.h"
#include "support/test_files.h"

namespace kelvane_test {

// The CSV sample: three roads and their attributes (ID, NAME, SPEED).
inline const char* SampleRoadsCsv =
    "WKT,ID,NAME,SPEED\n"
    "\"LINESTRING (7.41 43.73,7.42 43.74)\",1,Rue Grimaldi,50.25\n"
    "\"LINESTRING (7.42 43.74,7.43 43.74,7.44 43.75)\",2,Boulevard du Larvotto,30.5\n"
    "\"LINESTRING (7.40 43.72,7.41 43.73)\",3,\"Avenue, Princesse\",90\n";
inline const char* SampleRoadsCsvt = "WKT,Integer(9),String(40),Real(10.2)\n";

// Writes csv (and its .csvt types) as dir/name.csv.
inline std::string WriteCsv(const std::string& dir, const std::string& name, const std::string& csv,
                            const std::string& csvt) {
    const std::string path = dir + "/" + name + ".csv";
    tarnex::testfiles::WriteFileText(path, csv);
    tarnex::testfiles::WriteFileText(dir + "/" + name + ".csvt", csvt);
    return path;
}

// ogr2ogr -f <driver> <dst> <src> <args...>; "" on success, else GDAL's error.
inline std::string Ogr2Ogr(const std::string& src, const std::string& dst, const std::string& driver,
                           std::vector<std::string> args) {
    GDALAllRegister();
    std::vector<std::string> all = {"-f", driver};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    GDALVectorTranslateOptions* opt = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
    GDALDatasetH in = GDALOpenEx(src.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!in) {
        GDALVectorTranslateOptionsFree(opt);
        return "cannot open " + src;
    }
    int usageError = 0;
    CPLErrorReset();
    GDALDatasetH out = GDALVectorTranslate(dst.c_str(), nullptr, 1, &in, opt, &usageError);
    std::string err = out ? "" : std::string("ogr2ogr failed: ") + CPLGetLastErrorMsg();
    if (out) GDALClose(out);
    GDALClose(in);
    GDALVectorTranslateOptionsFree(opt);
    return err;
}

// The spatial index GDAL keeps beside a shapefile (.qix), made as a GIS
// makes it; false when none was made.
inline bool MakeSpatialIndex(const std::string& AShp) {
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(AShp.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
    if (!ds) return false;
    const std::string sql = "CREATE SPATIAL INDEX ON " + std::filesystem::path(AShp).stem().string();
    GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, nullptr);
    GDALClose(ds);
    return std::filesystem::exists(std::filesystem::path(AShp).replace_extension(".qix"));
}

struct OgrSummary {
    bool Opened = false;
    tarnex::gistest::OgrLayer Layer;  // fields and features
    OGRwkbGeometryType GeomType = wkbUnknown;
    long long FeatureCount = -1;
    int Epsg = 0;                     // of the layer's SRS, when identified
    std::string MICoordSys;           // the SRS as a MapInfo CoordSys clause
};

inline OgrSummary OgrInfo(const std::string& path) {
    OgrSummary s;
    s.Layer = tarnex::gistest::ReadWithOgr(path);
    GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return s;
    OGRLayerH lyr = GDALDatasetGetLayer(ds, 0);
    if (lyr) {
        s.Opened = true;
        s.GeomType = OGR_L_GetGeomType(lyr);
        s.FeatureCount = OGR_L_GetFeatureCount(lyr, 1);
        if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(lyr)) {
            OGRSpatialReferenceH copy = OSRClone(srs);
            if (OSRAutoIdentifyEPSG(copy) == OGRERR_NONE || OSRGetAuthorityCode(copy, nullptr)) {
                const char* code = OSRGetAuthorityCode(copy, nullptr);
                if (code) s.Epsg = std::atoi(code);
            }
            char* mi = nullptr;
            if (OSRExportToMICoordSys(srs, &mi) == OGRERR_NONE && mi) s.MICoordSys = mi;
            CPLFree(mi);
            OSRDestroySpatialReference(copy);
        }
    }
    GDALClose(ds);
    return s;
}

}  // namespace kelvane_test
