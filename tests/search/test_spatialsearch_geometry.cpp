// The measures of the spatial searches against independent references:
// GEOS's planar point-to-line distance, and on the sphere the minimum over a
// segment of PROJ's geodesic distance (on a sphere of the library's radius),
// found by a golden-section search along the geodesic.
#include <gtest/gtest.h>

#include <geodesic.h>
#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_types.h"
#include "search/tarnex_spatialsearch_geometry.h"

using namespace tarnex;

namespace {

// Distance in km from P to the geodesic segment A-B (degrees), with the
// nearest point and its distance from A.
struct TGeodesicFoot {
    double km = 0, alongKm = 0;
    TFloatPoint Q;
};

TGeodesicFoot GeodesicFoot(const geod_geodesic& g, const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B) {
    double len = 0, azi1 = 0, azi2 = 0;
    geod_inverse(&g, A.y, A.x, B.y, B.x, &len, &azi1, &azi2);
    const auto at = [&](double s, TFloatPoint& Q) {
        double lat = 0, lon = 0, dummy = 0;
        geod_direct(&g, A.y, A.x, azi1, s, &lat, &lon, &dummy);
        Q = {lon, lat};
        double d = 0, a1 = 0, a2 = 0;
        geod_inverse(&g, P.y, P.x, lat, lon, &d, &a1, &a2);
        return d;
    };
    // The distance from P along a great-circle arc shorter than half a turn
    // has one minimum, so the golden section finds it.
    double lo = 0, hi = len;
    const double phi = (std::sqrt(5.0) - 1) / 2;
    TFloatPoint Q;
    for (int i = 0; i < 200 && hi - lo > 1e-12 * (1 + len); ++i) {
        const double m1 = hi - phi * (hi - lo), m2 = lo + phi * (hi - lo);
        if (at(m1, Q) < at(m2, Q))
            hi = m2;
        else
            lo = m1;
    }
    TGeodesicFoot f;
    f.alongKm = (lo + hi) / 2;
    f.km = at(f.alongKm, f.Q);
    return f;
}

TFloatPoint Rad(const TFloatPoint& P) { return {P.x * DegToRad, P.y * DegToRad}; }

class SpatialSearchGeometry : public ::testing::Test {
protected:
    SpatialSearchGeometry() { geod_init(&sphere_, EarthRadiusKm, 0); }
    geod_geodesic sphere_{};
};

// Short segments are where a law-of-cosines formula loses its digits; the
// scales run from a metre to hundreds of kilometres.
TEST_F(SpatialSearchGeometry, SphereDistanceAndProjectionMatchGeodesics) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> lon(-179, 179), lat(-80, 80), u(-1, 1);
    for (const double scale : {1e-5, 1e-3, 0.1, 3.0}) {  // degrees
        double worst = 0;
        for (int i = 0; i < 500; ++i) {
            const TFloatPoint A{lon(rng), lat(rng)};
            const TFloatPoint B{A.x + scale * u(rng), A.y + scale * u(rng)};
            const TFloatPoint P{A.x + 2 * scale * u(rng), A.y + 2 * scale * u(rng)};
            const TGeodesicFoot ref = GeodesicFoot(sphere_, P, A, B);
            const double d = PointSegmentDistanceSphere(UnitVector(Rad(P)), UnitVector(Rad(A)), UnitVector(Rad(B)));
            const TSegmentProjection q = ProjectOnSegmentSphere(Rad(P), Rad(A), Rad(B));
            const double tol = 1e-9 + 1e-9 * ref.km;  // km: a micrometre at short range
            ASSERT_NEAR(d * EarthRadiusKm, ref.km, tol) << "scale " << scale << " case " << i;
            ASSERT_NEAR(q.cross * EarthRadiusKm, ref.km, tol) << "scale " << scale << " case " << i;
            // The foot: where the golden section found it, up to its own
            // flatness (the minimum is shallow along the segment).
            const double qx = q.Q.x * RadToDeg, qy = q.Q.y * RadToDeg;
            double footKm = 0, a1 = 0, a2 = 0;
            geod_inverse(&sphere_, qy, qx, ref.Q.y, ref.Q.x, &footKm, &a1, &a2);
            EXPECT_LT(footKm, 1e-6 + 1e-6 * scale * 111) << "scale " << scale << " case " << i;
            EXPECT_NEAR(q.along * EarthRadiusKm, ref.alongKm, 1e-6 + 1e-6 * scale * 111);
            worst = std::max(worst, std::fabs(d * EarthRadiusKm - ref.km));
        }
        RecordProperty("worst_km_scale_" + std::to_string(scale), std::to_string(worst));
    }
}

// The cheap bound that lets far segments pass unmeasured must never exceed
// the distance, at any scale or latitude (the poles included).
TEST_F(SpatialSearchGeometry, SphereLowerBoundNeverExceedsTheDistance) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> lon(-179, 179), lat(-90, 90), u(-1, 1);
    int tight = 0;
    for (const double scale : {1e-4, 0.1, 5.0, 60.0}) {  // degrees
        for (int i = 0; i < 20000; ++i) {
            const TFloatPoint A{lon(rng), lat(rng)};
            const TFloatPoint B{A.x + scale * u(rng), std::clamp(A.y + scale * u(rng), -90.0, 90.0)};
            const TFloatPoint P{A.x + 3 * scale * u(rng), std::clamp(A.y + 3 * scale * u(rng), -90.0, 90.0)};
            const double d = PointSegmentDistanceSphere(UnitVector(Rad(P)), UnitVector(Rad(A)), UnitVector(Rad(B)));
            const double bound = SphereSegmentLowerBound(Rad(P), Rad(A), Rad(B));
            ASSERT_LE(bound, d * (1 + 1e-12) + 1e-15) << "scale " << scale << " case " << i;
            if (bound > d / 2) ++tight;
        }
    }
    // And it is worth computing: often within a factor two.
    EXPECT_GT(tight, 10000);
}

TEST_F(SpatialSearchGeometry, PlanarDistanceMatchesGeos) {
    GEOSContextHandle_t h = GEOS_init_r();
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> c(-1000, 1000);
    for (int i = 0; i < 2000; ++i) {
        const TFloatPoint A{c(rng), c(rng)}, B{c(rng), c(rng)}, P{c(rng), c(rng)};
        GEOSCoordSequence* s = GEOSCoordSeq_create_r(h, 2, 2);
        GEOSCoordSeq_setXY_r(h, s, 0, A.x, A.y);
        GEOSCoordSeq_setXY_r(h, s, 1, B.x, B.y);
        GEOSGeometry* line = GEOSGeom_createLineString_r(h, s);
        GEOSGeometry* pt = GEOSGeom_createPointFromXY_r(h, P.x, P.y);
        double ref = 0;
        GEOSDistance_r(h, pt, line, &ref);
        EXPECT_NEAR(PointSegmentDistancePlanar(P, A, B), ref, 1e-9 * (1 + ref)) << "case " << i;
        const TSegmentProjection q = ProjectOnSegmentPlanar(P, A, B);
        EXPECT_NEAR(q.cross, ref, 1e-9 * (1 + ref)) << "case " << i;
        EXPECT_NEAR(std::hypot(q.Q.x - P.x, q.Q.y - P.y), ref, 1e-9 * (1 + ref)) << "case " << i;
        GEOSGeom_destroy_r(h, pt);
        GEOSGeom_destroy_r(h, line);
    }
    GEOS_finish_r(h);
}

TEST(SpatialSearchGeometryEdges, EndsZeroLengthAndPointsOnTheSegment) {
    const TFloatPoint A{0, 0}, B{10, 0};
    struct Case {
        const char* what;
        TFloatPoint P, A, B;
        double planar;
    } cases[] = {
        {"behind A", {-3, 4}, A, B, 5},
        {"beyond B", {13, -4}, A, B, 5},
        {"on the segment", {4, 0}, A, B, 0},
        {"at A", A, A, B, 0},
        {"at B", B, A, B, 0},
        {"beside the middle", {5, -2}, A, B, 2},
        {"zero-length segment", {3, 4}, A, A, 5},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PointSegmentDistancePlanar(c.P, c.A, c.B), c.planar) << c.what;
        // The same figures a thousandth of a degree wide on the sphere at
        // the equator, where a degree is EarthRadius * pi / 180 km.
        const auto s = [](const TFloatPoint& p) { return TFloatPoint{p.x * 1e-3 * DegToRad, p.y * 1e-3 * DegToRad}; };
        const double km = PointSegmentDistanceSphere(UnitVector(s(c.P)), UnitVector(s(c.A)), UnitVector(s(c.B))) *
                          EarthRadiusKm;
        EXPECT_NEAR(km, c.planar * 1e-3 * DegToRad * EarthRadiusKm, 1e-6) << c.what;
    }
}

TEST(SpatialSearchGeometryEdges, ProjectionEndsAndSides) {
    // Planar: along a segment running east, y > 0 is left (-1), y < 0 right.
    const TFloatPoint A{0, 0}, B{10, 0};
    TSegmentProjection q = ProjectOnSegmentPlanar({4, 3}, A, B);
    EXPECT_EQ(q.side, -1);
    EXPECT_DOUBLE_EQ(q.along, 4);
    EXPECT_DOUBLE_EQ(q.cross, 3);
    EXPECT_EQ(ProjectOnSegmentPlanar({4, -3}, A, B).side, 1);
    EXPECT_EQ(ProjectOnSegmentPlanar({4, 0}, A, B).side, 1);
    q = ProjectOnSegmentPlanar({12, 1}, A, B);
    EXPECT_EQ(q.at, 2);
    EXPECT_DOUBLE_EQ(q.along, 10);
    q = ProjectOnSegmentPlanar({-2, 1}, A, B);
    EXPECT_EQ(q.at, 1);
    EXPECT_DOUBLE_EQ(q.along, 0);
    // Sphere: a segment running north at 10 degrees east; east of it is
    // right (+1), west left (-1), in both hemispheres. (A point on the
    // great circle is not representable exactly, so "on the line" is
    // only tested in the plane.)
    for (const double lat : {40.0, -40.0}) {
        const TFloatPoint a = Rad({10, lat}), b = Rad({10, lat + 0.1});
        EXPECT_EQ(ProjectOnSegmentSphere(Rad({10.01, lat + 0.05}), a, b).side, 1) << lat;
        EXPECT_EQ(ProjectOnSegmentSphere(Rad({9.99, lat + 0.05}), a, b).side, -1) << lat;
    }
}

TEST(SpatialSearchGeometryEdges, SegmentDirectionsCountCounterClockwiseFromNorth) {
    struct Case {
        TCoordinateUnit unit;
        TFloatPoint A, B;
        double expected;
    } cases[] = {
        {cuM, {0, 0}, {0, 5}, 0},     {cuM, {0, 0}, {-5, 0}, 90},  {cuM, {0, 0}, {0, -5}, 180},
        {cuM, {0, 0}, {5, 0}, 270},   {cuM, {0, 0}, {-5, 5}, 45},  {cuDeg, {7, 43}, {7, 43.1}, 0},
        {cuDeg, {7, 43}, {7, 42.9}, 180}, {cuDeg, {7, 0}, {6.9, 0}, 90}, {cuDeg, {7, 0}, {7.1, 0}, 270},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SegmentDirection(c.A, c.B, c.unit), c.expected, 1e-9) << c.A.x << "," << c.A.y;
}

TEST(SpatialSearchGeometryEdges, RadiusRectangleWidensByTheEdgeNearerThePole) {
    const double r = 5 * DegToRad;
    const TFloatRect north = RadiusRect({10, 60}, r, cuDeg);
    const TFloatRect south = RadiusRect({10, -60}, r, cuDeg);
    // Mirror images: the southern rectangle as wide as the northern one,
    // both widened by cos 65 degrees.
    EXPECT_DOUBLE_EQ(south.xmax - south.xmin, north.xmax - north.xmin);
    EXPECT_NEAR(north.xmax - 10, 5 / std::cos(65 * DegToRad), 1e-9);
    EXPECT_NEAR(south.ymin, -65, 1e-12);
    // A band that reaches the pole spans every longitude.
    const TFloatRect polar = RadiusRect({10, -88}, r, cuDeg);
    EXPECT_DOUBLE_EQ(polar.xmax - polar.xmin, 360);
    // Planar: a square.
    const TFloatRect sq = RadiusRect({1, 2}, 3, cuM);
    EXPECT_DOUBLE_EQ(sq.xmin, -2);
    EXPECT_DOUBLE_EQ(sq.ymax, 5);
}

TEST(SpatialSearchGeometryEdges, RectanglesAcrossTheAntimeridianWrap) {
    const TFloatRect S{175, -10, 185, 10};  // reaches 5 degrees past 180
    EXPECT_TRUE(PointInRect(S, {-177, 0}, 180));
    EXPECT_FALSE(PointInRect(S, {-170, 0}, 180));
    EXPECT_FALSE(PointInRect(S, {-177, 0}, 0));  // planar units do not wrap
    EXPECT_TRUE(RectsMeet(S, {-180, -5, -178, 5}, 180));
    EXPECT_FALSE(RectsMeet(S, {-170, -5, -160, 5}, 180));
    const TFloatRect W{-185, -10, -175, 10};
    EXPECT_TRUE(PointInRect(W, {178, 0}, 180));
    EXPECT_TRUE(RectsMeet(W, {170, -5, 179, 5}, 180));
}

}  // namespace
