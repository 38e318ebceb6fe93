// The origin-destination records: number and time texts, unreached pairs,
// ID fields and quoting, route objects and the formats read back with
// GDAL/OGR, the writer's size limit and a failing writer on one thread and
// on workers, and the argument checks. The network is a straight line of
// five nodes 12.4 km apart (a one-row grid, tests/support/grid_network.h),
// so every expected value is worked out by hand.
#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include "isochrone/matrix_test_util.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

class MatrixRecords : public ::testing::Test {
protected:
    MatrixRecords() : g(LineGrid()), calc(g.nw, false), dir(testfiles::MakeTempDir("tarnex_matrix_records")) {
        for (int32_t c = 0; c < 5; ++c) NL.Add(g.Grid.NodeAt(0, c));
        calc.SetShortest(false);
    }
    ~MatrixRecords() override { std::filesystem::remove_all(dir); }

    // The single record of origin a -> destination b (node positions) as CSV.
    std::string Record(int32_t a, int32_t b, bool dist, bool time, bool cost, bool direct) {
        TIntegerList A, B;
        A.Add(NL[a]);
        B.Add(NL[b]);
        MatrixOut(calc, dir + "/one", gfCSV, A, B, nullptr, nullptr, dist, time, cost, direct, false, false);
        const std::vector<std::string> lines = ReadLines(dir + "/one.csv");
        return lines.size() == 2 ? lines[1] : lines.size() == 1 ? "<none>" : "<bad>";
    }

    TOpenGrid g;
    TCalc calc;
    TIntegerList NL;
    std::string dir;
};

TEST_F(MatrixRecords, NumberAndTimeTextsFollowTheDecimalsAndUnit) {
    // 12.4 km held as a float prints with 15 significant digits.
    EXPECT_EQ(Record(0, 1, true, false, false, false), "0,0,12.3999996185303");
    calc.SetDecimalsDist(12);  // more than 10 decimals count as 10
    EXPECT_EQ(Record(0, 1, true, false, false, false), "0,0,12.3999996185");
    calc.SetDecimalsDist(2);
    calc.SetDistanceUnit(duMiles);
    EXPECT_EQ(Record(0, 2, true, false, false, true), "0,0,15.41,15.41");  // 24.8 km

    // Times as numbers and as text, by the criterion's own cost.
    struct TTimeCase {
        float minutes;
        int16_t decimals;
        const char* time;
        const char* text;
    };
    const TTimeCase cases[] = {
        {75.5f, -1, "75.5", "\"1h 15m 30s\""}, {60, -1, "60", "\"1h 00m 00s\""},
        {5.25f, -1, "5.25", "\"5m 15s\""},     {0.5f, -1, "0.5", "\"30s\""},
        {2.5f, 0, "2", "\"2m 30s\""},          {3.5f, 0, "4", "\"3m 30s\""},
        // Singles just under a whole second still read it whole.
        {0.7f, 2, "0.70", "\"42s\""},          {10.15f, 2, "10.15", "\"10m 09s\""},
    };
    calc.SetTimeFormatAsString(true);
    for (const TTimeCase& c : cases) {
        SCOPED_TRACE(c.minutes);
        g.nw.SetTime_raw(0, 1, c.minutes);
        calc.SetFastest(false);
        calc.SetDecimalsTime(c.decimals);
        EXPECT_EQ(Record(0, 1, false, true, false, false), std::string("0,0,") + c.time + "," + c.text);
    }
}

TEST_F(MatrixRecords, UnreachedPairsWriteMinusOneOnlyWithoutCostLimit) {
    g.nw.OneWaySet(1, 1 << 9);  // node 0 -> 1 only
    calc.SetDecimalsDist(2);
    calc.SetTimeFormatAsString(true);
    EXPECT_EQ(Record(1, 0, true, true, false, true), "0,0,-1.00,-1,\"0s\",12.40");
    calc.SetDistanceUnit(duMiles);
    EXPECT_EQ(Record(1, 0, true, false, false, true), "0,0,-1.00,\"0s\",7.71");
    calc.SetDistanceUnit(duKm);
    calc.SetMaxCost(24.8f);
    EXPECT_EQ(Record(1, 0, true, false, false, false), "<none>");
    // Exactly the limit is written; beyond it nothing.
    EXPECT_EQ(Record(0, 2, true, false, false, false), "0,0,24.80,\"24m 48s\"");
    calc.SetMaxCost(24.7f);
    EXPECT_EQ(Record(0, 2, true, false, false, false), "<none>");
}

TEST_F(MatrixRecords, IdTextsChooseTheFieldTypeAndReadBackExactly) {
    const TIDList plain{"10", "20", "30", "40", "50"}, texts{"007", "a\"b,c", " x y ", "", "5"};
    calc.SetDecimalsDist(1);
    MatrixOut(calc, "", gfArray, NL, NL, &plain, &texts, true, false, false, false, false, false);
    const TGISArray& A = *calc.GISarray;
    EXPECT_EQ(A.Field[0].FieldType, gfInteger);
    EXPECT_EQ(A.Field[1].FieldType, gfChar);
    EXPECT_EQ(A.Field[1].Width, 5);
    ASSERT_EQ(A.RecCount, 20);
    // Record (0 -> 1): the second ID holds a quote and a comma.
    EXPECT_EQ(std::get<int32_t>(A.Rec[0].Attr[0]), 10);
    EXPECT_EQ(std::get<std::string>(A.Rec[0].Attr[1]), "a\"b,c");
    EXPECT_EQ(std::get<double>(A.Rec[0].Attr[2]), 12.4);
    EXPECT_EQ(std::get<std::string>(A.Rec[1].Attr[1]), " x y ");
    EXPECT_EQ(std::get<std::string>(A.Rec[4].Attr[1]), "007");
    // In CSV the text ID is quoted with the inner quote doubled.
    MatrixOut(calc, dir + "/ids", gfCSV, NL, NL, &plain, &texts, true, false, false, false, false, false);
    EXPECT_EQ(ReadLines(dir + "/ids.csv")[1], "10,\"a\"\"b,c\",12.4");

    // Locations always quote their IDs.
    TLocationList LL;
    LL.Add2(1, 0.5);
    LL.Add2(2, 0.5);
    const TIDList two{"1", "2"};
    MatrixDynOut(calc, dir + "/loc", gfCSV, LL, LL, &two, &two, true, false, false, false, false, false, false);
    EXPECT_EQ(ReadLines(dir + "/loc.csv")[1], "\"1\",\"2\",12.4");
}

// ---- every format read back with GDAL ----------------------------------------------------

struct TLayer {
    std::vector<std::string> names;
    std::vector<OGRFieldType> types;
    std::vector<int> widths;
    std::vector<std::vector<std::string>> values;
    std::vector<double> lengths;  // of the line geometries in km (0: none)
};

TLayer ReadLayer(const std::string& path) {
    TLayer t;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return t;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
        OGRFieldDefnH f = OGR_FD_GetFieldDefn(defn, i);
        t.names.push_back(OGR_Fld_GetNameRef(f));
        t.types.push_back(OGR_Fld_GetType(f));
        t.widths.push_back(OGR_Fld_GetWidth(f));
    }
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        std::vector<std::string> v;
        for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) v.push_back(OGR_F_GetFieldAsString(f, i));
        t.values.push_back(v);
        OGRGeometryH geom = OGR_F_GetGeometryRef(f);
        t.lengths.push_back(geom ? OGR_G_Length(geom) / 1000 : 0);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return t;
}

TEST_F(MatrixRecords, EveryFormatReadsBackWithGdal) {
    calc.SetDecimalsDist(3);
    const TIDList ids{"A", "B", "C", "D", "E"};
    struct TFormat {
        TGISFormat gf;
        const char* ext;
        bool geometry;
    };
    const TFormat formats[] = {{gfCSV, ".csv", false}, {gfDBF, ".dbf", false}, {gfSHP, ".shp", true},
                               {gfGeoJSON, ".geojson", true}, {gfMIF, ".mif", true}};
    for (const TFormat& f : formats) {
        SCOPED_TRACE(f.ext);
        const std::string name = dir + "/all" + std::to_string(int(f.gf));
        MatrixOut(calc, name, f.gf, NL, NL, &ids, nullptr, true, false, false, true, false, true);
        std::string path = name + f.ext;
        if (f.gf == gfGeoJSON && !std::filesystem::exists(path)) path = name + ".json";
        const TLayer t = ReadLayer(path);
        ASSERT_EQ(t.values.size(), 20u);
        ASSERT_EQ(t.names, (std::vector<std::string>{"ID_from", "ID_to", "Distance", "DirectDist"}));
        if (f.gf == gfDBF || f.gf == gfSHP) {
            EXPECT_EQ(t.types[0], OFTString);
            EXPECT_EQ(t.widths[0], 1);
            EXPECT_TRUE(t.types[1] == OFTInteger || t.types[1] == OFTInteger64);
            EXPECT_EQ(t.types[2], OFTReal);
        }
        // Record 5 is 1 -> 0 (B to node 0): 12.4 km, along the line.
        EXPECT_EQ(t.values[4][0], "B");
        EXPECT_EQ(t.values[4][1], "0");
        EXPECT_DOUBLE_EQ(std::stod(t.values[4][2]), 12.4);
        EXPECT_DOUBLE_EQ(std::stod(t.values[4][3]), 12.4);
        EXPECT_DOUBLE_EQ(std::stod(t.values[7][2]), 37.2);  // 1 -> 4
        if (f.geometry) {
            for (size_t r = 0; r < t.values.size(); ++r)
                EXPECT_NEAR(t.lengths[r], std::stod(t.values[r][2]), 1e-6) << r;
        }
    }
    // The GeoJSON text is on the calculator too.
    MatrixOut(calc, "", gfGeoJSON, NL, NL, &ids, nullptr, true, false, false, true, false, true);
    EXPECT_NE(calc.GeoJSON.find("\"ID_from\""), std::string::npos);
    EXPECT_NE(calc.GeoJSON.find("LineString"), std::string::npos);
}

// ---- the size limit and failing writers -------------------------------------------------

TEST_F(MatrixRecords, AFullWriterEndsTheRunWithExactlyItsRecords) {
    for (const int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        calc.SetThreads(threads);
        for (const int kind : {0, 1, 2}) {
            auto log = std::make_shared<TWriterLog>();
            TMatrixWriterOverride o(RecordingFactory(log, 7, 0));
            TLocationList LL, P;
            for (int32_t k = 1; k <= 4; ++k) LL.Add4({k, 0.25}, g.nw.Location2Coordinate({k, 0.25}, 0));
            for (int32_t k = 0; k < 5; ++k) P.Add5(k * 12400.0 + 3, 0);
            ExpectThrowMessage<Exception>(
                [&] {
                    if (kind == 0)
                        MatrixOut(calc, "x", gfMIF, NL, NL, nullptr, nullptr, true, false, false, false, false, true);
                    else if (kind == 1)
                        MatrixDynOut(calc, "x", gfMIF, LL, LL, nullptr, nullptr, true, false, false, false, false, true,
                                     false);
                    else
                        MatrixPOut(calc, "x", gfMIF, P, P, nullptr, nullptr, true, false, false, false, false, true,
                                   false, 10, false);
                },
                "Matrix is not complete (2 GB limit reached)");
            EXPECT_EQ(log->Records.size(), 7u);
            EXPECT_TRUE(log->Closed);
            EXPECT_FALSE(log->Dropped);
        }
    }
}

TEST_F(MatrixRecords, AFailingWriterDropsTheOutputAndReleasesTheBuffer) {
    calc.SetMatrixBuffer(5);
    for (const int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        calc.SetThreads(threads);
        auto log = std::make_shared<TWriterLog>();
        TMatrixWriterOverride o(RecordingFactory(log, 0, 6));
        ExpectThrowMessage<Exception>(
            [&] { MatrixOut(calc, "x", gfCSV, NL, NL, nullptr, nullptr, true, false, false, false, false, false); },
            "disk on fire");
        EXPECT_TRUE(log->Dropped);
        EXPECT_FALSE(log->Closed);
        EXPECT_LE(log->Records.size(), 5u);
        EXPECT_EQ(calc.IncludeNodes(), nullptr);
        // The calculator is whole afterwards.
        const TMatrix M = Matrix2(calc, NL, NL);
        EXPECT_FLOAT_EQ(M[0][4], 49.6f);
    }
}

// ---- argument checks: the message, before any file or snapping ------------------------------

TEST_F(MatrixRecords, BadArgumentsRaiseBeforeAnyFileIsCreated) {
    const TIDList four{"a", "b", "c", "d"};
    TIntegerList other = NL;
    TLocationList LL, LL2, P;
    LL.Add2(1, 0.5);
    LL2.Add2(2, 0.5);
    P.Add5(100, 0);
    const TLocationList Pbefore = P;
    const std::string f = dir + "/bad";
    struct TBad {
        const char* message;
        std::function<void()> call;
    };
    const TBad cases[] = {
        {"NL1 and SL1 need to have same length",
         [&] { MatrixOut(calc, f, gfCSV, NL, NL, &four, nullptr, true, false, false, false, false, false); }},
        {"NL2 and SL2 need to have same length",
         [&] { MatrixOut(calc, f, gfCSV, NL, NL, nullptr, &four, true, false, false, false, false, false); }},
        {"Symmetric is not possible when NL1 and NL2 are different",
         [&] { MatrixOut(calc, f, gfCSV, NL, other, nullptr, nullptr, true, false, false, false, true, false); }},
        {"Cost arrays has not been setup",
         [&] { MatrixOut(calc, f, gfCSV, NL, NL, nullptr, nullptr, true, false, true, false, false, false); }},
        {"LL1 and SL1 need to have same length",
         [&] { MatrixDynOut(calc, f, gfCSV, LL, LL, &four, nullptr, true, false, false, false, false, false, false); }},
        {"Symmetric is not possible when LL1 and LL2 are different",
         [&] { MatrixDynOut(calc, f, gfCSV, LL, LL2, nullptr, nullptr, true, false, false, false, true, false, false); }},
        {"LL2 and SL2 need to have same length",
         [&] { MatrixPOut(calc, f, gfCSV, P, P, nullptr, &four, true, false, false, false, false, false, false, 5, false); }},
        {"Offroadspeed must be >= 0",
         [&] { MatrixPOut(calc, f, gfCSV, P, P, nullptr, nullptr, true, false, false, false, false, false, false, -1, false); }},
    };
    for (const TBad& c : cases) {
        SCOPED_TRACE(c.message);
        ExpectThrowMessage<Exception>(c.call, c.message);
        EXPECT_FALSE(std::filesystem::exists(f + ".csv"));
        EXPECT_EQ(P[0].loc.link, 0) << "no point was snapped";
    }
    // Empty lists and invalid points are refused by the network's checks.
    TIntegerList none;
    TLocationList nan;
    nan.Add5(std::nan(""), 0);
    EXPECT_NE(MessageOf([&] { MatrixOut(calc, f, gfCSV, none, NL, nullptr, nullptr, true, 0, 0, 0, 0, 0); }),
              "<no exception>");
    EXPECT_NE(MessageOf([&] { MatrixPOut(calc, f, gfCSV, nan, nan, nullptr, nullptr, true, 0, 0, 0, 0, 0, 0, 0, 0); }),
              "<no exception>");
    EXPECT_FALSE(std::filesystem::exists(f + ".csv"));
}

TEST(MatrixPoints, APointWithNoLinkToSnapToIsAnErrorNotLinkZero) {
    // A 3 x 3 grid, 1 km links: link 2 runs north from (0, 0), link 12 east
    // from (1000, 2000).
    TGridOptions o;
    o.Rows = o.Cols = 3;
    TOpenGrid g(o);
    TCalc calc(g.nw, false);
    const std::string dir = testfiles::MakeTempDir("tarnex_matrix_snap");
    for (int32_t k = 1; k <= g.nw.LinkCount(); ++k) g.nw.AttributeSetBit(k, 15, true);  // the skip bit
    TLocationList P;
    P.Add5(100, 700);
    P.Add5(1500, 1950);
    ExpectThrowMessage<Exception>(
        [&] { MatrixPOut(calc, dir + "/s", gfCSV, P, P, nullptr, nullptr, true, 0, 0, 0, 0, 0, 0, 0, true); },
        "Point 0 of the list can not be snapped to the network");
    EXPECT_EQ(P[0].loc.link, 0);
    EXPECT_EQ(P[1].loc.link, 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/s.csv"));
    // Skip bits on all but link 12: both points go there, never onto a
    // skipped link; without skiplinkbit each goes to its nearest link.
    g.nw.AttributeSetBit(12, 15, false);
    MatrixPOut(calc, dir + "/s", gfCSV, P, P, nullptr, nullptr, true, 0, 0, 0, 0, 0, 0, 10, true);
    EXPECT_EQ(P[0].loc.link, 12);
    EXPECT_EQ(P[1].loc.link, 12);
    MatrixPOut(calc, dir + "/s", gfCSV, P, P, nullptr, nullptr, true, 0, 0, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(P[0].loc.link, 2);
    EXPECT_NEAR(double{P[0].loc.percent}, 0.7, 1e-9);
    EXPECT_EQ(P[1].loc.link, 12);
    EXPECT_NEAR(double{P[1].loc.percent}, 0.5, 1e-9);
    std::filesystem::remove_all(dir);
}

// The point matrix in two steps (the snapping, then the output of the
// snapped lists) writes what MatrixPOut writes. A cancel stops the snapping
// with the lists as they were and no file; a cancel before the first record
// leaves no file either, one after it the records of the first origin.
TEST(MatrixPoints, SnappingIsAStepOfItsOwnAndACancelBeforeAnyRecordLeavesNoFile) {
    TGridOptions o;
    o.Rows = o.Cols = 3;
    TOpenGrid g(o);
    TCalc calc(g.nw, false);
    calc.SetShortest(false);
    const std::string dir = testfiles::MakeTempDir("tarnex_matrix_steps");
    TLocationList P;
    for (const auto& [x, y] : {std::pair{100.0, 700.0}, {1500.0, 1950.0}, {1900.0, 300.0}, {600.0, 1100.0}})
        P.Add5(x, y);

    TLocationList whole = P;
    MatrixPOut(calc, dir + "/whole", gfCSV, whole, whole, nullptr, nullptr, true, true, false, true, false, false,
               false, 10, false);
    TLocationList snapped = P;
    TDoubleArray d1, d2;
    SnapPointLists(calc, snapped, snapped, false, false, 10, d1, d2);
    for (int32_t i = 0; i < P.Count(); ++i) EXPECT_EQ(snapped[i].loc.link, whole[i].loc.link) << i;
    MatrixPOutSnapped(calc, dir + "/steps", gfCSV, snapped, snapped, nullptr, nullptr, true, true, false, true, false,
                      false, 10, d1, d2);
    EXPECT_EQ(ReadLines(dir + "/steps.csv"), ReadLines(dir + "/whole.csv"));
    EXPECT_EQ(ReadLines(dir + "/whole.csv").size(), 13u);

    // A new calculator per case: its first report is then always made.
    std::unique_ptr<TCalc> fresh;
    int32_t reports = 0;
    struct TCase {
        const char* Name;
        const TLocationList& Input;  // a copy is handed to Run
        int32_t CancelAt;
        std::function<void(const std::string&, TLocationList&)> Run;
        size_t Lines;  // 0: no file
    };
    const TCase cases[] = {
        {"snapping", P, 1,
         [&](const std::string& f, TLocationList& L) {
             MatrixPOut(*fresh, f, gfCSV, L, L, nullptr, nullptr, true, true, false, true, false, false, false, 10,
                        false);
         },
         0},
        {"first row of the snapped lists", snapped, 1,
         [&](const std::string& f, TLocationList& L) {
             MatrixPOutSnapped(*fresh, f, gfCSV, L, L, nullptr, nullptr, true, true, false, true, false, false, 10, d1,
                               d2);
         },
         0},
        {"first row of the locations", snapped, 1,
         [&](const std::string& f, TLocationList& L) {
             MatrixDynOut(*fresh, f, gfCSV, L, L, nullptr, nullptr, true, true, false, true, false, false, false);
         },
         0},
        {"second row of the locations", snapped, 2,
         [&](const std::string& f, TLocationList& L) {
             MatrixDynOut(*fresh, f, gfCSV, L, L, nullptr, nullptr, true, true, false, true, false, false, false);
         },
         4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fresh = std::make_unique<TCalc>(g.nw, false);
        fresh->SetShortest(false);
        reports = 0;
        fresh->SetOnProgress([&](void*, int32_t, bool& Cancel) { Cancel = ++reports >= c.CancelAt; });
        TLocationList L = c.Input;
        const std::string f = dir + "/" + std::to_string(&c - cases);
        c.Run(f, L);
        EXPECT_TRUE(fresh->Cancelled());
        if (c.Lines == 0) {
            EXPECT_FALSE(std::filesystem::exists(f + ".csv"));
        } else {
            EXPECT_EQ(ReadLines(f + ".csv").size(), c.Lines);
        }
        // The caller's list as it was (a cancelled snapping changes nothing).
        for (int32_t i = 0; i < L.Count(); ++i) EXPECT_EQ(L[i].loc.link, c.Input[i].loc.link) << i;
    }
    std::filesystem::remove_all(dir);
}

// ---- node matrices: small cases ------------------------------------------------------------

TEST_F(MatrixRecords, NodeMatrixEdgeCases) {
    TIntegerList one;
    one.Add(NL[2]);
    for (const int32_t threads : {1, 3}) {
        calc.SetThreads(threads);
        EXPECT_EQ(Matrix(calc, one, false, false), (TMatrix{{0}}));
        EXPECT_EQ(Matrix(calc, one, true, true), (TMatrix{{0, 0}, {0, 0}}));
    }
    calc.SetThreads(1);
    // The same list object skips self pairs; a copy writes them (cost 0,
    // no route object).
    TIntegerList copy = NL;
    auto log = std::make_shared<TWriterLog>();
    {
        TMatrixWriterOverride o(RecordingFactory(log, 0, 0));
        MatrixOut(calc, "x", gfMIF, NL, copy, nullptr, nullptr, true, false, false, false, false, true);
    }
    ASSERT_EQ(log->Records.size(), 25u);
    EXPECT_EQ(log->Records[0], "0,0,0");
    EXPECT_EQ(log->Parts[0], 0);
    EXPECT_EQ(log->Parts[1], 1);
    // Symmetric, one thread, three nodes: (0,1), (0,2), (1,2).
    TIntegerList three;
    for (int32_t i = 0; i < 3; ++i) three.Add(NL[i]);
    log = std::make_shared<TWriterLog>();
    {
        TMatrixWriterOverride o(RecordingFactory(log, 0, 0));
        MatrixOut(calc, "x", gfCSV, three, three, nullptr, nullptr, true, false, false, false, true, false);
    }
    EXPECT_EQ(log->Records, (std::vector<std::string>{"0,1,12.3999996185303", "0,2,24.7999992370605",
                                                      "1,2,12.3999996185303"}));
}

// ---- nearest location and nearest open link -------------------------------------------------

TEST_F(MatrixRecords, NearestDynTakesTheEarlierOnTiesAndMinusOneWhenNoneIsReachable) {
    TLocationList LL;
    LL.Add2(4, 0.5);  // 43.4 km from the origin below
    LL.Add2(1, 0.5);  // 6.2 km
    LL.Add2(2, 0.0);  // 12.4 km ... and one at the same cost as entry 1
    LL.Add2(2, 1.0);
    EXPECT_EQ(NearestDyn(calc, {2, 0.0}, LL), 2);
    TLocationList tie;
    tie.Add2(1, 0.5);
    tie.Add2(2, 0.5);
    EXPECT_EQ(NearestDyn(calc, {1, 1.0}, tie), 0);
    g.nw.OneWaySet(3, 3 << 9);  // closed: nothing beyond is reachable from link 4
    g.nw.OneWaySet(4, 1 << 9);
    TLocationList behind;
    behind.Add2(1, 0.5);
    EXPECT_EQ(NearestDyn(calc, {4, 0.5}, behind), -1);
    // On a one-way link: downstream along the link, upstream not at all.
    calc.PrepareSearch(true);
    calc.SearchFromLocation({4, 0.25}, 0, smAll, nullptr, apIgnore, 0);
    EXPECT_FLOAT_EQ(LinkCostDyn(calc, {4, 0.75}), 6.2f);
    EXPECT_EQ(LinkCostDyn(calc, {4, 0.1}), InfiniteCost);
}

TEST_F(MatrixRecords, NearestOpenDynDecidesByTheFoundNodeNotByItsCost) {
    int32_t node = -1, link = -1;
    float cost = -1;
    // An open link: cost 0, the nearer end (the from-node at exactly 0.5).
    NearestOpenDyn(calc, {2, 0.5}, node, link, cost);
    EXPECT_EQ(link, 2);
    EXPECT_EQ(node, g.nw.Link2FromNode(2));
    EXPECT_EQ(cost, 0);
    NearestOpenDyn(calc, {2, 0.51}, node, link, cost);
    EXPECT_EQ(node, g.nw.Link2ToNode(2));

    // Links 2 and 3 closed; the location on 3 near its to-node, which
    // touches the open link 4 (found at cost 0). The other side finds link 1
    // 12.4 km away; the near side wins.
    g.nw.OneWaySet(2, 3 << 9);
    g.nw.OneWaySet(3, 3 << 9);
    NearestOpenDyn(calc, {3, 0.9}, node, link, cost);
    EXPECT_EQ(link, 4);
    EXPECT_EQ(node, g.nw.Link2ToNode(3));
    EXPECT_NEAR(cost, 1.24, 1e-5);
    // The mirror case: near the from-node of link 2, which touches link 1.
    NearestOpenDyn(calc, {2, 0.1}, node, link, cost);
    EXPECT_EQ(link, 1);
    EXPECT_NEAR(cost, 1.24, 1e-5);
    // The nearest-open option moves the caller's locations.
    TLocationList LL;
    LL.Add2(3, 0.9);
    LL.Add2(1, 0.3);
    MatrixDynOut(calc, dir + "/o", gfCSV, LL, LL, nullptr, nullptr, true, 0, 0, 0, 1, 0, true);
    EXPECT_EQ(LL[0].loc.link, 4);
    EXPECT_EQ(double{LL[0].loc.percent}, 0.0);
    EXPECT_EQ(LL[1].loc.link, 1);
    EXPECT_EQ(ReadLines(dir + "/o.csv").size(), 2u);

    // No open link anywhere: link 0, node 0; the location stays.
    for (int32_t k = 1; k <= 4; ++k) g.nw.OneWaySet(k, 3 << 9);
    NearestOpenDyn(calc, {3, 0.9}, node, link, cost);
    EXPECT_EQ(link, 0);
    EXPECT_EQ(node, 0);
    TLocation loc{3, 0.9};
    EXPECT_FALSE(MoveToNearestOpen(calc, loc));
    EXPECT_EQ(loc.link, 3);
}

}  // namespace

namespace {

TEST(MatrixBuffer, ConfinesTheRunAndNotTheSearchesAfterIt) {
    // 3 x 3 grid of 1 km links; link 1 joins (0, 0) and (1000, 0). Closed,
    // the way round runs through y = 1000, outside a 0.5 km buffer.
    TGridOptions o;
    o.Rows = o.Cols = 3;
    TOpenGrid g(o);
    g.nw.OneWaySet(1, 3 << 9);
    TIntegerList NL;
    NL.Add(g.Grid.NodeAt(0, 0));
    NL.Add(g.Grid.NodeAt(0, 1));
    for (const int32_t threads : {1, 2}) {
        SCOPED_TRACE(threads);
        TCalc calc(g.nw, false);
        calc.SetShortest(false);
        calc.SetThreads(threads);
        EXPECT_FLOAT_EQ(Matrix2(calc, NL, NL)[0][1], 3);
        calc.SetMatrixBuffer(0.5);
        EXPECT_EQ(Matrix2(calc, NL, NL)[0][1], InfiniteCost);
        TLocationList LL;
        LL.Add4({2, 0.0}, {0, 0});
        LL.Add4({3, 0.0}, {1000, 0});
        EXPECT_EQ(MatrixDyn(calc, LL, false, false)[0][1], InfiniteCost);
        EXPECT_EQ(calc.IncludeNodes(), nullptr);
        calc.IsoCost(NL[0]);
        EXPECT_FLOAT_EQ(calc.NodeCost(NL[1]), 3);
    }
}

}  // namespace
