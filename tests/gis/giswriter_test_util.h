// Helpers shared by the MIF, CSV and array writer tests: whole-file reads,
// the sample layer with other names, and the texts GDAL gives for the
// sample layer's compact date and time values.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/gis_sample_layer.h"
#include "gis/tarnex_init.h"

namespace tarnex::gistest {

inline std::string ReadFileBytes(const std::string& path) { return testfiles::ReadFileText(path); }
using testfiles::CrLf;

// The sample layer with its NAME texts replaced (and the attribute texts
// rebuilt), for code pages whose own characters the default names lack.
inline SampleLayer WithNames(SampleLayer L, const std::vector<std::string>& names) {
    for (size_t i = 0; i < L.Records.size(); ++i) {
        auto& r = L.Records[i];
        r.Values[sfNAME] = names[i];
        r.Attrib = r.Values[0] + "," + r.Values[1] + "," + QuoteMid(r.Values[2]) + "," +
                   r.Values[3] + "," + r.Values[4];
    }
    return L;
}

// A temporary folder removed with the fixture.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        tarnex::Initialize();
        dir = MakeTempDir("tarnex_mifcsv");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

inline TFloatPointArrayEx Section(std::initializer_list<TFloatPoint> pts) {
    TFloatPointArrayEx s;
    s.Pnt = pts;
    s.Count = static_cast<int32_t>(s.Pnt.size());
    return s;
}

}  // namespace tarnex::gistest
