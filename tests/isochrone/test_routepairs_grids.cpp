// Route pairs on generated grids with one-way links and a lake
// (tests/support/grid_network.h), every row and column with a speed of its
// own so that fastest routes have no ties: where the pairs are read from
// trees (the run's statistics), and that grouped runs give the costs and the
// very routes of point-to-point routing; costs against the virtual-node
// reference of tests/search/location_test_util.h and RouteDynEx, the routes
// of RouteDynEx valid link by link with their re-summed cost, the drawn
// lines as long as the Distance field.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "isochrone/matrix_test_util.h"
#include "isochrone/tarnex_routepairs.h"
#include "search/location_test_util.h"
#include "search/routecalc_test_util.h"
#include "search/tarnex_routecalc.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Builds the one-way grid of the seed and gives every row and column a random speed from 30 to 110
// km/h. The generator is seeded here anew, so the same seed yields the same network.
// ExpectSameRecords compares lines point for point and relies on these speeds: with equal ones,
// two routes could take the same time and either might be drawn.
TGridOptions DistinctSpeedGrid(uint32_t seed) {
    TGridOptions o = OneWayGrid(seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> speed(30, 110);
    // OneWayGrid may have set speeds already, and push_back would append behind them.
    o.RowSpeedKmh.clear();
    o.ColSpeedKmh.clear();
    for (int32_t r = 0; r < o.Rows; ++r) o.RowSpeedKmh.push_back(speed(rng));
    for (int32_t c = 0; c < o.Cols; ++c) o.ColSpeedKmh.push_back(speed(rng));
    return o;
}

// The records of a run in memory (ID, Distance, Time; route objects).
struct TPairRecord {
    // Kilometres for dist, as LineKm is compared with it. Both are -1 when no route exists, and
    // parts is then empty.
    double dist = 0, time = 0;
    std::vector<TFloatPointArray> parts;
};

// Copies the records out of the array. The positions in Attr hold for a run without ID lists that
// writes distance and time; a run that leaves out the time has to read Attr itself, as the last
// test does.
std::vector<TPairRecord> Records(const TGISArray& A) {
    std::vector<TPairRecord> r;
    for (int32_t k = 0; k < A.RecCount; ++k) {
        const TRec& rec = A.Rec[static_cast<size_t>(k)];
        // The ID counts the pairs from 0, which lets the tests use an index in the result as an
        // index in the origin and destination lists.
        EXPECT_EQ(std::get<int32_t>(rec.Attr[0]), k);
        r.push_back({std::get<double>(rec.Attr[1]), std::get<double>(rec.Attr[2]), rec.Coord});
    }
    return r;
}

// Length of the drawn line in km, from coordinates in metres. Gaps between parts are not counted,
// and a part of fewer than two points adds nothing.
double LineKm(const std::vector<TFloatPointArray>& parts) {
    double m = 0;
    for (const TFloatPointArray& p : parts)
        for (size_t i = 1; i < p.size(); ++i) m += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    return m / 1000;
}

// Runs the pairs in memory with the given group size; 0 routes each pair directly. The group size
// stays set in calc afterwards. stats may be null.
std::vector<TPairRecord> RunPairs(TRouteCalc& calc, const TLocationList& O, const TLocationList& D, int32_t groupSize,
                             TRoutePairsStats* stats) {
    calc.SetRoutePairsGroupSize(groupSize);
    // Distance, time and route objects are on; cost, straight distance and the move to an open
    // link are off. Records depends on this choice for its field positions.
    RoutePairs(calc, "", gfArray, O, D, nullptr, nullptr, true, true, false, false, true, false, stats);
    return Records(*calc.GISarray);
}

// Costs are compared as floats with Near, coordinates within 1e-6. A failed ASSERT leaves this
// function but not the calling test; the size checks have to come before the indexing they
// protect.
void ExpectSameRecords(const std::vector<TPairRecord>& got, const std::vector<TPairRecord>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_TRUE(Near(float(got[k].time), float(want[k].time))) << k << ": " << got[k].time << " vs " << want[k].time;
        EXPECT_TRUE(Near(float(got[k].dist), float(want[k].dist))) << k;
        // The same route: the same line, point for point.
        ASSERT_EQ(got[k].parts.size(), want[k].parts.size()) << k;
        for (size_t p = 0; p < want[k].parts.size(); ++p) {
            ASSERT_EQ(got[k].parts[p].size(), want[k].parts[p].size()) << k;
            for (size_t i = 0; i < want[k].parts[p].size(); ++i) {
                EXPECT_NEAR(got[k].parts[p][i].x, want[k].parts[p][i].x, 1e-6) << k;
                EXPECT_NEAR(got[k].parts[p][i].y, want[k].parts[p][i].y, 1e-6) << k;
            }
        }
    }
}

TEST(RoutePairsGrids, TreesServeRunsOfAtLeastTheGroupSizeFromOneOrigin) {
    TOpenGrid g(DistinctSpeedGrid(3));
    std::mt19937 rng(4);
    const TLocationList ends = RandomLocations(g, 2, rng);
    const TLocation A = ends[0].loc, B = ends[1].loc;
    struct TCase {
        const char* name;
        std::vector<TLocation> origins;
        int32_t groupSize;
        bool noDriveThrough;
        std::vector<int32_t> trees;  // per pair: the tree it is read from, -1 routed directly
    };
    // Only neighbouring pairs form a run. In A A B A A A the first two A stay below the group size
    // of 3 and are routed directly, although five pairs share the origin. With groups of 1, A B B
    // A needs three trees, as the return to A starts a new one.
    const std::vector<TCase> cases{
        {"A A A B B", {A, A, A, B, B}, 3, false, {0, 0, 0, -1, -1}},
        {"A A B A A A", {A, A, B, A, A, A}, 3, false, {-1, -1, -1, 0, 0, 0}},
        {"A A A B B, NoDriveThrough", {A, A, A, B, B}, 3, true, {-1, -1, -1, -1, -1}},
        {"A A A B B, no groups", {A, A, A, B, B}, 0, false, {-1, -1, -1, -1, -1}},
        {"A B B A, groups of 1", {A, B, B, A}, 1, false, {0, 1, 1, 2}},
        {"A A A A A, groups of 5", {A, A, A, A, A}, 5, false, {0, 0, 0, 0, 0}},
        {"A A A A, groups of 5", {A, A, A, A}, 5, false, {-1, -1, -1, -1}},
    };
    // Reading from a tree switches SmartInit off for a while, so both settings are tried and each
    // must be back after the run.
    for (const bool smart : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (smart ? ", SmartInit" : ""));
            TLocationList O, D;
            const TLocationList dests = RandomLocations(g, static_cast<int32_t>(c.origins.size()), rng);
            for (size_t k = 0; k < c.origins.size(); ++k) {
                O.Add1(c.origins[k]);
                D.Add1(dests[static_cast<int32_t>(k)].loc);
            }
            TRouteCalc calc(g.nw, false);
            calc.SetFastest(false);
            calc.SetSmartInit(smart);
            calc.SetNoDriveThrough(c.noDriveThrough);
            TRoutePairsStats stats;
            const std::vector<TPairRecord> grouped = RunPairs(calc, O, D, c.groupSize, &stats);
            EXPECT_EQ(stats.Tree, c.trees);
            int32_t want = 0;
            // Trees are numbered from 0 without gaps, so the highest number plus one is the count:
            // {0, 1, 1, 2} gives 3, and a case with nothing but -1 gives 0.
            for (const int32_t t : c.trees) want = std::max(want, t + 1);
            EXPECT_EQ(stats.TreeSearches, want);
            EXPECT_EQ(calc.SmartInit(), smart);
            TRoutePairsStats none;
            // The same calc is used again without groups, which also shows that the tree searches
            // leave nothing behind that changes direct routing.
            const std::vector<TPairRecord> direct = RunPairs(calc, O, D, 0, &none);
            EXPECT_EQ(none.TreeSearches, 0);
            ExpectSameRecords(grouped, direct);
        }
    }
}

// Runs of 1 to 6 pairs from each of 25 origins to random destinations.
void RandomRuns(const TOpenGrid& g, std::mt19937& rng, TLocationList& O, TLocationList& D) {
    const TLocationList origins = RandomLocations(g, 25, rng);
    for (int32_t i = 0; i < origins.Count(); ++i) {
        const int32_t run = 1 + static_cast<int32_t>(rng() % 6);
        const TLocationList dests = RandomLocations(g, run, rng);
        for (int32_t k = 0; k < run; ++k) {
            // The origin is repeated in consecutive pairs, as a tree needs. With groups of 3, runs
            // of 1 or 2 are routed directly and longer ones come from a tree.
            O.Add(origins[i]);
            D.Add(dests[k]);
        }
    }
}

TEST(RoutePairsGrids, CostsEqualTheReferenceAndRoutesThoseOfRouteDynEx) {
    for (const uint32_t seed : {7u, 11u}) {
        SCOPED_TRACE(seed);
        TOpenGrid g(DistinctSpeedGrid(seed));
        std::mt19937 rng(seed);
        TLocationList O, D;
        RandomRuns(g, rng, O, D);
        // A link closed both ways: a run from one origin (a tree) and a
        // direct pair that cannot reach it, and a pair that cannot leave it.
        const int32_t closed = D[0].loc.link;
        // The link must be closed before the routes and reference costs are computed, so that all
        // of them see the same network. It holds the first destination, so the random pairs
        // include one that ends on it.
        g.nw.OneWaySet(closed, 3 << 9);
        // Three pairs in a row match the group size of 3 used below, which puts the unreachable
        // destination into a tree.
        for (int32_t k = 0; k < 3; ++k) {
            O.Add(O[1]);
            D.Add2(closed, 0.5);
        }
        O.Add(O[2]);
        D.Add2(closed, 0.25);
        O.Add2(closed, 0.5);
        D.Add(D[3]);
        TRouteCalc calc(g.nw, false), direct(g.nw, false);
        calc.SetFastest(false);
        direct.SetFastest(false);
        TRoutePairsStats stats;
        const std::vector<TPairRecord> grouped = RunPairs(calc, O, D, 3, &stats);
        ASSERT_EQ(grouped.size(), static_cast<size_t>(O.Count()));
        // Both ways of answering are exercised.
        const auto fromTree = std::count_if(stats.Tree.begin(), stats.Tree.end(), [](int32_t t) { return t >= 0; });
        EXPECT_GT(fromTree, 0);
        EXPECT_LT(fromTree, O.Count());
        ExpectSameRecords(grouped, RunPairs(calc, O, D, 0, nullptr));

        TRefOptions ro;
        ro.Criterion = rcTime;
        // The second argument is ignored: the reference charges a link the same time whatever it
        // is.
        const TLocationReference::TCost time = [&g](int32_t k, bool) { return g.Grid.Time[static_cast<size_t>(k)]; };
        int32_t unreached = 0;
        for (int32_t i = 0; i < O.Count(); ++i) {
            const TPairRecord& r = grouped[static_cast<size_t>(i)];
            const TLocationReference ref(g.nw, false, ro, time, O[i].loc, apIgnore);
            const float want = ref.Cost(D[i].loc, apIgnore);
            TRoute route;
            const float c = direct.RouteDynEx(O[i].loc, D[i].loc, route);
            // No route is InfiniteCost in the reference but -1 in RouteDynEx and in the record, so
            // this case is checked apart and skips the comparisons below.
            if (want >= InfiniteCost) {
                ++unreached;
                EXPECT_EQ(c, -1) << i;
                EXPECT_EQ(r.time, -1) << i;
                EXPECT_EQ(r.dist, -1) << i;
                EXPECT_TRUE(r.parts.empty()) << i;
                continue;
            }
            EXPECT_TRUE(Near(float(r.time), want)) << i << ": " << r.time << " vs " << want;
            EXPECT_TRUE(Near(float(r.time), c)) << i;
            // Equal locations cost 0 and draw no line, which leaves no links to check.
            if (O[i].loc == D[i].loc) continue;
            EXPECT_EQ(CheckLocationRoute(direct, route, O[i].loc, D[i].loc, c), "") << i;
            // The search minimises time, so the distance is checked against the length of the
            // route found, not against a cost.
            EXPECT_TRUE(Near(float(r.dist), g.nw.RouteLength(route))) << i;
            // The tolerance is relative with a floor: 5 m for a route of 50 km, 0.1 m for anything
            // up to 1 km.
            EXPECT_NEAR(LineKm(r.parts), r.dist, 1e-4 * std::max(1.0, r.dist)) << i;
        }
        // Guards against a network where the branch for unreachable pairs is never entered.
        EXPECT_GT(unreached, 0);
    }
}

TEST(RoutePairsGrids, ShortestAndTurnModeCostsEqualRouteDynEx) {
    TOpenGrid g(DistinctSpeedGrid(13));
    // The pairs are drawn once, before the loop, so both modes route the same ones.
    std::mt19937 rng(17);
    TLocationList O, D;
    RandomRuns(g, rng, O, D);
    for (const bool turn : {false, true}) {
        SCOPED_TRACE(turn ? "turn mode" : "node mode");
        TRouteCalc calc(g.nw, turn), direct(g.nw, turn);
        calc.SetShortest(false);
        direct.SetShortest(false);
        calc.SetRoutePairsGroupSize(2);
        TRoutePairsStats stats;
        // Only the distance is written, so the record is read here directly: Records would look
        // for a time in Attr[2].
        RoutePairs(calc, "", gfArray, O, D, nullptr, nullptr, true, false, false, false, true, false, &stats);
        EXPECT_GT(stats.TreeSearches, 0);
        const TGISArray& A = *calc.GISarray;
        ASSERT_EQ(A.RecCount, O.Count());
        for (int32_t i = 0; i < O.Count(); ++i) {
            TRoute route;
            const float c = direct.RouteDynEx(O[i].loc, D[i].loc, route);
            const TRec& rec = A.Rec[static_cast<size_t>(i)];
            const double dist = std::get<double>(rec.Attr[1]);
            EXPECT_TRUE(Near(float(dist), c)) << i << ": " << dist << " vs " << c;
            // Ties among shortest routes may pick another line of the same
            // length.
            if (c > 0) { EXPECT_NEAR(LineKm(rec.Coord), dist, 1e-4 * std::max(1.0, dist)) << i; }
        }
    }
}

}  // namespace
