// Route matrix records on a straight line of five nodes 12.4 km apart at
// 60 km/h (a one-row grid, tests/support/grid_network.h), so every expected
// value is worked out by hand: the Time field as text, unreachable pairs
// with and without MaxCost, off-road legs, a written file read back with
// GDAL, the writer's size limit (the recording writer of matrix_test_util.h)
// and the argument checks.
#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <filesystem>

#include "isochrone/matrix_test_util.h"
#include "isochrone/tarnex_rmatrix.h"
#include "search/tarnex_routecalc.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class RMatrixRecords : public ::testing::Test {
protected:
    RMatrixRecords() : g(LineGrid()), calc(g.nw, false), dir(testfiles::MakeTempDir("tarnex_rmatrix_records")) {
        for (int32_t c = 0; c < 5; ++c) NL.Add(g.Grid.NodeAt(0, c));
        calc.SetShortest(false);
    }
    ~RMatrixRecords() override { std::filesystem::remove_all(dir); }

    // calc is built on g.nw, so g has to stay declared before it: members are constructed in this
    // order and destroyed in reverse, which keeps the network alive as long as calc.
    TOpenGrid g;
    TRouteCalc calc;
    TIntegerList NL;
    std::string dir;
};

TEST_F(RMatrixRecords, TimeFieldHoldsTheTextAndUnreachedPairsFollowMaxCost) {
    g.nw.OneWaySet(1, 1 << 9);  // node 0 -> 1 only
    calc.SetDecimalsDist(2);
    calc.SetTimeFormatAsString(true);
    TIntegerList A, B;
    A.Add(NL[0]);
    A.Add(NL[1]);
    // B holds the nodes of A in reverse order. Pairs 0,1 and 1,0 are therefore a node with itself
    // (zero), 0,0 drives with the one-way link and 1,1 against it.
    B.Add(NL[1]);
    B.Add(NL[0]);
    RMatrixOut(calc, "", gfArray, A, B, nullptr, nullptr, true, true, false, true, false, false);
    // A gfArray run leaves its result in calc.GISarray, so the field definitions can be checked
    // without reading a file.
    const TGISArray& T = *calc.GISarray;
    // Requested fields plus the two IDs; no TimeAsText.
    ASSERT_EQ(T.Field.size(), 5u);
    EXPECT_EQ(T.Field[3].Name, "Time");
    EXPECT_EQ(T.Field[3].FieldType, gfChar);
    EXPECT_EQ(T.Field[3].Width, 12);
    RMatrixOut(calc, dir + "/t", gfCSV, A, B, nullptr, nullptr, true, true, false, true, false, false);
    std::vector<std::string> lines = ReadLines(dir + "/t.csv");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "0,0,12.40,\"12m 24s\",12.40");
    EXPECT_EQ(lines[2], "0,1,0.00,\"0s\",0.00");
    EXPECT_EQ(lines[3], "1,0,0.00,\"0s\",0.00");
    // 1 -> 0 runs against the one-way: -1, the miles too.
    calc.SetDistanceUnit(duMiles);
    RMatrixOut(calc, dir + "/t", gfCSV, A, B, nullptr, nullptr, true, false, false, false, false, false);
    // The marker for no route must not go through the unit conversion: -1 km turned into miles
    // would read -0.62.
    EXPECT_EQ(ReadLines(dir + "/t.csv")[4], "1,1,-1.00");
    calc.SetDistanceUnit(duKm);
    // With MaxCost the node pair without route is left out, while the
    // location pair is written with -1.
    calc.SetMaxCost(100);
    RMatrixOut(calc, dir + "/t", gfCSV, A, B, nullptr, nullptr, true, false, false, false, false, false);
    lines = ReadLines(dir + "/t.csv");
    // The header and three pairs. The limit of 100 km is far above 12.4 km, so the only pair it
    // can remove is the one without a route.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "1,0,0.00");
    TLocationList L1, L2;
    // From 0.75 back to 0.25 on link 1, which is still one-way, and a single row offers no way
    // round. MaxCost is still 100 here.
    L1.Add2(1, 0.75);
    L2.Add2(1, 0.25);
    RMatrixDynOut(calc, dir + "/l", gfCSV, L1, L2, nullptr, nullptr, true, false, false, false, false, false, false);
    lines = ReadLines(dir + "/l.csv");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "0,0,-1.00");
}

TEST_F(RMatrixRecords, ATimeJustUnderAWholeSecondReadsWhole) {
    // 2.3 min kept as a single is 137.9999971 s.
    g.nw.SetTime_raw(0, 1, 2.3f);
    calc.SetFastest(false);
    calc.SetTimeFormatAsString(true);
    TIntegerList A, B;
    A.Add(NL[0]);
    B.Add(NL[1]);
    RMatrixOut(calc, dir + "/t", gfCSV, A, B, nullptr, nullptr, false, true, false, false, false, false);
    const std::vector<std::string> lines = ReadLines(dir + "/t.csv");
    ASSERT_EQ(lines.size(), 2u);
    // Cutting off the fraction of 137.9999971 s would leave 137 s and print 2m 17s.
    EXPECT_EQ(lines[1], "0,0,\"2m 18s\"");
}

TEST_F(RMatrixRecords, OffRoadLegsAddDistanceAndTime) {
    // Two rows of the line 12.4 km apart; points 1 km north of the middle
    // of the first and of the fourth link of the lower row: 37.2 km on the
    // road and 2 km off it at 30 km/h (4 minutes).
    TGridOptions o = LineGrid();
    o.Rows = 2;
    TOpenGrid two(o);
    TRouteCalc rc(two.nw, false);
    rc.SetShortest(false);
    rc.SetDecimalsDist(3);
    rc.SetDecimalsTime(3);
    TLocationList P;
    // The points lie 1 km from the lower row and 11.4 km from the upper one. 6200 and 43400 are
    // 0.5 and 3.5 links of 12400 m, which gives the 37.2 km between them.
    P.Add5(6200, 1000);
    P.Add5(43400, 1000);
    auto log = std::make_shared<TWriterLog>();
    {
        // The override lasts for this block only; the CSV run further down has to reach the real
        // writer, as its file is read back.
        TMatrixWriterOverride w(RecordingFactory(log, 0, 0));
        RMatrixPOut(rc, "x", gfMIF, P, P, nullptr, nullptr, true, true, false, false, false, true, false, 30, false);
    }
    // 37.2 + 2 = 39.2 km and 37.2 + 4 = 41.2 minutes. The same list on both sides leaves out the
    // pairs of a point with itself, so two of the four pairs remain.
    EXPECT_EQ(log->Records, (std::vector<std::string>{"0,1,39.200,41.200", "1,0,39.200,41.200"}));
    // The legs and the route are joined into one line.
    EXPECT_EQ(log->Parts, (std::vector<int32_t>{1, 1}));
    RMatrixPOut(rc, dir + "/p", gfCSV, P, P, nullptr, nullptr, true, true, false, false, false, false, false, 0,
                false);
    // An off-road speed of 0 leaves the legs out of both the distance and the time.
    EXPECT_EQ(SortedRecords(dir + "/p.csv"), (std::vector<std::string>{"0,1,37.200,37.200", "1,0,37.200,37.200"}));
}

TEST_F(RMatrixRecords, AWrittenFileReadsBackWithGdal) {
    const TIDList ids{"A", "B", "C", "D", "E"};
    calc.SetDecimalsDist(3);
    const std::string name = dir + "/all";
    RMatrixOut(calc, name, gfSHP, NL, NL, &ids, nullptr, true, false, false, false, false, true);
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx((name + ".shp").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    EXPECT_EQ(OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(layer)), 3);
    int32_t n = 0;
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        const std::string from = OGR_F_GetFieldAsString(f, 0);
        // Only the first list was given IDs, so the second ID is the zero-based index in NL, while
        // the letter has to be turned back into one.
        const int to = OGR_F_GetFieldAsInteger(f, 1);
        const double d = OGR_F_GetFieldAsDouble(f, 2);
        const int i = from[0] - 'A';
        EXPECT_NEAR(d, 12.4 * std::abs(i - to), 1e-3) << from << " -> " << to;
        OGRGeometryH geom = OGR_F_GetGeometryRef(f);
        ASSERT_NE(geom, nullptr);
        // Coordinates are in metres and the distance field in kilometres.
        EXPECT_NEAR(OGR_G_Length(geom) / 1000, d, 1e-6);
        // The caller owns each feature it gets from the layer, and geom belongs to the feature, so
        // it must not be used after this.
        OGR_F_Destroy(f);
        ++n;
    }
    GDALClose(ds);
    // 5 * 5 pairs less the 5 of a node with itself.
    EXPECT_EQ(n, 20);
}

TEST_F(RMatrixRecords, AFullWriterEndsTheRunWithItsRecordsKept) {
    for (const bool hierarchy : {false, true}) {
        calc.SetHierarchy(hierarchy);
        for (const int kind : {0, 1, 2}) {
            SCOPED_TRACE(kind);
            auto log = std::make_shared<TWriterLog>();
            // A new log and a new limit of 7 records for each run. Every kind has more pairs than
            // that (at least 4 * 3 = 12), so each run must hit the limit.
            TMatrixWriterOverride o(RecordingFactory(log, 7, 0));
            TLocationList LL, P;
            for (int32_t k = 1; k <= 4; ++k) LL.Add4({k, 0.25}, g.nw.Location2Coordinate({k, 0.25}, 0));
            for (int32_t k = 0; k < 5; ++k) P.Add5(k * 12400.0 + 3, 0);
            ExpectThrowMessage<Exception>(
                [&] {
                    if (kind == 0)
                        RMatrixOut(calc, "x", gfMIF, NL, NL, nullptr, nullptr, true, false, false, false, false, true);
                    else if (kind == 1)
                        RMatrixDynOut(calc, "x", gfMIF, LL, LL, nullptr, nullptr, true, false, false, false, false,
                                      true, false);
                    else
                        RMatrixPOut(calc, "x", gfMIF, P, P, nullptr, nullptr, true, false, false, false, false, true,
                                    false, 10, false);
                },
                "Matrix is not complete (2 GB limit reached)");
            EXPECT_EQ(log->Records.size(), 7u);
            EXPECT_TRUE(log->Closed);
            // A full writer is closed with what it holds, not dropped, although the run ends in an
            // exception.
            EXPECT_FALSE(log->Dropped);
            // The setting has to survive the exception as well as a normal return.
            EXPECT_EQ(calc.Hierarchy(), hierarchy);
        }
    }
}

TEST_F(RMatrixRecords, ArgumentChecksRaiseBeforeAnyFile) {
    TIntegerList other;
    other.Add(NL[0]);
    const TIDList one{"a"};
    TLocationList LL, LL2;
    LL.Add2(1, 0.5);
    LL2.Add2(2, 0.5);
    const std::string f = dir + "/never";
    ExpectThrowMessage<Exception>(
        [&] { RMatrixOut(calc, f, gfCSV, NL, NL, &one, nullptr, true, false, false, false, false, false); },
        "NL1 and SL1 need to have same length");
    // The single ID fits the one node of other, so the length check passes and the symmetric check
    // is the one that raises.
    ExpectThrowMessage<Exception>(
        [&] { RMatrixOut(calc, f, gfCSV, NL, other, nullptr, &one, true, false, false, false, true, false); },
        "Symmetric is not possible when NL1 and NL2 are different");
    // Both lists hold one location, so equal length alone does not make them the same list.
    ExpectThrowMessage<Exception>(
        [&] { RMatrixDynOut(calc, f, gfCSV, LL, LL2, nullptr, nullptr, true, false, false, false, true, false, false); },
        "Symmetric is not possible when LL1 and LL2 are different");
    ExpectThrowMessage<Exception>(
        [&] { RMatrixOut(calc, f, gfCSV, NL, NL, nullptr, nullptr, false, false, true, false, false, false); },
        "Cost arrays has not been setup");
    ExpectThrowMessage<Exception>(
        [&] {
            RMatrixPOut(calc, f, gfCSV, LL, LL, nullptr, nullptr, true, false, false, false, false, false, false, -1,
                        false);
        },
        "Offroadspeed must be >= 0");
    // All the calls above use the same name, so one look at the end covers them all.
    EXPECT_FALSE(std::filesystem::exists(f + ".csv"));
}

}  // namespace
