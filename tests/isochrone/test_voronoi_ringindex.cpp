// The slab index of a ring answers as PointInPolygon does for every point,
// on the ring's vertices, on its edges and on level stretches included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/tarnex_voronoi_ringindex.h"

namespace tarnex {
namespace {

// A closed ragged star of n points on a coarse grid, so that many edges are
// level or vertical and many points share a y.
TFloatPointArrayEx2 RaggedRing(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> r(20, 100);
    TFloatPointArrayEx2 ring;
    for (int32_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n, d = r(rng);
        ring.Pnt.push_back({std::round(d * std::cos(a)), std::round(d * std::sin(a))});
    }
    ring.Pnt.push_back(ring.Pnt[0]);
    ring.Last = n;
    return ring;
}

TEST(VoronoiRingIndex, SlabsAnswerAsPointInPolygon) {
    for (const int32_t n : {3, 8, 64, 500, 3000}) {
        const TFloatPointArrayEx2 ring = RaggedRing(n, static_cast<uint32_t>(n));
        const TRingSlabs slabs(ring);
        std::vector<TFloatPoint> probes;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-110, 110);
        std::uniform_int_distribution<int> g(-110, 110);
        for (int k = 0; k < 4000; ++k) probes.push_back({u(rng), u(rng)});
        for (int k = 0; k < 4000; ++k) probes.push_back({double(g(rng)), double(g(rng))});
        for (const TFloatPoint& p : ring.Pnt) probes.push_back(p);
        for (int32_t i = 0; i < ring.Last; ++i) {
            const TFloatPoint& a = ring.Pnt[static_cast<size_t>(i)];
            const TFloatPoint& b = ring.Pnt[static_cast<size_t>(i) + 1];
            probes.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
        }
        int32_t inside = 0;
        for (const TFloatPoint& p : probes) {
            const bool want = PointInPolygon(p, ring);
            inside += want;
            ASSERT_EQ(slabs.Contains(p), want) << "n " << n << " at " << p.x << " " << p.y;
        }
        EXPECT_GT(inside, 0) << n;
        EXPECT_LT(inside, static_cast<int32_t>(probes.size())) << n;
    }
}

TEST(VoronoiRingIndex, LevelRingHoldsNothing) {
    TFloatPointArrayEx2 ring;
    ring.Pnt = {{0, 5}, {10, 5}, {20, 5}, {0, 5}};
    ring.Last = 3;
    const TRingSlabs slabs(ring);
    for (const TFloatPoint& p : {TFloatPoint{5, 5}, TFloatPoint{-1, 5}, TFloatPoint{5, 4}})
        EXPECT_EQ(slabs.Contains(p), PointInPolygon(p, ring));
}

}  // namespace
}  // namespace tarnex
