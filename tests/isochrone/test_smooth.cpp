#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "isochrone/smooth_reference.h"
#include "isochrone/tarnex_smooth.h"

using namespace tarnex;

namespace {

TFloatPointArrayEx2 Ring(std::vector<TFloatPoint> pts) {
    TFloatPointArrayEx2 r;
    r.Pnt = std::move(pts);
    r.Last = static_cast<int32_t>(r.Pnt.size()) - 1;
    return r;
}

// A closed ring of n points (the first repeated as the last) on a circle, so
// no three neighbours are collinear and no two points are equal.
TFloatPointArrayEx2 CircleRing(int32_t n) {
    std::vector<TFloatPoint> pts;
    for (int32_t i = 0; i < n - 1; ++i) {
        const double t = 2 * std::numbers::pi * i / (n - 1);
        pts.push_back({1000 * std::cos(t), 1000 * std::sin(t)});
    }
    pts.push_back(pts.front());
    return Ring(std::move(pts));
}

std::vector<TFloatPoint> InUse(const TFloatPointArrayEx2& r) {
    return std::vector<TFloatPoint>(r.Pnt.begin(), r.Pnt.begin() + (r.Last + 1));
}

const std::vector<TFloatPoint> Square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};

struct SmoothCase {
    std::string name;
    std::vector<TFloatPoint> in;
    uint8_t passes, rounded, deviation;
    bool open;
    std::vector<TFloatPoint> expected;
};

}  // namespace

// Expected points worked out by hand: cuts at a quarter and three quarters of
// each side for r = 4, at thirds for r = 3.
TEST(Smooth, TableOfRings) {
    const std::vector<SmoothCase> cases = {
        {"closed square, one pass r=4: octagon at quarters", Square, 1, 4, 0, false,
         {{1, 0}, {3, 0}, {4, 1}, {4, 3}, {3, 4}, {1, 4}, {0, 3}, {0, 1}, {1, 0}}},
        {"closed square, one pass r=3: cuts at thirds",
         {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}, 1, 3, 0, false,
         {{1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}, {1, 0}}},
        {"open polyline keeps both ends", {{0, 0}, {4, 0}, {4, 4}}, 1, 4, 0, true,
         {{0, 0}, {1, 0}, {3, 0}, {4, 1}, {4, 3}, {4, 4}}},
        {"collinear points thinned, ring stays closed",
         {{0, 0}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 4}, {0, 2}, {0, 0}}, 0, 0, 5, false,
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}},
        {"a slight bend within the deviation goes too",
         {{0, 0}, {5, 0.1}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 0, 0, 5, false,
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
        {"a bend beyond the deviation stays",
         {{0, 0}, {5, 2}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 0, 0, 5, false,
         {{0, 0}, {5, 2}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
        {"passes 0 with deviation removes duplicates",
         {{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 4}, {0, 0}}, 0, 0, 1, false,
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}},
        {"deviation 0 only removes duplicates after cutting",
         {{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, 1, 4, 0, false,
         {{1, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 3}, {3, 4}, {1, 4}, {0, 3}, {0, 1}, {1, 0}}},
        {"passes and deviation 0: unchanged, duplicates and all",
         {{0, 0}, {4, 0}, {4, 0}, {0, 4}, {0, 0}}, 0, 0, 0, false,
         {{0, 0}, {4, 0}, {4, 0}, {0, 4}, {0, 0}}},
        {"two points are never changed", {{0, 0}, {0, 0}}, 3, 4, 10, true, {{0, 0}, {0, 0}}},
    };
    for (const SmoothCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFloatPointArrayEx2 r = Ring(c.in);
        SmoothPolyline(r, c.passes, c.rounded, c.deviation, cuM, c.open);
        const std::vector<TFloatPoint> got = InUse(r);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.expected[i].x, 1e-12) << "point " << i;
            EXPECT_NEAR(got[i].y, c.expected[i].y, 1e-12) << "point " << i;
        }
    }
}

TEST(Smooth, CapOfAMillionPoints) {
    // (31,250 - 1) * 2^5 + 1 = 999,969 fits; one point more gives 1,000,001.
    EXPECT_EQ(SmoothedPointCount(31250, 5, false), 999969);
    EXPECT_EQ(SmoothedPointCount(31251, 5, false), 0);
    EXPECT_EQ(SmoothedPointCount(31250, 5, true), 1000000);
    EXPECT_EQ(SmoothedPointCount(31251, 5, true), 0);
    EXPECT_EQ(SmoothedPointCount(10, 255, false), 0);

    TFloatPointArrayEx2 fits = CircleRing(31250);
    SmoothPolyline(fits, 5, 4, 0, cuM, false);
    EXPECT_EQ(fits.Last + 1, 999969);
    EXPECT_EQ(fits.Pnt[0], fits.Pnt[fits.Last]);

    // Too long: left as it was, including a duplicate thinning would remove.
    TFloatPointArrayEx2 big = CircleRing(31251);
    big.Pnt[5] = big.Pnt[4];
    const std::vector<TFloatPoint> before = InUse(big);
    SmoothPolyline(big, 5, 4, 3, cuM, false);
    EXPECT_EQ(big.Last + 1, 31251);
    EXPECT_TRUE(InUse(big) == before);
}

TEST(Smooth, TurnAngleFollowsTheCoordinateUnit) {
    // Near the pole a degree of longitude is short: on the sphere the middle
    // point bends the line by far more than it appears to in the plane.
    const std::vector<TFloatPoint> pts = {{0, 89}, {10, 89.05}, {20, 89}, {20, 80}, {0, 80}, {0, 89}};
    TFloatPointArrayEx2 planar = Ring(pts);
    SmoothPolyline(planar, 0, 0, 1, cuM, false);
    TFloatPointArrayEx2 sphere = Ring(pts);
    SmoothPolyline(sphere, 0, 0, 1, cuDeg, false);
    EXPECT_EQ(planar.Last + 1, 5);  // about half a degree of turn in the plane
    EXPECT_EQ(sphere.Last + 1, 6);  // some twenty degrees on the sphere
}

namespace {

// Closed rings of the shapes smoothing meets: a noisy circle, the staircase
// outline of a band of grid cells, and rings that turn by exactly half a
// degree more than the deviation at every vertex, a hair either side of it
// (where the rounding of the turn angle decides) and most of a degree either
// side. x is stretched by `stretch` (the inverse cosine of the latitude for
// coordinates on the sphere, so the angles stay as drawn).
std::vector<TFloatPointArrayEx2> GeneratedRings(double scale, double stretch, double x0, double y0, int deviation) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::vector<TFloatPoint>> shapes(5);
    for (int i = 0; i < 150; ++i) {
        const double t = 2 * std::numbers::pi * i / 150, rad = 1 + 0.05 * u(rng);
        shapes[0].push_back({rad * std::cos(t), rad * std::sin(t)});
    }
    // Staircase: runs of 1 to 4 unit cells, east then north, then back.
    double x = 0, y = 0;
    for (int i = 0; i < 40; ++i) {
        shapes[1].push_back({x, y});
        (i % 2 ? y : x) += (i < 20 ? 1 : -1) * (1 + static_cast<int>(u(rng) * 4)) * 0.02;
    }
    for (int k = 2; k < 5; ++k) {
        const double hair = k == 2 ? 0 : (u(rng) - 0.5) * (k == 3 ? 2e-6 : 1.9);
        double px = 0, py = 0, heading = 0;
        for (int i = 0; i < 60; ++i) {
            shapes[static_cast<size_t>(k)].push_back({px, py});
            const double len = 0.01 * (1 + (i % 3));
            px += len * std::cos(heading), py += len * std::sin(heading);
            heading += (deviation + 0.5 + hair * (i % 2 ? 1 : -1)) * std::numbers::pi / 180 * (i % 7 == 6 ? -1 : 1);
        }
    }
    std::vector<TFloatPointArrayEx2> rings;
    for (std::vector<TFloatPoint>& s : shapes) {
        for (TFloatPoint& p : s) p = {x0 + scale * stretch * p.x, y0 + scale * p.y};
        s.push_back(s.front());
        rings.push_back(Ring(s));
    }
    // A duplicate point and a spike back along the way it came.
    rings[1].Pnt.insert(rings[1].Pnt.begin() + 3, rings[1].Pnt[3]);
    rings[1].Pnt.insert(rings[1].Pnt.begin() + 10, rings[1].Pnt[8]);
    rings[1].Last += 2;
    return rings;
}

}  // namespace

// The smoothing equals the step-by-step reference point for point, in the
// plane (metres) and on the sphere (degrees at Monaco), closed and open.
TEST(Smooth, SameAsTheStepByStepReference) {
    struct Space {
        TCoordinateUnit unit;
        double scale, stretch, x0, y0;
    };
    const double deg = std::numbers::pi / 180;
    const Space spaces[] = {{cuM, 500, 1, 1000, 2000},
                            {cuUnknown, 3, 1, -7, 4},
                            {cuDeg, 0.01, 1, 7.42, 43.73},
                            {cuDeg, 0.01, 1 / std::cos(43.73 * deg), 7.42, 43.73},
                            {cuDeg, 0.002, 1 / std::cos(70 * deg), -120, 70},
                            {cuRad, 0.0002, 1 / std::cos(0.76), 0.13, 0.76},
                            {cuGrad, 0.01, 1 / std::cos(-40 * 0.9 * deg), 200, -40}};
    int32_t compared = 0;
    for (const Space& sp : spaces)
        for (int deviation : {0, 1, 5, 15})
            for (const TFloatPointArrayEx2& ring : GeneratedRings(sp.scale, sp.stretch, sp.x0, sp.y0, deviation))
                for (int passes : {0, 1, 3, 5})
                    for (int r : {3, 4, 6})
                        for (bool open : {false, true}) {
                            if (passes == 0 && r != 3) continue;
                            SCOPED_TRACE(testing::Message() << "unit " << static_cast<int>(sp.unit) << " deviation " << deviation
                                                            << " passes " << passes << " r " << r << " open " << open);
                            TFloatPointArrayEx2 got = ring;
                            SmoothPolyline(got, static_cast<uint8_t>(passes), static_cast<uint8_t>(r),
                                           static_cast<uint8_t>(deviation), sp.unit, open);
                            const std::vector<TFloatPoint> expected =
                                smoothtest::ReferenceSmooth(ring, passes, r, deviation, sp.unit, open);
                            ASSERT_TRUE(InUse(got) == expected);
                            ++compared;
                        }
    EXPECT_EQ(compared, 7 * 4 * 5 * 10 * 2);
}
