// Shared by the import tests: running an import into a folder, opening the
// result, fixtures made with GDAL's ogr2ogr from CSV with WKT, and GDAL's own
// reading of a line layer as the independent reference.
#pragma once

#include <gdal.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gis/tarnex_init.h"
#include "import/tarnex_import.h"
#include "network/tarnex_network.h"
#include "support/test_files.h"

namespace tarnex::importtest {

inline std::string MonacoDir() {
    const char* root = std::getenv("KELVANE_TEST_DATA");
    if (!root || !*root) return {};
    const std::string d = std::string(root) + "/monaco/";
    return std::filesystem::exists(d + "roads.shp") ? d : std::string();
}

// Sphere of the network model, written out here as the test's own reference.
inline double HaversineKm(const TFloatPoint& a, const TFloatPoint& b) {
    const double d2r = M_PI / 180;
    const double s1 = std::sin((a.y - b.y) * d2r / 2), s2 = std::sin((a.x - b.x) * d2r / 2);
    const double h = s1 * s1 + std::cos(a.y * d2r) * std::cos(b.y * d2r) * s2 * s2;
    return 2 * std::asin(std::min(1.0, std::sqrt(h))) * 6378.13;
}

struct TRefLine {
    std::vector<TFloatPoint> pts;  // consecutive duplicates removed
    bool isLine = false;           // a single-part line string
};

// The line features of a layer as GDAL reads them, in feature order.
inline std::vector<TRefLine> ReadOgrLines(const std::string& path) {
    GDALAllRegister();
    std::vector<TRefLine> out;
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    if (!ds) {
        ADD_FAILURE() << "GDAL cannot open " << path;
        return out;
    }
    OGRLayer* layer = ds->GetLayer(0);
    layer->ResetReading();
    while (OGRFeature* f = layer->GetNextFeature()) {
        TRefLine r;
        const OGRGeometry* g = f->GetGeometryRef();
        const OGRLineString* ls = nullptr;
        if (g && wkbFlatten(g->getGeometryType()) == wkbLineString) ls = g->toLineString();
        if (g && wkbFlatten(g->getGeometryType()) == wkbMultiLineString && g->toMultiLineString()->getNumGeometries() == 1)
            ls = g->toMultiLineString()->getGeometryRef(0);
        if (ls) {
            r.isLine = true;
            for (int i = 0; i < ls->getNumPoints(); ++i) {
                const TFloatPoint p{ls->getX(i), ls->getY(i)};
                if (r.pts.empty() || !(r.pts.back() == p)) r.pts.push_back(p);
            }
        }
        out.push_back(std::move(r));
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(ds);
    return out;
}

// ogr2ogr of a CSV layer to another format; args as on the command line.
inline bool Ogr2Ogr(const std::string& src, const std::string& dst, std::vector<std::string> args) {
    GDALAllRegister();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GDALVectorTranslateOptions* opt = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
    GDALDatasetH in = GDALOpenEx(src.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!in) return false;
    int err = 0;
    GDALDatasetH out = GDALVectorTranslate(dst.c_str(), nullptr, 1, &in, opt, &err);
    GDALVectorTranslateOptionsFree(opt);
    GDALClose(in);
    if (!out) return false;
    GDALClose(out);
    return err == 0;
}

// A CSV of WKT lines with two integer fields zf, zt (the z-levels), made
// into SHP ("shp"), MIF ("mif") or TAB ("tab") by ogr2ogr in EPSG:4326.
// Returns the path of the main file.
inline std::string MakeLineLayer(const std::string& dir, const std::string& name, const std::string& kind,
                                 const std::vector<std::string>& wkt, const std::vector<std::pair<int, int>>& z = {}) {
    const std::string csv = dir + "/" + name + "_src.csv";
    std::string text = "WKT,zf,zt\n";
    for (size_t i = 0; i < wkt.size(); ++i) {
        const auto zz = i < z.size() ? z[i] : std::pair<int, int>{0, 0};
        text += "\"" + wkt[i] + "\"," + std::to_string(zz.first) + "," + std::to_string(zz.second) + "\n";
    }
    testfiles::WriteFileText(csv, text);
    // Integer fields, not the CSV driver's default strings.
    testfiles::WriteFileText(dir + "/" + name + "_src.csvt", "String,Integer,Integer\n");
    std::string dst = dir + "/" + name + "." + kind;
    std::vector<std::string> args = {"-a_srs", "EPSG:4326", "-nlt", "LINESTRING"};
    if (kind == "shp") args.insert(args.begin(), {"-f", "ESRI Shapefile"});
    if (kind == "mif") args.insert(args.begin(), {"-f", "MapInfo File", "-dsco", "FORMAT=MIF"});
    if (kind == "tab") args.insert(args.begin(), {"-f", "MapInfo File"});
    if (!Ogr2Ogr(csv, dst, args)) ADD_FAILURE() << "ogr2ogr failed for " << dst;
    return dst;
}

// Runs a TImport of the files into Dir; Setup may change settings first.
inline void RunImport(TImport& imp, const std::string& Dir, const std::vector<std::string>& Files,
                      const std::function<void(TImport&)>& Setup = {}) {
    imp.SetDirectory(Dir);
    imp.AddFiles(Files);
    if (Setup) Setup(imp);
    imp.Execute();
}

inline void OpenNetwork(TNetwork& nw, const std::string& Dir, int64_t Key = 0, bool spatial = true) {
    nw.SetDirectory(Dir);
    nw.SetEncryptionKey(Key);
    nw.Open(false, false, spatial, 0);
}

// The network files of two folders are byte for byte the same.
inline void ExpectSameNetworkFiles(const std::string& A, const std::string& B) {
    for (const char* f :
         {"coord.bin", "link.bin", "node.bin", "length.bin", "coord3.bin", "coord3i.bin", "spatialindex.bin"})
        EXPECT_TRUE(testfiles::ReadFileBytes(A + "/" + f) == testfiles::ReadFileBytes(B + "/" + f)) << f << " differs";
}

class ImportTest : public testfiles::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Initialize();
        out_ = Path("net");
        std::filesystem::create_directory(out_);
    }
    std::string out_;
};

}  // namespace tarnex::importtest
