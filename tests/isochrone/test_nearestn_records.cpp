// Nearest-N records on a straight line of five nodes 12.4 km apart at
// 60 km/h (a one-row grid, tests/support/grid_network.h; two rows for the
// off-road points), so every expected value is worked out by hand: N as a
// table, MaxCost, one-way links, a same-location pair, off-road legs, a file
// read back with GDAL, a writer that fills up or fails (the recording writer
// of matrix_test_util.h) and the argument checks.
#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <filesystem>

#include "isochrone/matrix_test_util.h"
#include "isochrone/tarnex_nearestn.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class NearestNRecords : public ::testing::Test {
protected:
    NearestNRecords() : g(LineGrid()), calc(g.nw, false), dir(testfiles::MakeTempDir("tarnex_nearestn")) {
        calc.SetShortest(false);
        calc.SetDecimalsDist(1);
        calc.SetDecimalsTime(1);
    }
    ~NearestNRecords() override { std::filesystem::remove_all(dir); }

    // The records of a CSV run, without the header.
    std::vector<std::string> Records(const TLocationList& LL1, const TLocationList& LL2, int32_t N) {
        NearestNDyn(calc, dir + "/n", gfCSV, LL1, LL2, N, nullptr, nullptr, true, false, false, false, false);
        std::vector<std::string> lines = ReadLines(dir + "/n.csv");
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }

    // Origins at x = 6.2 and on the node at x = 24.8 (km); locations at
    // 43.4, 18.6 and 31.
    static void TwoOriginsThreeLocations(TLocationList& LL1, TLocationList& LL2) {
        LL1.Add2(1, 0.5);
        LL1.Add2(3, 0.0);
        ThreeLocations(LL2);
    }
    static void ThreeLocations(TLocationList& LL2) {
        LL2.Add2(4, 0.5);
        LL2.Add2(2, 0.5);
        LL2.Add2(3, 0.5);
    }

    // What a nearest-N run between locations with route objects writes.
    std::shared_ptr<TWriterLog> RecordedDyn(const TLocationList& LL1, const TLocationList& LL2, int32_t N) {
        return Recorded(
            [&] { NearestNDyn(calc, "x", gfMIF, LL1, LL2, N, nullptr, nullptr, true, false, false, false, true); });
    }

    TOpenGrid g;
    TRouteCalc calc;
    std::string dir;
};

TEST_F(NearestNRecords, NDecidesTheRanksAndTheRankField) {
    // The second origin is 6.2 km from both 18.6 and 31: equal costs, the
    // earlier location first.
    TLocationList LL1, LL2;
    TwoOriginsThreeLocations(LL1, LL2);
    const std::vector<std::string> all{"0,1,1,12.4", "0,2,2,24.8", "0,0,3,37.2",
                                       "1,1,1,6.2",  "1,2,2,6.2",  "1,0,3,18.6"};
    struct TRow {
        int32_t N;
        std::vector<std::string> records;
        std::vector<std::string> fields;
    };
    const std::vector<TRow> table{
        {0, all, {"ID_from", "ID_to", "N", "Distance"}},
        {5, all, {"ID_from", "ID_to", "N", "Distance"}},
        {3, all, {"ID_from", "ID_to", "N", "Distance"}},
        {1, {"0,1,12.4", "1,1,6.2"}, {"ID_from", "ID_to", "Distance"}},
        {2, {"0,1,1,12.4", "0,2,2,24.8", "1,1,1,6.2", "1,2,2,6.2"}, {"ID_from", "ID_to", "N", "Distance"}},
    };
    for (const TRow& row : table) {
        SCOPED_TRACE("N = " + std::to_string(row.N));
        EXPECT_EQ(Records(LL1, LL2, row.N), row.records);
        NearestNDyn(calc, "", gfArray, LL1, LL2, row.N, nullptr, nullptr, true, false, false, false, false);
        std::vector<std::string> names;
        for (const auto& f : calc.GISarray->Field) names.push_back(f.Name);
        EXPECT_EQ(names, row.fields);
        if (row.N != 1) { EXPECT_EQ(calc.GISarray->Field[2].FieldType, gfSmallInt); }
    }
    std::filesystem::remove(dir + "/n.csv");
    ExpectThrowMessage<Exception>([&] { Records(LL1, LL2, -1); }, "N need to be >=0");
    EXPECT_FALSE(std::filesystem::exists(dir + "/n.csv"));
}

TEST_F(NearestNRecords, MaxCostLeavesOutWhatLiesBeyond) {
    // MaxCost 13 km: the origin at 6.2 reaches only 18.6 (12.4 km); the one
    // at 0 reaches nothing (18.6 km); a cost exactly at the limit counts.
    TLocationList LL1, LL2;
    LL1.Add2(1, 0.5);
    LL1.Add2(1, 0.0);
    ThreeLocations(LL2);
    calc.SetMaxCost(13);
    EXPECT_EQ(Records(LL1, LL2, 3), (std::vector<std::string>{"0,1,1,12.4"}));
    calc.SetMaxCost(static_cast<float>(12.4f + 6.2f));
    EXPECT_EQ(Records(LL1, LL2, 3), (std::vector<std::string>{"0,1,1,12.4", "1,1,1,18.6"}));
}

TEST_F(NearestNRecords, CostsRunFromTheLocationToTheOrigin) {
    // Link 2 runs east only. The origin at 18.6 is reached from 6.2 (east,
    // 12.4 km) but not from 31, although the origin itself could drive to
    // 31 and not to 6.2. The route is drawn from the location to the origin.
    g.nw.OneWaySet(2, 1 << 9);
    calc.SetDecimalsDist(3);
    TLocationList LL1, LL2;
    LL1.Add2(2, 0.5);
    LL2.Add2(3, 0.5);
    LL2.Add2(1, 0.5);
    const auto log = RecordedDyn(LL1, LL2, 2);
    EXPECT_EQ(log->Records, (std::vector<std::string>{"0,1,1,12.400"}));
    ASSERT_EQ(log->Sections.size(), 1u);
    ASSERT_EQ(log->Sections[0].size(), 1u);
    const TFloatPointArrayEx& s = log->Sections[0][0];
    EXPECT_EQ(s.Pnt[0].x, 6200);
    EXPECT_EQ(s.Pnt[size_t(s.Count) - 1].x, 18600);
}

TEST_F(NearestNRecords, ASameLocationPairHasNoRouteObject) {
    TLocationList LL1, LL2;
    LL1.Add2(2, 0.5);
    LL2.Add2(2, 0.5);
    LL2.Add2(3, 0.5);
    const auto log = RecordedDyn(LL1, LL2, 2);
    EXPECT_EQ(log->Records, (std::vector<std::string>{"0,0,1,0.0", "0,1,2,12.4"}));
    EXPECT_EQ(log->Parts, (std::vector<int32_t>{0, 1}));
}

TEST_F(NearestNRecords, OffRoadLegsCountInTheRanksAndAreDrawn) {
    // Two rows 12.4 km apart. The origin 1 km north of the middle of the
    // first link of the lower row; location 0 1 km south of the middle of
    // its third link (24.8 km on the road), location 1 5.8 km north of the
    // middle of its second link (12.4 km on the road).
    TLineCalc two(2, true, 1);
    TRouteCalc& rc = two.calc;
    const auto points = [] {
        TLocationList P1, P2;
        P1.Add5(6200, 1000);
        P2.Add5(31000, -1000);
        P2.Add5(18600, 5800);
        return std::make_pair(P1, P2);
    };
    const std::string f = dir + "/p";
    const auto run = [&](int32_t N, double speed) {
        auto [P1, P2] = points();
        NearestNP(rc, f, gfCSV, P1, P2, N, nullptr, nullptr, true, true, false, false, false, false, speed);
        return SortedRecords(f + ".csv");
    };
    // On the road alone; at 60 km/h off the road each leg of 1 km adds a
    // minute and a kilometre (location 0: +2), the 5.8 km leg 5.8.
    EXPECT_EQ(run(2, 0), (std::vector<std::string>{"0,0,2,24.8,24.8", "0,1,1,12.4,12.4"}));
    EXPECT_EQ(run(2, 60), (std::vector<std::string>{"0,0,2,26.8,26.8", "0,1,1,19.2,19.2"}));
    // At 6 km/h a kilometre off the road costs 10 minutes: the legs turn
    // the order round (44.8 against 80.4 minutes).
    EXPECT_EQ(run(2, 6), (std::vector<std::string>{"0,0,1,26.8,44.8", "0,1,2,19.2,80.4"}));
    // MaxCost counts the legs.
    rc.SetMaxCost(50);
    EXPECT_EQ(run(2, 6), (std::vector<std::string>{"0,0,1,26.8,44.8"}));
    // The shortest criterion ranks by kilometres, legs included.
    rc.SetMaxCost(0);
    rc.SetShortest(false);
    EXPECT_EQ(run(1, 6), (std::vector<std::string>{"0,1,19.2,80.4"}));
    rc.SetFastest(false);

    // Both legs and the route are drawn, joined into one line from the
    // location's point to the origin's; the snapped locations are the
    // caller's.
    auto [P1, P2] = points();
    const auto log = Recorded(
        [&] { NearestNP(rc, "x", gfMIF, P1, P2, 2, nullptr, nullptr, true, true, false, false, true, false, 60); });
    EXPECT_EQ(log->Records, (std::vector<std::string>{"0,1,1,19.2,19.2", "0,0,2,26.8,26.8"}));
    EXPECT_EQ(double(P1[0].loc.percent), 0.5);  // (a packed field: read by value)
    EXPECT_EQ(double(P2[1].loc.percent), 0.5);
    ASSERT_EQ(log->Sections.size(), 2u);
    for (size_t r = 0; r < 2; ++r) {
        const TFloatPoint start = P2[r == 0 ? 1 : 0].P;
        ASSERT_EQ(log->Sections[r].size(), 1u);
        const TFloatPointArrayEx& s = log->Sections[r][0];
        EXPECT_EQ(s.Pnt[0].x, start.x);
        EXPECT_EQ(s.Pnt[0].y, start.y);
        EXPECT_EQ(s.Pnt[size_t(s.Count) - 1].x, 6200);
        EXPECT_EQ(s.Pnt[size_t(s.Count) - 1].y, 1000);
    }
}

TEST_F(NearestNRecords, PointsAtTheSamePlaceHaveNoLegs) {
    // An origin 1 km off the road and a location at the very same place:
    // nothing to drive, so no off-road part either (not twice the leg).
    TLineCalc two(2, true, 1);
    TRouteCalc& rc = two.calc;
    TLocationList P1, P2;
    P1.Add5(6200, 1000);
    P2.Add5(18600, -1000);
    P2.Add5(6200, 1000);
    const auto log = Recorded(
        [&] { NearestNP(rc, "x", gfMIF, P1, P2, 0, nullptr, nullptr, true, true, false, false, true, false, 60); });
    EXPECT_EQ(log->Records, (std::vector<std::string>{"0,1,1,0.0,0.0", "0,0,2,14.4,14.4"}));
    EXPECT_EQ(log->Parts[0], 0);
}

TEST_F(NearestNRecords, AWrittenFileReadsBackWithGdal) {
    // Integer IDs make an integer field and are written bare; text IDs a
    // text field, written in double quotes.
    TLocationList LL1, LL2;
    TwoOriginsThreeLocations(LL1, LL2);
    const TIDList ids1{"10", "20"}, ids2{"A", "B, C", "D"};
    calc.SetTimeFormatAsString(true);
    NearestNDyn(calc, dir + "/c", gfCSV, LL1, LL2, 2, &ids1, &ids2, true, true, false, true, false);
    const std::vector<std::string> lines = ReadLines(dir + "/c.csv");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "10,\"B, C\",1,12.4,12.4,\"12m 24s\",12.4");

    const std::string name = dir + "/all";
    NearestNDyn(calc, name, gfSHP, LL1, LL2, 0, &ids1, &ids2, true, true, false, true, true);
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx((name + ".shp").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    // (GDAL reads a wide integer column as a 64-bit integer.)
    const auto kind = [](OGRFieldType t) { return t == OFTInteger64 ? OFTInteger : t; };
    const std::vector<std::pair<std::string, OGRFieldType>> want{
        {"ID_from", OFTInteger}, {"ID_to", OFTString},      {"N", OFTInteger},       {"Distance", OFTReal},
        {"Time", OFTReal},       {"TimeAsText", OFTString}, {"DirectDist", OFTReal}};
    ASSERT_EQ(OGR_FD_GetFieldCount(defn), int(want.size()));
    for (int f = 0; f < int(want.size()); ++f) {
        OGRFieldDefnH fd = OGR_FD_GetFieldDefn(defn, f);
        EXPECT_EQ(OGR_Fld_GetNameRef(fd), want[size_t(f)].first);
        EXPECT_EQ(kind(OGR_Fld_GetType(fd)), want[size_t(f)].second) << want[size_t(f)].first;
    }
    // Origin x = 6.2 and 24.8, locations x = 43.4, 18.6, 31 (km).
    const double ox[] = {6.2, 24.8}, lx[] = {43.4, 18.6, 31};
    std::vector<std::string> seen;
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        const int from = OGR_F_GetFieldAsInteger(f, 0);
        const std::string to = OGR_F_GetFieldAsString(f, 1);
        const int rank = OGR_F_GetFieldAsInteger(f, 2);
        const double d = OGR_F_GetFieldAsDouble(f, 3);
        const int i = from == 10 ? 0 : 1;
        const int j = to == "A" ? 0 : to == "B, C" ? 1 : 2;
        seen.push_back(std::to_string(from) + to + std::to_string(rank));
        EXPECT_NEAR(d, std::abs(ox[i] - lx[j]), 1e-9) << from << " " << to;
        EXPECT_NEAR(OGR_F_GetFieldAsDouble(f, 4), d, 1e-9);  // 60 km/h
        EXPECT_NEAR(OGR_F_GetFieldAsDouble(f, 6), d, 1e-9);  // a straight line
        OGRGeometryH geom = OGR_F_GetGeometryRef(f);
        ASSERT_NE(geom, nullptr);
        EXPECT_NEAR(OGR_G_Length(geom) / 1000, d, 1e-6);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    EXPECT_EQ(seen, (std::vector<std::string>{"10B, C1", "10D2", "10A3", "20B, C1", "20D2", "20A3"}));
}

TEST_F(NearestNRecords, AFullWriterEndsTheRunWithItsRecordsKept) {
    TLocationList LL1, LL2, P1, P2;
    for (int32_t k = 1; k <= 4; ++k) LL1.Add4({k, 0.25}, g.nw.Location2Coordinate({k, 0.25}, 0));
    for (int32_t k = 1; k <= 4; ++k) LL2.Add4({k, 0.75}, g.nw.Location2Coordinate({k, 0.75}, 0));
    for (int32_t k = 0; k < 4; ++k) P1.Add5(k * 12400.0 + 3, 0);
    for (int32_t k = 0; k < 4; ++k) P2.Add5(k * 12400.0 + 9, 0);
    for (const bool points : {false, true}) {
        SCOPED_TRACE(points ? "points" : "locations");
        const auto log = Recorded(
            [&] {
                ExpectThrowMessage<Exception>(
                    [&] {
                        if (points)
                            NearestNP(calc, "x", gfMIF, P1, P2, 3, nullptr, nullptr, true, false, false, false, true,
                                      false, 10);
                        else
                            NearestNDyn(calc, "x", gfMIF, LL1, LL2, 3, nullptr, nullptr, true, false, false, false,
                                        true);
                    },
                    "Matrix is not complete (2 GB limit reached)");
            },
            5);
        EXPECT_EQ(log->Records.size(), 5u);
        EXPECT_TRUE(log->Closed);
        EXPECT_FALSE(log->Dropped);
    }
}

TEST_F(NearestNRecords, RouteSettingsComeBackWhenTheWriterFails) {
    // A skip list that closes every node: a route could not pass with it.
    TBitArray skip;
    skip.SetSize(g.nw.NodeCount() + 1);
    for (int32_t n = 1; n <= g.nw.NodeCount(); ++n) skip.SetBit(n, true);
    TLocationList LL1, LL2;
    LL1.Add2(1, 0.5);
    LL2.Add2(4, 0.5);
    LL2.Add2(2, 0.5);
    for (const int32_t failAt : {0, 2}) {
        SCOPED_TRACE(failAt);
        calc.SetAlpha(0.25f);
        calc.SetSkipNodeList(&skip);
        calc.SetNoDriveThrough(true);
        calc.SetHierarchy(true);
        const auto run = [&] {
            NearestNDyn(calc, "x", gfMIF, LL1, LL2, 2, nullptr, nullptr, true, false, false, false, true);
        };
        const auto log = Recorded(
            [&] {
                if (failAt)
                    ExpectThrowMessage<Exception>(run, "disk on fire");
                else
                    run();
            },
            0, failAt);
        EXPECT_EQ(calc.Alpha(), 0.25f);
        EXPECT_EQ(calc.SkipNodeList(), &skip);
        EXPECT_TRUE(calc.NoDriveThrough());
        EXPECT_TRUE(calc.Hierarchy());
        // The routes were drawn without the skip list.
        EXPECT_EQ(log->Parts[0], 1);
        EXPECT_EQ(log->Dropped, failAt != 0);
        EXPECT_EQ(log->Closed, failAt == 0);
    }
}

TEST_F(NearestNRecords, ArgumentChecksRaiseBeforeAnyFileOrSnap) {
    TLocationList LL, P1, P2;
    LL.Add2(1, 0.5);
    P1.Add5(100, 0);
    P2.Add5(200, 0);
    const TIDList two{"a", "b"};
    const std::string f = dir + "/never";
    struct TRow {
        std::function<void()> call;
        std::string message;
    };
    const std::vector<TRow> table{
        {[&] { NearestNDyn(calc, f, gfCSV, LL, LL, 1, &two, nullptr, true, false, false, false, false); },
         "LL1 and SL1 need to have same length"},
        {[&] { NearestNDyn(calc, f, gfCSV, LL, LL, 1, nullptr, &two, true, false, false, false, false); },
         "LL2 and SL2 need to have same length"},
        {[&] { NearestNDyn(calc, f, gfCSV, LL, LL, -1, nullptr, nullptr, true, false, false, false, false); },
         "N need to be >=0"},
        {[&] { NearestNDyn(calc, f, gfCSV, LL, LL, 1, nullptr, nullptr, false, false, true, false, false); },
         "Cost arrays has not been setup"},
        {[&] { NearestNP(calc, f, gfCSV, P1, P2, 1, &two, nullptr, true, false, false, false, false, false, 0); },
         "LL1 and SL1 need to have same length"},
        {[&] { NearestNP(calc, f, gfCSV, P1, P2, -1, nullptr, nullptr, true, false, false, false, false, false, 0); },
         "N need to be >=0"},
        {[&] { NearestNP(calc, f, gfCSV, P1, P2, 1, nullptr, nullptr, true, false, false, false, false, true, -1); },
         "Offroadspeed must be >= 0"},
    };
    for (const TRow& row : table) {
        ExpectThrowMessage<Exception>(row.call, row.message);
        EXPECT_FALSE(std::filesystem::exists(f + ".csv")) << row.message;
        // The points were not snapped.
        EXPECT_EQ(P1[0].loc.link, 0) << row.message;
        EXPECT_EQ(P2[0].loc.link, 0) << row.message;
    }
}

}  // namespace
