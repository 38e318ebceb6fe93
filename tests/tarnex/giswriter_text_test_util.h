// Small helpers of the KML, GML, GPX and GeoJSON writer tests.
#pragma once

#include <cpl_conv.h>
#include <gdal.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "support/gis_sample_layer.h"
#include "tarnex_types.h"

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

}  // namespace tarnex::texttest
