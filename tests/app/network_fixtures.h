// Network folders for the workspace tests, built by the library's own import
// (line import, then the side files from the layer's table), and the
// number-format locales every test of the workspace runs under.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "gdal_fixtures.h"
#include "gis/tarnex_init.h"
#include "import/tarnex_import.h"
#include "import/tarnex_importattributes.h"
#include "support/test_files.h"

namespace kelvane_test {

// The two number formats: a decimal point (the C locale, grouped with ",")
// and a decimal comma (de_DE, grouped with "."; made in the build's locale
// folder by scripts/decimal-comma-locale, which scripts/test runs).
inline const char* const NumberLocales[] = {"C", "de_DE.UTF-8"};

inline std::string LocaleName(const ::testing::TestParamInfo<const char*>& info) {
    return std::string(info.param) == "C" ? "DecimalPoint" : "DecimalComma";
}

class LocaleAppTest : public AppTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        AppTest::SetUp();
        AppFolder();
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        savedLocale_ = old ? old : "C";
        if (!std::setlocale(LC_NUMERIC, GetParam()))
            GTEST_SKIP() << "locale " << GetParam()
                         << " is not installed (LOCPATH=$(scripts/decimal-comma-locale <build folder>) makes it)";
        tarnex::Initialize();
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, savedLocale_.c_str());
        AppTest::TearDown();
    }
    bool Comma() const { return std::string(GetParam()) != "C"; }
    // 12,392 under a decimal point, 12.392 under a decimal comma.
    std::string Grouped(const std::string& pointText) const {
        if (!Comma()) return pointText;
        std::string s = pointText;
        for (char& c : s) c = c == ',' ? '.' : (c == '.' ? ',' : c);
        return s;
    }
    std::string savedLocale_;
};

inline std::string MonacoRoads() {
    const char* root = std::getenv("KELVANE_TEST_DATA");
    if (!root || !*root) return {};
    const std::string f = std::string(root) + "/monaco/roads.shp";
    return std::filesystem::exists(f) ? f : std::string();
}

inline std::string SampleMif() {
    return std::string(KELVANE_SOURCE_DIR) + "/data/sample/roads.mif";
}

// The fields computed from the Monaco roads by ogr2ogr -sql (SQLite
// dialect), in feature order:
//   attr   road class (motorway 1, trunk/primary 2, secondary 3, tertiary 4,
//          residential 5, service 6, footway/steps/path/pedestrian 7,
//          other 8) + 512 for oneway 1, + 1024 for oneway -1;
//   lim1   maxspeed (0 when none, at most 255);
//   lim2   3 for motorways, 2 for primary and secondary roads, 0 otherwise;
//   avoid  bit 1 for motorway and its links, bit 3 for steps;
//   name   the road's name.
inline const char* MonacoComputedSql =
    "SELECT Geometry, "
    "CASE WHEN highway IN ('motorway','motorway_link') THEN 1 WHEN highway IN ('trunk','primary','primary_link') "
    "THEN 2 WHEN highway IN ('secondary','secondary_link') THEN 3 WHEN highway IN ('tertiary','tertiary_link') "
    "THEN 4 WHEN highway IN ('residential','living_street') THEN 5 WHEN highway = 'service' THEN 6 "
    "WHEN highway IN ('footway','steps','path','pedestrian') THEN 7 ELSE 8 END "
    "+ CASE oneway WHEN 1 THEN 512 WHEN -1 THEN 1024 ELSE 0 END AS attr, "
    "MIN(COALESCE(maxspeed, 0), 255) AS lim1, "
    "CASE WHEN highway = 'motorway' THEN 3 WHEN highway IN ('primary','secondary') THEN 2 ELSE 0 END AS lim2, "
    "CASE WHEN highway IN ('motorway','motorway_link') THEN 1 WHEN highway = 'steps' THEN 4 ELSE 0 END AS avoid, "
    "name FROM roads";

struct TImportedFolder {
    std::string Folder;  // without a trailing "/"
    std::string Layer;   // the layer the network was imported from
};

// Imports Layer into Folder: lines (loops kept when asked), then whichever
// of attribute, limit 1, limit 2, avoid (limit4.bin) and road-name set 1
// fields are named, from the layer's .dbf or .mid.
struct TImportFields {
    std::string Attribute, Limit1, Limit2, Avoid, RoadName;
    bool AllowLoops = false;
    int32_t ZFrom = -1, ZTo = -1;
};

inline void ImportNetwork(const std::string& Layer, const std::string& Folder, const TImportFields& F) {
    std::filesystem::create_directories(Folder);
    tarnex::TImport imp;
    imp.SetDirectory(Folder + "/");
    imp.Add(Layer);
    imp.SetAllowLoops(F.AllowLoops);
    imp.SetZFromField(F.ZFrom);
    imp.SetZToField(F.ZTo);
    imp.Execute();
    const bool mif = std::filesystem::path(Layer).extension() == ".mif";
    const std::string table = std::filesystem::path(Layer).replace_extension(mif ? ".mid" : ".dbf").string();
    const tarnex::TFileKind kind = mif ? tarnex::fkCSV : tarnex::fkDBF;
    const auto attributes = [&] {
        auto a = std::make_unique<tarnex::TImportAttributes>();
        a->SetDirectory(Folder + "/");
        a->Add(table);
        return a;
    };
    // MID columns are found by name through the MIF header.
    const auto column = [&](tarnex::TImportAttributes& a, const std::string& field) {
        return mif ? a.ReadMifHeader(Layer, field) : 0;
    };
    if (!F.Attribute.empty()) {
        auto a = attributes();
        a->ExecuteAttribute(column(*a, F.Attribute), F.Attribute, kind);
    }
    const std::pair<const std::string*, int32_t> limits[] = {{&F.Limit1, 1}, {&F.Limit2, 2}, {&F.Avoid, 4}};
    for (const auto& [field, index] : limits) {
        if (field->empty()) continue;
        auto a = attributes();
        a->SetLimitFileIndex(index);
        a->ExecuteLimit(column(*a, *field), *field, kind, 0, 1);
    }
    if (!F.RoadName.empty()) {
        auto a = attributes();
        a->ExecuteRoadname(column(*a, F.RoadName), F.RoadName, kind);
    }
}

// The Monaco roads with the computed fields as dir/monaco_computed.shp, and
// the network imported from it into dir/<name>. Empty when the data is
// missing.
inline TImportedFolder ImportMonaco(const std::string& dir, const std::string& name = "monaco",
                                    bool allowLoops = false) {
    const std::string roads = MonacoRoads();
    if (roads.empty()) return {};
    const std::string layer = dir + "/monaco_computed.shp";
    if (!std::filesystem::exists(layer)) {
        const std::string err = Ogr2Ogr(roads, layer, "ESRI Shapefile", {"-dialect", "SQLITE", "-sql", MonacoComputedSql});
        if (!err.empty()) {
            ADD_FAILURE() << err;
            return {};
        }
    }
    TImportFields f;
    f.Attribute = "attr";
    f.Limit1 = "lim1";
    f.Limit2 = "lim2";
    f.Avoid = "avoid";
    f.RoadName = "name";
    f.AllowLoops = allowLoops;
    const std::string folder = dir + "/" + name;
    ImportNetwork(layer, folder, f);
    return {folder, layer};
}

// The project's sample network with its road classes and street names.
inline TImportedFolder ImportSample(const std::string& dir, const std::string& name = "sample") {
    TImportFields f;
    f.Attribute = "roadclass";
    f.RoadName = "name";
    f.ZFrom = 3;
    f.ZTo = 4;
    const std::string folder = dir + "/" + name;
    ImportNetwork(SampleMif(), folder, f);
    return {folder, SampleMif()};
}

}  // namespace kelvane_test
