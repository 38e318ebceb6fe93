/*
 * Checks geometry on the sphere and in the plane: distances, bearings, turn angles, rectangles,
 * polygons, routes and a quality score for polylines. Points hold longitude in x and latitude in
 * y, or plain map coordinates. Spherical results are compared with reference formulas built here
 * from 3D unit vectors in long double, the rest with tables worked out by hand. The spherical
 * bearings run from north toward the west, whereas PlanarBearing runs counterclockwise from the x
 * axis. The random tests use fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_functions_geometry.h"

using namespace tarnex;

namespace {

constexpr long double PiL = std::numbers::pi_v<long double>;

struct Vec3 {
    long double x, y, z;
};

// Position on a sphere of radius 1: x points to latitude 0 and longitude 0, y to longitude 90
// east, z to the north pole. Latitude comes first here, while TFloatPoint has longitude first.
Vec3 UnitVector(long double latRad, long double lonRad) {
    return {std::cos(latRad) * std::cos(lonRad), std::cos(latRad) * std::sin(lonRad), std::sin(latRad)};
}

long double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Reference central angle from the two position vectors (atan2 of the sine
// and cosine, well conditioned everywhere), in long double.
long double RefCentralAngle(long double lat1, long double lon1, long double lat2, long double lon2) {
    const Vec3 a = UnitVector(lat1, lon1), b = UnitVector(lat2, lon2);
    const Vec3 c = Cross(a, b);
    // The length of the cross product is the sine of the angle and the dot product its cosine. The
    // sine is never negative here, so the result lies between 0 and pi.
    return std::atan2(std::sqrt(Dot(c, c)), Dot(a, b));
}

// Reference bearing from the local east/north frame at the first point,
// turned to this library's convention (from north toward the west), [0, 2pi).
long double RefBearingWest(long double lat1, long double lon1, long double lat2, long double lon2) {
    // Only the direction of the second point matters, so its vector is split along the east and
    // north axes at the first point.
    const Vec3 b = UnitVector(lat2, lon2);
    const Vec3 east{-std::sin(lon1), std::cos(lon1), 0};
    const Vec3 north{-std::sin(lat1) * std::cos(lon1), -std::sin(lat1) * std::sin(lon1), std::cos(lat1)};
    long double clockwise = std::atan2(Dot(b, east), Dot(b, north));
    // Due east is 90 degrees clockwise, so it becomes -90 here and 270 once the loop below has
    // added a full turn.
    long double west = -clockwise;
    while (west < 0) west += 2 * PiL;
    while (west >= 2 * PiL) west -= 2 * PiL;
    return west;
}

// Difference of two angles in radians, across the 0 / 2pi seam.
long double AngleGap(long double a, long double b) {
    // Takes the shorter way round: 0.01 and 2pi - 0.01 are 0.02 apart, not almost a full turn.
    long double d = std::fmod(std::fabs(a - b), 2 * PiL);
    return std::min(d, 2 * PiL - d);
}

// 180 degrees or 200 grads make pi. Because PiL is a long double, the product is formed in that
// precision and not rounded to double first.
long double DegL(double v) { return v * PiL / 180; }
long double GradL(double v) { return v * PiL / 200; }

TFloatPointArrayEx Polyline(std::initializer_list<TFloatPoint> pts) {
    return TFloatPointArrayEx{TFloatPointArray(pts), static_cast<int32_t>(pts.size())};
}

// Last is the index of the last point, not the count, so an empty list gives -1. The points are
// taken as given; a caller that wants a closed ring repeats the first one.
TFloatPointArrayEx2 Ring(std::initializer_list<TFloatPoint> pts) {
    TFloatPointArrayEx2 r;
    r.Pnt = pts;
    r.Last = static_cast<int32_t>(pts.size()) - 1;
    return r;
}

}  // namespace

TEST(Geodesy, KnownDistancesAndBearings) {
    EXPECT_NEAR(AngularDistanceDeg({0, 0}, {90, 0}), std::numbers::pi / 2, 1e-15);
    // Multiplying by 100, rounding and dividing again compares a quarter of the great circle to
    // two decimals of a kilometre.
    EXPECT_EQ(std::round(AngularDistanceDeg({0, 0}, {90, 0}) * EarthRadiusKm * 100) / 100, 10018.74);
    EXPECT_EQ(AngularDistanceDeg({12.5, 43.7}, {12.5, 43.7}), 0.0);
    // Near pi the arcsine is so steep that a rounding error of 1e-16 grows to roughly its square
    // root, 1e-8, hence the much wider tolerance.
    EXPECT_NEAR(AngularDistanceDeg({0, 0}, {180, 0}), std::numbers::pi, 1e-7);  // antipodes
    EXPECT_NEAR(AngularDistanceGrad({0, 0}, {100, 0}), std::numbers::pi / 2, 1e-15);

    // Counting from north toward the west gives north 0, west pi/2, south pi and east 3pi/2.
    EXPECT_NEAR(BearingDeg({0, 0}, {1, 0}), 3 * std::numbers::pi / 2, 1e-15);  // east
    EXPECT_EQ(BearingDeg({0, 0}, {0, 1}), 0.0);                                 // north
    EXPECT_NEAR(BearingDeg({0, 0}, {-1, 0}), std::numbers::pi / 2, 1e-15);     // west
    EXPECT_NEAR(BearingDeg({0, 0}, {0, -1}), std::numbers::pi, 1e-15);         // south
    EXPECT_NEAR(BearingGrad({0, 0}, {1, 0}), 3 * std::numbers::pi / 2, 1e-15);
    // A target 1e-12 degrees west of north has a bearing just above 0, one as far east a bearing
    // just below 2pi. Rounding must not push the result to 2pi itself or below 0.
    for (double lon : {-179.0, -1e-12, 0.0, 1e-12, 179.0}) {
        const double b = BearingDeg({0, 10}, {lon, 10.5});
        EXPECT_GE(b, 0);
        EXPECT_LT(b, 2 * std::numbers::pi);
    }
}

TEST(Geodesy, DegreeAndGradMeasuresMatchAnIndependentReference) {
    std::mt19937_64 rng(20240611);  // fixed seed: reproducible
    // Latitudes stop at 89 degrees because at a pole every direction is south or north and a
    // bearing loses its meaning. An offset of 0.05 degrees is about 5.5 km.
    std::uniform_real_distribution<double> lon(-180, 180), lat(-89, 89), near(-0.05, 0.05);
    for (int i = 0; i < 2000; ++i) {
        const TFloatPoint a{lon(rng), lat(rng)};
        // half long hops, half street-scale ones
        const TFloatPoint b = i % 2 ? TFloatPoint{lon(rng), lat(rng)}
                                    : TFloatPoint{a.x + near(rng), std::clamp(a.y + near(rng), -89.0, 89.0)};
        const long double ref = RefCentralAngle(DegL(a.y), DegL(a.x), DegL(b.y), DegL(b.x));
        if (ref > 3.1) continue;  // near antipodes the arcsine form loses digits by nature
        SCOPED_TRACE(testing::Message() << "(" << a.x << "," << a.y << ") -> (" << b.x << "," << b.y << ")");
        // The fixed part of the tolerance covers very short distances, the part that grows with
        // ref covers long ones.
        EXPECT_NEAR(AngularDistanceDeg(a, b), static_cast<double>(ref), 1e-14 + 1e-13 * ref);
        // kilometres, as callers use them: well below a millimetre
        EXPECT_NEAR(AngularDistanceDeg(a, b) * EarthRadiusKm, static_cast<double>(ref * EarthRadiusKm), 1e-6);
        // The allowance below grows as the hop shrinks: for 1 km, ref is about 1.6e-4, so 1e-15 /
        // ref lets the bearing be off by some 6e-12 radians.
        const long double bref = RefBearingWest(DegL(a.y), DegL(a.x), DegL(b.y), DegL(b.x));
        // Rounding the coordinates to radians moves a short hop's direction by about
        // 1e-16 / distance; the bearing formula itself adds a few ulps.
        EXPECT_LT(static_cast<double>(AngleGap(BearingDeg(a, b), bref)), static_cast<double>(1e-14 + 1e-15 / ref));

        // The same two points in grads, where 90 degrees are 100. Scaling rounds the coordinates,
        // so the references are worked out again from the scaled values instead of being reused.
        const TFloatPoint ga{a.x * 400 / 360, a.y * 400 / 360}, gb{b.x * 400 / 360, b.y * 400 / 360};
        const long double gref = RefCentralAngle(GradL(ga.y), GradL(ga.x), GradL(gb.y), GradL(gb.x));
        EXPECT_NEAR(AngularDistanceGrad(ga, gb), static_cast<double>(gref), 1e-14 + 1e-13 * gref);
        const long double gbref = RefBearingWest(GradL(ga.y), GradL(ga.x), GradL(gb.y), GradL(gb.x));
        EXPECT_LT(static_cast<double>(AngleGap(BearingGrad(ga, gb), gbref)), static_cast<double>(1e-14 + 1e-15 / gref));
    }
}

TEST(Geodesy, PolylineLengthIsTheSumOfItsSegmentsToTheBit) {
    // The import's link lengths: the same doubles as adding the segment
    // angles one by one, for degrees and grads, lines of 0 to 12 points.
    std::mt19937_64 rng(20261213);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-89, 89), step(-0.01, 0.01);
    // One angular unit under test: toRad goes to AngularPolylineLength, scale stretches the random
    // degree ranges to the unit, and segment measures a single step for the sum to compare with.
    struct TUnit {
        double toRad, scale;
        double (*segment)(const TFloatPoint&, const TFloatPoint&);
    };
    for (const TUnit& u : {TUnit{DegToRad, 1, AngularDistanceDeg}, TUnit{GradToRad, 400.0 / 360, AngularDistanceGrad}})
        for (int i = 0; i < 500; ++i) {
            std::vector<TFloatPoint> line;
            // Every thirteenth line stays empty. The others get a start point here, which the loop
            // below needs for line.back().
            if (i % 13 != 0) line.push_back({lon(rng) * u.scale, lat(rng) * u.scale});
            // Adds 0 to 11 more points to a line that has a start. Two lines in three move by
            // small steps, the third jumps anywhere on the globe.
            for (int k = line.empty() ? 0 : i % 12; k > 0; --k)
                line.push_back(i % 3 ? TFloatPoint{line.back().x + step(rng), line.back().y + step(rng)}
                                     : TFloatPoint{lon(rng) * u.scale, lat(rng) * u.scale});
            double sum = 0;
            // Adds the segments from first to last, because a different order of floating-point
            // additions can change the last bits. A line of 0 or 1 points leaves the sum at 0.
            for (size_t k = 1; k < line.size(); ++k) sum += u.segment(line[k - 1], line[k]);
            EXPECT_EQ(AngularPolylineLength(line.data(), line.size(), u.toRad), sum) << "line " << i;
        }
}

TEST(Geodesy, BearingRadMatchesTheReferenceInDegrees) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> lon(-3.1, 3.1), lat(-1.5, 1.5);
    for (int i = 0; i < 2000; ++i) {
        const TFloatPoint a{lon(rng), lat(rng)}, b{lon(rng), lat(rng)};
        SCOPED_TRACE(testing::Message() << "(" << a.x << "," << a.y << ") -> (" << b.x << "," << b.y << ")");
        // BearingRad takes radians but answers in degrees, so the reference is converted before
        // the comparison.
        const long double ref = RefBearingWest(a.y, a.x, b.y, b.x) * 180 / PiL;
        // Due north may come out as 360 on one side and 0 on the other, so the check uses the
        // smaller of the gap and 360 minus the gap.
        const long double gap = std::fabs(BearingRad(a, b) - ref);
        // The arccosine form is least precise due north or south: 1e-6 degrees
        // is still under 0.1 m on the ground.
        EXPECT_LT(static_cast<double>(std::min(gap, 360 - gap)), 1e-6);
    }
    EXPECT_DOUBLE_EQ(BearingRad({0, 0}, {0.01, 0}), 270);  // east
    EXPECT_DOUBLE_EQ(BearingRad({0, 0}, {-0.01, 0}), 90);  // west
    EXPECT_EQ(BearingRad({0, 0}, {0, 0.01}), 360);         // north, as the arccosine form gives it
    // A start whose latitude has no usable cosine counts as a pole.
    EXPECT_EQ(BearingRad({0.3, 1.6}, {0, 0}), 270);
    // 1.6 lies just past pi/2, about 1.5708, so the cosine of that latitude is negative. A start
    // beyond the north pole gives 270 and one beyond the south pole 90.
    EXPECT_EQ(BearingRad({0.3, -1.6}, {0, 0}), 90);
}

TEST(Geodesy, BearingRadOfEqualPointsRaises) {
    // Caught by hand rather than with EXPECT_THROW because the message text is part of what is
    // checked.
    try {
        BearingRad({0.2, 0.3}, {0.2, 0.3});
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
}

// The turn is the bearing of the second leg minus that of the first, brought into 0 to 359: a left
// turn gives 90, a right turn 270, going straight 0 and turning back 180. From (2, 0) to (0, 0.2)
// the bearing is 174.29, rounded to 174. In the last case the second leg has no length, so 0 - 45
// wraps to 315.
TEST(TurnAngle, PlanarCases) {
    struct Case {
        TFloatPoint p1, p2, p3;
        int32_t angle;
    } cases[] = {
        {{0, 0}, {1, 0}, {1, 1}, 90},     {{0, 0}, {1, 0}, {1, -1}, 270}, {{0, 0}, {1, 0}, {2, 0}, 0},
        {{0, 0}, {1, 0}, {0, 0}, 180},    {{0, 0}, {2, 0}, {0, 0.2}, 174}, {{0, 0}, {0, 1}, {-1, 1}, 90},
        {{0, 0}, {-1, -1}, {-2, -1}, 315}, {{0, 0}, {1, 1}, {1, 1}, 315},   // equal points: bearing 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p3.x << "," << c.p3.y);
        EXPECT_EQ(TurnAnglePlanar(c.p1, c.p2, c.p3), c.angle);
    }
}

TEST(TurnAngle, PlanarBearingQuadrants) {
    struct Case {
        double dx, dy, deg;
    } cases[] = {{1, 0, 0},   {0, 0, 0},   {-1, 0, 180}, {0, 1, 90},  {1, 1, 45},
                 {-1, 1, 135}, {0, -1, 270}, {1, -1, 315}, {-1, -1, 225}};
    for (const Case& c : cases) EXPECT_NEAR(PlanarBearing(c.dx, c.dy), c.deg, 1e-12) << c.dx << "," << c.dy;
}

TEST(TurnAngle, RoundsToTheNearestDegreeAndWraps) {
    // Heading along +x, then leaving at the given angle from the x axis.
    const auto at = [](double deg) {
        const double r = deg * std::numbers::pi / 180;
        return TurnAnglePlanar({-1, 0}, {0, 0}, {std::cos(r), std::sin(r)});
    };
    // The extra 1e-9 keeps the angle clearly above the half, so rounding noise in cosine and sine
    // cannot tip it to 0.
    EXPECT_EQ(at(0.5 + 1e-9), 1);
    EXPECT_EQ(at(-10), 350);
    // -0.4 rounds to 0 and must not come out as 360.
    EXPECT_EQ(at(-0.4), 0);
}

TEST(TurnAngle, SphericalFormsAgreeWithTheMapPicture) {
    // Near the equator a degree grid is nearly square: left, right, straight.
    EXPECT_EQ(TurnAngleDeg({0, 0}, {0.01, 0}, {0.01, 0.01}), 90);
    EXPECT_EQ(TurnAngleDeg({0, 0}, {0.01, 0}, {0.01, -0.01}), 270);
    EXPECT_EQ(TurnAngleDeg({0, 0}, {0.01, 0}, {0.02, 0}), 0);
    EXPECT_EQ(TurnAngleDeg({0, 0}, {0.01, 0}, {0, 0}), 180);
    EXPECT_EQ(TurnAngleGrad({0, 0}, {0.01, 0}, {0.01, 0.01}), 90);
    // The same 0.01 degrees expressed in radians, so all three units test the same corner.
    const double r = 0.01 * std::numbers::pi / 180;
    EXPECT_EQ(TurnAngleRad({0, 0}, {r, 0}, {r, r}), 90);
    // Equal points make the bearing undefined: the turn angle is 0.
    EXPECT_EQ(TurnAngleDeg({5, 5}, {5, 5}, {6, 7}), 0);
    EXPECT_EQ(TurnAngleDeg({5, 5}, {6, 7}, {6, 7}), 0);
    // A NaN coordinate ends like equal points, with 0 and no exception reaching the caller.
    EXPECT_EQ(TurnAngleDeg({5, 5}, {std::nan(""), 7}, {6, 7}), 0);
}

TEST(Rects, GrowAndExtend) {
    const TFloatRect r{10, 20, 30, 60};
    // Each side moves by 10 percent of the full extent in its direction: the width 20 gives 2 and
    // the height 40 gives 4.
    const TFloatRect g = GrowRectPercent(r, 10);
    EXPECT_EQ(g.xmin, 8);
    EXPECT_EQ(g.ymin, 16);
    EXPECT_EQ(g.xmax, 32);
    EXPECT_EQ(g.ymax, 64);

    // For a linear unit the third argument is its length in kilometres, so 2 km / 0.001 gives a
    // margin of 2000 on each side.
    const TFloatRect m = GrowRectDistance(r, cuM, 0.001, 2);  // 2 km = 2000 m
    EXPECT_EQ(m.xmin, 10 - 2000.0);
    EXPECT_EQ(m.ymax, 60 + 2000.0);

    // Angular units take a full circle as 40000 km: 40 / 40000 * 360 = 0.36 degrees, and likewise
    // 0.4 grads, while 40000 km are 2pi radians. The factor argument is 0 in these calls and has
    // no effect on the margin.
    const TFloatRect d = GrowRectDistance({0, 0, 1, 60}, cuDeg, 0, 40);  // 40 km = 0.36 deg north-south
    EXPECT_DOUBLE_EQ(d.ymin, -0.36);
    EXPECT_DOUBLE_EQ(d.ymax, 60.36);
    EXPECT_NEAR(d.xmin, -0.72, 1e-12);  // cos 60 deg = 1/2 doubles the east-west margin
    EXPECT_NEAR(d.xmax, 1.72, 1e-12);
    const TFloatRect gr = GrowRectDistance({0, 0, 1, 0}, cuGrad, 0, 40);
    EXPECT_DOUBLE_EQ(gr.ymax, 0.4);
    EXPECT_DOUBLE_EQ(gr.xmax, 1.4);
    const TFloatRect rr = GrowRectDistance({0, 0, 1, 0}, cuRad, 0, 40000);
    EXPECT_DOUBLE_EQ(rr.ymax, 2 * std::numbers::pi);

    TFloatRect e{0, 0, 1, 1};
    // The rectangle only ever grows: the first point moves xmin, the second ymax, and the third
    // lies inside and changes nothing.
    ExtendRect(e, {-2, 0.5});
    ExtendRect(e, {0.5, 3});
    ExtendRect(e, {0.5, 0.5});
    EXPECT_EQ(e.xmin, -2);
    EXPECT_EQ(e.ymin, 0);
    EXPECT_EQ(e.xmax, 1);
    EXPECT_EQ(e.ymax, 3);
}

// Left and bottom edges count as inside, right and top edges as outside, so a point on the border
// between two adjoining squares belongs to exactly one of them.
TEST(Polygons, PointInPolygonEvenOdd) {
    const TFloatPointArrayEx2 square = Ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_TRUE(PointInPolygon({0.5, 0.5}, square));
    EXPECT_TRUE(PointInPolygon({0, 0.5}, square));   // left edge: inside
    EXPECT_FALSE(PointInPolygon({1, 0.5}, square));  // right edge: outside
    EXPECT_TRUE(PointInPolygon({0.5, 0}, square));   // bottom edge: inside
    EXPECT_FALSE(PointInPolygon({0.5, 1}, square));  // top edge: outside
    EXPECT_FALSE(PointInPolygon({2, 0.5}, square));
    EXPECT_FALSE(PointInPolygon({0.5, 0.5}, TFloatPointArrayEx2{}));
    // A closed ring (last point repeats the first) gives the same answers.
    EXPECT_TRUE(PointInPolygon({0.5, 0.5}, Ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}})));
    // Concave U: the notch is outside.
    const TFloatPointArrayEx2 u = Ring({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}});
    EXPECT_FALSE(PointInPolygon({1.5, 2}, u));
    EXPECT_TRUE(PointInPolygon({0.5, 2}, u));
    EXPECT_TRUE(PointInPolygon({1.5, 0.5}, u));
}

// Segments of the line are tried one after the other and a touch is enough. Parallel ones do not
// count, so running along a segment is noticed only if a neighbouring segment is touched as well.
TEST(Polygons, SegmentCrossesPolyline) {
    const TFloatPointArrayEx2 line = Ring({{0, 0}, {2, 0}, {2, 2}});
    EXPECT_TRUE(SegmentCrossesPolyline({1, -1}, {1, 1}, line));
    EXPECT_TRUE(SegmentCrossesPolyline({1, -1}, {1, 0}, line));   // touching end counts
    EXPECT_TRUE(SegmentCrossesPolyline({3, 1}, {2, 1}, line));    // second segment
    EXPECT_FALSE(SegmentCrossesPolyline({1, 1}, {1, 0.5}, line));
    EXPECT_FALSE(SegmentCrossesPolyline({0.5, 0}, {1.5, 0}, line));  // collinear: parallel, never counts
    EXPECT_TRUE(SegmentCrossesPolyline({0, 0}, {2, 0}, line));       // ... but it touches the next one
    EXPECT_FALSE(SegmentCrossesPolyline({1, -1}, {1, 1}, Ring({{0, 0}})));
}

// With y pointing up, (0,0), (1,0), (1,1), (0,1) runs counterclockwise. The turn at the lowest
// vertex settles the direction; in the tie case that is (3, 0), where the path from (0, 0) on to
// (4, 3) bends left, so the answer is false.
TEST(Polygons, Orientation) {
    EXPECT_FALSE(IsClockwise(Ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}})));
    EXPECT_TRUE(IsClockwise(Ring({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}})));
    // Lowest vertex in the middle of the list, with a tie on y (rightmost wins).
    EXPECT_FALSE(IsClockwise(Ring({{1, 2}, {0, 0}, {3, 0}, {4, 3}, {1, 2}})));
    EXPECT_TRUE(IsClockwise(Ring({{1, 2}, {4, 3}, {3, 0}, {0, 0}, {1, 2}})));
    // Degenerate rings have no orientation: true.
    EXPECT_TRUE(IsClockwise(Ring({{0, 0}, {1, 0}, {2, 0}, {0, 0}})));
    EXPECT_TRUE(IsClockwise(Ring({{0, 0}})));
    EXPECT_TRUE(IsClockwise(TFloatPointArrayEx2{}));
}

TEST(Polygons, ReversePolylineSwapsEnds) {
    TFloatPointArrayEx2 l = Ring({{1, 1}, {2, 2}, {3, 3}});
    l.Pnt.push_back({9, 9});  // spare capacity beyond Last stays put
    // These values belong to the two ends of the line, so they have to change places together with
    // the points.
    l.Z1 = 1.5, l.Z2 = 2.5, l.Side1 = 1, l.Side2 = 2, l.Zi1 = -3, l.Zi2 = 4;
    ReversePolyline(l);
    EXPECT_EQ(l.Pnt, (TFloatPointArray{{3, 3}, {2, 2}, {1, 1}, {9, 9}}));
    EXPECT_EQ(l.Z1, 2.5);
    EXPECT_EQ(l.Z2, 1.5);
    EXPECT_EQ(l.Side1, 2);
    EXPECT_EQ(l.Side2, 1);
    EXPECT_EQ(l.Zi1, 4);
    EXPECT_EQ(l.Zi2, -3);

    // Without points nothing is swapped, not even the end values: Z1 keeps its 7.
    TFloatPointArrayEx2 empty;
    empty.Z1 = 7;
    ReversePolyline(empty);
    EXPECT_EQ(empty.Z1, 7);
    EXPECT_EQ(empty.Z2, 0);
}

// Last and Count are stored apart from the points and can disagree with them. With two points the
// highest valid Last is 1 and the highest Count 2; anything larger must raise instead of reading
// past the end.
TEST(Polygons, LastOrCountBeyondThePointsIsRefused) {
    TFloatPointArrayEx2 bad = Ring({{0, 0}, {1, 0}});
    bad.Last = 5;
    EXPECT_THROW(PointInPolygon({0, 0}, bad), EOutOfRange);
    EXPECT_THROW(SegmentCrossesPolyline({0, 0}, {1, 1}, bad), EOutOfRange);
    EXPECT_THROW(IsClockwise(bad), EOutOfRange);
    EXPECT_THROW(ReversePolyline(bad), EOutOfRange);
    TFloatPointArrayEx badEx = Polyline({{0, 0}, {1, 0}});
    badEx.Count = 3;
    try {
        PolylineQuality(badEx, cuM, 10);
        ADD_FAILURE() << "no exception";
    } catch (const EOutOfRange& e) {
        EXPECT_STREQ(e.what(), "Range check error");
    }
}

// A point route has exactly one link and the same position at both ends. The percentages are
// compared exactly, so a difference of 1e-11 already makes it an ordinary route, and a route
// without links is never one.
TEST(Routes, IsPointRoute) {
    TRoute r;
    r.links = {5};
    r.percent1 = r.percent2 = 0.3;
    EXPECT_TRUE(IsPointRoute(r));
    r.links = {5, 6};
    EXPECT_FALSE(IsPointRoute(r));
    r.links = {5};
    r.percent2 = 0.30000000001;
    EXPECT_FALSE(IsPointRoute(r));
    r.links.clear();
    r.percent2 = 0.3;
    EXPECT_FALSE(IsPointRoute(r));
}

// The score adds 100 * (180 - turn) for the first sharp turn and 2 for a crossing or overlap: a
// turn of 174 degrees gives 600, with a crossing 602. A right-hand turn of 186 is also 6 degrees
// off and scores the same. A repeated point gives 1, and in the case where two segments cross as
// well, the score stays 1.
TEST(Quality, Scores) {
    struct Case {
        const char* name;
        TFloatPointArrayEx line;
        TCoordinateUnit unit;
        // How close to 180 degrees a turn must come to be sharp. With 10, a turn of 174 counts,
        // while one of about 153 is 27 degrees off and does not.
        int32_t tolerance;
        int32_t score;
    } cases[] = {
        {"empty", Polyline({}), cuM, 10, 0},
        {"one point", Polyline({{0, 0}}), cuM, 10, 0},
        {"sound", Polyline({{0, 0}, {1, 0}, {2, 1}, {3, 1}}), cuM, 10, 0},
        {"repeated point only", Polyline({{0, 0}, {1, 0}, {0, 0}}), cuM, 10, 1},
        {"repeated, not adjacent", Polyline({{0, 0}, {2, 2}, {2, 0}, {0, 2}, {2, 2}}), cuM, 10, 1},
        {"sharp turn", Polyline({{0, 0}, {2, 0}, {0, 0.2}}), cuM, 10, 600},
        {"sharp turn within a wider tolerance only", Polyline({{0, 0}, {2, 0}, {0, 1}}), cuM, 10, 0},
        {"first sharp turn only", Polyline({{0, 0}, {2, 0}, {0, 0.2}, {2, 0.3}}), cuM, 10, 600},
        {"right-hand sharp turn", Polyline({{0, 0}, {2, 0}, {0, -0.2}}), cuM, 10, 600},
        {"bow tie", Polyline({{0, 0}, {2, 2}, {2, 0}, {0, 2}}), cuM, 10, 2},
        {"touching at an end only", Polyline({{0, 0}, {2, 0}, {2, 2}, {1, 2}, {1, 0}}), cuM, 10, 0},
        {"vertical crosses sloped", Polyline({{0, 0}, {2, 1}, {3, 5}, {1, 5}, {1, -1}}), cuM, 10, 2},
        {"vertical overlap", Polyline({{0, 0}, {0, 2}, {1, 3}, {0, 1}, {0, 5}}), cuM, 10, 2},
        {"collinear overlap", Polyline({{0, 0}, {4, 4}, {5, 0}, {1, 1}, {2, 2}}), cuM, 10, 2},
        {"horizontal collinear never overlap", Polyline({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 0}, {3, 0}}), cuM, 1, 0},
        {"sharp turn and crossing", Polyline({{0, 0}, {4, 0}, {0, 0.4}, {2, -1}}), cuM, 10, 602},
        {"degrees", Polyline({{10, 50}, {10.02, 50}, {10, 50.0002}}), cuDeg, 10, 100 * (180 - TurnAngleDeg({10, 50}, {10.02, 50}, {10, 50.0002}))},
        {"perfect reversal scores 0", Polyline({{0, 0}, {2, 0}, {1, 0}}), cuM, 10, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PolylineQuality(c.line, c.unit, c.tolerance), c.score) << c.name;
    // The degree case is a real sharp turn of a few degrees.
    const int32_t a = TurnAngleDeg({10, 50}, {10.02, 50}, {10, 50.0002});
    // The table takes its expected score from TurnAngleDeg itself. These bounds make sure the turn
    // is within the tolerance of 10 and is no exact reversal, which would make the expected score
    // 0.
    EXPECT_GT(a, 170);
    EXPECT_LT(a, 180);
}

TEST(Predicates, BetweenAndCeilLog2) {
    // The two bounds may come in either order. A bound itself is outside for StrictlyBetween and
    // inside for BetweenInclusive.
    EXPECT_TRUE(StrictlyBetween(1.5, 1, 2));
    EXPECT_TRUE(StrictlyBetween(1.5, 2, 1));
    EXPECT_FALSE(StrictlyBetween(1, 1, 2));
    EXPECT_FALSE(StrictlyBetween(2, 1, 2));
    EXPECT_FALSE(StrictlyBetween(1, 1, 1));
    EXPECT_TRUE(BetweenInclusive(1, 1, 2));
    EXPECT_TRUE(BetweenInclusive(2, 3, 2));
    EXPECT_FALSE(BetweenInclusive(4, 3, 2));
    // The result is the smallest k with 2^k >= n, but at least 1, also for zero and negative n: 5
    // gives 3 because 4 < 5 <= 8. Above 2^30 the answer is 31 although 2^31 does not fit in
    // int32_t, so a search by doubling an int32_t would overflow.
    struct Case {
        int32_t n, k;
    } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4},
                 {1 << 30, 30}, {(1 << 30) + 1, 31}, {2147483647, 31}};
    for (const Case& c : cases) EXPECT_EQ(CeilLog2(c.n), c.k) << c.n;
}
