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

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Lines joined with CR LF, each one ended.
inline std::string CRLF(std::initializer_list<std::string> lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

inline TFloatPointArrayEx Seg(std::initializer_list<TFloatPoint> pts) {
    TFloatPointArrayEx s;
    s.Pnt = pts;
    s.Count = static_cast<int32_t>(s.Pnt.size());
    return s;
}

inline TFloatPointArrayEx Square(double x0, double y0, double size) {
    return Seg({{x0, y0}, {x0, y0 + size}, {x0 + size, y0 + size}, {x0 + size, y0}, {x0, y0}});
}

// A compact date and time as OGR prints its Date and Time fields
// ("2024/01/31"; "08:15:00", milliseconds only when not zero).
inline std::string OgrDateText(const std::string& v) {
    return v.substr(0, 4) + "/" + v.substr(4, 2) + "/" + v.substr(6, 2);
}
inline std::string OgrTimeText(const std::string& v) {
    std::string t = v.substr(0, 2) + ":" + v.substr(2, 2) + ":" + v.substr(4, 2);
    if (v.substr(6) != "000") t += "." + v.substr(6);
    return t;
}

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
