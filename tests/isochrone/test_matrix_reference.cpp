// Node, location and point matrices against independent references on
// generated grids with one-way links (tests/support/grid_network.h): the
// textbook Dijkstra of the fixture for nodes (bit-equal), the virtual-node
// reference of tests/search/location_test_util.h for locations (origin and
// target links split at their percents), brute-force point-to-segment
// distances for the off-road legs; and every product on 1, 2 and 8 workers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "isochrone/matrix_test_util.h"
#include "isochrone/tarnex_isocost.h"
#include "search/location_test_util.h"
#include "search/tarnex_spatialsearch.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Per-link cost for the location reference (the grid's links are symmetric).
TLocationReference::TCost CostOf(const TOpenGrid& g, bool time) {
    // The function holds g by reference, so it may be used only while the grid lives. Its second
    // argument is ignored: both directions of a link cost the same.
    return [&g, time](int32_t k, bool) {
        return time ? g.Grid.Time[static_cast<size_t>(k)] : g.nw.FLength[static_cast<size_t>(k)];
    };
}

// Takes one origin at a time: a single Dijkstra run from NL1[i] checks row i of the two-list
// matrix M and, for the later nodes of NL1, both halves of the symmetric matrix S.
TEST(MatrixReference, NodeMatricesEqualTheTextbookDijkstraBitForBit) {
    for (const bool time : {false, true}) {
        SCOPED_TRACE(time ? "fastest" : "shortest");
        TOpenGrid g(OneWayGrid(3));
        const TRefGraph ref = time ? g.RefByTime() : g.RefByLength();
        std::mt19937 rng(5);
        // Both lists draw from one generator, NL1 first. Swapping them or drawing in between
        // changes the nodes under test.
        const TIntegerList NL1 = LinkedNodes(g, 30, rng), NL2 = LinkedNodes(g, 40, rng);
        TCalc calc(g.nw, false);
        if (time) calc.SetFastest(false); else calc.SetShortest(false);
        const TMatrix M = Matrix2(calc, NL1, NL2);
        ASSERT_EQ(M.size(), 30u);
        // The size of 31 is the 30 nodes plus one extra row, so the extra row and column have
        // index 30.
        const TMatrix S = Matrix(calc, NL1, true, true);
        ASSERT_EQ(S.size(), 31u);
        int32_t unreached = 0;
        for (int32_t i = 0; i < NL1.Count(); ++i) {
            const std::vector<float> d = ReferenceDijkstra(ref, NL1[i]);
            for (int32_t j = 0; j < NL2.Count(); ++j) {
                const float r = d[static_cast<size_t>(NL2[j])];
                // Adds 1 for an unreached pair. Such pairs are not skipped: the cell must hold the
                // same bits as the reference's unreached value.
                unreached += r >= InfiniteCost;
                EXPECT_EQ(FloatBits(M[size_t(i)][size_t(j)]), FloatBits(r)) << i << " -> " << j;
            }
            // Symmetric: each pair from the earlier node, mirrored; the
            // extra row and column stay 0.
            for (int32_t j = i + 1; j < NL1.Count(); ++j) {
                EXPECT_EQ(FloatBits(S[size_t(i)][size_t(j)]), FloatBits(d[size_t(NL1[j])])) << i << " -> " << j;
                // The mirrored cell is compared with the cost from i to j, not from j to i, which
                // may differ on one-way links. For i = 2 and j = 5, S[2][5] and S[5][2] both hold
                // the cost from NL1[2] to NL1[5].
                EXPECT_EQ(FloatBits(S[size_t(j)][size_t(i)]), FloatBits(d[size_t(NL1[j])]));
            }
            EXPECT_EQ(S[size_t(i)][size_t(i)], 0);
            EXPECT_EQ(S[size_t(i)][30], 0);
            EXPECT_EQ(S[30][size_t(i)], 0);
        }
        // The one-ways leave some pairs unreached: both kinds are covered.
        EXPECT_GT(unreached, 0);
    }
}

// The lists are drawn once, outside the loop, so both criteria are checked on the same locations.
// Costs are compared through Near, not bit by bit as for the nodes.
TEST(MatrixReference, LocationMatricesEqualTheVirtualNodeReference) {
    TOpenGrid g(OneWayGrid(7));
    std::mt19937 rng(9);
    const TLocationList LL1 = RandomLocations(g, 30, rng), LL2 = RandomLocations(g, 40, rng);
    for (const bool time : {false, true}) {
        SCOPED_TRACE(time ? "fastest" : "shortest");
        TCalc calc(g.nw, false);
        if (time) calc.SetFastest(false); else calc.SetShortest(false);
        TRefOptions o;
        // The reference's criterion and the cost function from CostOf must follow the same flag as
        // the calculator, or the two sides would measure different things.
        o.Criterion = time ? rcTime : rcDist;
        const TMatrix M = MatrixDyn2(calc, LL1, LL2);
        for (int32_t i = 0; i < LL1.Count(); ++i) {
            // One reference is built per origin and then asked for each target, so it stands
            // outside the inner loop.
            const TLocationReference ref(g.nw, false, o, CostOf(g, time), LL1[i].loc, apIgnore);
            for (int32_t j = 0; j < LL2.Count(); ++j)
                EXPECT_TRUE(Near(M[size_t(i)][size_t(j)], ref.Cost(LL2[j].loc, apIgnore)))
                    << i << " -> " << j << ": " << M[size_t(i)][size_t(j)] << " vs " << ref.Cost(LL2[j].loc, apIgnore);
        }
    }
}

// A cancel ends the run it was asked of, not the calculator: the next run
// covers everything again.
TEST(MatrixReference, ACancelledRunDoesNotStopTheNextOne) {
    TOpenGrid g(OneWayGrid(5));
    std::mt19937 rng(4);
    const TLocationList LL1 = RandomLocations(g, 12, rng), LL2 = RandomLocations(g, 15, rng);
    // Neither calculator gets a criterion here, so both run on the same defaults. That is what
    // makes the exact comparisons below valid.
    TCalc fresh(g.nw, false);
    const TMatrix expected = MatrixDyn2(fresh, LL1, LL2);
    TCalc calc(g.nw, false);
    // The callback asks for a cancel each time it is called, so the run stops at the first
    // progress report that is acted on.
    calc.SetOnProgress([](void*, int32_t, bool& cancel) { cancel = true; });
    const TMatrix cancelled = MatrixDyn2(calc, LL1, LL2);
    // Shows that the cancel took effect. If the run had gone on to the end, the two matrices would
    // be equal and the rest of the test would prove nothing.
    EXPECT_NE(cancelled, expected);
    EXPECT_TRUE(calc.Cancelled());
    // The callback must go before the next run, or it would cancel that one too.
    calc.SetOnProgress(nullptr);
    EXPECT_EQ(MatrixDyn2(calc, LL1, LL2), expected);
    // A single search on the same calculator must also run to its end after the cancel: its costs
    // have to match row 0 of the matrix exactly.
    IsoCostDyn(calc, LL1[0].loc);
    for (int32_t j = 0; j < LL2.Count(); ++j)
        EXPECT_EQ(calc.CostToLocation(LL2[j].loc), expected[0][static_cast<size_t>(j)]) << j;
}

// The records of a location matrix: cost from the reference, distance
// re-summed along the drawn route, -1 for unreached pairs.
TEST(MatrixReference, LocationRecordsCarryReferenceCostsAndRouteLengths) {
    TOpenGrid g(OneWayGrid(11));
    std::mt19937 rng(13);
    TLocationList LL1 = RandomLocations(g, 30, rng), LL2 = RandomLocations(g, 40, rng);
    TCalc calc(g.nw, false);
    calc.SetFastest(false);
    MatrixDynOut(calc, "", gfArray, LL1, LL2, nullptr, nullptr, true, true, false, false, false, true, false);
    ASSERT_TRUE(calc.GISarray);
    const TGISArray& A = *calc.GISarray;
    // Unreached pairs get a record too, so the count is the full 30 * 40 = 1200 and a record's
    // index follows from its pair.
    ASSERT_EQ(A.RecCount, 30 * 40);
    ASSERT_EQ(A.Field.size(), 4u);
    TRefOptions o;
    o.Criterion = rcTime;
    int32_t drawn = 0;
    for (int32_t i = 0; i < LL1.Count(); ++i) {
        const TLocationReference ref(g.nw, false, o, CostOf(g, true), LL1[i].loc, apIgnore);
        for (int32_t j = 0; j < LL2.Count(); ++j) {
            // Records lie row by row, 40 to an origin: origin 2 and target 5 give record 2 * 40 +
            // 5 = 85.
            const TRec& r = A.Rec[size_t(i * 40 + j)];
            ASSERT_EQ(std::get<int32_t>(r.Attr[0]), i);
            ASSERT_EQ(std::get<int32_t>(r.Attr[1]), j);
            const double dist = std::get<double>(r.Attr[2]), t = std::get<double>(r.Attr[3]);
            const float want = ref.Cost(LL2[j].loc, apIgnore);
            if (want >= InfiniteCost) {
                EXPECT_EQ(dist, -1);
                EXPECT_EQ(t, -1);
                EXPECT_TRUE(r.Coord.empty());
                continue;
            }
            EXPECT_TRUE(Near(static_cast<float>(t), want)) << i << " -> " << j;
            if (r.Coord.empty()) {
                EXPECT_EQ(t, 0) << "only a pair of cost 0 is drawn without a line";
                continue;
            }
            ++drawn;
            double len = 0;
            // Lengths are summed inside each part only, so a gap between two parts adds nothing.
            // Coordinates are in metres, hence the division by 1000 for km.
            for (const auto& part : r.Coord)
                for (size_t k = 1; k < part.size(); ++k)
                    len += std::hypot(part[k].x - part[k - 1].x, part[k].y - part[k - 1].y) / 1000;
            // The tolerance is relative above 1 km and fixed below it: a 25 km route may differ by
            // 0.0025 km, a 0.2 km route by 0.0001 km.
            EXPECT_NEAR(dist, len, 1e-4 * std::max(1.0, len)) << i << " -> " << j;
        }
    }
    // Guards against an empty pass. The loop skips unreached pairs and pairs without a line, so
    // more than half of the 1200 must have reached the length check.
    EXPECT_GT(drawn, 600);
}

// Brute-force distance in km from P to the nearest link (grid links are
// straight two-point lines in metres), and the skip set honoured.
double NearestLinkKm(const TOpenGrid& g, const TFloatPoint& P, const TBitArray* skip) {
    // Start value larger than a real distance; it is returned as it is when each link is passed
    // over.
    double best = 1e300;
    for (int32_t k = 1; k <= g.nw.LinkCount(); ++k) {
        // A link of length 0 would make the divisor below 0. The skip set is indexed by link
        // number, from 1, and may be null.
        if (g.nw.FLength[size_t(k)] == 0 || (skip && skip->GetBit(k))) continue;
        const TFloatPoint a = g.nw.Node2Coordinate(g.nw.Link2FromNode(k)), b = g.nw.Node2Coordinate(g.nw.Link2ToNode(k));
        const double dx = b.x - a.x, dy = b.y - a.y;
        // Position of the foot of the perpendicular along the link, 0 at a and 1 at b. With a =
        // (0, 0), b = (1000, 0) and P = (1200, 300), t is 1.2, clamped to 1, and the distance is
        // hypot(200, 300) / 1000, about 0.36 km.
        double t = ((P.x - a.x) * dx + (P.y - a.y) * dy) / (dx * dx + dy * dy);
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(P.x - (a.x + t * dx), P.y - (a.y + t * dy)) / 1000);
    }
    return best;
}

// Distance and time are checked by different means: the distance against the location reference
// plus the legs, the time against a separate search whose route is timed.
TEST(MatrixReference, PointRecordsAddBruteForceOffRoadLegs) {
    TOpenGrid g(OneWayGrid(17));
    for (const double speed : {0.0, 15.0}) {
        SCOPED_TRACE(speed);
        // Seeded again for each speed, so both passes work on the same points.
        std::mt19937 rng(19);
        TLocationList P1 = RandomPoints(g, 30, rng), P2 = RandomPoints(g, 40, rng);
        // Copies taken before the call, because the output writes the snapped locations into the
        // lists it is given.
        const TLocationList raw1 = P1, raw2 = P2;
        TCalc calc(g.nw, false);
        calc.SetShortest(false);
        // The time is read below as a double, so it must not be written as text.
        calc.SetTimeFormatAsString(false);
        MatrixPOut(calc, "", gfArray, P1, P2, nullptr, nullptr, true, true, false, false, false, false, false, speed,
                   false);
        const TGISArray& A = *calc.GISarray;
        ASSERT_EQ(A.RecCount, 30 * 40);
        for (int32_t i = 0; i < 30; ++i) {
            // The caller's list holds the snapped location and the old point.
            EXPECT_EQ(P1[i].P, raw1[i].P);
            const double d1 = NearestLinkKm(g, P1[i].P, nullptr);
            // Compares distances, not link numbers, so a point equally near to two links passes
            // with either one.
            EXPECT_NEAR(g.nw.DistanceToLinkSimple(P1[i].P, P1[i].loc.link), d1, 1e-9);
            // Starts from the location the output snapped to, which the lines above have just
            // checked against brute force.
            const TLocationReference ref(g.nw, false, TRefOptions{}, CostOf(g, false), P1[i].loc, apIgnore);
            for (int32_t j = 0; j < 40; ++j) {
                const TRec& r = A.Rec[size_t(i * 40 + j)];
                const float want = ref.Cost(P2[j].loc, apIgnore);
                const double dist = std::get<double>(r.Attr[2]), t = std::get<double>(r.Attr[3]);
                if (want >= InfiniteCost) {
                    EXPECT_EQ(dist, -1);
                    continue;
                }
                // A speed of 0 means that no off-road legs are added, neither to the distance nor
                // to the time.
                const double legs = speed == 0 ? 0 : d1 + NearestLinkKm(g, raw2[j].P, nullptr);
                EXPECT_NEAR(dist, double(want) + legs, 1e-5 * std::max(1.0, dist)) << i << " -> " << j;
                // The legs' time at the off-road speed comes on top of the
                // route's own time.
                TCalc route(g.nw, false);
                route.SetShortest(false);
                // The order matters: prepare, search from the origin, then read the route to the
                // target out of that search.
                route.PrepareSearch(true);
                route.SearchFromLocation(P1[i].loc, 0, smAll, nullptr, apIgnore, 0);
                TRoute rt;
                route.RouteToLocation(true, P2[j].loc, apIgnore, rt);
                // The test for 0 also avoids a division by zero. Legs of 0.5 km at speed 15 add
                // 0.5 / 15 * 60 = 2 to the time.
                const double legTime = speed == 0 ? 0 : legs / speed * 60;
                EXPECT_NEAR(t, double(route.RouteTime(rt)) + legTime, 1e-4 * std::max(1.0, t)) << i << " -> " << j;
            }
        }
    }
}

// ---- the same results on every worker count ------------------------------------------

struct TThreadRun {
    std::vector<TMatrix> Matrices;
    // Filled in the order of the file calls in RunAll, and the tests use these positions: n1, n2,
    // l1, l2, p1, p2, l3 are 0 to 6. A new output in between shifts them.
    std::vector<std::vector<std::string>> Files;
};

// Runs the same matrices and files with a given number of workers. The seed, lists and settings
// are fixed, so a difference between two runs can come only from the worker count.
TThreadRun RunAll(TOpenGrid& g, int32_t threads, const std::string& dir) {
    TThreadRun out;
    std::mt19937 rng(23);
    const TIntegerList NL1 = LinkedNodes(g, 25, rng), NL2 = LinkedNodes(g, 30, rng);
    TLocationList LL1 = RandomLocations(g, 25, rng), LL2 = RandomLocations(g, 30, rng);
    TLocationList P1 = RandomPoints(g, 20, rng), P2 = RandomPoints(g, 24, rng);
    TCalc calc(g.nw, false);
    calc.SetFastest(false);
    calc.SetThreads(threads);
    // Settings the workers must carry.
    calc.SetMaxSpeed(55);
    calc.SetDecimalsDist(3);
    calc.SetDecimalsTime(2);
    calc.SetTimeFormatAsString(true);
    out.Matrices.push_back(Matrix(calc, NL1, false, false));
    out.Matrices.push_back(Matrix(calc, NL1, false, true));
    out.Matrices.push_back(Matrix2(calc, NL1, NL2));
    out.Matrices.push_back(MatrixDyn(calc, LL1, true, true));
    out.Matrices.push_back(MatrixDyn2(calc, LL1, LL2));
    const auto file = [&](const std::string& name) {
        // Each file is read back right after it is written, since the next run uses the same
        // names. The records are sorted because the order in which workers write them is not under
        // test.
        out.Files.push_back(SortedRecords(dir + "/" + name + ".csv"));
    };
    MatrixOut(calc, dir + "/n1", gfCSV, NL1, NL2, nullptr, nullptr, true, true, false, true, false, false);
    file("n1");
    // The same list on both sides, here and for l2 and p2, gives the symmetric files whose record
    // counts are checked later.
    MatrixOut(calc, dir + "/n2", gfCSV, NL1, NL1, nullptr, nullptr, true, false, false, false, true, false);
    file("n2");
    MatrixDynOut(calc, dir + "/l1", gfCSV, LL1, LL2, nullptr, nullptr, true, true, false, true, false, false, false);
    file("l1");
    MatrixDynOut(calc, dir + "/l2", gfCSV, LL1, LL1, nullptr, nullptr, true, true, false, false, true, false, false);
    file("l2");
    MatrixPOut(calc, dir + "/p1", gfCSV, P1, P2, nullptr, nullptr, true, true, false, true, false, false, false, 15,
               false);
    file("p1");
    MatrixPOut(calc, dir + "/p2", gfCSV, P1, P1, nullptr, nullptr, true, true, false, true, true, false, false, 15,
               false);
    file("p2");
    // With a cost limit some pairs are left out.
    calc.SetMaxCost(6);
    // Comes last because the cost limit stays set on the calculator and would cut down any output
    // placed after it.
    MatrixDynOut(calc, dir + "/l3", gfCSV, LL1, LL2, nullptr, nullptr, true, true, false, false, false, false, false);
    file("l3");
    return out;
}

TEST(MatrixThreads, OneTwoAndEightWorkersGiveTheSameCellsAndRecords) {
    TOpenGrid g(OneWayGrid(29));
    const std::string dir = testfiles::MakeTempDir("tarnex_matrix_threads");
    const TThreadRun one = RunAll(g, 1, dir);
    // A symmetric file holds each unordered pair once.
    EXPECT_EQ(one.Files[1].size(), 25u * 24 / 2);
    EXPECT_EQ(one.Files[3].size(), 25u * 24 / 2);
    EXPECT_EQ(one.Files[5].size(), 20u * 19 / 2);
    EXPECT_LT(one.Files[6].size(), 25u * 30);
    // Together with the line above: the limit must drop some of the 25 * 30 = 750 pairs but not
    // all, or the limited case would test nothing.
    EXPECT_GT(one.Files[6].size(), 0u);
    for (const int32_t threads : {2, 8}) {
        SCOPED_TRACE(threads);
        const TThreadRun t = RunAll(g, threads, dir);
        // Must stop the test on a mismatch, because the loops below index both runs by the sizes
        // of the first.
        ASSERT_EQ(t.Matrices.size(), one.Matrices.size());
        for (size_t m = 0; m < one.Matrices.size(); ++m) EXPECT_EQ(t.Matrices[m], one.Matrices[m]) << "matrix " << m;
        for (size_t f = 0; f < one.Files.size(); ++f) EXPECT_EQ(t.Files[f], one.Files[f]) << "file " << f;
    }
    std::filesystem::remove_all(dir);
}

// A writer that fills up while eight workers write: the worker that wrote
// the last record it takes sees it full before any other worker can add one,
// so the file holds exactly its limit (no late "full").
TEST(MatrixThreads, AWriterFillingUpUnderWorkersTakesNoRecordBeyondItsLimit) {
    TOpenGrid g(OneWayGrid(29));
    TCalc calc(g.nw, false);
    calc.SetShortest(false);
    calc.SetThreads(8);
    std::mt19937 rng(5);
    const TIntegerList NL = LinkedNodes(g, 25, rng);
    // Each limit is well below the 25 * 24 = 600 pairs of different nodes, so the writer fills up
    // in each run.
    for (const int32_t limit : {1, 2, 7, 50, 333}) {
        // Repeated because the interleaving of the workers changes from run to run, and a single
        // round could miss a late record.
        for (int32_t round = 0; round < 10; ++round) {
            SCOPED_TRACE(limit);
            // A new log for each round, shared with the factory so that it can still be read after
            // the output has thrown.
            auto log = std::make_shared<TWriterLog>();
            TMatrixWriterOverride o(RecordingFactory(log, limit, 0));
            EXPECT_THROW(MatrixOut(calc, "x", gfCSV, NL, NL, nullptr, nullptr, true, false, false, false, false, false),
                         Exception);
            EXPECT_EQ(log->Records.size(), static_cast<size_t>(limit));
            // The writer must be closed even though the run ends in an exception.
            EXPECT_TRUE(log->Closed);
        }
    }
}

}  // namespace
