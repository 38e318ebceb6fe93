// The cache of a network's tiles: a tile is made once however many threads
// want it at a time, a make that stops keeps nothing, and the least
// recently used tiles go first when the budget is passed.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "isochrone/alphashape/tarnex_alphashape_tilecache.h"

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

// Tiles wanted together: those kept are given, the others made by one call,
// a tile another thread is making is waited for, and a stopped call keeps
// none of the tiles it was to make.
TEST(AlphaShapeTileCache, TilesWantedTogetherAreMadeByOneCall) {
    TAlphaShapeTileCache cache(size_t{1} << 30);
    const auto kept = cache.Get({0, 0}, [] { return TileOfPoints(1); });
    std::vector<std::vector<TAlphaShapeTileId>> calls;
    const auto make = [&](const std::vector<TAlphaShapeTileId>& ids) {
        calls.push_back(ids);
        std::vector<std::shared_ptr<const TAlphaShapeTile>> out;
        for (size_t k = 0; k < ids.size(); ++k) out.push_back(TileOfPoints(2));
        return out;
    };
    const std::vector<TAlphaShapeTileId> want{{0, 0}, {1, 0}, {2, 0}};
    const auto got = cache.GetMany(want, make);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], kept);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<TAlphaShapeTileId>{{1, 0}, {2, 0}}));
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_EQ(cache.GetMany(want, make), got);
    EXPECT_EQ(calls.size(), 1u) << "kept tiles made again";

    // Stopped: nothing of the call kept, the next makes them.
    EXPECT_TRUE(cache.GetMany({{5, 5}, {6, 5}}, [](const std::vector<TAlphaShapeTileId>&) {
        return std::vector<std::shared_ptr<const TAlphaShapeTile>>{};
    }).empty());
    EXPECT_EQ(cache.Count(), 3u);

    // One thread makes (7, 7) while another wants it with (8, 7): the other
    // makes only (8, 7) and waits for (7, 7).
    std::latch making(1), asked(1);
    std::shared_ptr<const TAlphaShapeTile> first;
    std::atomic<int> madeSeven{0};
    std::thread maker([&] {
        first = cache.Get({7, 7}, [&] {
            ++madeSeven;
            making.count_down();
            asked.wait();
            return TileOfPoints(3);
        });
    });
    making.wait();
    std::vector<TAlphaShapeTileId> asked2;
    std::thread other([&] { asked.count_down(); });
    const auto both = cache.GetMany({{7, 7}, {8, 7}}, [&](const std::vector<TAlphaShapeTileId>& ids) {
        asked2 = ids;
        std::vector<std::shared_ptr<const TAlphaShapeTile>> out;
        for (const TAlphaShapeTileId& id : ids) {
            if (id == TAlphaShapeTileId{7, 7}) ++madeSeven;
            out.push_back(TileOfPoints(4));
        }
        return out;
    });
    other.join();
    maker.join();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], first);
    EXPECT_EQ(asked2, (std::vector<TAlphaShapeTileId>{{8, 7}}));
    EXPECT_EQ(madeSeven.load(), 1);
}

// What a run holds besides its tiles (its reach, its bands, the room it works
// in) and what the network keeps besides them have shares of their own: no
// tile goes for them, and the room for tiles stays the budget.
TEST(AlphaShapeTileCache, WhatIsHeldBesidesTheTilesEvictsNoTile) {
    const size_t one = TileOfPoints(1000)->Bytes();
    TAlphaShapeTileCache cache(8 * one);
    const auto get = [&](int i, uint64_t run) { return cache.Get({i, 0}, [] { return TileOfPoints(1000); }, run); };
    for (int i = 1; i <= 8; ++i) get(i, 0);
    ASSERT_EQ(cache.Count(), 8u);
    {
        TAlphaShapeTileCache::TRunScope scope(cache);
        get(8, scope.Id());
        scope.HoldsBesides(3 * one);
        EXPECT_EQ(scope.Room(), 8 * one);
        cache.SetKeptBesides(2 * one);
        scope.HoldsBesides(100 * one);
        EXPECT_EQ(scope.Room(), 8 * one);
        EXPECT_EQ(cache.BesidesBytes(), 102 * one);
        for (int i = 1; i <= 8; ++i) EXPECT_TRUE(cache.Has({i, 0})) << "tile " << i << " went for the run's room";
    }
    EXPECT_EQ(cache.BesidesBytes(), 2 * one);
    EXPECT_EQ(cache.Count(), 8u);
}

// A run whose tiles fit the budget, taken and let go part by part: older
// tiles of other runs go first, so the cache keeps all of the run's and the
// same run again makes none; with or without the run saying what it wants.
TEST(AlphaShapeTileCache, TheTilesOfTheLastRunThatFitAreKept) {
    const size_t one = TileOfPoints(1000)->Bytes();
    for (const bool wants : {false, true}) {
        SCOPED_TRACE(wants ? "the run says what it wants" : "the run says nothing");
        TAlphaShapeTileCache cache(8 * one);
        int made = 0;
        const auto get = [&](int i, uint64_t run) {
            return cache.Get({i, 0}, [&] { ++made; return TileOfPoints(1000); }, run);
        };
        for (int i = 101; i <= 108; ++i) get(i, 0);  // an earlier run's
        const auto run = [&] {
            TAlphaShapeTileCache::TRunScope scope(cache);
            if (wants) scope.Wants({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
            for (int i = 1; i <= 4; ++i) {
                get(i, scope.Id());
                scope.Release({i, 0});  // no later part reads it
            }
        };
        run();
        EXPECT_EQ(made, 12);
        for (int i = 1; i <= 4; ++i) EXPECT_TRUE(cache.Has({i, 0})) << "tile " << i << " of the last run went";
        EXPECT_EQ(cache.Count(), 8u);
        run();
        EXPECT_EQ(made, 12) << "the same run made tiles again";
    }
}

// A run that needs more than the budget: the tiles it let go (done with
// them) go before the tiles kept that it is still to take.
TEST(AlphaShapeTileCache, TilesARunIsDoneWithGoBeforeThoseItWants) {
    const size_t one = TileOfPoints(1000)->Bytes();
    TAlphaShapeTileCache cache(4 * one);
    const auto get = [&](int i, uint64_t run) { return cache.Get({i, 0}, [] { return TileOfPoints(1000); }, run); };
    for (int i = 1; i <= 4; ++i) get(i, 0);  // what the run kept last time
    TAlphaShapeTileCache::TRunScope scope(cache);
    scope.Wants({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}});
    get(1, scope.Id());
    scope.Release({1, 0});
    get(5, scope.Id());
    EXPECT_FALSE(cache.Has({1, 0})) << "the tile the run was done with stayed";
    for (int i = 2; i <= 5; ++i) EXPECT_TRUE(cache.Has({i, 0})) << "tile " << i;
}
