// The Voronoi vertex is the centre of its three sites' circle, taken in
// doubles where their error bound places it well within the gap between
// doubles, in double-doubles elsewhere: both ways must give the same or a
// neighbouring double, or the vertices of sites on one circle (a lattice, a
// roundabout) come out apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>

#include "isochrone/tarnex_voronoi_predicates.h"

namespace tarnex {
namespace {

struct TTripleFamily {
    std::string name;
    double origin;  // added to every coordinate: degrees, metres, far from 0
    double size;    // how far apart the sites lie
};

// a is b or a neighbour of it.
bool SameOrNext(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b)) || a == std::nextafter(b, INFINITY) ||
           a == std::nextafter(b, -INFINITY);
}

// Three sites of family f, of a kind that seed picks: anywhere, on a circle
// to the last bit (a lattice's four, a roundabout's), a few units in the
// last place off one line, or two of them near twins.
void MakeTriple(const TTripleFamily& f, std::mt19937_64& rng, TFloatPoint (&p)[3]) {
    std::uniform_real_distribution<double> u(-1, 1);
    auto at = [&](double x, double y) { return TFloatPoint{f.origin + f.size * x, f.origin / 2 + f.size * y}; };
    switch (rng() % 4) {
        case 0:
            for (auto& q : p) q = at(u(rng), u(rng));
            break;
        case 1: {
            const double cx = u(rng), cy = u(rng), r = 0.5 + u(rng) / 4;
            for (auto& q : p) {
                const double t = std::numbers::pi * u(rng);
                q = at(cx + r * std::cos(t), cy + r * std::sin(t));
            }
            break;
        }
        case 2: {
            const double dx = u(rng), dy = u(rng);
            for (auto& q : p) {
                const double t = u(rng);
                q = at(t * dx, t * dy);
                q.y = std::nextafter(q.y, rng() % 2 ? INFINITY : -INFINITY);
            }
            break;
        }
        default:
            p[0] = at(u(rng), u(rng));
            p[1] = {std::nextafter(p[0].x, INFINITY), p[0].y};
            p[2] = at(u(rng), u(rng));
            break;
    }
}

TEST(VoronoiPredicates, CircleCentreIsTheDoubleDoubleCentreOrNextToIt) {
    const TTripleFamily families[] = {
        {"degrees", 7.42, 1e-3}, {"metres", 7.4e5, 150}, {"unit", 0, 1}, {"tiny", 1e-9, 1e-12}, {"huge", 3e12, 1e7}};
    for (const TTripleFamily& f : families) {
        std::mt19937_64 rng(20261215);
        int differ = 0;
        for (int run = 0; run < 200000; ++run) {
            TFloatPoint p[3];
            MakeTriple(f, rng, p);
            const TFloatPoint fast = CircleCentre(p[0], p[1], p[2]);
            const TFloatPoint dd = predicates_detail::CircleCentreDD(p[0], p[1], p[2]);
            if (!SameOrNext(fast.x, dd.x) || !SameOrNext(fast.y, dd.y)) {
                if (++differ <= 3)
                    ADD_FAILURE() << f.name << " run " << run << ": " << fast.x << ", " << fast.y << " against "
                                  << dd.x << ", " << dd.y;
            }
        }
        EXPECT_EQ(differ, 0) << f.name;
    }
}

TEST(VoronoiPredicates, CircleCentreOfALatticesFourSitesIsTheirMiddle) {
    // The four sites around a point of a lattice (coordinates on a binary
    // grid, so that the sites lie exactly on one circle), taken three at a
    // time as the sweep meets them: every triple's centre is that point.
    std::mt19937_64 rng(7);
    auto grid = [&](int64_t lo, int64_t span) { return std::ldexp(double(lo + int64_t(rng() % span)), -24); };
    for (int run = 0; run < 20000; ++run) {
        const double cx = grid(7 << 24, 1 << 24), cy = grid(int64_t{43} << 24, 1 << 24), h = grid(1, 1 << 14);
        const TFloatPoint s[4] = {{cx - h, cy}, {cx, cy - h}, {cx + h, cy}, {cx, cy + h}};
        for (int skip = 0; skip < 4; ++skip) {
            TFloatPoint t[3];
            for (int i = 0, k = 0; i < 4; ++i)
                if (i != skip) t[k++] = s[i];
            const TFloatPoint c = CircleCentre(t[0], t[1], t[2]);
            ASSERT_EQ(c.x, cx) << run;
            ASSERT_EQ(c.y, cy) << run;
        }
    }
}

TEST(VoronoiPredicates, CircleTopLiesWithinAGapOfTheDoubleDoubleTop) {
    // A close pair and a site across the whole range of degrees: about the
    // far site the centre cancels every digit, and the top came out 6.5e-7
    // degrees low, below sites the event had to wait for.
    const TFloatPoint far{-179.999999, -89.999999799999998}, b{179.9999991, -89.999999200000005},
                      c{179.9999991, -89.999999099999997};
    const double top = 89.9999998999999994;  // taken exactly
    for (const double t : {CircleTopY(far, b, c), CircleTopY(b, c, far), CircleTopY(c, far, b)})
        EXPECT_TRUE(SameOrNext(t, top)) << t;
    // Every family's triples, in any order of their sites.
    const TTripleFamily families[] = {
        {"degrees", 7.42, 1e-3}, {"metres", 7.4e5, 150}, {"unit", 0, 1}, {"huge", 3e12, 1e7}};
    for (const TTripleFamily& f : families) {
        std::mt19937_64 rng(20261215);
        for (int run = 0; run < 20000; ++run) {
            TFloatPoint p[3];
            MakeTriple(f, rng, p);
            if (Orient2dSign(p[0], p[1], p[2]) <= 0) continue;
            const double dd = predicates_detail::CircleTopYDD(p[0], p[1], p[2]);
            const double t = CircleTopY(p[0], p[1], p[2]);
            if (!std::isfinite(dd)) continue;
            ASSERT_LE(std::fabs(t - dd), 2 * (std::nextafter(std::fabs(dd), INFINITY) - std::fabs(dd)))
                << f.name << " run " << run << ": " << t << " against " << dd;
        }
    }
}

TEST(VoronoiPredicates, CircleTopOfALatticeNearTheOriginLiesWithinAGap) {
    // A street grid in metres from its corner, its coordinates rounded to
    // floats: beside the origin the gap between doubles is far below the
    // sites' spacing, and the tops of their circles must still come out
    // within one, in doubles where the differences allow, else again in
    // double-doubles.
    auto coordinate = [](int k) { return double(float(100.0 * k + 0.1 * k)); };
    int checked = 0;
    for (int x0 = 0; x0 < 6; ++x0)
        for (int y0 = 0; y0 < 40; ++y0)
            for (int i = 0; i < 3 * 3 * 3 * 3; ++i) {
                const TFloatPoint a{coordinate(x0), coordinate(y0)},
                    b{coordinate(x0 + i % 3), coordinate(y0 + i / 3 % 3 - 1)},
                    c{coordinate(x0 + i / 9 % 3 - 1), coordinate(y0 + i / 27 + 1)};
                if (Orient2dSign(a, b, c) <= 0) continue;
                const double dd = predicates_detail::CircleTopYDD(a, b, c), t = CircleTopY(a, b, c);
                ASSERT_LE(std::fabs(t - dd), std::nextafter(std::fabs(dd), INFINITY) - std::fabs(dd))
                    << x0 << " " << y0 << " " << i << ": " << t << " against " << dd;
                ++checked;
            }
    EXPECT_GT(checked, 1000);
}

TEST(VoronoiPredicates, InCircleIsExactAndAgreesWithTheExactStage) {
    // A site two merge distances from another, beside a row (metres): the
    // fourth lies inside the circle of the first three by 2e-13 m^2 of
    // squared distance, far below what doubles can tell at 5e6.
    const TFloatPoint s0{555491.44999988354, 5435017.7200009311}, s1{555492.44999999995, 5435018.7199999997},
                      s2{555491.44999999995, 5435019.7199999997}, s3{555491.45000061789, 5435019.7199999997};
    EXPECT_EQ(InCircleSign(s0, s1, s2, s3), 1);
    EXPECT_EQ(InCircleSign(s1, s2, s0, s3), 1);
    EXPECT_EQ(InCircleSign(s1, s3, s2, s0), 1);
    EXPECT_EQ(InCircleSign(s0, s1, s3, s2), -1);
    // A lattice's four sites lie on one circle, to the last bit.
    std::mt19937_64 rng(11);
    auto grid = [&](int64_t lo, int64_t span) { return std::ldexp(double(lo + int64_t(rng() % span)), -24); };
    for (int run = 0; run < 2000; ++run) {
        const double cx = grid(7 << 24, 1 << 24), cy = grid(int64_t{43} << 24, 1 << 24), h = grid(1, 1 << 14);
        const TFloatPoint q[4] = {{cx - h, cy}, {cx, cy - h}, {cx + h, cy}, {cx, cy + h}};
        ASSERT_EQ(InCircleSign(q[0], q[1], q[2], q[3]), 0) << run;
        // Moved one unit in the last place out or in.
        const TFloatPoint out{cx, std::nextafter(cy + h, INFINITY)}, in{cx, std::nextafter(cy + h, -INFINITY)};
        ASSERT_EQ(InCircleSign(q[0], q[1], q[2], out), -1) << run;
        ASSERT_EQ(InCircleSign(q[0], q[1], q[2], in), 1) << run;
    }
    // The filtered sign is the exact one for triples of every family, and
    // the exact stage (integers for sites near each other) is that of the
    // expansions, also for a fourth site far off (differences of more bits
    // than the integers take).
    const TTripleFamily families[] = {
        {"degrees", 7.42, 1e-3}, {"metres", 7.4e5, 150}, {"tiny", 1e-9, 1e-12}, {"huge", 3e12, 1e7}};
    for (const TTripleFamily& f : families) {
        std::mt19937_64 r(20261215);
        for (int run = 0; run < 20000; ++run) {
            TFloatPoint p[3], d[3];
            MakeTriple(f, r, p);
            MakeTriple(f, r, d);
            if (Orient2dSign(p[0], p[1], p[2]) < 0) std::swap(p[1], p[2]);
            const int exact = predicates_detail::InCircleSignExact(p[0], p[1], p[2], d[0]);
            ASSERT_EQ(InCircleSign(p[0], p[1], p[2], d[0]), exact) << f.name << " run " << run;
            ASSERT_EQ(predicates_detail::InCircleSignExpansion(p[0], p[1], p[2], d[0]), exact)
                << f.name << " run " << run;
            const TFloatPoint far{d[0].x * 0x1p-70, d[0].y};
            ASSERT_EQ(predicates_detail::InCircleSignExact(p[0], p[1], p[2], far),
                      predicates_detail::InCircleSignExpansion(p[0], p[1], p[2], far))
                << f.name << " far, run " << run;
        }
    }
}

TEST(VoronoiPredicates, InCircleExactStagesAgree) {
    // Sites near each other go to integers, the rest to expansions: both
    // give the exact sign. Rows and columns of a lattice whose coordinates
    // carry a float's rounding (a street grid read from a file) put the
    // corners of every rectangle on one circle, with differences of some
    // thirty bits; one corner moved a unit in the last place leaves it.
    std::mt19937_64 rng(20261216);
    std::uniform_int_distribution<int> cell(0, 40);
    auto coordinate = [](double origin, int k) { return origin + double(float(100.0 * k + 0.1 * k)); };
    int signs[3] = {0, 0, 0};
    auto agree = [&](const TFloatPoint (&q)[4], const std::string& what) {
        const int exact = predicates_detail::InCircleSignExact(q[0], q[1], q[2], q[3]);
        ASSERT_EQ(exact, predicates_detail::InCircleSignExpansion(q[0], q[1], q[2], q[3])) << what;
        ++signs[exact + 1];
    };
    for (const double origin : {0.0, 5000.0, 7.4e5, -3.2e6}) {
        for (int run = 0; run < 3000; ++run) {
            const double x0 = coordinate(origin, cell(rng)), x1 = coordinate(origin, cell(rng));
            const double y0 = coordinate(origin / 2, cell(rng)), y1 = coordinate(origin / 2, cell(rng));
            if (x0 == x1 || y0 == y1) continue;
            TFloatPoint q[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            if (Orient2dSign(q[0], q[1], q[2]) < 0) std::swap(q[0], q[2]);
            const std::string what = "origin " + std::to_string(origin) + " run " + std::to_string(run);
            agree(q, what);
            ASSERT_EQ(predicates_detail::InCircleSignExact(q[0], q[1], q[2], q[3]), 0) << what;
            q[3].x = std::nextafter(q[3].x, rng() % 2 ? INFINITY : -INFINITY);
            agree(q, what + " moved");
        }
    }
    EXPECT_GT(signs[0], 0);
    EXPECT_GT(signs[1], 0);
    EXPECT_GT(signs[2], 0);
}

}  // namespace
}  // namespace tarnex
