// The cache of a network's tiles: a tile is made once however many threads
// want it at a time, a make that stops keeps nothing, and the least
// recently used tiles go first when the budget is passed.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "isochrone/tarnex_alphashape_tilecache.h"

using namespace tarnex;

namespace {

std::shared_ptr<const TAlphaShapeTile> TileOfPoints(size_t n) {
    auto t = std::make_shared<TAlphaShapeTile>();
    t->Points.resize(n);
    return t;
}

}  // namespace

// Two threads want one tile: the first makes it while the second asks, and
// both get the one tile made.
TEST(AlphaShapeTileCache, ATileIsMadeOnceForThreadsThatWantItTogether) {
    TAlphaShapeTileCache cache(size_t{1} << 30);
    std::atomic<int> made{0};
    std::latch making(1), asked(1);
    std::shared_ptr<const TAlphaShapeTile> first, second;
    std::thread maker([&] {
        first = cache.Get({3, 4}, [&] {
            ++made;
            making.count_down();
            asked.wait();  // the other thread is about to ask
            return TileOfPoints(10);
        });
    });
    std::thread other([&] {
        // Asks while the first is making the tile (or once it has made it).
        making.wait();
        asked.count_down();
        second = cache.Get({3, 4}, [&] {
            ++made;
            return TileOfPoints(10);
        });
    });
    maker.join();
    other.join();
    EXPECT_EQ(made.load(), 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache.Count(), 1u);
}

// A make that stops (null) or raises keeps nothing: the next asks anew.
TEST(AlphaShapeTileCache, AStoppedOrFailedMakeKeepsNothing) {
    TAlphaShapeTileCache cache(size_t{1} << 30);
    EXPECT_FALSE(cache.Get({0, 0}, [] { return std::shared_ptr<const TAlphaShapeTile>(); }));
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_THROW(cache.Get({0, 0}, []() -> std::shared_ptr<const TAlphaShapeTile> { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(cache.Count(), 0u);
    int made = 0;
    EXPECT_TRUE(cache.Get({0, 0}, [&] {
        ++made;
        return TileOfPoints(1);
    }));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(cache.Count(), 1u);
}

// Over the budget the least recently used tiles go; a tile in use stays
// with its user.
TEST(AlphaShapeTileCache, TheLeastRecentlyUsedGoFirst) {
    const size_t one = TileOfPoints(1000)->Bytes();
    TAlphaShapeTileCache cache(3 * one);
    int made = 0;
    const auto get = [&](int i) {
        return cache.Get({i, 0}, [&] {
            ++made;
            return TileOfPoints(1000);
        });
    };
    const auto kept = get(1);
    get(2);
    get(3);
    get(1);  // 1 used again: 2 is now the least recent
    EXPECT_EQ(made, 3);
    get(4);
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_LE(cache.Bytes(), 3 * one);
    get(1);
    get(3);
    EXPECT_EQ(made, 4) << "a recently used tile was dropped";
    get(2);
    EXPECT_EQ(made, 5) << "the least recently used tile was kept";
    EXPECT_EQ(kept->Points.size(), 1000u);
}
