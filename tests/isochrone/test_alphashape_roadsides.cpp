/*
 * Checks that covering road sides in bulk gives the same answers as covering them one at a time. A
 * seeded generator makes the sides, one object takes them singly as the reference, another through
 * a range callback, and both are then asked about each side. A second test has the stop callback
 * end the bulk call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "isochrone/alphashape/tarnex_alphashape_strips.h"

using namespace tarnex;

namespace {

// Sides of a city's size with many met twice or more, keys of links' points
// and of nodes, either way round.
std::vector<TAlphaShapeRoadSides::TCover> SomeSides(size_t count, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::vector<TAlphaShapeRoadSides::TCover> sides;
    for (size_t i = 0; i < count; ++i) {
        // Links start at 1, so a link point's key is at least 1 << 32 and cannot equal a node key
        // (1 to 9000).
        const uint64_t link = 1 + random() % 5000, at = random() % 40;
        const uint64_t a = (link << 32) | at, b = random() % 4 == 0 ? 1 + random() % 9000 : (link << 32) | (at + 1);
        const int32_t level = static_cast<int32_t>(random() % 6);
        sides.push_back(random() % 2 ? TAlphaShapeRoadSides::TCover{a, b, level} : TAlphaShapeRoadSides::TCover{b, a, level});
    }
    return sides;
}

}  // namespace

TEST(AlphaShapeRoadSides, CoveredOnThreadsAsOneByOne) {
    const std::vector<TAlphaShapeRoadSides::TCover> sides = SomeSides(200000, 7);
    TAlphaShapeRoadSides one, many;
    for (const auto& c : sides) one.Cover(c.a, c.b, c.level);
    ASSERT_TRUE(many.CoverMany(
        sides.size(),
        [&](size_t first, size_t last, const std::function<void(const TAlphaShapeRoadSides::TCover&)>& add) {
            for (size_t i = first; i < last; ++i) add(sides[i]);
        },
        [] { return false; }));
    size_t inside = 0;
    for (const auto& c : sides) {
        const int32_t from = one.InsideFrom(c.a, c.b);
        // Asked with the ends swapped, so the answer must not depend on a side's direction.
        ASSERT_EQ(many.InsideFrom(c.b, c.a), from);
        if (from != TAlphaShapeRoadSides::Never) ++inside;
    }
    // Both kinds met: sides held on two sides and sides held on one.
    EXPECT_GT(inside, 0u);
    EXPECT_LT(inside, sides.size());
    // These keys are point 0 of links 256 and 512; no generated side joins two links, so this one
    // was never covered.
    EXPECT_EQ(many.InsideFrom(1ull << 40, 2ull << 40), TAlphaShapeRoadSides::Never);
}

TEST(AlphaShapeRoadSides, ACoverStoppedSaysSo) {
    const std::vector<TAlphaShapeRoadSides::TCover> sides = SomeSides(50000, 8);
    TAlphaShapeRoadSides sidesOf;
    // The stop callback is true from its first call; only the returned false is checked, not what
    // was covered by then.
    EXPECT_FALSE(sidesOf.CoverMany(
        sides.size(),
        [&](size_t first, size_t last, const std::function<void(const TAlphaShapeRoadSides::TCover&)>& add) {
            for (size_t i = first; i < last; ++i) add(sides[i]);
        },
        [] { return true; }));
}
