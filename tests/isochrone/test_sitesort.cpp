// The site list written in its sorted order against the list's own sort:
// short lists, lists far larger than the cache (with runs that start and
// end inside a cache line, and one bucket holding most of the sites), and
// lists with a shared point or a point that is not finite, which must be
// left empty for the caller's sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "isochrone/tarnex_sitesort.h"

using namespace tarnex;

namespace {

// n distinct points in random order; with crowd > 0, that share of them in
// a band a thousandth of the height, so that one bucket holds them; with
// crowd < 0 all in one row.
std::vector<TFloatPoint> Points(size_t n, double crowd, uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0, 1000);
    std::vector<TFloatPoint> p(n);
    for (size_t i = 0; i < n; ++i) {
        const bool crowded = double(i) < crowd * double(n);
        p[i] = {u(rng) + double(i) * 1e-9, crowd < 0 ? 3 : crowded ? 500 + u(rng) / 1e6 : u(rng)};
    }
    std::shuffle(p.begin(), p.end(), rng);
    return p;
}

// Every field of site i tells i apart.
void FillSite(const std::vector<TFloatPoint>& P, size_t i, TCoordCostSite& s) {
    s.P = P[i];
    s.Cost = float(i) * 0.5f;
    s.Site = static_cast<int32_t>(i % 65535);
    s.infotype = static_cast<uint16_t>(i % 3);
    s.Node = static_cast<int32_t>(i) + 1;
    s.Location = {static_cast<int32_t>(i) * 3, double(i) / 7};
}

TCoordCostSiteList SortedByTheList(const std::vector<TFloatPoint>& P) {
    TCoordCostSiteList list;
    list.SetCapacity(static_cast<int32_t>(P.size()));
    for (size_t i = 0; i < P.size(); ++i) {
        TCoordCostSite s;
        FillSite(P, i, s);
        list.Add(s);
    }
    list.Sort();
    return list;
}

void ExpectSame(const TCoordCostSiteList& got, const TCoordCostSiteList& want, const std::string& what) {
    ASSERT_EQ(got.Count(), want.Count()) << what;
    for (int32_t i = 0; i < got.Count(); ++i) {
        const TCoordCostSite &a = got[i], &b = want[i];
        ASSERT_TRUE(a.P.x == b.P.x && a.P.y == b.P.y && a.Cost == b.Cost && a.Site == b.Site &&
                    a.infotype == b.infotype && a.Node == b.Node && a.Location == b.Location)
            << what << ": site " << i << " is site " << a.Node - 1 << ", expected " << b.Node - 1;
    }
}

TEST(WriteSortedSites, GivesTheListsOwnOrderAtEverySize) {
    struct TCase {
        const char* what;
        size_t n;
        double crowd;
    };
    // 48-byte sites: 400,003 of them take 19 MB. Odd counts leave runs that
    // begin and end inside a cache line.
    for (const TCase& c : {TCase{"one site", 1, 0}, TCase{"short", 1000, 0}, TCase{"a few buckets", 70001, 0},
                           TCase{"one row", 5000, -1}, TCase{"long", 400003, 0},
                           TCase{"long, one crowded bucket", 380001, 0.6}}) {
        const std::vector<TFloatPoint> P = Points(c.n, c.crowd, static_cast<uint32_t>(c.n));
        TCoordCostSiteList list;
        ASSERT_TRUE(WriteSortedSites(list, P, [&](size_t i, TCoordCostSite& s) { FillSite(P, i, s); })) << c.what;
        ExpectSame(list, SortedByTheList(P), c.what);
    }
}

TEST(WriteSortedSites, LeavesTheListEmptyForASharedOrNonFinitePoint) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* what;
        size_t n;
        TFloatPoint bad;  // replaces the point of site at; x < 0: a copy of another site's point
        size_t at;
    };
    // The points are checked two at a time: a bad one first or second of
    // its pair, or last of an odd count.
    for (const TCase& c : {TCase{"shared, short", 500, {-1, 0}, 250}, TCase{"shared, long", 360001, {-1, 0}, 180000},
                           TCase{"infinite x", 360001, {inf, 1}, 180000}, TCase{"NaN y", 2000, {1, nan}, 1000},
                           TCase{"NaN x, second of a pair", 2000, {nan, 1}, 1001},
                           TCase{"infinite y, last", 2001, {1, -inf}, 2000}}) {
        std::vector<TFloatPoint> P = Points(c.n, 0, 7);
        P[c.at] = c.bad.x < 0 ? P[c.n / 3] : c.bad;
        TCoordCostSiteList list;
        EXPECT_FALSE(WriteSortedSites(list, P, [&](size_t i, TCoordCostSite& s) { FillSite(P, i, s); })) << c.what;
        EXPECT_EQ(list.Count(), 0) << c.what;
    }
}

}  // namespace
