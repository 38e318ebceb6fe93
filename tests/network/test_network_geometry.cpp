/*
 * Checks a network's geometry: sections and route polylines, locations as coordinates, distances
 * and bearings, matrices, route lengths, A* factors, random draws and splitting. Results are
 * compared with values worked out by hand, with GEOS in the plane and with PROJ on the sphere. The
 * fixture opens a small road network in metres for each test; tests that need degrees, other
 * lengths or a closed network build their own. Sections and route polylines are cut by drawn
 * length, while locations and route lengths use the stored length in kilometres, so link 5, drawn
 * 100 m but stored as 0.2 km, gives different places for one fraction.
 */
#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "network/network_geometry_test_util.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_integerlist.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_network.h"
#include "foundation/tarnex_random.h"

using namespace tarnex;
using tarnex_test::Polyline;
using tarnex_test::PointsNear;
using tarnex_test::Straight;
using tarnex_test::TTestLink;
using tarnex_test::TTestNetwork;

namespace {

using Pts = std::vector<TFloatPoint>;

// Metres:
//
//                                   (300,150)
//                                      |  3 (drawn from (300,150) down and west)
//            (100,50) ------2----- (200,50)---(300,50)
//               | 2
//   (0,0) --1-- (100,0)
//     |
//     5 (drawn 100 m, stored 0.2 km)
//     |
//   (0,-100)
//
// Link 4 is a placeholder.
TTestNetwork Roads() {
    TTestNetwork net;
    net.Unit = cuM;
    // The empty third-from-last entry of the test, link 4, takes up a number, so the last link is
    // 5. The drawn ends make five nodes as well, so the bounds in link and node messages below are
    // both 5.
    net.Links = {Straight(0, 0, 100, 0), Polyline({{100, 0}, {100, 50}, {200, 50}}),
                 Polyline({{300, 150}, {300, 50}, {200, 50}}), TTestLink{}, Polyline({{0, 0}, {0, -100}}, 0.2f)};
    return net;
}

// Count is set along with Pnt because the tests take the last point of a section as Pnt[Count -
// 1].
TFloatPointArrayEx Line(const Pts& p) {
    TFloatPointArrayEx a;
    a.Pnt = p;
    a.Count = static_cast<int32_t>(p.size());
    return a;
}

// Joins exception class and message into one string, so a single comparison checks both. A call
// that does not throw gives "no exception" and fails the comparison; exceptions of other types
// pass through to googletest.
template <class F>
std::string Message(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.what();
    }
    return "no exception";
}

// Tests may write to the arrays of nw_ directly, since each one gets a freshly opened network.
class NetworkGeometryTest : public tarnex_test::NetworkGeometryTestBase {
protected:
    void SetUp() override {
        // The base is set up first, before its OpenNetwork is used.
        NetworkGeometryTestBase::SetUp();
        nw_ = OpenNetwork(Roads());
    }
    std::unique_ptr<TNetwork> nw_;
};

// ---- sections -----------------------------------------------------------------

// A polyline 16 units long, so the cuts below fall on exact values:
// (0,0) -4- (4,0) -4- (4,4) -4- (8,4) -4- (8,8).
const Pts Zigzag = {{0, 0}, {4, 0}, {4, 4}, {8, 4}, {8, 8}};

struct SectionCase {
    const char* name;
    double start, stop;
    Pts expected;
};

TEST_F(NetworkGeometryTest, ExtractSectionCutsAtFractionsOfTheDrawnLength) {
    // The fractions are multiples of 1/16, so the cuts are exact in binary and the comparisons can
    // use tolerance 0.
    const std::vector<SectionCase> cases = {
        {"inner", 0.125, 0.625, {{2, 0}, {4, 0}, {4, 4}, {6, 4}}},
        {"whole", 0, 1, Zigzag},
        {"from start", 0, 0.375, {{0, 0}, {4, 0}, {4, 2}}},
        {"to end", 0.875, 1, {{8, 6}, {8, 8}}},
        {"within one segment", 0.3125, 0.4375, {{4, 1}, {4, 3}}},
        // A stop cut on a vertex keeps the vertex and repeats it; a start cut
        // on a vertex starts there once.
        {"stop on a vertex", 0.125, 0.5, {{2, 0}, {4, 0}, {4, 4}, {4, 4}}},
        {"start on a vertex", 0.25, 0.875, {{4, 0}, {4, 4}, {8, 4}, {8, 6}}},
        {"stop on a vertex from 0", 0, 0.25, {{0, 0}, {4, 0}, {4, 0}}},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(PointsNear(c.expected, Points(nw_->ExtractSection(Line(Zigzag), c.start, c.stop)), 0));
        // Exchanged fractions give the same points in reverse order.
        Pts reversed(c.expected.rbegin(), c.expected.rend());
        EXPECT_TRUE(PointsNear(reversed, Points(nw_->ExtractSection(Line(Zigzag), c.stop, c.start)), 0));
    }
}

TEST_F(NetworkGeometryTest, ExtractSectionNeedsNoOpenNetworkAndChecksItsFractions) {
    TNetwork closed;
    // 0.5 is 8 units, exactly the vertex (4, 4), where a section starts without repeating it. 0.6
    // is 9.6 units, on the next segment, so two points result.
    EXPECT_EQ(2, closed.ExtractSection(Line(Zigzag), 0.5, 0.6).Count);
    // Equal fractions are an error here, whereas a route on one link with equal percents gives an
    // empty polyline.
    EXPECT_EQ("EWrongPercent: Start and Stop percent need to be different",
              Message([&] { closed.ExtractSection(Line(Zigzag), 0.4, 0.4); }));
    EXPECT_EQ("EWrongPercent: Percent need to be from 0 to 1",
              Message([&] { closed.ExtractSection(Line(Zigzag), -0.1, 0.4); }));
    EXPECT_EQ("EWrongPercent: Percent need to be from 0 to 1",
              Message([&] { closed.ExtractSection(Line(Zigzag), 0.1, 1.5); }));
}

// GEOS interpolates along the same planar lengths: the cut points agree.
TEST_F(NetworkGeometryTest, ExtractSectionCutPointsAgreeWithGeos) {
    GEOSContextHandle_t h = GEOS_init_r();
    const Pts shape = {{3, 7}, {11.5, 2}, {13, 19.25}, {-4, 22}, {-6.5, 1}};
    // GEOSGeom_createLineString_r takes ownership of the sequence, so destroying the line later
    // frees both and the sequence must not be destroyed separately.
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(shape.size()), 2);
    for (unsigned i = 0; i < shape.size(); ++i) GEOSCoordSeq_setXY_r(h, seq, i, shape[i].x, shape[i].y);
    GEOSGeometry* line = GEOSGeom_createLineString_r(h, seq);
    auto geosPoint = [&](double fraction) {
        // The interpolated point is a new geometry owned by the caller, so it is destroyed once
        // its coordinates have been read.
        GEOSGeometry* p = GEOSInterpolateNormalized_r(h, line, fraction);
        TFloatPoint r;
        GEOSGeomGetX_r(h, p, &r.x);
        GEOSGeomGetY_r(h, p, &r.y);
        GEOSGeom_destroy_r(h, p);
        return r;
    };
    TRandom r;
    // A fixed seed repeats the same 200 pairs on each run, so a failure can be reproduced.
    r.SetSeed(20240611);
    for (int i = 0; i < 200; ++i) {
        const double a = r.NextDouble(), b = r.NextDouble();
        // Equal fractions would raise EWrongPercent.
        if (a == b) continue;
        // a may be larger than b. The section then runs backwards, but its first point still
        // belongs to a and its last to b, so no swap is needed.
        const TFloatPointArrayEx s = nw_->ExtractSection(Line(shape), a, b);
        const TFloatPoint first = geosPoint(a), last = geosPoint(b);
        EXPECT_NEAR(first.x, s.Pnt[0].x, 1e-12) << a;
        EXPECT_NEAR(first.y, s.Pnt[0].y, 1e-12) << a;
        EXPECT_NEAR(last.x, s.Pnt[static_cast<size_t>(s.Count) - 1].x, 1e-12) << b;
        EXPECT_NEAR(last.y, s.Pnt[static_cast<size_t>(s.Count) - 1].y, 1e-12) << b;
    }
    GEOSGeom_destroy_r(h, line);
    // The context goes last, since destroying the line still needs it.
    GEOS_finish_r(h);
}

// The test folder writer stores the length of an angular link as its great
// circle on the library's sphere (PROJ here), the length of a planar one in
// the plane: the same shape drawn in degrees, grads, radians and metres.
TEST_F(NetworkGeometryTest, FolderWriterStoresGreatCircleLengthsForAngularUnits) {
    const Pts degrees = {{4.8, 52.3}, {4.95, 52.42}, {5.1, 52.37}};
    double sphereKm = 0;
    for (size_t i = 1; i < degrees.size(); ++i)
        sphereKm += tarnex_test::TGeodesics::Distance(geo_.Sphere, degrees[i - 1], degrees[i]);
    // For cuM the same numbers count as metres, so the planar length is multiplied by 0.001 to get
    // kilometres.
    const double planarKm = (std::hypot(0.15, 0.12) + std::hypot(0.15, 0.05)) * 0.001;
    const struct {
        TCoordinateUnit unit;
        // 180 degrees are 200 grads. Scaled this way, the three angular networks describe one
        // place on the sphere and must give one length.
        double factor;  // per degree
        double expected;
    } cases[] = {{cuDeg, 1, sphereKm}, {cuGrad, 200.0 / 180, sphereKm}, {cuRad, DegToRad, sphereKm}, {cuM, 1, planarKm}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.unit));
        Pts shape;
        for (const TFloatPoint& p : degrees) shape.push_back({p.x * c.factor, p.y * c.factor});
        TTestNetwork net;
        net.Unit = c.unit;
        net.Links = {Polyline(shape)};
        auto opened = OpenNetwork(net);
        // The tolerance is relative because stored lengths are single precision. Entry 1 is the
        // first link.
        EXPECT_NEAR(c.expected, opened->FLength[1], c.expected * 1e-6);
    }
}

// On a degree network the fractions are of the great-circle length, measured
// here with PROJ on the same sphere; the points are interpolated linearly.
TEST_F(NetworkGeometryTest, ExtractSectionOnDegreesCutsByGreatCircleLength) {
    // The network supplies the unit; the line that is cut below is not one of its links.
    TTestNetwork net;
    net.Unit = cuDeg;
    net.Links = {Straight(10, 60, 12, 60)};
    auto deg = OpenNetwork(net);
    const Pts shape = {{10, 60}, {12, 60}, {12, 61}};
    const double l1 = tarnex_test::TGeodesics::Distance(geo_.Sphere, shape[0], shape[1]);
    const double l2 = tarnex_test::TGeodesics::Distance(geo_.Sphere, shape[1], shape[2]);
    const double start = 0.25, stop = 0.75;
    // Turns a fraction of the whole line into one of the first segment. Both segments are close to
    // 111 km, so a quarter of the whole is about half of the first.
    const double f1 = start * (l1 + l2) / l1;
    // Takes off the whole first segment before dividing, as three quarters of the line lies about
    // halfway along the second.
    const double f2 = (stop * (l1 + l2) - l1) / l2;
    // The expected points assume one cut on each segment; these two assertions stop the test if
    // the lengths do not bear that out.
    ASSERT_LT(f1, 1);
    ASSERT_GT(f2, 0);
    const Pts expected = {{10 + 2 * f1, 60}, {12, 60}, {12, 60 + f2}};
    EXPECT_TRUE(PointsNear(expected, Points(deg->ExtractSection(Line(shape), start, stop)), 1e-9));
}

// A line of length 0 must not lead to a division by zero or to points that are not numbers.
TEST_F(NetworkGeometryTest, ExtractSectionOfDegenerateLinesStaysWellFormed) {
    const Pts still = {{5, 5}, {5, 5}, {5, 5}};
    // How many points come back depends on which ends are cut. Two cut ends give two points, a
    // stop at 1 leaves one, and a start at 0 keeps the three vertices and adds the stop cut.
    EXPECT_TRUE(PointsNear({{5, 5}, {5, 5}}, Points(nw_->ExtractSection(Line(still), 0.2, 0.7)), 0));
    EXPECT_TRUE(PointsNear({{5, 5}}, Points(nw_->ExtractSection(Line(still), 0.2, 1)), 0));
    EXPECT_TRUE(PointsNear({{5, 5}, {5, 5}, {5, 5}, {5, 5}}, Points(nw_->ExtractSection(Line(still), 0, 0.7)), 0));
    // A line of one point comes back as it is, whatever the fractions, and an empty line stays
    // empty.
    EXPECT_TRUE(PointsNear({{1, 2}}, Points(nw_->ExtractSection(Line({{1, 2}}), 0.2, 0.7)), 0));
    EXPECT_EQ(0, nw_->ExtractSection(Line({}), 0.2, 0.7).Count);
}

TEST_F(NetworkGeometryTest, ExtractSectionWithEndsUsesTheGivenEnds) {
    TFloatPointArrayEx out;
    // The fractions still decide which inner vertices are kept, but the cut points (2, 0) and (6,
    // 4) are replaced by the ends passed in.
    nw_->ExtractSectionWithEnds(Line(Zigzag), 0.125, 0.625, {-1, -1}, {-2, -2}, true, out);
    EXPECT_TRUE(PointsNear({{-1, -1}, {4, 0}, {4, 4}, {-2, -2}}, Points(out), 0));
    // The result may be the list itself.
    TFloatPointArrayEx same = Line(Zigzag);
    // The larger fraction comes first, so the points are also reversed while input and output
    // share one object. Writing the result before the input has been read would spoil it.
    nw_->ExtractSection_raw1(same, 0.625, 0.125, same);
    EXPECT_TRUE(PointsNear({{6, 4}, {4, 4}, {4, 0}, {2, 0}}, Points(same), 0));
}

// ---- link and route polylines -------------------------------------------------

TEST_F(NetworkGeometryTest, GetGISSectionGivesTheFullPolylineAndChecksTheLink) {
    // The bend at (100, 50) has to be there as well as the two node coordinates.
    EXPECT_TRUE(PointsNear({{100, 0}, {100, 50}, {200, 50}}, Points(nw_->GetGISSection(2)), 0));
    EXPECT_TRUE(PointsNear({{0, 0}, {100, 0}}, Points(nw_->GetGISSection(1)), 0));
    EXPECT_EQ("EOutOfRange: Link-ID must be >=1: 0", Message([&] { nw_->GetGISSection(0); }));
    EXPECT_EQ("EOutOfRange: Link-ID must be <=5: 6", Message([&] { nw_->GetGISSection(6); }));
    // 4 is within the range of link numbers, so it passes the bounds check and fails on being a
    // placeholder, with a different message.
    EXPECT_EQ("Exception: Link 4 is a non-valid link", Message([&] { nw_->GetGISSection(4); }));
    TNetwork closed;
    EXPECT_EQ("ENetworkIsClosed: Network is not open", Message([&] { closed.GetGISSection(1); }));
}

// A node route has one more node than links and covers its links whole. A negative number means
// the link is travelled against its drawing direction.
TEST_F(NetworkGeometryTest, NodeRouteRunsThroughItsNodesWithReversedLinks) {
    TRoute route;
    route.links = {1, 2, -3};
    // Link 3 is drawn from (300, 150), so -3 arrives there. The nodes shared by two links appear
    // once in the polyline.
    route.nodes = {NodeAt(*nw_, 0, 0), NodeAt(*nw_, 100, 0), NodeAt(*nw_, 200, 50), NodeAt(*nw_, 300, 150)};
    EXPECT_TRUE(PointsNear({{0, 0}, {100, 0}, {100, 50}, {200, 50}, {300, 50}, {300, 150}},
                           Points(nw_->GetGISSectionRoute(route)), 0));
    TRoute back;
    // The same roads the other way: link 3 now runs as drawn and link 2 backwards.
    back.links = {3, -2};
    back.nodes = {NodeAt(*nw_, 300, 150), NodeAt(*nw_, 200, 50), NodeAt(*nw_, 100, 0)};
    EXPECT_TRUE(PointsNear({{300, 150}, {300, 50}, {200, 50}, {100, 50}, {100, 0}},
                           Points(nw_->GetGISSectionRoute(back)), 0));
}

struct RouteCase {
    const char* name;
    std::vector<int32_t> links;
    std::vector<TFloatPoint> passed;  // coordinates of the nodes passed
    // Positions on the first and the last link, measured in the drawing direction even when the
    // link is travelled backwards.
    double percent1, percent2;
    Pts expected;
};

TEST_F(NetworkGeometryTest, LocationRouteRunsFromPercent1ToPercent2) {
    // In the reversed case, 0.5 of link 2 is 75 m from (100, 0), so the route starts at (125, 50),
    // and 0.4 of link 1 is (40, 0). A start or end exactly on a passed node adds that node once,
    // not a piece of zero length. Link 5 at 0.5 gives (0, -50), half of its drawn 100 m and not of
    // its stored 0.2 km.
    const std::vector<RouteCase> cases = {
        {"one link", {1}, {}, 0.25, 0.75, {{25, 0}, {75, 0}}},
        {"one link backwards", {1}, {}, 0.75, 0.25, {{75, 0}, {25, 0}}},
        {"one link, one point", {1}, {}, 0.3, 0.3, {}},
        {"three links", {1, 2, -3}, {{100, 0}, {200, 50}}, 0.5, 0.75,
         {{50, 0}, {100, 0}, {100, 50}, {200, 50}, {250, 50}}},
        {"reversed first link", {-2, -1}, {{100, 0}}, 0.5, 0.4, {{125, 50}, {100, 50}, {100, 0}, {40, 0}}},
        {"start on the far node", {1, 2}, {{100, 0}}, 1, 0.5, {{100, 0}, {100, 50}, {125, 50}}},
        {"start on the far node backwards", {-1, 5}, {{0, 0}}, 0, 0.5, {{0, 0}, {0, -50}}},
        {"end on the near node", {1, 2}, {{100, 0}}, 0.5, 0, {{50, 0}, {100, 0}}},
        {"end on the near node backwards", {2, -3}, {{200, 50}}, 0.5, 1, {{125, 50}, {200, 50}}},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRoute route;
        route.links = c.links;
        // The nodes between links number one fewer than the links, which marks a location route,
        // in contrast to the node route above.
        for (const TFloatPoint& p : c.passed) route.nodes.push_back(NodeAt(*nw_, p.x, p.y));
        route.percent1 = c.percent1;
        route.percent2 = c.percent2;
        EXPECT_TRUE(PointsNear(c.expected, Points(nw_->GetGISSectionRoute(route)), 1e-9));
        // Without its passed nodes the route ends each middle link at its
        // travel end, which is the same node.
        route.nodes.clear();
        EXPECT_TRUE(PointsNear(c.expected, Points(nw_->GetGISSectionRoute(route)), 1e-9));
    }
}

TEST_F(NetworkGeometryTest, RoutePolylineChecksItsNumbers) {
    TRoute route;
    // An empty route is not an error and gives no points.
    EXPECT_EQ(0, nw_->GetGISSectionRoute(route).Count);
    route.links = {1, 9};
    EXPECT_EQ("EOutOfRange: Link-ID must be <=5: 9", Message([&] { nw_->GetGISSectionRoute(route); }));
    route.links = {0};
    // Link number 0 has no sign to give a direction and is refused as out of range.
    EXPECT_EQ("EOutOfRange: Link-ID must be >=1: 0", Message([&] { nw_->GetGISSectionRoute(route); }));
    route.links = {1, 2};
    // Three nodes for two links make a node route. Nodes 1 and 2 are valid, so the error has to
    // come from the last entry.
    route.nodes = {1, 2, 77};
    EXPECT_EQ("EOutOfRange: Node-ID must be =<5: 77", Message([&] { nw_->GetGISSectionRoute(route); }));
    TNetwork closed;
    EXPECT_EQ("ENetworkIsClosed: Network is not open", Message([&] { closed.GetGISSectionRoute(route); }));
}

// ---- locations as coordinates ---------------------------------------------------

TEST_F(NetworkGeometryTest, Location2CoordinateWalksTheStoredLength) {
    struct Case {
        TLocation loc;
        // Kilometres to the side, positive to the right of the drawing direction: 0.01 moves the
        // point 10 m.
        double offset;
        TFloatPoint expected;
    };
    // Link 3 at 0.25 is 50 m below (300, 150), heading south, so 5 m to the right is west and x
    // becomes 295. Link 2 at 0.5 is 75 m along: 50 m up and 25 m east, which is (125, 50).
    const std::vector<Case> cases = {
        {{1, 0.3}, 0, {30, 0}},
        {{1, 0}, 0, {0, 0}},
        {{1, 1}, 0, {100, 0}},
        {{1, 0.3}, 0.01, {30, -10}},   // right of an eastward link: south
        {{1, 0.3}, -0.01, {30, 10}},
        {{1, 0}, 0.01, {0, -10}},      // offset along the first segment
        {{1, 1}, 0.01, {100, -10}},    // and along the last
        {{2, 0.5}, 0, {125, 50}},
        {{2, 0.5}, 0.01, {125, 40}},
        {{2, 0.2}, 0.01, {110, 30}},   // right of a northward segment: east
        {{3, 0.25}, 0.005, {295, 100}},
        // Stored 0.2 km, drawn 100 m: the point runs on beyond the drawn end
        // (except at percent 1, which is the to-node).
        {{5, 0.25}, 0, {0, -50}},
        {{5, 0.75}, 0, {0, -150}},
        {{5, 1}, 0, {0, -100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.loc.link) + " " + std::to_string(c.loc.percent) + " " + std::to_string(c.offset));
        const TFloatPoint p = nw_->Location2Coordinate(c.loc, c.offset);
        // Stored lengths are Single: 0.1 mm.
        EXPECT_NEAR(c.expected.x, p.x, 1e-4);
        EXPECT_NEAR(c.expected.y, p.y, 1e-4);
    }
    // The to-node's coordinate exactly.
    EXPECT_EQ((TFloatPoint{200, 50}), nw_->Location2Coordinate({2, 1}, 0));
}

TEST_F(NetworkGeometryTest, Location2CoordinateChecksTheLocation) {
    EXPECT_EQ("EOutOfRange: Link-ID must be >=1: 0", Message([&] { nw_->Location2Coordinate({0, 0.5}, 0); }));
    EXPECT_EQ("EOutOfRange: Link-ID must be <=5: 7", Message([&] { nw_->Location2Coordinate({7, 0.5}, 0); }));
    // The fraction is checked after the link number and printed with two decimals.
    EXPECT_EQ("EOutOfRange: Percentage must be 0<=percent<=1: 1.50",
              Message([&] { nw_->Location2Coordinate({1, 1.5}, 0); }));
    EXPECT_EQ("Exception: Location (link 4), is a non-valid link",
              Message([&] { nw_->Location2Coordinate({4, 0.5}, 0); }));
}

// Items are filled in place one after the other. An error does not undo what was written before
// it, and the items behind the bad one are left as they were.
TEST_F(NetworkGeometryTest, Location2CoordinateListFillsPointsUpToABadItem) {
    TLocationList LL;
    LL.Add2(1, 0.5);
    LL.Add2(2, 0.5);
    LL.Add2(4, 0.5);
    LL.Add2(1, 0.25);
    // The wording differs from that of Location2Coordinate, which says "Location (link 4), is a
    // non-valid link".
    EXPECT_EQ("Exception: Link 4 is a non-valid link", Message([&] { nw_->Location2CoordinateList(LL, 0); }));
    EXPECT_TRUE(PointsNear({{50, 0}, {125, 50}}, {LL[0].P, LL[1].P}, 1e-4));
    EXPECT_EQ((TFloatPoint{0, 0}), LL[3].P);
    // With the bad item gone, link 1 at 0.25 moves from index 3 to index 2. A second call on the
    // same list overwrites the points of the first.
    LL.Delete(2);
    nw_->Location2CoordinateList(LL, 0.01);
    EXPECT_TRUE(PointsNear({{25, -10}}, {LL[2].P}, 1e-4));
}

// On degrees the offset point lies at the offset's great-circle distance,
// at a right angle to the right of the segment: checked with PROJ's sphere.
TEST_F(NetworkGeometryTest, OffsetOnDegreesIsAtRightAnglesToTheRight) {
    TTestNetwork net;
    net.Unit = cuDeg;
    net.Links = {Polyline({{4.8, 52.3}, {4.95, 52.42}, {5.1, 52.37}}), Straight(5.1, 52.37, 5.1, 52.2)};
    auto deg = OpenNetwork(net);
    for (double percent : {0.1, 0.3, 0.7, 0.95})
        for (double offset : {0.01, 0.25, -0.4}) {
            SCOPED_TRACE(std::to_string(percent) + " " + std::to_string(offset));
            const TLocation loc{1, percent};
            const TFloatPoint on = deg->Location2Coordinate(loc, 0);
            const TFloatPoint off = deg->Location2Coordinate(loc, offset);
            // The distance equals the size of the offset; the sign decides the side and is tested
            // through the azimuths below.
            EXPECT_NEAR(std::fabs(offset), tarnex_test::TGeodesics::Distance(geo_.Sphere, on, off), 1e-9);
            const TFloatPointArrayEx s = deg->GetGISSection(1);
            // The offset is at right angles to the segment's course at its
            // start; the first segment is about 0.59 of the link.
            const bool first = percent < 0.5;
            const double course = tarnex_test::TGeodesics::Azimuth(geo_.Sphere, first ? s.Pnt[0] : s.Pnt[1],
                                                                   first ? s.Pnt[1] : s.Pnt[2]);
            const double side = tarnex_test::TGeodesics::Azimuth(geo_.Sphere, on, off);
            // Folds the difference into -180 to 180, so azimuths either side of north compare
            // properly: a course of 350 and a side of 80 give 90, not -270.
            const double turn = std::remainder(side - course, 360.0);
            EXPECT_NEAR(offset > 0 ? 90 : -90, turn, 1e-6);
        }
}

// ---- crow-fly distances and bearings -------------------------------------------

TEST_F(NetworkGeometryTest, CrowFlyDistancesAgreeWithProjGeodesics) {
    struct Unit {
        TCoordinateUnit unit;
        // Factor from degrees to the network's unit. The random points are drawn in degrees and
        // scaled, so PROJ can measure the unscaled pair.
        double perDegree;
    };
    for (const Unit u : {Unit{cuDeg, 1}, Unit{cuRad, 0.017453292519943295}, Unit{cuGrad, 400.0 / 360}}) {
        SCOPED_TRACE(static_cast<int>(u.unit));
        TTestNetwork net;
        net.Unit = u.unit;
        net.Links = {Straight(0, 0, 0.1 * u.perDegree, 0.1 * u.perDegree, 0)};
        net.Links[0].Length = 1;
        auto nw = OpenNetwork(net);
        // The points below range over almost the whole globe, while the network spans a tenth of a
        // degree. Without this setting the search area check would refuse them.
        nw->SetCoordinateWindow(-1);
        TRandom r;
        r.SetSeed(77);
        for (int i = 0; i < 500; ++i) {
            const TFloatPoint a{r.NextDouble() * 359.8 - 179.9, r.NextDouble() * 179.8 - 89.9};
            // Odd rounds take a second point within one degree of the first, even rounds one
            // anywhere, so short and long distances are both covered. The clamp keeps b clear of
            // the poles and the 180 degree meridian.
            const TFloatPoint b{std::clamp(i % 2 ? a.x + r.NextDouble() * 2 - 1 : r.NextDouble() * 360 - 180,
                                           -179.9, 179.9),
                                std::clamp(i % 2 ? a.y + r.NextDouble() * 2 - 1 : r.NextDouble() * 180 - 90,
                                           -89.9, 89.9)};
            const TFloatPoint au{a.x * u.perDegree, a.y * u.perDegree}, bu{b.x * u.perDegree, b.y * u.perDegree};
            const double d = nw->DistanceBetweenPoints(au, bu);
            // The same sphere: tight.
            const double sphere = tarnex_test::TGeodesics::Distance(geo_.Sphere, a, b);
            // The allowed error is relative above 1 km and absolute below it, so nearly coincident
            // points do not demand more digits than a double can give.
            EXPECT_NEAR(sphere, d, 1e-9 * std::max(1.0, sphere)) << a.x << " " << a.y << " " << b.x << " " << b.y;
            // The WGS 84 ellipsoid: the sphere has the equatorial radius, so
            // short north-south distances near the equator come out longest,
            // by a / M - 1 = 0.67 % (M = 6335.4 km, the meridional radius
            // there); allow 0.7 %.
            const double ellipsoid = tarnex_test::TGeodesics::Distance(geo_.Wgs84, a, b);
            EXPECT_NEAR(ellipsoid, d, 0.007 * ellipsoid + 1e-9);
        }
    }
}

TEST_F(NetworkGeometryTest, BearingsAgreeWithProjAzimuths) {
    // BearingDeg runs from north toward the west; PROJ's azimuth toward the east.
    TRandom r;
    r.SetSeed(5);
    for (int i = 0; i < 300; ++i) {
        const TFloatPoint a{r.NextDouble() * 340 - 170, r.NextDouble() * 160 - 80};
        // At most 10 degrees apart in longitude and 5 in latitude, which keeps latitudes within 85
        // degrees of the equator.
        const TFloatPoint b{a.x + r.NextDouble() * 20 - 10, a.y + r.NextDouble() * 10 - 5};
        // Despite its name, BearingDeg takes degrees but returns radians, hence the factor 180 /
        // pi.
        const double ours = BearingDeg(a, b) * 57.29577951308232;
        const double proj = tarnex_test::TGeodesics::Azimuth(geo_.Sphere, a, b);
        // The two angles turn in opposite directions, so their sum is a multiple of 360. Due east,
        // PROJ gives 90 and the bearing 270 or -90, and the remainder is 0 both times.
        EXPECT_NEAR(0, std::remainder(ours + proj, 360.0), 1e-7);
    }
}

TEST_F(NetworkGeometryTest, PlanarCrowFlyDistanceIsTheGeosDistanceTimesTheUnit) {
    GEOSContextHandle_t h = GEOS_init_r();
    TRandom r;
    r.SetSeed(3);
    for (int i = 0; i < 100; ++i) {
        // Some points fall outside the box that the roads fill, up to 60 m to the west and 50 m
        // north or south. That is still inside the search area, whose limit is tested in the next
        // test.
        const TFloatPoint a{r.NextDouble() * 300 - 60, r.NextDouble() * 350 - 150};
        const TFloatPoint b{r.NextDouble() * 300 - 60, r.NextDouble() * 350 - 150};
        GEOSGeometry* ga = GEOSGeom_createPointFromXY_r(h, a.x, a.y);
        GEOSGeometry* gb = GEOSGeom_createPointFromXY_r(h, b.x, b.y);
        double d = 0;
        ASSERT_EQ(1, GEOSDistance_r(h, ga, gb, &d));
        // GEOS measures in the network's metres while the library answers in kilometres.
        EXPECT_DOUBLE_EQ(d * 0.001, nw_->DistanceBetweenPoints(a, b));
        GEOSGeom_destroy_r(h, ga);
        GEOSGeom_destroy_r(h, gb);
    }
    GEOS_finish_r(h);
}

TEST_F(NetworkGeometryTest, DistancesBetweenNodesAndLocations) {
    const int32_t n00 = NodeAt(*nw_, 0, 0), n150 = NodeAt(*nw_, 300, 150);
    EXPECT_DOUBLE_EQ(std::hypot(300, 150) * 0.001, nw_->DistanceBetweenNodes(n00, n150));
    EXPECT_DOUBLE_EQ(0.1, nw_->DistanceToNode({0, 100}, n00));
    EXPECT_EQ((TFloatPoint{300, 150}), nw_->Node2Coordinate(n150));
    // The locations are (50, 0) and (125, 50). The tolerance is wider than for nodes because
    // locations are placed with single-precision stored lengths.
    EXPECT_NEAR(std::hypot(75, 50) * 0.001, nw_->DistanceBetweenLocations({1, 0.5}, {2, 0.5}), 1e-8);
    EXPECT_EQ("EOutOfRange: Node-ID must be >=1: 0", Message([&] { nw_->DistanceBetweenNodes(0, 1); }));
    EXPECT_EQ("EOutOfRange: Node-ID must be =<5: 6", Message([&] { nw_->DistanceBetweenNodes(1, 6); }));
    EXPECT_EQ("EOutOfRange: Node-ID must be =<5: 9", Message([&] { nw_->Node2Coordinate(9); }));
    EXPECT_EQ("ECoordinateCheck: Coordinates (1000 , 0) are beyond search area",
              Message([&] { nw_->DistanceToNode({1000, 0}, 1); }));
    // The first point is valid, so this shows that the second one is checked too.
    EXPECT_EQ("ECoordinateCheck: Coordinates (0 , -200) are beyond search area",
              Message([&] { nw_->DistanceBetweenPoints({0, 0}, {0, -200}); }));
    EXPECT_EQ("Exception: Location (link 4), is a non-valid link",
              Message([&] { nw_->DistanceBetweenLocations({1, 0.5}, {4, 0.5}); }));
    TNetwork closed;
    // The default points do not matter: a closed network is reported before coordinates are looked
    // at.
    EXPECT_EQ("ENetworkIsClosed: Network is not open", Message([&] { closed.DistanceBetweenPoints({}, {}); }));
}

// ---- matrices ------------------------------------------------------------------

TEST_F(NetworkGeometryTest, MatricesMatchPairwiseDistances) {
    TIntegerList NL;
    // Deliberately unsorted: rows and columns have to follow the list and not the node numbers.
    for (int32_t n : {3, 1, 5, 2}) NL.Add(n);
    for (bool extra : {false, true}) {
        const TMatrix M = nw_->Matrix(NL, extra);
        // With extra set, the matrix grows by one row and one column of zeros behind the list's
        // own entries.
        const size_t size = extra ? 5 : 4;
        ASSERT_EQ(size, M.size());
        for (size_t i = 0; i < size; ++i) {
            ASSERT_EQ(size, M[i].size());
            for (size_t j = 0; j < size; ++j) {
                const bool inside = i < 4 && j < 4;
                const float expected =
                    inside ? static_cast<float>(std::hypot(nw_->FX[NL[i]] - nw_->FX[NL[j]], nw_->FY[NL[i]] - nw_->FY[NL[j]]) * 0.001)
                           : 0.0f;
                EXPECT_FLOAT_EQ(expected, M[i][j]) << i << " " << j;
            }
        }
    }

    TLocationList LL1, LL2;
    for (const TFloatPoint p : {TFloatPoint{0, 0}, TFloatPoint{30, 40}, TFloatPoint{-50, 120}}) LL1.Add3(p);
    for (const TFloatPoint p : {TFloatPoint{100, 0}, TFloatPoint{0, 0}}) LL2.Add3(p);
    // Three points and the extra row make four. The points (0, 0) and (30, 40) are 50 m apart,
    // which is 0.05 in both directions.
    const TMatrix D = nw_->MatrixDyn(LL1, true);
    ASSERT_EQ(4u, D.size());
    EXPECT_FLOAT_EQ(0.05f, D[0][1]);
    EXPECT_FLOAT_EQ(0.05f, D[1][0]);
    EXPECT_FLOAT_EQ(static_cast<float>(std::hypot(80, 80) * 0.001), D[1][2]);
    EXPECT_EQ(0.0f, D[2][2]);
    EXPECT_EQ(TCostArray(4, 0.0f), D[3]);
    // Rows belong to the first list and columns to the second, so the result need not be square.
    // The point (0, 0) occurs in both lists, at different indices.
    const TMatrix D2 = nw_->MatrixDyn2(LL1, LL2);
    ASSERT_EQ(3u, D2.size());
    ASSERT_EQ(2u, D2[0].size());
    EXPECT_FLOAT_EQ(0.1f, D2[0][0]);
    EXPECT_FLOAT_EQ(0.05f, D2[1][1]);
    EXPECT_FLOAT_EQ(static_cast<float>(std::hypot(150, 120) * 0.001), D2[2][0]);
}

TEST_F(NetworkGeometryTest, MatricesRaiseTheValidatorsErrors) {
    TIntegerList NL;
    NL.Add(1);
    // A valid node comes first, so the message has to name the second entry.
    NL.Add(99);
    EXPECT_EQ("EOutOfRange: Node-ID must be =<5: 99", Message([&] { nw_->Matrix(NL, false); }));
    TLocationList LL;
    LL.Add5(0, 0);
    LL.Add5(5000, 0);
    EXPECT_EQ("ECoordinateCheck: Coordinates (5000 , 0) are beyond search area",
              Message([&] { nw_->MatrixDyn(LL, false); }));
    EXPECT_EQ("ECoordinateCheck: Coordinates (5000 , 0) are beyond search area",
              Message([&] { nw_->MatrixDyn2(LL, LL); }));
    TNetwork closed;
    EXPECT_EQ("ENetworkIsClosed: Network is not open", Message([&] { closed.Matrix(NL, true); }));
}

// ---- route lengths --------------------------------------------------------------

TEST_F(NetworkGeometryTest, RouteLengthUsesTheStoredLengths) {
    TRoute route;
    // A route without links has length 0 and raises no error.
    EXPECT_EQ(0.0f, nw_->RouteLength(route));
    // Node route: the whole links (0.1 + 0.15 + 0.2).
    route.links = {1, 2, -3};
    // Four nodes for three links make this a node route, so the fractions play no part.
    route.nodes = {1, 2, 3, 4};
    EXPECT_FLOAT_EQ(0.45f, nw_->RouteLength(route));
    // One link: the part between the two fractions.
    route.links = {5};
    // Without nodes the route runs between two locations and the fractions count from here on.
    // From 0.75 to 0.25 on the 0.2 km link is half of it, 0.1, so the direction does not make the
    // length negative.
    route.nodes = {};
    route.percent1 = 0.75;
    route.percent2 = 0.25;
    EXPECT_FLOAT_EQ(0.1f, nw_->RouteLength(route));
    // Starting at 0.25 on link -5 (0.2 km) and ending at 0.5 on link 2 (0.15
    // km) through link 1: 0.05 + 0.1 + 0.075.
    route.links = {-5, 1, 2};
    route.percent1 = 0.25;
    route.percent2 = 0.5;
    EXPECT_FLOAT_EQ(0.225f, nw_->RouteLength(route));
    // Starting at 0.25 on link 5 and ending at 0.5 on link -2.
    route.links = {5, 1, -2};
    // Link 5 is now travelled as drawn, so from 0.25 there remain three quarters, 0.15, where -5
    // left one quarter. On -2 the route enters at the far end and covers the half down to 0.5,
    // again 0.075.
    EXPECT_FLOAT_EQ(0.15f + 0.1f + 0.075f, nw_->RouteLength(route));
    route.links = {5, 11};
    EXPECT_EQ("EOutOfRange: Link-ID must be <=5: 11", Message([&] { nw_->RouteLength(route); }));
}

// ---- A* factors -----------------------------------------------------------------

TEST_F(NetworkGeometryTest, UpdateAlphasFindsTheSmallestTimeAndCostPerCrowFlyKm) {
    // Two sets of times but one of costs: the smallest time has to be sought over both sets.
    nw_->CreateArrayTime(2);
    nw_->CreateArrayCost(1);
    // Crow-fly lengths: link 1 0.1 km, 2 hypot(100, 50) m, 3 hypot(100, 100) m, 5 0.1 km.
    nw_->FTime[0] = {0, 2, 3, 4, 0, 5};
    nw_->FTime[1] = {0, 6, 0.5f, 9, 0, 7};
    // Arrays are indexed by link number, so entry 0 is unused, and entry 4 is the placeholder,
    // whose 0 must not become the minimum.
    nw_->FCost[0] = {0, 1, 1, 1, 0, 1};
    nw_->UpdateAlphas();
    // Worked through, the smallest time factor is link 2 in the second set, 0.5 / 0.1118 or about
    // 4.47. The smallest cost factor is link 3, 1 / 0.1414 or about 7.07.
    float timeMin = std::numeric_limits<float>::max(), costMin = timeMin;
    for (int32_t link : {1, 2, 3, 5}) {
        const float c = static_cast<float>(nw_->DistanceBetweenNodes_raw(nw_->Fromnode[link], nw_->tonode[link]));
        for (const TCostArray& t : nw_->FTime) timeMin = std::min(timeMin, t[link] / c);
        costMin = std::min(costMin, nw_->FCost[0][link] / c);
    }
    EXPECT_FLOAT_EQ(timeMin, nw_->TimeAlpha());
    EXPECT_FLOAT_EQ(costMin, nw_->CostAlpha());
    // The update clears its flags, which is what makes the next call do nothing.
    EXPECT_FALSE(nw_->FTimeAlphaUpdateNeeded);
    EXPECT_FALSE(nw_->FCostAlphaUpdateNeeded);

    // Nothing flagged: nothing changes.
    nw_->FTime[0][2] = 0.01f;
    // The new time of 0.01 would lower the factor to about 0.09. Code that writes to FTime
    // directly has to set the flag itself, or the old factor stays in use.
    nw_->UpdateAlphas();
    EXPECT_FLOAT_EQ(timeMin, nw_->TimeAlpha());

    // A link that costs no time allows no bound: alpha 0, not a division fault.
    nw_->FTime[0][2] = 0;
    // Flags the times but not the costs, so the cost factor has to keep its value, as the last
    // check shows.
    nw_->FTimeAlphaUpdateNeeded = true;
    nw_->UpdateAlphas();
    EXPECT_EQ(0.0f, nw_->TimeAlpha());
    EXPECT_FLOAT_EQ(costMin, nw_->CostAlpha());
}

// Threads that read one network (each with a calculator of its own) bring
// its factors up to date as their searches begin, all at once after the
// times and costs were set: each must find the factors of a network that
// did so alone.
TEST_F(NetworkGeometryTest, ReadersOnSeveralThreadsFindTheAlphasOfOneUpdate) {
    nw_->CreateArrayTime(1);
    nw_->CreateArrayCost(1);
    nw_->FTime[0] = {0, 2, 3, 4, 0, 5};
    nw_->FCost[0] = {0, 1, 1, 1, 0, 1};
    TNetwork alone;
    // Cloned before an update has run on nw_, so both networks start from the same times and costs
    // and both still have the work to do.
    nw_->Clone(alone);
    alone.UpdateAlphas();
    // A factor of 0 on both sides would compare equal and prove nothing.
    ASSERT_GT(alone.TimeAlpha(), 0.0f);
    ASSERT_GT(alone.CostAlpha(), 0.0f);
    constexpr size_t Threads = 4;
    // Sized before the threads start, and each thread writes its own element, so the result
    // vectors need no lock.
    std::vector<float> time(Threads), cost(Threads);
    std::vector<std::thread> readers;
    for (size_t t = 0; t < Threads; ++t)
        readers.emplace_back([&, t] {
            // The threads are not ordered among themselves, so several may find the flags still
            // set and begin the update together.
            nw_->UpdateAlphas();
            time[t] = nw_->TimeAlpha();
            cost[t] = nw_->CostAlpha();
        });
    // The results may be read only after the joins, and a std::thread destroyed while still
    // joinable would end the program.
    for (std::thread& r : readers) r.join();
    for (size_t t = 0; t < Threads; ++t) {
        // Exact equality, as the same numbers go through the same calculation; a factor read in
        // the middle of an update would differ.
        EXPECT_EQ(time[t], alone.TimeAlpha()) << "thread " << t;
        EXPECT_EQ(cost[t], alone.CostAlpha()) << "thread " << t;
    }
}

// ---- random nodes, locations, points --------------------------------------------

TEST_F(NetworkGeometryTest, RandomDrawsStayOnTheNetworkAndRepeatWithTheSeed) {
    TRandom r1, r2;
    // Both generators start equal and have to be used in step: one draw from r1 is matched by one
    // from r2, or the sequences drift apart.
    r1.SetSeed(123);
    r2.SetSeed(123);
    // One slot per node number, with slot 0 unused.
    std::vector<int> nodeSeen(6, 0);
    for (int i = 0; i < 200; ++i) {
        const int32_t n = nw_->RandomNode(r1);
        // Assertions, because n is used as an index just below.
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 5);
        ++nodeSeen[static_cast<size_t>(n)];
        EXPECT_EQ(n, nw_->RandomNode(r2));
    }
    // With a fixed seed the 200 draws are the same on each run, so the check that the five nodes
    // turn up does not fail by chance.
    for (int n = 1; n <= 5; ++n) EXPECT_GT(nodeSeen[static_cast<size_t>(n)], 0) << n;
    for (int i = 0; i < 300; ++i) {
        const TLocation loc = nw_->RandomLocation(r1);
        ASSERT_NE(4, loc.link);  // the placeholder
        // Googletest binds its arguments to references, which a member of a packed struct does not
        // allow, so the value is copied first.
        const double percent = loc.percent;  // TLocation is packed
        ASSERT_GE(percent, 0);
        ASSERT_LT(percent, 1);
        EXPECT_EQ(loc, nw_->RandomLocation(r2));
    }
}

// A second generator with the same seed repeats the draws behind RandomPoint, which reveals the
// offset and the location it used.
TEST_F(NetworkGeometryTest, RandomPointsLieUpTo10MetresRightOfTheNetwork) {
    TRandom r, replay;
    r.SetSeed(99);
    replay.SetSeed(99);
    for (int i = 0; i < 200; ++i) {
        const TFloatPoint p = nw_->RandomPoint(r);
        // The offset is drawn before the location.
        const double o = replay.NextDouble() * 0.01;
        // Has to follow the offset draw, since exchanging the two would pair the point with a
        // different location. The draw also has to come before the skip of link 5, to keep both
        // generators in step.
        const TLocation loc = nw_->RandomLocation(replay);
        if (loc.link == 5) continue;  // its stored length runs off the drawn line
        double percent = 0, distance = 0;
        int32_t side = 0;
        TFloatPoint Pnew;
        nw_->DistanceToLink(p, loc.link, percent, side, distance, Pnew);
        // An upper bound rather than an equality, because near a bend another part of the link may
        // be closer than the spot the point was offset from.
        EXPECT_LE(distance, 0.01 + 1e-12);
        const TFloatPoint on = nw_->Location2Coordinate(loc, 0);
        // Measured from the spot itself the distance is the drawn offset, in kilometres once the
        // metres are multiplied by 0.001.
        EXPECT_NEAR(o, std::hypot(p.x - on.x, p.y - on.y) * 0.001, 1e-12);
        // A point on the line has no side, and at the link's ends the nearest place may be the end
        // point, so the side is compared away from both cases.
        if (distance > 1e-9 && percent > 0.01 && percent < 0.99) {
            EXPECT_EQ(1, side);
        }
    }
}

TEST_F(NetworkGeometryTest, RandomLocationOnANetworkWithoutLengthRaisesInsteadOfLooping) {
    TTestNetwork net;
    net.Links = {Straight(0, 0, 10, 0)};
    auto nw = OpenNetwork(net);
    // Leaves no link with a length to draw a location on. Drawing again until a valid one turned
    // up would not end.
    nw->FLength[1] = 0;  // as if every link were a placeholder
    TRandom r;
    r.SetSeed(1);
    EXPECT_EQ("Exception: Network has no valid links", Message([&] { nw->RandomLocation(r); }));
}

// ---- split locations ---------------------------------------------------------------

TEST_F(NetworkGeometryTest, SplitPlacesLocationsEveryDistanceAlongLongerLinks) {
    TTestNetwork net;
    // Lengths around the step of 1 km: 2 km, exactly 1 km, 0.5 km, a placeholder and 2.5 km.
    net.Links = {Straight(0, 0, 2000, 0), Straight(2000, 0, 2000, 1000), Straight(2000, 1000, 2000, 1500),
                 TTestLink{}, Straight(0, 0, 0, 2500)};
    auto nw = OpenNetwork(net);
    TLocationList LL;
    // The network has no link 9, so this item would show up in the count below if the list were
    // not emptied.
    LL.Add2(9, 0.5);  // cleared first
    nw->Split(1.0f, false, LL);
    // Link 1 (2 km): 0.5 and 1.0; links 2 (1 km, not longer) and 3 none;
    // link 5 (2.5 km): 0.4 and 0.8.
    const std::vector<std::pair<int32_t, double>> plain = {{1, 0.5}, {1, 1.0}, {5, 0.4}, {5, 0.8}};
    ASSERT_EQ(static_cast<int32_t>(plain.size()), LL.Count());
    for (int32_t i = 0; i < LL.Count(); ++i) {
        EXPECT_EQ(plain[static_cast<size_t>(i)].first, LL[i].loc.link);
        // The braces make a copy of the packed member, which cannot be bound to a reference.
        EXPECT_NEAR(plain[static_cast<size_t>(i)].second, double{LL[i].loc.percent}, 1e-7);
        const TFloatPoint p = nw->Location2Coordinate(LL[i].loc, 0);
        // The items come with their coordinates filled in, the same as Location2Coordinate gives
        // without an offset.
        EXPECT_EQ(p, LL[i].P);
    }
    EXPECT_EQ((TFloatPoint{2000, 0}), LL[1].P);

    // Evening out keeps the number of locations, two on each long link, but spreads them so that
    // the parts are equal: with two points there are three parts, hence 1/3 and 2/3. None falls on
    // the to-node any more.
    nw->Split(1.0f, true, LL);
    const std::vector<std::pair<int32_t, double>> even = {{1, 1.0 / 3}, {1, 2.0 / 3}, {5, 1.0 / 3}, {5, 2.0 / 3}};
    ASSERT_EQ(static_cast<int32_t>(even.size()), LL.Count());
    for (int32_t i = 0; i < LL.Count(); ++i) {
        EXPECT_EQ(even[static_cast<size_t>(i)].first, LL[i].loc.link);
        EXPECT_NEAR(even[static_cast<size_t>(i)].second, double{LL[i].loc.percent}, 1e-7);
    }
}

// 0.5f / 0.1f is just below 5 (it rounds to 5 in single precision): the
// link holds four steps of 0.1 km and a rest, so no location falls on its
// to-node.
TEST_F(NetworkGeometryTest, SplitCountsStepsFromTheUnroundedQuotient) {
    TTestNetwork net;
    net.Unit = cuM;
    net.Links = {Polyline({{0, 0}, {500, 0}}, 0.5f)};
    auto nw = OpenNetwork(net);
    // The next comparison rests on this exact stored value, so a length that was altered on its
    // way through the files stops the test here.
    ASSERT_EQ(0.5f, nw->FLength[1]);
    // 0.1f is slightly larger than 0.1, so in double precision the quotient stays just under 5.
    // Rounded to single it would be 5 and give one location too many.
    ASSERT_LT(static_cast<double>(0.5f) / 0.1f, 5.0);
    for (bool evenout : {false, true}) {
        SCOPED_TRACE(evenout);
        TLocationList LL;
        nw->Split(0.1f, evenout, LL);
        ASSERT_EQ(4, LL.Count());
        // Both modes agree here: steps of 0.1 in 0.5 km are fifths of the link, and four
        // evened-out points also make five equal parts.
        for (int32_t b = 1; b <= 4; ++b) EXPECT_NEAR(0.2 * b, double{LL[b - 1].loc.percent}, 1e-6);
    }
}

TEST_F(NetworkGeometryTest, SplitNeedsAPositiveDistance) {
    TLocationList LL;
    // A distance of 0 would mean endlessly many steps, so it is refused like a negative one.
    EXPECT_EQ("EOutOfRange: Distance should be >0 (is 0.00)", Message([&] { nw_->Split(0, false, LL); }));
    EXPECT_EQ("EOutOfRange: Distance should be >0 (is -1.00)", Message([&] { nw_->Split(-1, true, LL); }));
    TNetwork closed;
    EXPECT_EQ("ENetworkIsClosed: Network is not open", Message([&] { closed.Split(1, true, LL); }));
}

}  // namespace
