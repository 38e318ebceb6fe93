// Shared by the tests of the network's exports, topology checks, turns and
// chaining: a drawn network opened from a temporary folder, and GDAL/OGR as
// the independent reader of every layer written.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gis/tarnex_init.h"
#include "network/netquery_test_util.h"
#include "network/tarnex_network.h"
#include "support/gis_sample_layer.h"

namespace tarnex_test {

using tarnex::gistest::OgrFeature;
using tarnex::gistest::OgrLayer;
using tarnex::gistest::ReadWithOgr;

class NetworkExportTest : public NetworkFolderTest {
protected:
    void SetUp() override {
        NetworkFolderTest::SetUp();
        tarnex::Initialize();
    }
    // Writes and opens the network (attributes read when it has any).
    std::unique_ptr<tarnex::TNetwork> Open(TTestNetwork net, bool extids = false, const std::string& sub = "net") {
        net.WriteAttributes = true;
        net.WriteSpatialIndex = false;  // no walk here needs it
        folder_ = Write(net, sub);
        auto nw = std::make_unique<tarnex::TNetwork>();
        OpenIn(*nw, folder_, true, false, extids ? 1 : 0);
        return nw;
    }
    static int32_t NodeAt(const tarnex::TNetwork& nw, double x, double y) { return ExpectNodeAt(nw, x, y); }
    // The value of the named field of a feature read back.
    static std::string Value(const OgrLayer& l, const OgrFeature& f, const std::string& field) {
        const int i = l.FieldIndex(field);
        EXPECT_GE(i, 0) << "no field " << field;
        return i < 0 ? std::string() : f.Values[static_cast<size_t>(i)];
    }
    static std::vector<std::string> FieldNames(const OgrLayer& l) {
        std::vector<std::string> r;
        for (const auto& f : l.Fields) r.push_back(f.Name);
        return r;
    }
    static bool Exists(const std::string& p) { return std::filesystem::exists(p); }

    TTestNetworkFolder folder_;
};

}  // namespace tarnex_test
