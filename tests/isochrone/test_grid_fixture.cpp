// The grid fixture of tests/support/grid_network.h: what it writes (nodes,
// lake, stripes, one-ways, degrees north and south) and that its reference
// search gives the L1 distances on a plain grid and agrees with the
// calculator's single search on a grid with one-ways.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "search/tarnex_calc.h"
#include "support/grid_network.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class GridFixture : public tarnex::testfiles::TempDirTest {
protected:
    // Writes and opens the grid; numbers its nodes.
    void Open(TGridNetwork& g) {
        folder_ = WriteNetworkFolder(dir_.string(), g.Net);
        g.Number(folder_);
        nw.SetDirectory(folder_.Directory);
        nw.Open(true, false, true, 0);
    }
    void TearDown() override {
        nw.Close();
        TempDirTest::TearDown();
    }
    TNetwork nw;
    TTestNetworkFolder folder_;
};

TEST_F(GridFixture, LakeRemovesItsNodesAndTheirLinks) {
    TGridOptions o;
    o.Rows = 6;
    o.Cols = 7;
    o.LakeRow0 = 2;
    o.LakeRow1 = 3;
    o.LakeCol0 = 1;
    o.LakeCol1 = 4;
    TGridNetwork g = MakeGridNetwork(o);
    Open(g);
    EXPECT_EQ(nw.NodeCount(), 6 * 7 - 2 * 4);
    // Full grid: 6*6 + 5*7 = 71 links; the lake's 8 nodes take their 10
    // inner links (2 rows of 3, 4 columns of 1) and the 12 from outside.
    EXPECT_EQ(nw.LinkCount(), 71 - 10 - 12);
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t c = 0; c < 7; ++c) EXPECT_EQ(g.NodeAt(r, c) == 0, g.InLake(r, c)) << r << "," << c;
    const TFloatPoint p = nw.Node2Coordinate_raw(g.NodeAt(5, 6));
    EXPECT_EQ(p.x, 6000.0);
    EXPECT_EQ(p.y, 5000.0);
}

TEST_F(GridFixture, StripesSetLengthsAndTimesOneWaysFollowTheShare) {
    TGridOptions o;
    o.Rows = 30;
    o.Cols = 30;
    o.RowLengthKm = {1.0, 2.0};
    o.ColLengthKm = {1.5};
    o.RowSpeedKmh = {30, 60, 120};
    o.ColSpeedKmh = {50};
    o.StripeWidth = 2;
    o.OneWayShare = 0.3;
    o.Seed = 5;
    TGridNetwork g = MakeGridNetwork(o);
    Open(g);
    ASSERT_EQ(nw.LinkCount(), 2 * 30 * 29);
    int32_t oneway = 0;
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        const int32_t stripe = (g.East[k] ? g.Row[k] : g.Col[k]) / 2;
        const double len = g.East[k] ? (stripe % 2 ? 2.0 : 1.0) : 1.5;
        const double kmh = g.East[k] ? std::array<double, 3>{30, 60, 120}[stripe % 3] : 50;
        EXPECT_EQ(nw.LinkLength(k), static_cast<float>(len));
        EXPECT_EQ(g.Time[k], static_cast<float>(len / kmh * 60));
        if (nw.Fattribute[static_cast<size_t>(k)] & 1536) ++oneway;
    }
    // 1740 links at 30 %: 522 expected, binomial sd about 19.
    EXPECT_NEAR(oneway, 522, 80);
    g.ApplyTimes(nw, 0);
    EXPECT_EQ(nw.GetTime(0, 7), g.Time[7]);
}

TEST_F(GridFixture, DegreesSouthOfTheEquatorHaveNegativeLatitudes) {
    TGridOptions o;
    o.Rows = 3;
    o.Cols = 4;
    o.Degrees = true;
    o.South = true;
    o.OriginLat = 60;
    TGridNetwork g = MakeGridNetwork(o);
    Open(g);
    EXPECT_EQ(nw.CoordinateUnit(), cuDeg);
    const TFloatPoint a = nw.Node2Coordinate_raw(g.NodeAt(0, 0)), b = nw.Node2Coordinate_raw(g.NodeAt(0, 1)),
                      c = nw.Node2Coordinate_raw(g.NodeAt(1, 0));
    EXPECT_EQ(a.y, -60.0);
    EXPECT_GT(c.y, a.y);  // rows still run north
    // Spaced 1 km on the library's sphere along the first row and column.
    EXPECT_NEAR(nw.DistanceBetweenPoints_raw(a, c), 1.0, 1e-9);
    EXPECT_NEAR(nw.DistanceBetweenPoints_raw(a, b), 1.0, 1e-4);
}

TEST_F(GridFixture, ReferenceGivesL1DistancesAndMatchesTheCalculator) {
    TGridOptions o;
    o.Rows = 12;
    o.Cols = 9;
    TGridNetwork g = MakeGridNetwork(o);
    Open(g);
    const TRefGraph ref = MakeRefGraph(folder_, g.Length);
    const std::vector<float> d = ReferenceDijkstra(ref, g.NodeAt(3, 4));
    for (int32_t r = 0; r < o.Rows; ++r)
        for (int32_t c = 0; c < o.Cols; ++c)
            EXPECT_EQ(d[static_cast<size_t>(g.NodeAt(r, c))], static_cast<float>(std::abs(r - 3) + std::abs(c - 4)));

    // With one-ways, a lake and uneven stripes, node for node bit-equal.
    o.OneWayShare = 0.4;
    o.RowLengthKm = {0.7, 1.3, 0.9};
    o.ColLengthKm = {1.1, 0.45};
    o.LakeRow0 = o.LakeRow1 = 5;
    o.LakeCol0 = 2;
    o.LakeCol1 = 6;
    nw.Close();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    TGridNetwork g2 = MakeGridNetwork(o);
    Open(g2);
    g2.ApplyTimes(nw, 0);
    TCalc calc(nw, false);
    calc.SetTime(0);
    calc.SetFastest(false);
    const TRefGraph ref2 = MakeRefGraph(folder_, g2.Time);
    calc.PrepareSearch(true);
    for (int32_t s : {1, 17, 60}) {
        calc.SearchFromNode(s, 3.0f, smAll, nullptr, 0);
        const std::vector<float> e = ReferenceDijkstra(ref2, s, 3.0f);
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) EXPECT_EQ(calc.NodeCost(n), e[static_cast<size_t>(n)]) << s << "->" << n;
    }
}

TEST(GridReference, MergeKeepsTheMinimumAndTheLowerStartOnTies) {
    // A path 1 - 2 - 3 with links of cost 1: starts 1 and 3 tie at node 2.
    TRefGraph g;
    g.NodeCount = 3;
    g.From = {0, 1, 2};
    g.To = {0, 2, 3};
    g.CostFT = {-1, 1, 1};
    g.CostTF = {-1, 1, 1};
    g.BuildOut();
    TMultiSourceResult r = ReferenceMultiSource(g, {3, 1}, {});
    EXPECT_EQ(r.BestCost, (std::vector<float>{0, 0, 1, 0}));
    EXPECT_EQ(r.BestFacility, (std::vector<uint16_t>{0, 1, 0, 0}));
    r = ReferenceMultiSource(g, {3, 1}, {0.5f, 0}, 0);
    EXPECT_EQ(r.BestCost, (std::vector<float>{0, 0, 1, 0.5f}));
    EXPECT_EQ(r.BestFacility, (std::vector<uint16_t>{0, 1, 1, 0}));
    // A limit leaves the far node unreached.
    r = ReferenceMultiSource(g, {1}, {}, 1.5f);
    EXPECT_EQ(r.BestCost[3], InfiniteCost);
    EXPECT_EQ(r.BestFacility[3], 65535);
}

}  // namespace
