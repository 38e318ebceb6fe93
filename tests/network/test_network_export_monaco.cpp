// The real Monaco network exported as SHP and GeoJSON and read back with
// GDAL/OGR: every link with its shape, its one-way value and a length that
// agrees with the data's length_m; and its parallel links against brute
// force. Skipped without KELVANE_TEST_DATA.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "gis/tarnex_init.h"
#include "network/network_geometry_test_util.h"
#include "network/tarnex_network.h"
#include "support/gis_sample_layer.h"
#include "support/monaco_network.h"

using namespace tarnex;

namespace {

class MonacoExport : public tarnex_test::MonacoNetworkTest {
protected:
    void SetUp() override {
        tarnex_test::MonacoNetworkTest::SetUp();
        if (IsSkipped()) return;
        Initialize();
        dir_ = testfiles::MakeTempDir("tarnex_monaco_export");
        ASSERT_FALSE(dir_.empty());
        nw_.SetDirectory(Monaco().Directory);
        nw_.Open(true, false, false, 0);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    TNetwork nw_;
};

// Length in metres on the sphere the data's length_m was measured on.
double DataLengthM(const std::vector<TFloatPoint>& p) {
    double s = 0;
    for (size_t i = 1; i < p.size(); ++i) s += AngularDistanceDeg(p[i - 1], p[i]) * 6371008.8;
    return s;
}

TEST_F(MonacoExport, LinksReadBackWithTheirShapesLengthsAndOneWays) {
    const tarnex_test::TMonacoNetwork& m = Monaco();
    for (const auto& [GF, ext] : {std::pair{gfSHP, ".shp"}, std::pair{gfGeoJSON, ".geojson"}}) {
        SCOPED_TRACE(ext);
        nw_.ExportLinks(dir_ + "/roads", GF, nullptr, nullptr, nullptr);
        const auto l = gistest::ReadWithOgr(dir_ + "/roads" + ext);
        ASSERT_TRUE(l.Opened) << l.Error;
        // Every link but the one placeholder (length 0, no nodes).
        ASSERT_EQ(static_cast<int32_t>(l.Features.size()), m.LinkCount - 1);
        const int iID = l.FieldIndex("ID"), iOneway = l.FieldIndex("Oneway");
        std::set<int32_t> seen;
        int32_t checked = 0;
        for (const auto& f : l.Features) {
            const int32_t link = std::stoi(f.Values[static_cast<size_t>(iID)]);
            ASSERT_TRUE(link >= 1 && link <= m.LinkCount);
            seen.insert(link);
            ASSERT_EQ(f.Parts.size(), 1u) << link;
            const double len = DataLengthM(f.Parts[0]);
            EXPECT_NEAR(len, m.LengthM[static_cast<size_t>(link)], 0.01 + 1e-6 * len) << link;
            EXPECT_TRUE(tarnex_test::PointsNear(m.Shapes[static_cast<size_t>(link)], f.Parts[0], 1e-9)) << link;
            const int32_t o = m.Oneway[static_cast<size_t>(link)];
            EXPECT_EQ(f.Values[static_cast<size_t>(iOneway)], o == 1 ? "512" : o == -1 ? "1024" : "0") << link;
            ++checked;
        }
        EXPECT_EQ(static_cast<int32_t>(seen.size()), m.LinkCount - 1);
        EXPECT_EQ(seen.count(4217), 0u);
        EXPECT_EQ(checked, 5343);
    }
}

TEST_F(MonacoExport, ParallelLinksAgreeWithBruteForce) {
    const tarnex_test::TMonacoNetwork& m = Monaco();
    std::map<std::pair<int32_t, int32_t>, std::set<int32_t>> pairs;
    for (int32_t i = 1; i <= m.LinkCount; ++i) {
        const int32_t f = nw_.Fromnode[static_cast<size_t>(i)], t = nw_.tonode[static_cast<size_t>(i)];
        if (f == t) continue;  // loops and the placeholder
        pairs[{std::min(f, t), std::max(f, t)}].insert(i);
    }
    std::set<std::set<int32_t>> expected;
    size_t members = 0;
    for (const auto& [k, v] : pairs)
        if (v.size() > 1) expected.insert(v), members += v.size();

    const int32_t written = nw_.ParallelLinks(dir_ + "/parallel", gfSHP);
    EXPECT_EQ(written, static_cast<int32_t>(members));
    std::set<std::set<int32_t>> got;
    if (written > 0) {
        const auto l = gistest::ReadWithOgr(dir_ + "/parallel.shp");
        ASSERT_TRUE(l.Opened) << l.Error;
        std::map<int32_t, std::set<int32_t>> groups;
        for (const auto& f : l.Features) groups[std::stoi(f.Values[1])].insert(std::stoi(f.Values[0]));
        for (const auto& [g, v] : groups) got.insert(v);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(expected.size(), 63u);  // counted by the brute force above, for the record
}

}  // namespace
