// Route pair records on a straight line of five nodes 12.4 km apart at
// 60 km/h (a one-row grid, tests/support/grid_network.h; link k runs from
// column k - 1 to column k), so every expected value is worked out by hand:
// the ID fields, equal locations, off-road legs and their parts, the move
// to an open link, a file read back with GDAL, the writer's size limit and
// failures (the recording writer of matrix_test_util.h), and the argument
// checks.
#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <filesystem>

#include "isochrone/matrix_test_util.h"
#include "isochrone/tarnex_routepairs.h"
#include "search/tarnex_routecalc.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// The recording writer that also notes the parts announced for objects
// whose sections the writer joins (point pairs with legs).
class TAnnouncingWriter : public TRecordingWriter {
public:
    TAnnouncingWriter(std::shared_ptr<TWriterLog> log, std::shared_ptr<std::vector<int32_t>> announced)
        : TRecordingWriter(std::move(log), 0, 0), FAnnounced(std::move(announced)) {}

protected:
    void BeginOptimizedObject(int32_t NumParts, const std::string& Attrib) override {
        FAnnounced->push_back(NumParts);
        TRecordingWriter::BeginOptimizedObject(NumParts, Attrib);
    }

private:
    std::shared_ptr<std::vector<int32_t>> FAnnounced;
};

// What Run writes through the announcing writer, and the parts it announced.
template <typename F>
std::pair<std::shared_ptr<TWriterLog>, std::shared_ptr<std::vector<int32_t>>> Announced(F&& Run) {
    auto log = std::make_shared<TWriterLog>();
    auto announced = std::make_shared<std::vector<int32_t>>();
    TMatrixWriterOverride o([&](const TNetwork&, const std::string&, TGISFormat) {
        return std::unique_ptr<TGISWriter>(new TAnnouncingWriter(log, announced));
    });
    Run();
    return {log, announced};
}

class RoutePairsRecords : public ::testing::Test {
protected:
    RoutePairsRecords() : g(LineGrid()), calc(g.nw, false), dir(testfiles::MakeTempDir("tarnex_routepairs")) {
        calc.SetShortest(false);
        calc.SetDecimalsDist(2);
    }
    ~RoutePairsRecords() override { std::filesystem::remove_all(dir); }

    TOpenGrid g;
    TRouteCalc calc;
    std::string dir;
};

TEST_F(RoutePairsRecords, IdFieldsFollowTheListsGiven) {
    // Pairs: middle of link 1 -> middle of link 2, back, and a pair of equal
    // locations.
    TLocationList A, B;
    A.Add2(1, 0.5);
    A.Add2(2, 0.5);
    A.Add2(4, 0.5);
    B.Add2(2, 0.5);
    B.Add2(1, 0.5);
    B.Add2(4, 0.5);
    const TIDList letters{"a", "b", "c"}, numbers{"10", "20", "30"}, padded{"007", "8", "9"};
    struct TCase {
        const char* name;
        const TIDList* SL1;
        const TIDList* SL2;
        std::vector<std::pair<std::string, TGISField>> fields;
        std::vector<std::string> lines;
    };
    const std::vector<TCase> cases{
        {"no lists", nullptr, nullptr, {{"ID", gfInteger}}, {"0,12.40", "1,12.40", "2,0.00"}},
        {"only SL1 (text)",
         &letters,
         nullptr,
         {{"ID_from", gfChar}, {"ID_to", gfInteger}},
         {"\"a\",0,12.40", "\"b\",1,12.40", "\"c\",2,0.00"}},
        {"only SL1 (integers)",
         &numbers,
         nullptr,
         {{"ID_from", gfInteger}, {"ID_to", gfInteger}},
         {"10,0,12.40", "20,1,12.40", "30,2,0.00"}},
        {"only SL2",
         nullptr,
         &numbers,
         {{"ID_from", gfInteger}, {"ID_to", gfInteger}},
         {"0,10,12.40", "1,20,12.40", "2,30,0.00"}},
        {"both",
         &letters,
         &padded,
         {{"ID_from", gfChar}, {"ID_to", gfChar}},
         {"\"a\",\"007\",12.40", "\"b\",\"8\",12.40", "\"c\",\"9\",0.00"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoutePairs(calc, "", gfArray, A, B, c.SL1, c.SL2, true, false, false, false, false, false);
        const TGISArray& T = *calc.GISarray;
        ASSERT_EQ(T.Field.size(), c.fields.size() + 1);
        for (size_t k = 0; k < c.fields.size(); ++k) {
            EXPECT_EQ(T.Field[k].Name, c.fields[k].first);
            EXPECT_EQ(T.Field[k].FieldType, c.fields[k].second);
        }
        EXPECT_EQ(T.Field.back().Name, "Distance");
        RoutePairs(calc, dir + "/ids", gfCSV, A, B, c.SL1, c.SL2, true, false, false, false, false, false);
        std::vector<std::string> lines = ReadLines(dir + "/ids.csv");
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(RoutePairsRecords, EqualLocationsCostNothingAndDrawNothing) {
    TLocationList A, B;
    A.Add2(1, 0.5);
    A.Add2(3, 0.25);
    B.Add2(2, 0.5);
    B.Add2(3, 0.25);
    calc.SetTimeFormatAsString(true);
    const auto log =
        Recorded([&] { RoutePairs(calc, "x", gfMIF, A, B, nullptr, nullptr, true, true, false, true, true, false); });
    // ID, Distance, Time, TimeAsText, DirectDist; 12.4 km at 60 km/h.
    EXPECT_EQ(log->Records, (std::vector<std::string>{"0,12.40,12.3999996185303,\"12m 24s\",12.40",
                                                      "1,0.00,0,\"0s\",0.00"}));
    EXPECT_EQ(log->Parts, (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(log->Closed);
}

TEST_F(RoutePairsRecords, NearestOpenRoutesFromTheMovedLocationAndMeasuresTheGivenOnes) {
    g.nw.OneWaySet(1, 3 << 9);  // link 1 closed both ways
    TLocationList A, B;
    A.Add2(1, 0.5);
    B.Add2(4, 0.5);
    const bool smart = calc.SmartInit();
    RoutePairs(calc, dir + "/o", gfCSV, A, B, nullptr, nullptr, true, false, false, true, false, false);
    // Without the move no route leaves the closed link.
    EXPECT_EQ(ReadLines(dir + "/o.csv")[1], "0,-1.00,37.20");
    RoutePairs(calc, dir + "/o", gfCSV, A, B, nullptr, nullptr, true, false, false, true, false, true);
    // From the start of link 2: 12.4 + 12.4 + 6.2 km; the straight distance
    // is still that between the locations passed.
    EXPECT_EQ(ReadLines(dir + "/o.csv")[1], "0,31.00,37.20");
    EXPECT_EQ(A[0].loc.link, 1);
    EXPECT_EQ(calc.SmartInit(), smart);
}

TEST_F(RoutePairsRecords, PointPairsAddTheirLegsAndDrawThreeParts) {
    // Two rows of the line 12.4 km apart; points 1 km north of the middle of
    // the first and of the fourth link of the lower row (37.2 km on the road,
    // 2 km off it), and two points on the road itself (legs of 0 km).
    TLineCalc line(2, false, 3);
    TRouteCalc& rc = line.calc;
    TLocationList P1, P2;
    P1.Add5(6200, 1000);
    P2.Add5(43400, 1000);
    P1.Add5(6200, 0);
    P2.Add5(43400, 0);
    struct TCase {
        double speed;
        std::vector<std::string> records;
        std::vector<int32_t> announced;  // parts of objects with legs
        std::vector<int32_t> written;    // parts after the legs are joined
    };
    const std::vector<TCase> cases{
        {0, {"0,37.200,37.200,37.200", "1,37.200,37.200,37.200"}, {}, {1, 1}},
        // 2 km at 30 km/h: 4 minutes more; the joined line is one part.
        {30, {"0,39.200,41.200,37.200", "1,37.200,37.200,37.200"}, {3, 3}, {1, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.speed);
        const auto [log, announced] = Announced([&] {
            RoutePairsP(rc, "x", gfMIF, P1, P2, nullptr, nullptr, true, true, false, true, true, false, c.speed);
        });
        EXPECT_EQ(log->Records, c.records);
        EXPECT_EQ(*announced, c.announced);
        EXPECT_EQ(log->Parts, c.written);
    }
    // The caller's lists keep their points and get no locations.
    EXPECT_EQ(P1[0].loc.link, 0);
    // In miles the legs are added before the distance is converted.
    rc.SetDistanceUnit(duMiles);
    RoutePairsP(rc, dir + "/mi", gfCSV, P1, P2, nullptr, nullptr, true, true, false, true, false, false, 30);
    EXPECT_EQ(ReadLines(dir + "/mi.csv")[1], "0,24.358,41.200,23.115");
    rc.SetDistanceUnit(duKm);

    // Read back with GDAL: the drawn line runs from point to point.
    const std::string name = dir + "/legs";
    RoutePairsP(rc, name, gfSHP, P1, P2, nullptr, nullptr, true, false, false, false, true, false, 30);
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx((name + ".shp").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    ASSERT_EQ(OGR_FD_GetFieldCount(defn), 2);
    EXPECT_STREQ(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, 0)), "ID");
    const OGRFieldType idType = OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, 0));
    EXPECT_TRUE(idType == OFTInteger || idType == OFTInteger64) << idType;
    const double want[] = {39.2, 37.2};
    int32_t n = 0;
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        const int id = OGR_F_GetFieldAsInteger(f, 0);
        ASSERT_TRUE(id == 0 || id == 1);
        EXPECT_NEAR(OGR_F_GetFieldAsDouble(f, 1), want[id], 1e-9);
        OGRGeometryH geom = OGR_F_GetGeometryRef(f);
        ASSERT_NE(geom, nullptr);
        EXPECT_NEAR(OGR_G_Length(geom) / 1000, want[id], 1e-6);
        EXPECT_EQ(OGR_G_GetX(geom, 0), P1[id].P.x);
        EXPECT_EQ(OGR_G_GetY(geom, OGR_G_GetPointCount(geom) - 1), P2[id].P.y);
        OGR_F_Destroy(f);
        ++n;
    }
    GDALClose(ds);
    EXPECT_EQ(n, 2);
}

TEST_F(RoutePairsRecords, APointMovedToAnOpenLinkHasNoLegs) {
    TLineCalc line(2, false, 3);
    TOpenGrid& two = line.g;
    TRouteCalc& rc = line.calc;
    two.nw.OneWaySet(1, 3 << 9);  // the first link of the lower row, closed
    TLocationList P1, P2;
    P1.Add5(6200, 1000);
    P2.Add5(43400, 1000);
    const auto [log, announced] = Announced([&] {
        RoutePairsP(rc, "x", gfMIF, P1, P2, nullptr, nullptr, true, true, false, false, true, true, 30);
    });
    // From the start of the second link, 12.4 + 12.4 + 6.2 km, no off-road
    // part.
    EXPECT_EQ(log->Records, (std::vector<std::string>{"0,31.000,31.000"}));
    EXPECT_TRUE(announced->empty());
    EXPECT_EQ(log->Parts, (std::vector<int32_t>{1}));
}

TEST_F(RoutePairsRecords, AFullOrFailingWriterEndsTheRunAndSmartInitIsBack) {
    // Four pairs from one origin: with groups of 2 they come from one tree,
    // which switches SmartInit off while it is read.
    TLocationList A, B, P1, P2;
    for (int32_t k = 1; k <= 4; ++k) {
        A.Add2(1, 0.25);
        B.Add2(k, 0.75);
        P1.Add5(3000, 0);
        P2.Add5(k * 12400.0 - 3000, 0);
    }
    calc.SetRoutePairsGroupSize(2);
    calc.SetSmartInit(true);
    ASSERT_TRUE(calc.SmartInit());
    for (const int kind : {0, 1}) {
        for (const bool nearestopen : {false, true}) {
            SCOPED_TRACE(std::to_string(kind) + (nearestopen ? " nearestopen" : ""));
            const auto run = [&] {
                if (kind == 0)
                    RoutePairs(calc, "x", gfMIF, A, B, nullptr, nullptr, true, false, false, false, true, nearestopen);
                else
                    RoutePairsP(calc, "x", gfMIF, P1, P2, nullptr, nullptr, true, false, false, false, true,
                                nearestopen, 20);
            };
            const auto full =
                Recorded([&] { ExpectThrowMessage<Exception>(run, "Matrix is not complete (2 GB limit reached)"); }, 2);
            EXPECT_EQ(full->Records.size(), 2u);
            EXPECT_TRUE(full->Closed);
            EXPECT_FALSE(full->Dropped);
            EXPECT_TRUE(calc.SmartInit());
            const auto failing = Recorded([&] { ExpectThrowMessage<Exception>(run, "disk on fire"); }, 0, 3);
            EXPECT_TRUE(failing->Dropped);
            EXPECT_TRUE(calc.SmartInit());
        }
    }
    calc.SetSmartInit(false);
    RoutePairs(calc, "", gfArray, A, B, nullptr, nullptr, true, false, false, false, false, true);
    EXPECT_FALSE(calc.SmartInit());
}

TEST_F(RoutePairsRecords, ArgumentChecksRaiseBeforeAnyFile) {
    TLocationList one, two, P1, P2;
    one.Add2(1, 0.5);
    two.Add2(1, 0.5);
    two.Add2(2, 0.5);
    P1.Add5(100, 0);
    P2.Add5(200, 0);
    const TIDList ids2{"a", "b"};
    const std::string f = dir + "/never";
    const auto pairs = [&](const TLocationList& a, const TLocationList& b, const TIDList* s1, const TIDList* s2,
                           bool time, bool cost) {
        return [&, s1, s2, time, cost] {
            RoutePairs(calc, f, gfCSV, a, b, s1, s2, true, time, cost, false, false, true);
        };
    };
    ExpectThrowMessage<Exception>(pairs(one, two, nullptr, nullptr, false, false),
                                  "LL1 and LL2 need to have same length");
    ExpectThrowMessage<Exception>(pairs(one, one, &ids2, nullptr, false, false),
                                  "LL1 and SL1 need to have same length");
    ExpectThrowMessage<Exception>(pairs(one, one, nullptr, &ids2, false, false),
                                  "LL2 and SL2 need to have same length");
    ExpectThrowMessage<Exception>(pairs(one, one, nullptr, nullptr, false, true), "Cost arrays has not been setup");
    ExpectThrowMessage<Exception>(
        [&] { RoutePairsP(calc, f, gfCSV, P1, two, nullptr, nullptr, true, false, false, false, false, false, 10); },
        "LL1 and LL2 need to have same length");
    for (const double speed : {-1.0, std::nan("")})
        ExpectThrowMessage<Exception>(
            [&] { RoutePairsP(calc, f, gfCSV, P1, P2, nullptr, nullptr, true, false, false, false, true, true, speed); },
            "Offroadspeed must be >= 0");
    EXPECT_FALSE(std::filesystem::exists(f + ".csv"));
}

}  // namespace
