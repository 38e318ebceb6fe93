/*
 * Checks how a network projects a point onto a link: nearest point, share of the link's length,
 * side and distance in kilometres. Each test builds a small network in memory, opens it and sends
 * points through Project, which gathers the output arguments into one struct. Expected values come
 * from hand-worked cases, from GEOS in the plane, and from references built on unit vectors and
 * PROJ geodesics in degrees. The last test collects the error texts through Message. Where points
 * lie off a link's extent, SetCoordinateWindow(-1) has to come after opening and before the first
 * projection.
 */
#include <gtest/gtest.h>

#include <geos_c.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "network/network_geometry_test_util.h"
#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_network.h"
#include "foundation/tarnex_random.h"

using namespace tarnex;
using tarnex_test::Polyline;
using tarnex_test::Straight;
using tarnex_test::TTestLink;
using tarnex_test::TTestNetwork;

namespace {

// percent runs from 0 at the link's start to 1 at its end. side is -1 for left and 1 for right,
// seen in the link's direction. The initial side of 0 matches neither, so an output that was never
// written fails the side checks.
struct TProjection {
    double percent = 0;
    int32_t side = 0;
    double distance = 0;
    TFloatPoint Pnew;
};

// DistanceToLink returns its results through four reference arguments in the order percent, side,
// distance, nearest point; percent and distance are both doubles, so swapping them would still
// compile.
TProjection Project(const TNetwork& nw, const TFloatPoint& P, int32_t link) {
    TProjection r;
    nw.DistanceToLink(P, link, r.percent, r.side, r.distance, r.Pnew);
    return r;
}

// Turns the outcome of a call into one string, class name plus text, so a single comparison checks
// both the exception type and its wording. Only exceptions derived from Exception are caught;
// others pass through to the test framework.
template <class F>
std::string Message(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.what();
    }
    // Reached when f returns normally, so a missing exception shows up as a text mismatch instead
    // of passing unnoticed.
    return "no exception";
}

class NetworkDistanceTest : public tarnex_test::NetworkGeometryTestBase {};

// ---- projected units ---------------------------------------------------------------

TEST_F(NetworkDistanceTest, PlanarProjectionOntoAStraightLink) {
    TTestNetwork net;
    net.Links = {Straight(0, 0, 100, 0)};
    auto nw = OpenNetwork(net);
    nw->SetCoordinateWindow(-1);  // the MBR of one straight link is flat
    struct Case {
        TFloatPoint P;
        TFloatPoint Pnew;
        double distance, percent;
        int32_t side;
    };
    // Coordinates are metres and distances kilometres, so 10 m reads 0.01. Beyond the ends the
    // foot is clamped to the end node: (-6, 8) lies 10 m from (0, 0), and (103, -4) lies 5 m from
    // (100, 0), hence 0.005. The side still follows the link's direction there, and points exactly
    // in line with it count as right.
    const std::vector<Case> cases = {
        {{50, 10}, {50, 0}, 0.01, 0.5, -1},   // left of an eastward link
        {{50, -10}, {50, 0}, 0.01, 0.5, 1},   // right
        {{-10, 0}, {0, 0}, 0.01, 0, 1},       // behind the start
        {{130, 0}, {100, 0}, 0.03, 1, 1},     // beyond the end
        {{-6, 8}, {0, 0}, 0.01, 0, -1},
        {{103, -4}, {100, 0}, 0.005, 1, 1},
        {{30, 0}, {30, 0}, 0, 0.3, 1},        // on the line: right, distance 0
        {{0, 0}, {0, 0}, 0, 0, 1},            // on the from-node
        {{100, 0}, {100, 0}, 0, 1, 1},        // on the to-node
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.P.x) + ", " + std::to_string(c.P.y));
        const TProjection r = Project(*nw, c.P, 1);
        EXPECT_NEAR(c.Pnew.x, r.Pnew.x, 1e-12);
        EXPECT_NEAR(c.Pnew.y, r.Pnew.y, 1e-12);
        EXPECT_NEAR(c.distance, r.distance, 1e-15);
        EXPECT_NEAR(double{c.percent}, double{r.percent}, 1e-15);
        EXPECT_EQ(c.side, r.side);
        // Compared exactly, without a tolerance: the short form has to give the very same double
        // as the full projection.
        EXPECT_EQ(r.distance, nw->DistanceToLinkSimple(c.P, 1));
    }
}

TEST_F(NetworkDistanceTest, TheFirstOfEquallyNearSegmentsWins) {
    TTestNetwork net;
    net.Links = {Polyline({{0, 0}, {100, 0}, {100, 100}})};
    auto nw = OpenNetwork(net);
    // 10 m from (90, 0) on the first segment and from (100, 10) on the second.
    const TProjection r = Project(*nw, {90, 10}, 1);
    EXPECT_EQ((TFloatPoint{90, 0}), r.Pnew);
    // The foot lies 90 m along a drawn length of 200 m, and 90 / 200 = 0.45. Had the second
    // segment won the tie, the result would be 110 / 200 = 0.55.
    EXPECT_DOUBLE_EQ(0.45, double{r.percent});
    EXPECT_DOUBLE_EQ(0.01, r.distance);
    EXPECT_EQ(-1, r.side);
    // The side is that of the kept segment: right of the northward one.
    const TProjection east = Project(*nw, {104, 80}, 1);
    EXPECT_EQ((TFloatPoint{100, 80}), east.Pnew);
    EXPECT_EQ(1, east.side);
    // 100 m of the first segment plus 80 m of the second, over 200 m, gives 0.9.
    EXPECT_DOUBLE_EQ(0.9, double{east.percent});
}

TEST_F(NetworkDistanceTest, PercentIsAShareOfTheDrawnLength) {
    TTestNetwork net;
    // Stored 1 km, drawn 200 m.
    net.Links = {Polyline({{0, 0}, {100, 0}, {100, 100}}, 1.0f)};
    auto nw = OpenNetwork(net);
    // (80, 50) is 50 m from the first segment but 20 m from the second, so the foot is (100, 50).
    // That is 150 m along the 200 m drawn, or 0.75; dividing by the stored kilometre would give
    // 0.15.
    EXPECT_DOUBLE_EQ(0.75, Project(*nw, {80, 50}, 1).percent);
}

TEST_F(NetworkDistanceTest, ADegenerateLinkAnswersItsFirstPoint) {
    TTestNetwork net;
    // All three points coincide, so the drawn length is zero and a share of it would be a division
    // by zero. The second link gives the network an extent larger than one point.
    net.Links = {Polyline({{5, 5}, {5, 5}, {5, 5}}, 0.001f), Straight(5, 5, 20, 5)};
    auto nw = OpenNetwork(net);
    nw->SetCoordinateWindow(-1);
    const TProjection r = Project(*nw, {8, 9}, 1);
    EXPECT_EQ((TFloatPoint{5, 5}), r.Pnew);
    // From (8, 9) to (5, 5) is a 3-4-5 triangle, so 5 m or 0.005 km. With no direction to judge
    // by, percent stays 0 and the side is right.
    EXPECT_DOUBLE_EQ(0.005, r.distance);
    EXPECT_EQ(0, double{r.percent});
    EXPECT_EQ(1, r.side);
}

// GEOS measures the same plane: distance, nearest point and position agree to
// rounding, in any projected unit.
TEST_F(NetworkDistanceTest, PlanarResultsAgreeWithGeos) {
    // The _r functions of GEOS work on this handle, so it must outlive the geometries made with it
    // and is finished last.
    GEOSContextHandle_t h = GEOS_init_r();
    const std::vector<TFloatPoint> shape = {{0, 0}, {40, 30}, {90, 10}, {120, 70}, {60, 110}, {20, 80}};
    for (const TCoordinateUnit unit : {cuM, cuFt, cuKm}) {
        SCOPED_TRACE(static_cast<int>(unit));
        TTestNetwork net;
        net.Unit = unit;
        net.Links = {Polyline(shape)};
        auto nw = OpenNetwork(net);
        nw->SetCoordinateWindow(-1);
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(shape.size()), 2);
        for (unsigned i = 0; i < shape.size(); ++i) GEOSCoordSeq_setXY_r(h, seq, i, shape[i].x, shape[i].y);
        // The line string takes ownership of seq, so only line is destroyed later; destroying seq
        // as well would free it twice.
        GEOSGeometry* line = GEOSGeom_createLineString_r(h, seq);
        double length = 0;
        GEOSLength_r(h, line, &length);
        TRandom r;
        // The fixed seed makes the points the same on each run, and the generator restarts for
        // each unit, so all three units see the same 300 points.
        r.SetSeed(11);
        for (int i = 0; i < 300; ++i) {
            // For draws between 0 and 1 this covers x from -40 to 160 and y from -30 to 150, a
            // margin around the shape, so feet inside segments, at corners and at the link's ends
            // all occur.
            const TFloatPoint P{r.NextDouble() * 200 - 40, r.NextDouble() * 180 - 30};
            GEOSGeometry* gp = GEOSGeom_createPointFromXY_r(h, P.x, P.y);
            double d = 0;
            GEOSDistance_r(h, line, gp, &d);
            // GEOS gives the position as a length along the line in coordinate units; dividing by
            // the whole length makes it comparable with percent.
            const double along = GEOSProject_r(h, line, gp);
            GEOSCoordSequence* nearest = GEOSNearestPoints_r(h, line, gp);
            TFloatPoint Q;
            // Index 0 is the nearest point on the first geometry passed, the line; index 1 would
            // be the point itself.
            GEOSCoordSeq_getXY_r(h, nearest, 0, &Q.x, &Q.y);
            const TProjection p = Project(*nw, P, 1);
            // GEOS measures in the network's unit, so the expected distance is converted to
            // kilometres. The tolerance is relative above one unit and absolute below it, since a
            // purely relative one would shrink to nothing near the line.
            EXPECT_NEAR(d * KmPerUnit(unit), p.distance, 1e-12 * KmPerUnit(unit) * std::max(1.0, d)) << P.x << " " << P.y;
            EXPECT_NEAR(along / length, double{p.percent}, 1e-12) << P.x << " " << P.y;
            EXPECT_NEAR(Q.x, p.Pnew.x, 1e-9) << P.x << " " << P.y;
            EXPECT_NEAR(Q.y, p.Pnew.y, 1e-9) << P.x << " " << P.y;
            GEOSCoordSeq_destroy_r(h, nearest);
            GEOSGeom_destroy_r(h, gp);
        }
        GEOSGeom_destroy_r(h, line);
    }
    GEOS_finish_r(h);
}

// A point put beside a location comes back to that location, on the side of
// the offset's sign, at the offset's distance.
TEST_F(NetworkDistanceTest, InverseOfLocation2CoordinateOnPlanarLinks) {
    TTestNetwork net;
    // The legs are 400, 300 and 600 m, 1300 m in all. Percent 0.5 is 650 m, so (400, 250), and
    // 0.65 is 845 m, so (545, 300). The chosen locations stay at least 50 m from a corner, so with
    // an offset of 20 m the nearest segment is still the one the location lies on.
    net.Links = {Polyline({{0, 0}, {400, 0}, {400, 300}, {1000, 300}})};
    auto nw = OpenNetwork(net);
    for (double percent : {0.1, 0.2, 0.5, 0.65, 0.9})
        for (double offset : {0.0, 0.02, -0.02}) {
            SCOPED_TRACE(std::to_string(percent) + " " + std::to_string(offset));
            const TFloatPoint P = nw->Location2Coordinate({1, percent}, offset);
            const TProjection r = Project(*nw, P, 1);
            EXPECT_NEAR(percent, double{r.percent}, 1e-6);
            EXPECT_NEAR(std::fabs(offset), r.distance, 1e-7);
            EXPECT_EQ(offset < 0 ? -1 : 1, r.side);
        }
}

// ---- angular units -------------------------------------------------------------------

TEST_F(NetworkDistanceTest, SphericalProjectionInEveryAngularUnit) {
    struct Unit {
        TCoordinateUnit unit;
        double perDegree;
    };
    // perDegree is the size of one degree in the unit under test: pi / 180 radians or 400 / 360
    // grads. Scaling the coordinates by it describes the same place on the sphere each time, so
    // the expected kilometres and percents do not change.
    for (const Unit u : {Unit{cuDeg, 1}, Unit{cuRad, 0.017453292519943295}, Unit{cuGrad, 400.0 / 360}}) {
        SCOPED_TRACE(static_cast<int>(u.unit));
        TTestNetwork net;
        net.Unit = u.unit;
        net.Links = {Straight(0, 0, u.perDegree, 0)};
        net.Links[0].Length = 111.3f;
        auto nw = OpenNetwork(net);
        nw->SetCoordinateWindow(-1);
        // The link runs along the equator, itself a great circle, and meridians cross it at right
        // angles. The foot therefore has the point's own longitude and latitude 0, and the
        // distance is simply 0.1 degree of arc.
        const TProjection north = Project(*nw, {0.5 * u.perDegree, 0.1 * u.perDegree}, 1);
        EXPECT_NEAR(0.5 * u.perDegree, north.Pnew.x, 1e-12);
        EXPECT_NEAR(0, north.Pnew.y, 1e-12);
        EXPECT_NEAR(0.1 * 0.017453292519943295 * EarthRadiusKm, north.distance, 1e-9);  // 11.13 km
        EXPECT_NEAR(0.5, double{north.percent}, 1e-12);
        EXPECT_EQ(-1, north.side);
        const TProjection south = Project(*nw, {0.25 * u.perDegree, -0.2 * u.perDegree}, 1);
        EXPECT_EQ(1, south.side);
        EXPECT_NEAR(0.25, double{south.percent}, 1e-12);
        const TProjection behind = Project(*nw, {-0.3 * u.perDegree, 0.05 * u.perDegree}, 1);
        EXPECT_NEAR(0, double{behind.percent}, 1e-15);
        EXPECT_NEAR(0, behind.Pnew.x, 1e-15);
        const TProjection beyond = Project(*nw, {1.2 * u.perDegree, 0}, 1);
        EXPECT_NEAR(1, double{beyond.percent}, 1e-15);
        EXPECT_NEAR(u.perDegree, beyond.Pnew.x, 1e-12);
        EXPECT_NEAR(0.2 * 0.017453292519943295 * EarthRadiusKm, beyond.distance, 1e-9);
    }
}

// An independent spherical reference: the foot of P on the great circle of a
// segment, found with unit vectors, clamped to the segment's ends; lengths
// measured with PROJ's geodesics on the same sphere.
struct TReference {
    // Larger than any distance on the globe, so the first segment always replaces it.
    double distance = 1e300;
    double percent = 0;
    int32_t side = 0;
    TFloatPoint Pnew;
};

using V3 = std::array<double, 3>;
// Takes degrees, x as longitude and y as latitude, and returns a unit vector from the sphere's
// centre.
V3 Vec(const TFloatPoint& p) {
    const double lon = p.x * 0.017453292519943295, lat = p.y * 0.017453292519943295;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}
V3 Cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Inverse of Vec. Both angles come from ratios, so the vector need not have unit length;
// SphericalReference relies on this when it passes a foot it has not normalised.
TFloatPoint FromVec(const V3& v) {
    return {std::atan2(v[1], v[0]) * 57.29577951308232, std::atan2(v[2], std::hypot(v[0], v[1])) * 57.29577951308232};
}

// Lengths are summed in a first pass because percent needs the total before any segment is judged;
// before[k - 1] holds the length ahead of segment k. Consecutive points must differ, or the normal
// has length zero and the division by nn fails.
TReference SphericalReference(const geod_geodesic& g, const std::vector<TFloatPoint>& shape, const TFloatPoint& P) {
    TReference best;
    double total = 0;
    std::vector<double> before;
    for (size_t k = 1; k < shape.size(); ++k) {
        before.push_back(total);
        total += tarnex_test::TGeodesics::Distance(g, shape[k - 1], shape[k]);
    }
    for (size_t k = 1; k < shape.size(); ++k) {
        const V3 a = Vec(shape[k - 1]), b = Vec(shape[k]), p = Vec(P);
        V3 n = Cross(a, b);
        const double nn = std::sqrt(Dot(n, n));
        for (double& c : n) c /= nn;
        // The sine of the angular distance of P from the great circle, positive on the left.
        // Taking this share of n away from p leaves the vector f in the plane of the great circle,
        // pointing at the foot.
        const double pn = Dot(p, n);
        V3 f = {p[0] - pn * n[0], p[1] - pn * n[1], p[2] - pn * n[2]};
        TFloatPoint Q;
        // The foot counts only if it comes after a and before b when going round in the direction
        // of the segment. Otherwise the nearer of the two end points takes its place.
        if (Dot(Cross(a, f), n) >= 0 && Dot(Cross(f, b), n) >= 0)
            Q = FromVec(f);
        else
            Q = tarnex_test::TGeodesics::Distance(g, P, shape[k - 1]) <= tarnex_test::TGeodesics::Distance(g, P, shape[k])
                    ? shape[k - 1]
                    : shape[k];
        const double d = tarnex_test::TGeodesics::Distance(g, P, Q);
        // The strict comparison keeps the earlier segment on a tie, matching the rule tested for
        // planar links. It matters at corners: two neighbouring segments can both answer their
        // shared point at the same distance but see P on different sides.
        if (d < best.distance) {
            best.distance = d;
            best.Pnew = Q;
            best.percent = (before[k - 1] + tarnex_test::TGeodesics::Distance(g, shape[k - 1], Q)) / total;
            best.side = pn > 0 ? -1 : 1;  // n points to the left of a -> b
        }
    }
    return best;
}

// The smallest distance from P to the ellipsoidal geodesics between the
// points of the shape, by ternary search along each.
double EllipsoidReference(const geod_geodesic& g, const std::vector<TFloatPoint>& shape, const TFloatPoint& P) {
    double best = 1e300;
    for (size_t k = 1; k < shape.size(); ++k) {
        geod_geodesicline line;
        // PROJ expects latitude before longitude, so y is passed before x. GEOD_DISTANCE_IN is
        // needed for geod_position to accept a length along the line.
        geod_inverseline(&line, &g, shape[k - 1].y, shape[k - 1].x, shape[k].y, shape[k].x,
                         GEOD_LATITUDE | GEOD_LONGITUDE | GEOD_DISTANCE_IN);
        auto at = [&](double s) {
            TFloatPoint Q;
            geod_position(&line, s, &Q.y, &Q.x, nullptr);
            return tarnex_test::TGeodesics::Distance(g, P, Q);
        };
        double lo = 0, hi = line.s13;
        // Each round keeps two thirds of the interval, so 200 rounds shrink it far below what a
        // double can resolve. The search relies on the distance having a single minimum along the
        // segment.
        for (int i = 0; i < 200; ++i) {
            const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
            if (at(m1) < at(m2))
                hi = m2;
            else
                lo = m1;
        }
        best = std::min(best, at((lo + hi) / 2));
    }
    return best;
}

TEST_F(NetworkDistanceTest, DegreeResultsAgreeWithSphericalAndEllipsoidalReferences) {
    // A winding link across central Europe, segments of 30 to 150 km.
    const std::vector<TFloatPoint> shape = {{6.1, 50.8}, {7.0, 51.9}, {8.4, 51.6}, {9.1, 50.4}, {10.9, 50.9}, {11.5, 52.1}};
    TTestNetwork net;
    net.Unit = cuDeg;
    net.Links = {Polyline(shape)};
    auto nw = OpenNetwork(net);
    nw->SetCoordinateWindow(-1);
    TRandom r;
    r.SetSeed(2024);
    for (int i = 0; i < 300; ++i) {
        // The box reaches past the shape on all sides, so some points project onto the end nodes
        // and corners rather than into a segment.
        const TFloatPoint P{4 + r.NextDouble() * 10, 49 + r.NextDouble() * 5};
        SCOPED_TRACE(std::to_string(P.x) + ", " + std::to_string(P.y));
        const TProjection p = Project(*nw, P, 1);
        const TReference s = SphericalReference(geo_.Sphere, shape, P);
        EXPECT_NEAR(s.distance, p.distance, 1e-8);  // 0.01 mm
        EXPECT_NEAR(double{s.percent}, double{p.percent}, 1e-11);
        EXPECT_NEAR(s.Pnew.x, p.Pnew.x, 1e-8);
        EXPECT_NEAR(s.Pnew.y, p.Pnew.y, 1e-8);
        EXPECT_EQ(s.side, p.side);
        // The sphere of the equatorial radius against WGS 84: within 0.7 %.
        const double e = EllipsoidReference(geo_.Wgs84, shape, P);
        // The small absolute term, 1 mm, keeps the bound from vanishing for points that fall
        // almost on the line.
        EXPECT_NEAR(e, p.distance, 0.007 * e + 1e-6);
    }
}

// Near the line the law of cosines loses everything below about 0.1 m; the
// distance must hold down to a millimetre. A 100 m link at 49.5 N in several
// directions; points 1 mm, 1 cm and 1 m off its middle, on either side, made
// with PROJ's geodesics on the library's sphere (a geodesic at right angles
// to a great circle meets it at the cross-track distance), and the middle
// itself. The nearest point, fed back, lies on the link.
TEST_F(NetworkDistanceTest, DegreeDistanceHoldsDownToAMillimetreFromTheLine) {
    const double lat = 49.5, lon = 8.25;
    for (double azimuth : {0.0, 37.0, 90.0, 135.0, 260.0}) {
        SCOPED_TRACE("azimuth " + std::to_string(azimuth));
        double blat = 0, blon = 0, mlat = 0, mlon = 0, azi = 0;
        geod_direct(&geo_.Sphere, lat, lon, azimuth, 0.1, &blat, &blon, &azi);
        // Must follow the call for the far end, because both write azi and the offsets below need
        // the course at the middle. The sphere measures in kilometres, so 0.1 is the 100 m link
        // and 0.05 its half.
        geod_direct(&geo_.Sphere, lat, lon, azimuth, 0.05, &mlat, &mlon, &azi);  // azi: the course at the middle
        TTestNetwork net;
        net.Unit = cuDeg;
        net.Links = {Straight(lon, lat, blon, blat)};
        auto nw = OpenNetwork(net);
        nw->SetCoordinateWindow(-1);
        for (double offsetM : {0.0, 0.001, 0.01, 1.0, -0.001, -0.01, -1.0}) {
            SCOPED_TRACE("offset " + std::to_string(offsetM) + " m");
            double plat = mlat, plon = mlon, unused = 0;
            // A quarter turn clockwise from the course points to the right. A negative distance
            // runs the geodesic backwards and so lands on the left, which is why the expected side
            // follows the offset's sign.
            if (offsetM != 0) geod_direct(&geo_.Sphere, mlat, mlon, azi + 90, offsetM / 1000, &plat, &plon, &unused);
            const TProjection p = Project(*nw, {plon, plat}, 1);
            EXPECT_NEAR(std::fabs(offsetM), p.distance * 1000, 1e-6);  // a micrometre
            // A share of 1e-8 of 100 m is again one micrometre.
            EXPECT_NEAR(0.5, double{p.percent}, 1e-8);
            // The foot is the middle, within a micrometre.
            EXPECT_NEAR(0, tarnex_test::TGeodesics::Distance(geo_.Sphere, {mlon, mlat}, p.Pnew) * 1000, 1e-6);
            // At offset 0 the side is left unchecked, since rounding in the coordinates of the
            // middle decides on which side of the line it falls.
            if (offsetM != 0) { EXPECT_EQ(offsetM > 0 ? 1 : -1, p.side); }
            const TProjection back = Project(*nw, p.Pnew, 1);
            EXPECT_NEAR(0, back.distance * 1000, 1e-6);
            EXPECT_NEAR(double{p.percent}, double{back.percent}, 1e-8);
        }
    }
}

// ---- failures -------------------------------------------------------------------------

TEST_F(NetworkDistanceTest, ValidatorsRejectBadLinksAndPoints) {
    TTestNetwork net;
    // Link IDs start at 1, so two links allow 1 and 2. The second is left at its defaults: its ID
    // passes the range check, but the link itself is rejected as non-valid.
    net.Links = {Straight(0, 0, 100, 0), TTestLink{}};
    auto nw = OpenNetwork(net);
    EXPECT_EQ("EOutOfRange: Link-ID must be >=1: 0", Message([&] { nw->DistanceToLinkSimple({0, 0}, 0); }));
    EXPECT_EQ("EOutOfRange: Link-ID must be <=2: 3", Message([&] { nw->DistanceToLinkSimple({0, 0}, 3); }));
    EXPECT_EQ("Exception: Link 2 is a non-valid link", Message([&] { nw->DistanceToLinkSimple({0, 0}, 2); }));
    // The coordinate window is left as opened here, so a point 400 m past the link's end is
    // refused. The projection tests above that call SetCoordinateWindow(-1) do so to get past this
    // check.
    EXPECT_EQ("ECoordinateCheck: Coordinates (500 , 0) are beyond search area",
              Message([&] { nw->DistanceToLinkSimple({500, 0}, 1); }));
    // Never opened, so it has no links at all, yet the error names the closed network and not the
    // link ID: the open check comes first.
    TNetwork closed;
    EXPECT_EQ("ENetworkIsClosed: Network is not open", Message([&] { closed.DistanceToLinkSimple({0, 0}, 1); }));

    TTestNetwork degNet;
    degNet.Unit = cuDeg;
    degNet.Links = {Straight(0, 0, 1, 0)};
    degNet.Links[0].Length = 111.3f;
    auto deg = OpenNetwork(degNet);
    // A longitude of 200 exceeds the limit of 180 degrees, and the message differs from that for a
    // point outside the search area.
    EXPECT_EQ("ECoordinateCheck: (200 , 0) are not valid degree coordinates",
              Message([&] { deg->DistanceToLinkSimple({200, 0}, 1); }));
}

}  // namespace
