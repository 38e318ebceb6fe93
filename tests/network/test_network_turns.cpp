// Turn processing: guarded adds, mandatory and standard turns, automatic
// costs checked against hand calculations from the junction factors, and the
// text and GIS forms of a set (the GIS layer read back with GDAL/OGR).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "foundation/tarnex_exceptions.h"
#include "network/network_export_test_util.h"
#include "network/network_geometry_test_util.h"
#include "network/tarnex_roadclassspeed.h"
#include "network/tarnex_turn.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

using TurnMap = std::map<std::vector<int32_t>, float>;

// Every reachable restriction of set 0.
TurnMap Turns(const TNetwork& nw, int32_t index = 0) {
    TurnMap m;
    const TTurnRestrictions& set = nw.TurnSet(index);
    set.ForEachReachable([&](int32_t id) {
        const TTurnRestriction& r = set.GetTR(id);
        m[std::vector<int32_t>(r.links.begin(), r.links.end())] = r.value;
    });
    return m;
}

// A crossing at (0, 0): link 1 from the north, 2 to the east, 3 from the
// south, 4 from the west, all road class 5; then a T-junction at (1000, 0):
// link 5 from the west, 6 to the east, 7 from the south.
TTestNetwork Junctions(uint16_t word = 5) {
    TTestNetwork net;
    net.Links = {Straight(0, 100, 0, 0, word),       Straight(0, 0, 100, 0, word),
                 Straight(0, -100, 0, 0, word),      Straight(-100, 0, 0, 0, word),
                 Straight(900, 0, 1000, 0, word),    Straight(1000, 0, 1100, 0, word),
                 Straight(1000, -100, 1000, 0, word)};
    return net;
}

class NetworkTurns : public NetworkExportTest {};

TEST_F(NetworkTurns, AutoProcessTJunctionAndEqualCrossingMatchHandCalculation) {
    auto nw = Open(Junctions());
    TRoadClassTurnCost rctc;
    nw->TurnAutoProcess(0, false, rctc, nullptr);
    EXPECT_EQ(nw->TurnCount(0), 0);  // every road-class cost 0: nothing

    rctc.Put(5, 10);
    nw->TurnAutoProcess(0, false, rctc, nullptr);
    const TurnMap m = Turns(*nw);
    // T-junction: through road 5-6, side road C = 7; arriving on 5 the side
    // road lies to the right, so A = 5, B = 6. wA = wB = 10.
    //   C->A = cTJunctionCrossing * (wA + wB) = 1.5 * 20, C->B = B->C = 1.0 * wA.
    // Crossing, counter-clockwise from north: P = 1 (N), Q = 4 (W), R = 3 (S),
    // S = 2 (E); near side cFast * 10, straight cStraight * 10, far side cSlow * 10.
    const TurnMap expected = {
        {{7, 5}, 30}, {{7, 6}, 10}, {{6, 7}, 10},
        {{1, 4}, 10}, {{4, 3}, 10}, {{3, 2}, 10}, {{2, 1}, 10},
        {{1, 3}, 20}, {{4, 2}, 20}, {{3, 1}, 20}, {{2, 4}, 20},
        {{1, 2}, 45}, {{4, 1}, 45}, {{3, 4}, 45}, {{2, 3}, 45},
    };
    EXPECT_EQ(m, expected);

    // Left-hand traffic mirrors the sides: C->A = 1.0 * wB, C->B = 1.5 * (wB + wA), A->C = 1.0 * wB.
    nw->TurnClear(0);
    TBitArray skip(nw->NodeCount() + 1);
    skip.SetBit(NodeAt(*nw, 0, 0), true);
    nw->TurnAutoProcess(0, true, rctc, &skip);
    EXPECT_EQ(Turns(*nw), (TurnMap{{{7, 5}, 10}, {{7, 6}, 30}, {{5, 7}, 10}}));
}

TEST_F(NetworkTurns, AutoProcessMajorRoadAndOneWays) {
    // The north-south road (class 7, cost 20) is major; east-west class 5 (cost 10).
    TTestNetwork net = Junctions();
    net.Links[0].Attribute = 7;
    net.Links[2].Attribute = 7;
    net.Links.resize(4);
    auto nw = Open(net);
    TRoadClassTurnCost rctc;
    rctc.Put(5, 10);
    rctc.Put(7, 20);
    nw->TurnAutoProcess(0, false, rctc, nullptr);
    // P = 1 (N, 20), Q = 4 (W, 10), R = 3 (S, 20), S = 2 (E, 10): P-R major.
    const TurnMap expected = {
        {{1, 2}, 20}, {{4, 3}, 20}, {{3, 4}, 20}, {{2, 1}, 20},  // cNormal * wR, wP, wP, wR
        {{4, 2}, 60}, {{2, 4}, 60},                              // 1.5 * (wP + wR)
        {{4, 1}, 75}, {{2, 3}, 75},                              // 1.5 * (wP + wR + wS), (wP + wQ + wR)
    };
    EXPECT_EQ(Turns(*nw), expected);

    // Link 2 one-way away from the crossing: weight 0, and nothing enters on it.
    nw->TurnClear(0);
    nw->OneWaySet(2, 512);
    nw->TurnAutoProcess(0, false, rctc, nullptr);
    for (const auto& [links, v] : Turns(*nw)) EXPECT_NE(links[0], 2) << v;
}

TEST_F(NetworkTurns, HandlersReceiveTheJunctionInsteadOfCosts) {
    auto nw = Open(Junctions());
    std::vector<int32_t> t, cross;
    nw->SetonTurnT([&](void*, int32_t, int32_t a, int32_t b, int32_t c) { t = {a, b, c}; });
    nw->SetonTurn([&](void*, int32_t, const TIntegerArray& links) { cross.assign(links.begin() + 1, links.end()); });
    TRoadClassTurnCost rctc;
    rctc.Put(5, 10);
    nw->TurnAutoProcess(0, false, rctc, nullptr);
    EXPECT_EQ(nw->TurnCount(0), 0);
    EXPECT_EQ(t, (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(cross, (std::vector<int32_t>{1, 4, 3, 2}));
}

TEST_F(NetworkTurns, GuardedAddsMandatoryAndStandardTurns) {
    TTestNetwork net = Junctions();
    net.Links.push_back(Polyline({{0, 0}, {50, 50}, {0, 100}}));  // 8: parallel to 1
    auto nw = Open(net);
    // Link 2 one-way towards the east: 2 -> 1 is impossible already.
    nw->OneWaySet(2, 512);
    nw->TurnRestriction(0, 2, 1, -1);
    EXPECT_EQ(nw->TurnCount(0), 0);
    nw->TurnRestriction(0, 2, 1, 2);
    EXPECT_EQ(Turns(*nw), (TurnMap{{{2, 1}, 2}}));
    nw->TurnRestriction(0, 1, 6, -1);  // links that do not touch
    EXPECT_EQ(nw->TurnCount(0), 1);

    nw->TurnClear(0);
    nw->TurnRestriction(0, 4, 2, 3);
    nw->TurnMandatory(0, 4, 2);
    // Link 4 may go on to 2 only: 4 -> 1, 4 -> 3 and 4 -> 8 forbidden, the cost on 4 -> 2 removed.
    EXPECT_EQ(Turns(*nw), (TurnMap{{{4, 1}, -1}, {{4, 3}, -1}, {{4, 8}, -1}}));

    ExpectFailures({
        {"parallel", [&] { nw->TurnMandatory(0, 1, 8); }, "EParallelLinks", "Link 1 and 8 are parallel"},
        {"apart", [&] { nw->TurnMandatory(0, 1, 6); }, "ENotConnected", "Link 1 and 6 are not connected"},
        {"degree 3", [&] { nw->TurnStandard(0, NodeAt(*nw, 1000, 0)); }, "EWrongDegree",
         "Degree for node should be >=4 (is 3)"},
        {"degree 5", [&] { nw->TurnStandard(0, NodeAt(*nw, 0, 0)); }, "EWrongDegree",
         "Degree for node should be even (is 5)"},
        {"index", [&] { nw->TurnClear(1); }, "EOutOfRange", "Turn index must be between 0 and 0"},
        {"link", [&] { nw->TurnRestriction(0, 1, 99, -1); }, "EOutOfRange", "Link-ID must be <=8: 99"},
    });
}

TEST_F(NetworkTurns, StandardTurnsKeepOnlyStraightOn) {
    auto nw = Open(Junctions());
    nw->TurnStandard(0, NodeAt(*nw, 0, 0));
    // Straight pairs 1-3 and 4-2 stay; the eight other turns are forbidden.
    EXPECT_EQ(Turns(*nw), (TurnMap{{{1, 4}, -1}, {{1, 2}, -1}, {{4, 1}, -1}, {{4, 3}, -1},
                                   {{3, 4}, -1}, {{3, 2}, -1}, {{2, 1}, -1}, {{2, 3}, -1}}));
}

TEST_F(NetworkTurns, TextImportIsCheckedWholeBeforeTheSetChanges) {
    auto nw = Open(Junctions());
    const std::string ok = Path("ok.turn");
    testfiles::WriteFileText(ok, testfiles::CrLf({TurnFileComment, "1 4 2 -1", "6 4 2 1 2.5", "4 5 7"}));
    EXPECT_EQ(nw->TurnImportTxt(0, ok), 3);
    EXPECT_EQ(nw->TurnCount(0), 3);  // 4->2, 4->2->1, and 5 -> 7 mandatory: 5 -> 6 forbidden
    EXPECT_EQ(Turns(*nw)[(std::vector<int32_t>{5, 6})], -1);

    nw->TurnClear(0);
    const std::string ext = Path("ext.turn");
    testfiles::WriteFileText(ext, testfiles::CrLf({TurnFileComment, "1 4 2 -1", "0 1004 1002 -1"}));
    ExpectFailure([&] { nw->TurnImportTxt(0, ext); }, "Exception", "TurnImport: External ID not opened");
    EXPECT_EQ(nw->TurnCount(0), 0);

    const std::string bad = Path("bad.turn");
    testfiles::WriteFileText(bad, testfiles::CrLf({TurnFileComment, "1 4 2 -1", "4 5 70"}));
    ExpectFailure([&] { nw->TurnImportTxt(0, bad); }, "EOutOfRange", "Link-ID must be <=7: 70 (line 3 of " + bad + ")");
    EXPECT_EQ(nw->TurnCount(0), 0);

    // A program that does not carry the spatial search has no lookup for
    // the nearest node.
    const std::string point = Path("point.turn");
    testfiles::WriteFileText(point, testfiles::CrLf({"2 0 0"}));
    const TNetwork::TNearestNodeDefault registered = TNetwork::TurnImportNearestNodeDefault();
    TNetwork::SetTurnImportNearestNodeDefault(nullptr);
    ExpectFailure([&] { nw->TurnImportTxt(0, point); }, "Exception",
                  "TurnImport: turns at the node nearest to a point (type 2) are not available (line 1 of " + point + ")");
    TNetwork::SetTurnImportNearestNodeDefault(registered);
    EXPECT_EQ(nw->TurnCount(0), 0);
}

TEST_F(NetworkTurns, TextImportOfStandardTurnsAtTheNearestNode) {
    auto nw = Open(Junctions());
    // Brute force in place of the spatial search.
    nw->TurnImportNearestNode = [](const TNetwork& n, const TFloatPoint& P) {
        int32_t best = 1;
        for (int32_t k = 2; k <= n.NodeCount(); ++k)
            if (std::hypot(n.FX[k] - P.x, n.FY[k] - P.y) < std::hypot(n.FX[best] - P.x, n.FY[best] - P.y)) best = k;
        return best;
    };
    const std::string file = Path("std.turn");
    testfiles::WriteFileText(file, testfiles::CrLf({TurnFileComment, "2 3.5 -2.25"}));
    EXPECT_EQ(nw->TurnImportTxt(0, file), 1);
    EXPECT_EQ(nw->TurnCount(0), 8);

    nw->TurnClear(0);
    const std::string tee = Path("tee.turn");
    testfiles::WriteFileText(tee, testfiles::CrLf({"1 4 2 -1", "2 990 10"}));
    ExpectFailure([&] { nw->TurnImportTxt(0, tee); }, "EWrongDegree", "Degree for node should be >=4 (is 3)");
    EXPECT_EQ(nw->TurnCount(0), 0);
    testfiles::WriteFileText(tee, testfiles::CrLf({"2 990 x"}));
    ExpectFailure([&] { nw->TurnImportTxt(0, tee); }, "EConvertError",
                  "'x' is not a valid floating point value (line 1 of " + tee + ")");
}

TEST_F(NetworkTurns, ExternalIdTextRoundTripAndBinaryRoundTrip) {
    auto nw = Open(Junctions(), true);
    nw->TurnRestriction(0, 4, 2, -1);
    nw->TurnRestrictionComplex(0, 4, 2, 0, 0, 0, 0, 1.5f);
    nw->TurnRestrictionComplex(0, 1, 3, 0, 0, 0, 0, 2);
    nw->TurnMandatory(0, 5, 6);
    const TurnMap before = Turns(*nw);
    nw->TurnExportTxt2(0, Path("ids.turn"));
    const std::string text = testfiles::ReadFileText(Path("ids.turn"));
    EXPECT_EQ(text.rfind(std::string(TurnFileComment) + "\r\n", 0), 0u);
    EXPECT_NE(text.find("0 1004 1002    1.500\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0 1005 1007 -1\r\n"), std::string::npos) << text;
    nw->TurnExportBin(0, Path("set.bin"));

    nw->TurnClear(0);
    EXPECT_EQ(nw->TurnImportTxt(0, Path("ids.turn")), static_cast<int32_t>(before.size()));
    EXPECT_EQ(Turns(*nw), before);
    nw->TurnClear(0);
    nw->TurnImportBin(0, Path("set.bin"));
    EXPECT_EQ(Turns(*nw), before);

    nw->TurnSwap(0);
    TurnMap swapped;
    for (const auto& [links, v] : before) swapped[std::vector<int32_t>(links.rbegin(), links.rend())] = v;
    EXPECT_EQ(Turns(*nw), swapped);
}

TEST_F(NetworkTurns, GisExportDrawsEachRestrictionFromLinkMiddles) {
    auto nw = Open(Junctions());
    nw->TurnRestriction(0, 4, 2, -1);
    nw->TurnRestrictionComplex(0, 4, 2, 0, 0, 0, 0, 2.5f);
    nw->TurnExportGIS(0, Path("turns"), gfSHP);
    const OgrLayer l = ReadWithOgr(Path("turns.shp"));
    ASSERT_TRUE(l.Opened) << l.Error;
    EXPECT_EQ(FieldNames(l), (std::vector<std::string>{"Length", "TurnCost", "Links"}));
    ASSERT_EQ(l.Features.size(), 1u);  // the second add updated the first
    EXPECT_EQ(l.Features[0].Values[0], "2");
    EXPECT_EQ(std::stod(l.Features[0].Values[1]), 2.5);
    EXPECT_EQ(l.Features[0].Values[2], "4,2");
    // Link 4 from (-50, 0) to 10 m before the crossing, then from 10 m after
    // it to the middle of link 2; the joined parts make one line.
    ASSERT_EQ(l.Features[0].Parts.size(), 1u);
    EXPECT_TRUE(PointsNear({{-50, 0}, {-10, 0}, {10, 0}, {50, 0}}, l.Features[0].Parts[0], 1e-6));
}

TEST_F(NetworkTurns, GisExportOfALongerRestrictionRunsThroughTheMiddleLink) {
    // Link 2 is digitised against the way the restriction drives it.
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0), Straight(200, 0, 100, 0), Straight(200, 0, 300, 0), Straight(200, 0, 200, 100)};
    auto nw = Open(net);
    nw->TurnRestrictionComplex(0, 1, 2, 3, 0, 0, 0, -1);
    nw->TurnExportGIS(0, Path("long"), gfGeoJSON);
    const OgrLayer l = ReadWithOgr(Path("long.geojson"));
    ASSERT_TRUE(l.Opened) << l.Error;
    ASSERT_EQ(l.Features.size(), 1u);
    EXPECT_EQ(l.Features[0].Values, (std::vector<std::string>{"3", "-1", "1,2,3"}));
    ASSERT_EQ(l.Features[0].Parts.size(), 1u);
    EXPECT_TRUE(PointsNear({{50, 0}, {90, 0}, {100, 0}, {200, 0}, {210, 0}, {250, 0}}, l.Features[0].Parts[0], 1e-5));
}

}  // namespace
