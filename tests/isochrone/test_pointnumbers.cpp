#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "isochrone/tarnex_pointnumbers.h"

using namespace tarnex;

namespace {

// Points drawn from a small pool, so that most repeat, including -0 beside 0
// and neighbours one unit in the last place apart; numbered against a
// std::map of the same points.
TEST(PointNumbers, NumbersEachDistinctPointOnceInTheOrderFirstSeen) {
    std::mt19937_64 rng(20261215);
    std::vector<TFloatPoint> pool = {{0.0, 0.0}, {-0.0, 0.0}, {0.0, -0.0}, {1.0, 1.0},
                                     {std::nextafter(1.0, 2.0), 1.0}, {1.0, std::nextafter(1.0, 0.0)}};
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    for (int i = 0; i < 3000; ++i) pool.push_back({u(rng), u(rng)});
    auto less = [](const TFloatPoint& a, const TFloatPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    TPointNumbers numbers;
    // Reused across rounds of different sizes, as the ring assembly does:
    // the table forgets everything on Clear, with room or without.
    for (const size_t room : {size_t{0}, size_t{5000}, size_t{3}}) {
        numbers.Clear(room);
        std::map<TFloatPoint, int32_t, decltype(less)> expected(less);
        std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
        for (int i = 0; i < 20000; ++i) {
            const TFloatPoint p = pool[pick(rng)];
            const auto [it, fresh] = expected.try_emplace(p, static_cast<int32_t>(expected.size()));
            const auto [number, added] = numbers.Add(p);
            ASSERT_EQ(added, fresh) << "draw " << i << " at " << p.x << ", " << p.y;
            ASSERT_EQ(number, it->second);
            ASSERT_EQ(numbers[number], p);
        }
        EXPECT_EQ(numbers.size(), expected.size());
        // -0 and 0 are one point; the neighbours one unit off are not.
        EXPECT_EQ(numbers.Add({-0.0, -0.0}).first, numbers.Add({0.0, 0.0}).first);
        EXPECT_NE(numbers.Add({std::nextafter(1.0, 2.0), 1.0}).first, numbers.Add({1.0, 1.0}).first);
    }
}

}  // namespace
