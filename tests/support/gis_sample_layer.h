// The common sample layer of the GIS writer tests and a GDAL/OGR reader that
// returns what an independent reader sees in a written file.
//
// Usage in a writer test:
//   auto layer = gistest::MakeSampleLayer(otRegion, 1252);
//   auto w = TGISWriter::GetGISObject(gfSHP);
//   w->FileName = dir + "/sample";
//   w->SetCodepage(1252);
//   gistest::WriteSampleLayer(*w, layer);
//   w->Close();
//   auto read = gistest::ReadWithOgr(dir + "/sample.shp");
//   ... compare read.Features with layer.Records ...
#pragma once

#include "support/test_files.h"
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter.h"
#include "foundation/tarnex_types.h"

namespace tarnex::gistest {

struct SampleField {
    std::string Name;
    TGISField Type;
    uint8_t Width;
    uint8_t Decimals;
};

struct SamplePart {
    int32_t Index;  // as passed to AddSection (0 outer/first, >0 hole, <0 further polygon)
    std::vector<TFloatPoint> Points;
};

struct SampleRecord {
    // Plain values in field order: texts unquoted (UTF-8), numbers invariant,
    // dates "yyyymmdd", times "hhnnsszzz".
    std::vector<std::string> Values;
    std::string Attrib;  // the MID-style attribute text given to the writer
    TFloatPoint Point;   // otPoint
    std::vector<SamplePart> Parts;  // otPline, otRegion
    bool MultiPolygon = false;
};

struct SampleLayer {
    TObjectTypes Kind = otPoint;
    uint16_t Codepage = 65001;
    std::vector<SampleField> Fields;
    std::vector<SampleRecord> Records;
};

// Field order of the sample layer.
enum SampleFieldIndex { sfID, sfVALUE, sfNAME, sfDAY, sfTIME };

// The three NAME texts for a code page: non-ASCII characters only where
// the code page holds them. The third holds a comma and a blank.
inline std::vector<std::string> SampleNames(uint16_t codepage) {
    switch (codepage) {
        case 65001:
        case 1200:
            return {"Zürich", "Ελλάδα", "Main St, 5"};
        case 1252:
        case 28591:
        case 850:
            return {"Zürich", "Genève", "Main St, 5"};
        case 1253:
        case 28597:
            return {"Ελλάδα", "Αθήνα", "Main St, 5"};
        case 1250:
        case 28592:
            return {"Zürich", "Łódź", "Main St, 5"};
        default:
            return {"Zurich", "Geneva", "Main St, 5"};
    }
}

inline std::string QuoteMid(const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

inline std::vector<TFloatPoint> Ring(std::initializer_list<TFloatPoint> pts) { return pts; }

// Three records of the given kind (otPoint, otPline or otRegion). Outer rings
// run clockwise, holes counter-clockwise (the shapefile convention).
inline SampleLayer MakeSampleLayer(TObjectTypes kind, uint16_t codepage = 65001) {
    SampleLayer L;
    L.Kind = kind;
    L.Codepage = codepage;
    L.Fields = {{"ID", gfInteger, 10, 0},
                {"VALUE", gfFloat, 12, 3},
                {"NAME", gfChar, 40, 0},
                {"DAY", gfDate, 8, 0},
                {"TIME", gfTime, 9, 0}};
    const auto names = SampleNames(codepage);
    const std::vector<std::vector<std::string>> values = {
        {"1", "12.5", names[0], "20240131", "081500000"},
        {"2", "-0.125", names[1], "19991231", "235959000"},
        {"3", "1234.567", names[2], "20000229", "120000500"}};
    for (const auto& v : values) {
        SampleRecord r;
        r.Values = v;
        r.Attrib = v[0] + "," + v[1] + "," + QuoteMid(v[2]) + "," + v[3] + "," + v[4];
        L.Records.push_back(std::move(r));
    }
    auto& R = L.Records;
    switch (kind) {
        case otPoint:
            R[0].Point = {7.4246, 43.7384};
            R[1].Point = {8.541694, 47.376887};
            R[2].Point = {-0.1276, 51.5072};
            break;
        case otPline:
            // One part; two separate parts; three parts of which the first
            // two connect (A ends where B starts) and the third stands apart.
            R[0].Parts = {{0, {{7.41, 43.73}, {7.42, 43.735}, {7.43, 43.74}}}};
            R[1].Parts = {{0, {{7.40, 43.72}, {7.405, 43.725}}},
                          {1, {{7.44, 43.75}, {7.445, 43.755}, {7.45, 43.751}}}};
            R[2].Parts = {{0, {{1.0, 1.0}, {2.0, 1.5}}},
                          {1, {{2.0, 1.5}, {3.0, 1.0}}},
                          {2, {{-1.5, -2.25}, {-1.0, -2.0}}}};
            break;
        case otRegion:
            // A square; a square with a hole; a square with a hole plus a
            // second polygon (a multi-polygon).
            R[0].Parts = {{0, Ring({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}})}};
            R[1].Parts = {{0, Ring({{10, 10}, {10, 14}, {14, 14}, {14, 10}, {10, 10}})},
                          {1, Ring({{11, 11}, {12, 11}, {12, 12}, {11, 12}, {11, 11}})}};
            R[2].Parts = {{0, Ring({{20, 20}, {20, 24}, {24, 24}, {24, 20}, {20, 20}})},
                          {1, Ring({{21, 21}, {22, 21}, {22, 22}, {21, 22}, {21, 21}})},
                          {-2, Ring({{30.5, 30.5}, {30.5, 31.5}, {31.5, 31.5}, {31.5, 30.5},
                                     {30.5, 30.5}})}};
            R[2].MultiPolygon = true;
            break;
        case otNone:
            break;
    }
    return L;
}

// StartHeader, the fields and every record; the caller closes the writer.
inline void WriteSampleLayer(TGISWriter& w, const SampleLayer& L) {
    w.StartHeader(static_cast<int32_t>(L.Fields.size()), L.Kind);
    for (const auto& f : L.Fields) w.AddField(f.Name, f.Type, f.Width, f.Decimals);
    for (const auto& r : L.Records) {
        if (L.Kind == otPoint) {
            w.AddPoint(r.Point.x, r.Point.y, r.Attrib);
            continue;
        }
        w.AddObject(static_cast<int32_t>(r.Parts.size()), r.MultiPolygon, r.Attrib);
        for (const auto& p : r.Parts) {
            TFloatPointArrayEx seg;
            seg.Pnt = p.Points;
            seg.Count = static_cast<int32_t>(p.Points.size());
            w.AddSection(p.Index, seg);
        }
    }
}

// The parts of a record in writing order, as a reader lists them (a polygon's
// exterior before its holes).
inline std::vector<std::vector<TFloatPoint>> SampleParts(const SampleRecord& r) {
    std::vector<std::vector<TFloatPoint>> out;
    for (const auto& p : r.Parts) out.push_back(p.Points);
    return out;
}

// --- GDAL/OGR reader ------------------------------------------------------

struct OgrField {
    std::string Name;
    OGRFieldType Type = OFTString;
    std::string TypeName;  // OGR_GetFieldTypeName
    int Width = 0;
    int Precision = 0;
};

struct OgrFeature {
    OGRwkbGeometryType GeomType = wkbNone;  // flattened (no 25D flag)
    std::string GeomTypeName;               // "POINT", "MULTILINESTRING" ...
    std::string Wkt;                        // empty without geometry
    // Leaf point lists in reading order: a point, each line string, each
    // ring (exterior first) of each polygon.
    std::vector<std::vector<TFloatPoint>> Parts;
    int PolygonCount = 0;  // polygons met while flattening
    std::vector<std::string> Values;  // OGR_F_GetFieldAsString, "" when unset
    std::vector<bool> IsSet;
};

struct OgrLayer {
    bool Opened = false;
    std::string Error;  // CPLGetLastErrorMsg when opening failed
    std::string DriverName;
    std::string LayerName;
    std::string SrsWkt;
    std::vector<OgrField> Fields;
    std::vector<OgrFeature> Features;

    int FieldIndex(const std::string& name) const {
        for (size_t i = 0; i < Fields.size(); ++i)
            if (Fields[i].Name == name) return static_cast<int>(i);
        return -1;
    }
};

namespace detail {
inline void FlattenOgr(OGRGeometryH g, OgrFeature& f) {
    const auto t = wkbFlatten(OGR_G_GetGeometryType(g));
    if (t == wkbPolygon) ++f.PolygonCount;
    const int n = OGR_G_GetGeometryCount(g);
    if (n > 0 && t != wkbLineString && t != wkbPoint && t != wkbLinearRing) {
        for (int i = 0; i < n; ++i) FlattenOgr(OGR_G_GetGeometryRef(g, i), f);
        return;
    }
    std::vector<TFloatPoint> pts;
    const int m = OGR_G_GetPointCount(g);
    for (int i = 0; i < m; ++i) pts.push_back({OGR_G_GetX(g, i), OGR_G_GetY(g, i)});
    if (!pts.empty()) f.Parts.push_back(std::move(pts));
}
}  // namespace detail

// Opens path read-only as a vector dataset (openOptions: NULL-terminated
// "KEY=VALUE" list or nullptr) and reads every feature of layer layerIndex.
inline OgrLayer ReadWithOgr(const std::string& path, int layerIndex = 0,
                            const char* const* openOptions = nullptr) {
    GDALAllRegister();
    OgrLayer out;
    CPLErrorReset();
    GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                 openOptions, nullptr);
    if (!ds) {
        out.Error = CPLGetLastErrorMsg();
        return out;
    }
    if (GDALDriverH drv = GDALGetDatasetDriver(ds)) out.DriverName = GDALGetDriverShortName(drv);
    OGRLayerH lyr = GDALDatasetGetLayer(ds, layerIndex);
    if (!lyr) {
        out.Error = "no layer " + std::to_string(layerIndex);
        GDALClose(ds);
        return out;
    }
    out.Opened = true;
    out.LayerName = OGR_L_GetName(lyr);
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(lyr)) {
        char* wkt = nullptr;
        if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt) out.SrsWkt = wkt;
        CPLFree(wkt);
    }
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(lyr);
    const int nf = OGR_FD_GetFieldCount(defn);
    for (int i = 0; i < nf; ++i) {
        OGRFieldDefnH fd = OGR_FD_GetFieldDefn(defn, i);
        OgrField f;
        f.Name = OGR_Fld_GetNameRef(fd);
        f.Type = OGR_Fld_GetType(fd);
        f.TypeName = OGR_GetFieldTypeName(f.Type);
        f.Width = OGR_Fld_GetWidth(fd);
        f.Precision = OGR_Fld_GetPrecision(fd);
        out.Fields.push_back(std::move(f));
    }
    OGR_L_ResetReading(lyr);
    while (OGRFeatureH feat = OGR_L_GetNextFeature(lyr)) {
        OgrFeature f;
        if (OGRGeometryH g = OGR_F_GetGeometryRef(feat)) {
            f.GeomType = wkbFlatten(OGR_G_GetGeometryType(g));
            f.GeomTypeName = OGR_G_GetGeometryName(g);
            char* wkt = nullptr;
            if (OGR_G_ExportToWkt(g, &wkt) == OGRERR_NONE && wkt) f.Wkt = wkt;
            CPLFree(wkt);
            detail::FlattenOgr(g, f);
        }
        for (int i = 0; i < nf; ++i) {
            const bool set = OGR_F_IsFieldSetAndNotNull(feat, i);
            f.IsSet.push_back(set);
            f.Values.push_back(set ? OGR_F_GetFieldAsString(feat, i) : "");
        }
        out.Features.push_back(std::move(f));
        OGR_F_Destroy(feat);
    }
    GDALClose(ds);
    return out;
}

// A fresh empty folder under the system's temporary folder; the caller
// removes it (std::filesystem::remove_all) when done.
// A compact date and time as OGR prints its Date and Time fields
// ("2024/01/31"; "08:15:00", milliseconds only when not zero).
inline std::string OgrDateText(const std::string& v) {
    return v.substr(0, 4) + "/" + v.substr(4, 2) + "/" + v.substr(6, 2);
}
inline std::string OgrTimeText(const std::string& v) {
    std::string t = v.substr(0, 2) + ":" + v.substr(2, 2) + ":" + v.substr(4, 2);
    if (v.substr(6, 3) != "000") t += "." + v.substr(6, 3);
    return t;
}

inline std::string MakeTempDir(const std::string& prefix = "tarnex_gis") { return testfiles::MakeTempDir(prefix); }

}  // namespace tarnex::gistest
