// The indexed searches against brute force over every node and every segment
// with the same distance function: 10^4 random points per case, on random
// networks (fixed seeds) in the plane and on the sphere north and south of
// the equator, at high southern latitudes and across the antimeridian.
// Equal distances are required; among ties either answer is right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_functions_geometry.h"
#include "search/spatialsearch_test_util.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// One parameter set of the suite, run through every test below. A case with one rectangle leaves
// Area2 as {}, which has no width and so switches the second half off.
struct TBruteCase {
    std::string Name;
    TCoordinateUnit Unit;
    // The network is drawn in one or two rectangles (two: either side of
    // the antimeridian).
    TFloatRect Area1, Area2;
    // Handed to RandomNetwork once per rectangle, so a case with two areas asks for this many on
    // each side: 700 and 700 in the antimeridian case.
    int Links;
    bool CacheShapes = true;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TBruteCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const TBruteCase& c, std::ostream* os) { *os << c.Name; }

class SpatialSearchBruteForce : public SpatialSearchTestBase,
                                public ::testing::WithParamInterface<TBruteCase> {
protected:
    // Runs before each test, so every test opens its own network and no setting made on search_
    // carries over. The seeds are fixed, hence all tests of a case draw the same network.
    void SetUp() override {
        SpatialSearchTestBase::SetUp();
        const TBruteCase& c = GetParam();
        TTestNetwork net = RandomNetwork(c.Unit, c.Area1, c.Links, 17);
        if (c.Area2.xmax > c.Area2.xmin) {
            // A seed of its own, so that the second area is not a shifted copy of the first.
            TTestNetwork other = RandomNetwork(c.Unit, c.Area2, c.Links, 29);
            for (auto& l : other.Links) net.Links.push_back(std::move(l));
        }
        nw_ = OpenIndexed(net, true, c.CacheShapes);
        nw_->SetCoordinateWindow(-1);
        search_ = std::make_unique<TSpatialSearch>(*nw_);
    }

    // Random points over the areas grown by a tenth, plus the gap between
    // them.
    std::vector<TFloatPoint> Points(int n, uint64_t seed) const {
        const TBruteCase& c = GetParam();
        std::mt19937_64 rng(seed);
        std::vector<TFloatPoint> v;
        const auto grown = [](const TFloatRect& R) {
            // A tenth of the width and height on each side: the Metres area, x 1000 to 31000,
            // grows to -2000 to 34000, so some queries fall outside the network.
            const double gx = (R.xmax - R.xmin) / 10, gy = (R.ymax - R.ymin) / 10;
            return TFloatRect{R.xmin - gx, R.ymin - gy, R.xmax + gx, R.ymax + gy};
        };
        const bool two = c.Area2.xmax > c.Area2.xmin;
        const double half = HalfTurn(c.Unit);
        for (int i = 0; i < n; ++i) {
            // With two areas, odd points come from the second and even ones from the first.
            TFloatRect R = grown(two && (i % 2) ? c.Area2 : c.Area1);
            // Angular units have a half turn above zero, and growing must not leave the valid
            // range. Longitude 174 to 180 grows to 173.4 to 180.6 and is cut back to 180; latitude
            // is held between the poles.
            if (half > 0) {
                R.xmin = std::max(R.xmin, -half);
                R.xmax = std::min(R.xmax, half);
                R.ymin = std::max(R.ymin, -half / 2);
                R.ymax = std::min(R.ymax, half / 2);
            }
            // A braced list is evaluated left to right, so x is drawn before y and a seed gives
            // the same points on each run.
            v.push_back({std::uniform_real_distribution<double>(R.xmin, R.xmax)(rng),
                         std::uniform_real_distribution<double>(R.ymin, R.ymax)(rng)});
        }
        return v;
    }

    // Declared before search_, which is built on it: members are destroyed in reverse order, so
    // the search goes first.
    std::unique_ptr<TNetwork> nw_;
    std::unique_ptr<TSpatialSearch> search_;
};

TEST_P(SpatialSearchBruteForce, NearestNodeHasTheBruteForceDistance) {
    // All mismatches are counted but five at most are printed, so a broken search does not flood
    // the log with thousands of lines.
    int mismatches = 0;
    for (const TFloatPoint& P : Points(10000, 5)) {
        int32_t node = -1;
        double distance = -1;
        search_->NearestNode(P, node, distance);
        const TBruteNode b = BruteNearestNode(*search_, *nw_, P);
        // A failed ASSERT leaves the test at once, so node 0 is not looked up below.
        ASSERT_NE(node, 0);
        // The node returned is at the brute-force minimum, in kilometres.
        if (search_->PointDistance(P, nw_->Node2Coordinate_raw(node)) != b.d || distance != b.d * nw_->DistFactor())
            if (++mismatches <= 5)
                ADD_FAILURE() << "at (" << P.x << ", " << P.y << "): node " << node << " at " << distance
                              << " km, brute force node " << b.node << " at " << b.d * nw_->DistFactor();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(SpatialSearchBruteForce, NearestLocationHasTheBruteForceDistance) {
    int mismatches = 0;
    for (const TFloatPoint& P : Points(10000, 6)) {
        TLocation loc;
        int32_t side = 0;
        double distance = -1;
        TFloatPoint Pnew;
        search_->NearestLocation(P, loc, side, distance, Pnew);
        // The strict comparison below keeps the lowest-numbered link among ties. That number
        // serves the failure message; the check itself compares distances.
        double best = TSpatialSearch::NothingFound;
        int32_t bestLink = 0;
        for (int32_t L = 1; L <= nw_->LinkCount(); ++L) {
            const double d = BruteLinkDistance(*search_, *nw_, P, L);
            if (d < best) {
                best = d;
                bestLink = L;
            }
        }
        const double km = best * nw_->DistFactor();
        // The test for link 0 comes first and short-circuits the measuring of a link that does not
        // exist. The comparisons are exact because both sides repeat the same arithmetic.
        bool ok = loc.link != 0 && BruteLinkDistance(*search_, *nw_, P, loc.link) == best && distance == km;
        // The projected point lies at that distance, and the location names it.
        ok = ok && std::fabs(nw_->DistanceBetweenPoints_raw(P, Pnew) - km) <= 1e-9 * (1 + km);
        // The percent: the length along the polyline up to Pnew over the
        // whole length, Pnew lying on one of the segments (a link that
        // doubles back may hold it on several).
        TFloatPointArrayEx line;
        nw_->GetGISSection_raw(loc.link, line);
        // One candidate length for each segment that holds Pnew. On a line from x = 0 to 10 and
        // back, a point at x = 4 gives 4 and 16 of a total of 20, so a percent of 0.2 or 0.8
        // passes.
        std::vector<double> alongs;
        double total = 0;
        for (int32_t j = 1; j < line.Count; ++j) {
            const TFloatPoint& A = line.Pnt[static_cast<size_t>(j) - 1];
            const TFloatPoint& B = line.Pnt[static_cast<size_t>(j)];
            const double len = search_->PointDistance(A, B);
            // Pnew is a rounded result and seldom lies exactly on the segment, hence the
            // tolerance.
            if (search_->PointSegmentDistance(Pnew, A, B) <= 1e-9 * (1 + len))
                alongs.push_back(total + search_->PointDistance(A, Pnew));
            // Added after the candidate is stored, because until here total is the length before
            // this segment. After the loop it is the whole length.
            total += len;
        }
        // Lengths are compared rather than fractions, which avoids dividing by the total. With no
        // candidate any_of is false and the location counts as a mismatch.
        ok = ok && std::any_of(alongs.begin(), alongs.end(), [&](double a) {
                 return std::fabs(loc.percent * total - a) <= 1e-9 * (1 + total);
             });
        if (!ok && ++mismatches <= 5)
            ADD_FAILURE() << "at (" << P.x << ", " << P.y << "): link " << loc.link << " at " << distance
                          << " km, brute force link " << bestLink << " at " << km << "; Pnew (" << Pnew.x << ", "
                          << Pnew.y << "), percent " << loc.percent;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(SpatialSearchBruteForce, RadiusSelectionsEqualBruteForceFiltering) {
    std::mt19937_64 rng(7);
    // The width of Area1 in kilometres, with no allowance for latitude. DegreesNorth is 4 degrees
    // wide, so its radii run up to half a degree of arc.
    const double extent = (GetParam().Area1.xmax - GetParam().Area1.xmin) * RadiansPerUnit(GetParam().Unit) *
                          nw_->DistFactor();
    std::uniform_real_distribution<double> radius(0, extent / 8);
    TIntegerList got;
    // Both passes query the same points, but rng runs on, so the radii differ between them.
    for (const bool mbr : {false, true}) {
        search_->SetMBRselect(mbr);
        int mismatches = 0;
        for (const TFloatPoint& P : Points(300, 8)) {
            const double km = radius(rng);
            // PointDistance and PointSegmentDistance work before DistFactor is applied, so the
            // radius is taken back to their scale.
            const double r = km / nw_->DistFactor();
            const TFloatRect R = search_->RadiusRect(P, r);
            const double half = HalfTurn(GetParam().Unit);
            std::vector<int32_t> nodes, links;
            for (int32_t n = 1; n <= nw_->NodeCount(); ++n) {
                const TFloatPoint Q = nw_->Node2Coordinate_raw(n);
                if (mbr ? PointInRect(R, Q, half) : search_->PointDistance(P, Q) < r) nodes.push_back(n);
            }
            for (int32_t L = 1; L <= nw_->LinkCount(); ++L) {
                TFloatPointArrayEx line;
                nw_->GetGISSection_raw(L, line);
                bool in = false;
                // In rectangle mode a single shape point inside is enough, and a segment that
                // merely crosses does not count. In distance mode the segments are measured, so j
                // = 0, which has no predecessor, is passed over.
                for (int32_t j = 0; j < line.Count && !in; ++j)
                    in = mbr ? PointInRect(R, line.Pnt[static_cast<size_t>(j)], half)
                             : j > 0 && search_->PointSegmentDistance(P, line.Pnt[static_cast<size_t>(j) - 1],
                                                                      line.Pnt[static_cast<size_t>(j)]) < r;
                if (in) links.push_back(L);
            }
            search_->SelectNodesList(P, km, got);
            // Copied out before the link selection reuses got.
            const std::vector<int32_t> gotNodes(got.begin(), got.end());
            search_->SelectLinksList(P, km, got);
            const std::vector<int32_t> gotLinks(got.begin(), got.end());
            // The brute-force lists are ascending and free of duplicates, and whole vectors are
            // compared, so the searches must return theirs the same way.
            if ((gotNodes != nodes || gotLinks != links) && ++mismatches <= 3)
                ADD_FAILURE() << "MBRselect " << mbr << " at (" << P.x << ", " << P.y << ") radius " << km << ": "
                              << gotNodes.size() << " nodes, " << gotLinks.size() << " links; brute force "
                              << nodes.size() << " and " << links.size();
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_P(SpatialSearchBruteForce, RectangleSelectionsEqualBruteForceFiltering) {
    std::mt19937_64 rng(9);
    const TFloatRect A = GetParam().Area1;
    std::uniform_real_distribution<double> ux(A.xmin, A.xmax), uy(A.ymin, A.ymax);
    TIntegerList got;
    for (int i = 0; i < 200; ++i) {
        double x1 = ux(rng), x2 = ux(rng), y1 = uy(rng), y2 = uy(rng);
        // The two corners are drawn in any order, so they are sorted into a proper rectangle.
        const TFloatRect R{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        // Edges count as inside, unlike the strict radius test above.
        const auto inside = [&](const TFloatPoint& Q) {
            return R.xmin <= Q.x && Q.x <= R.xmax && R.ymin <= Q.y && Q.y <= R.ymax;
        };
        std::vector<int32_t> nodes, links;
        for (int32_t n = 1; n <= nw_->NodeCount(); ++n)
            if (inside(nw_->Node2Coordinate_raw(n))) nodes.push_back(n);
        for (int32_t L = 1; L <= nw_->LinkCount(); ++L) {
            TFloatPointArrayEx line;
            nw_->GetGISSection_raw(L, line);
            for (int32_t j = 0; j < line.Count; ++j)
                if (inside(line.Pnt[static_cast<size_t>(j)])) {
                    links.push_back(L);
                    // One point inside is enough; going on would list the link twice.
                    break;
                }
        }
        search_->SelectNodesRect(R, got);
        std::vector<int32_t> gotNodes(got.begin(), got.end());
        // The nodes are sorted first, so their order is left open here. The links are compared as
        // returned and must come in ascending order.
        std::sort(gotNodes.begin(), gotNodes.end());
        search_->SelectLinksRect(R, got);
        const std::vector<int32_t> gotLinks(got.begin(), got.end());
        EXPECT_EQ(gotNodes, nodes) << "rectangle " << i;
        EXPECT_EQ(gotLinks, links) << "rectangle " << i;
    }
}

// Each case added here runs through all four tests. Its Name becomes part of the test name, so it
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Networks, SpatialSearchBruteForce,
    ::testing::Values(
        TBruteCase{"Metres", cuM, {1000, 2000, 31000, 17000}, {}, 1500},
        TBruteCase{"DegreesNorth", cuDeg, {5.0, 43.0, 9.0, 46.0}, {}, 1500},
        TBruteCase{"DegreesSouth", cuDeg, {-60.0, -38.0, -56.0, -34.0}, {}, 1500},
        // Near the pole a degree of longitude is short: the search rectangle
        // must be widened by the latitude nearer the pole.
        TBruteCase{"DegreesFarSouth", cuDeg, {100.0, -79.0, 130.0, -62.0}, {}, 300},
        TBruteCase{"DegreesNearSouthPole", cuDeg, {0.0, -88.0, 60.0, -80.0}, {}, 40},
        TBruteCase{"DegreesAntimeridian", cuDeg, {174.0, -20.0, 180.0, -14.0}, {-180.0, -20.0, -174.0, -14.0}, 700},
        // These two read their shapes from file.
        TBruteCase{"Grads", cuGrad, {10.0, 20.0, 14.0, 24.0}, {}, 800, false},
        TBruteCase{"Radians", cuRad, {-1.2, -0.9, -1.1, -0.8}, {}, 800, false}),
    [](const ::testing::TestParamInfo<TBruteCase>& i) { return i.param.Name; });

}  // namespace
