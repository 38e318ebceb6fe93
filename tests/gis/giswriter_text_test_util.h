// Small helpers of the KML, GML, GPX and GeoJSON writer tests.
#pragma once

#include <gtest/gtest.h>
#include <ogr_core.h>

#include <cpl_conv.h>
#include <gdal.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "support/gis_sample_layer.h"
#include "foundation/tarnex_types.h"

namespace tarnex::texttest {

inline const std::string BOM = "\xEF\xBB\xBF";

// A temporary folder removed with the test.
struct TempDir {
    std::string path = gistest::MakeTempDir("tarnex_textgis");
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::string ReadFile(const std::string& path) { return testfiles::ReadFileText(path); }

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::string CRLF(std::initializer_list<std::string> lines) { return testfiles::CrLf(lines); }

inline TFloatPointArrayEx Seg(std::initializer_list<TFloatPoint> pts) {
    TFloatPointArrayEx s;
    s.Pnt = pts;
    s.Count = static_cast<int32_t>(s.Pnt.size());
    return s;
}

inline TFloatPointArrayEx Square(double x0, double y0, double size) {
    return Seg({{x0, y0}, {x0, y0 + size}, {x0 + size, y0 + size}, {x0 + size, y0}, {x0, y0}});
}

using gistest::OgrDateText;
using gistest::OgrTimeText;

// Reads path with OGR while the driver `hidden` is skipped, so that the
// other driver of a format reads it (KML beside LIBKML). ReadWithOgr
// registers the drivers again on every call, so the driver is skipped
// through GDAL_SKIP, which that registration honours.
inline gistest::OgrLayer ReadWithout(const std::string& path, const char* hidden,
                                     const char* const* openOptions = nullptr) {
    CPLSetConfigOption("GDAL_SKIP", hidden);
    auto layer = gistest::ReadWithOgr(path, 0, openOptions);
    CPLSetConfigOption("GDAL_SKIP", nullptr);
    GDALAllRegister();
    return layer;
}

// The sample layer's fields and features as GDAL read them back: names,
// types, values, and coordinates within tol. Geometry types are the caller's.
inline void ExpectSampleFeatures(const gistest::SampleLayer& layer, const gistest::OgrLayer& read, TObjectTypes kind,
                                 double tol) {
    const OGRFieldType types[] = {OFTInteger, OFTReal, OFTString, OFTDate, OFTTime};
    ASSERT_EQ(layer.Fields.size(), read.Fields.size());
    for (size_t k = 0; k < layer.Fields.size(); ++k) {
        EXPECT_EQ(layer.Fields[k].Name, read.Fields[k].Name);
        EXPECT_EQ(types[k], read.Fields[k].Type) << read.Fields[k].Name;
    }
    ASSERT_EQ(layer.Records.size(), read.Features.size());
    for (size_t i = 0; i < layer.Records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const auto& rec = layer.Records[i];
        const auto& f = read.Features[i];
        const auto& v = rec.Values;
        EXPECT_EQ(v[gistest::sfID], f.Values[0]);
        EXPECT_DOUBLE_EQ(std::stod(v[gistest::sfVALUE]), std::stod(f.Values[1]));
        EXPECT_EQ(v[gistest::sfNAME], f.Values[2]);
        EXPECT_EQ(OgrDateText(v[gistest::sfDAY]), f.Values[3]);
        EXPECT_EQ(OgrTimeText(v[gistest::sfTIME]), f.Values[4]);
        std::vector<std::vector<TFloatPoint>> expected =
            kind == otPoint ? std::vector<std::vector<TFloatPoint>>{{rec.Point}} : gistest::SampleParts(rec);
        ASSERT_EQ(expected.size(), f.Parts.size()) << f.Wkt;
        for (size_t p = 0; p < expected.size(); ++p) {
            ASSERT_EQ(expected[p].size(), f.Parts[p].size()) << f.Wkt;
            for (size_t k = 0; k < expected[p].size(); ++k) {
                EXPECT_NEAR(expected[p][k].x, f.Parts[p][k].x, tol);
                EXPECT_NEAR(expected[p][k].y, f.Parts[p][k].y, tol);
            }
        }
    }
}

}  // namespace tarnex::texttest
