// Iso-polygon site generation from start nodes on generated grids: node
// sites against the multi-source reference, link sites placed and costed
// from their link's ends, the grown rectangle (planar, south of the
// equator, near a pole), the checks, MaxCost left as it was, thread counts
// that must not change a bit, and the jitter.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "isochrone/isochrone_test_util.h"
#include "isochrone/tarnex_isopoly.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

using TKey = std::pair<double, double>;

TIntegerList ListOf(const std::vector<int32_t>& v) {
    TIntegerList l;
    for (const int32_t x : v) l.Add(x);
    return l;
}

// Keyed on exact coordinates, with no tolerance, so a lookup needs the very doubles the site
// carries. If two sites share a point the later one in the list replaces the earlier, which is why
// callers that rely on the map also check the site count.
std::map<TKey, TCoordCostSite> ByPoint(const TPolyGeneration& p) {
    std::map<TKey, TCoordCostSite> m;
    for (const TCoordCostSite& s : p.CoordCostSiteList) m[{s.P.x, s.P.y}] = s;
    return m;
}

// Compares each site with its predecessor through the list's own order. Equal neighbours pass, so
// sites on the same point are allowed; what fails is a site that sorts before the one ahead of it.
void ExpectSortedPoints(const TPolyGeneration& p) {
    const TCoordCostSiteList& l = p.CoordCostSiteList;
    for (int32_t i = 0; i < l.Count(); ++i) {
        EXPECT_EQ(l[i].infotype, 2);
        if (i > 0) {
            EXPECT_FALSE(TCoordCostSiteList::Less(l[i], l[i - 1])) << i;
        }
    }
}

// Sites are matched by index, so both lists must also be in the same order. Costs are compared as
// bit patterns, which leaves no room for rounding differences between runs. The first mismatch
// ends this helper but not the calling test, and for the start points just the number is compared.
void ExpectSameSites(const TPolyGeneration& a, const TPolyGeneration& b, const std::string& what) {
    ASSERT_EQ(a.CoordCostSiteList.Count(), b.CoordCostSiteList.Count()) << what;
    for (int32_t i = 0; i < a.CoordCostSiteList.Count(); ++i) {
        const TCoordCostSite &x = a.CoordCostSiteList[i], &y = b.CoordCostSiteList[i];
        ASSERT_TRUE(x.P.x == y.P.x && x.P.y == y.P.y && FloatBits(x.Cost) == FloatBits(y.Cost) && x.Site == y.Site)
            << what << ": site " << i;
    }
    EXPECT_EQ(a.StartPoints.size(), b.StartPoints.size());
}

TEST(IsoPoly, NodeSitesCarryTheBestCostBelowMaxCostForEveryThreadCount) {
    TGridOptions o;
    o.Rows = 30;
    o.Cols = 25;
    o.OneWayShare = 0.3;
    o.Seed = 4;
    o.RowLengthKm = {1.0, 0.6, 1.4};
    o.ColLengthKm = {0.8, 1.2};
    TOpenGrid g(o);
    const std::vector<int32_t> starts = {g.Grid.NodeAt(3, 4), g.Grid.NodeAt(20, 18), g.Grid.NodeAt(12, 12)};
    // Offsets go with the starts by index: the second start begins at cost 0, the third at 2.25. A
    // node's cost is therefore the least of offset plus distance over the three starts.
    const std::vector<float> offsets = {0.5f, 0, 2.25f};
    const float maxcost = 9.5f;
    const TMultiSourceResult ref = ReferenceMultiSource(g.RefByLength(), starts, offsets, 0);

    TCalc calc(g.nw, false);
    calc.SetMaxCost(maxcost);
    const TIntegerList NL = ListOf(starts);
    std::unique_ptr<TPolyGeneration> first;
    for (const int32_t threads : {1, 2, 8}) {
        calc.SetThreads(threads);
        auto p = IsoPoly(calc, &NL, nullptr, offsets, 0, 0, {}, nullptr, nullptr);
        // The empty rectangle stands for the whole network, and nodes out of reach keep a site
        // too, so the count is the node count however small MaxCost is. With AddNodes 0 no link
        // sites are added to it.
        ASSERT_EQ(p->CoordCostSiteList.Count(), g.nw.NodeCount());
        ASSERT_EQ(p->StartPoints.size(), 3u);
        // The start points follow the order of the node list, so the second one is the coordinate
        // of the second start.
        EXPECT_EQ(p->StartPoints[1].x, g.nw.Node2Coordinate_raw(starts[1]).x);
        ExpectSortedPoints(*p);
        const auto sites = ByPoint(*p);
        int32_t reached = 0;
        for (int32_t n = 1; n <= g.nw.NodeCount(); ++n) {
            const TFloatPoint q = g.nw.Node2Coordinate_raw(n);
            const TCoordCostSite& s = sites.at({q.x, q.y});
            // The limit is applied here to the reference costs, and it is strict: a node at
            // exactly 9.5 counts as not reached and is expected with InfiniteCost and start 65535.
            const bool in = ref.BestCost[static_cast<size_t>(n)] < maxcost;
            reached += in;
            EXPECT_EQ(s.Cost, in ? ref.BestCost[static_cast<size_t>(n)] : InfiniteCost) << n;
            EXPECT_EQ(s.Site, in ? ref.BestFacility[static_cast<size_t>(n)] : 65535) << n;
        }
        // Both bounds keep the loop above from passing on one branch alone: some nodes must be
        // within MaxCost and some beyond it.
        EXPECT_GT(reached, 50);
        EXPECT_LT(reached, g.nw.NodeCount());
        // The single-thread run becomes the baseline for the runs with 2 and 8 threads. It is
        // moved away last, because the checks above still read p.
        if (first)
            ExpectSameSites(*first, *p, "threads " + std::to_string(threads));
        else
            first = std::move(p);
    }
}

// What the search reached of each link costs, at each end it drove in from,
// what the node site there costs, to the bit: with offsets that a single
// cannot hold added, both round the sum the same way.
TEST(IsoPoly, TheLinksReachedCostWhatTheSitesOfTheirEndsCost) {
    TGridOptions o;
    o.Rows = 20;
    o.Cols = 18;
    o.OneWayShare = 0.3;
    o.Seed = 7;
    TOpenGrid g(o);
    const std::vector<int32_t> starts = {g.Grid.NodeAt(3, 4), g.Grid.NodeAt(15, 12)};
    const std::vector<float> offsets = {0.1f, 0.3f};
    TCalc calc(g.nw, false);
    calc.SetMaxCost(7.7f);
    const TIntegerList NL = ListOf(starts);
    const auto p = IsoPolyFast(calc, &NL, nullptr, offsets, 0, 0, 0, nullptr, nullptr);
    ASSERT_TRUE(p->HasLinkReach);
    // Indexed by node number from 1, so element 0 stays unused. Nodes without a site keep
    // InfiniteCost, so a link end that claims a finite cost at such a node fails below unless it
    // has that very value.
    std::vector<float> nodeCost(static_cast<size_t>(g.nw.NodeCount()) + 1, InfiniteCost);
    for (const TCoordCostSite& s : p->CoordCostSiteList)
        if (s.Node >= 1 && s.Node <= g.nw.NodeCount()) nodeCost[static_cast<size_t>(s.Node)] = s.Cost;
    int32_t ends = 0;
    for (const TLinkReachCost& r : p->LinkReach) {
        // A non-finite cost marks an end the search did not drive in from. The two ends are tested
        // separately, so a link adds nothing, one or two to the count of compared ends.
        if (std::isfinite(r.FromCost)) {
            EXPECT_EQ(r.FromCost, nodeCost[static_cast<size_t>(g.nw.Fromnode[static_cast<size_t>(r.link)])]) << r.link;
            ++ends;
        }
        if (std::isfinite(r.ToCost)) {
            EXPECT_EQ(r.ToCost, nodeCost[static_cast<size_t>(g.nw.tonode[static_cast<size_t>(r.link)])]) << r.link;
            ++ends;
        }
    }
    // Without this an empty or nearly empty LinkReach would pass, as the loop would have compared
    // nothing.
    EXPECT_GT(ends, 100);
    EXPECT_LT(p->LinkReach.size(), static_cast<size_t>(g.nw.LinkCount())) << "the step reaches part of the grid";
}

TEST(IsoPoly, LinkSitesAreSpacedAlongTheirLinkAndCostedFromItsEnds) {
    TGridOptions o;
    o.Rows = 12;
    o.Cols = 10;
    o.OneWayShare = 0.3;
    o.Seed = 9;
    o.RowLengthKm = {1.0, 0.3, 2.2};
    o.ColLengthKm = {1.0, 0.65};
    TOpenGrid g(o);
    const int32_t start = g.Grid.NodeAt(5, 5);
    // The reference has no limit of its own; the test cuts the expected costs at 4 further down,
    // so points beyond the limit are also looked up and must be unassigned.
    const std::vector<float> nodeCost = ReferenceDijkstra(g.RefByLength(), start);
    const auto expected = ExpectedLinkSites(g.nw, 0.3f, nodeCost, g.Grid.Length);
    TCalc calc(g.nw, false);
    calc.SetMaxCost(4);
    const TIntegerList NL = ListOf({start});
    auto p = IsoPoly(calc, &NL, nullptr, {}, 0.3f, 0, {}, nullptr, nullptr);
    ExpectSortedPoints(*p);
    // The 1.0 km links get three points each, the 0.3 km links none.
    ASSERT_EQ(p->CoordCostSiteList.Count(), g.nw.NodeCount() + static_cast<int32_t>(expected.size()));
    const auto sites = ByPoint(*p);
    int32_t reached = 0;
    for (const auto& [q, e] : expected) {
        const TCoordCostSite& s = sites.at(q);
        // Strictly below, as for nodes. A reached site is compared with a tolerance because its
        // cost is interpolated along the link, whereas an unreached one must hold InfiniteCost
        // exactly.
        if (e.cost < 4) {
            ++reached;
            EXPECT_NEAR(s.Cost, e.cost, 1e-5) << e.link << " at " << e.fraction;
            EXPECT_EQ(s.Site, 0);
        } else {
            EXPECT_EQ(s.Cost, InfiniteCost) << e.link << " at " << e.fraction;
            EXPECT_EQ(s.Site, 65535);
        }
    }
    EXPECT_GT(reached, 20);
    // The east link of row 0 from column 0 (1.0 km): points at 250, 500 and 750 m.
    for (const double x : {250.0, 500.0, 750.0}) EXPECT_EQ(sites.count({x, 0.0}), 1u) << x;
    EXPECT_EQ(sites.count({150.0, 1000.0}), 0u);  // row 1 has 0.3 km links: none
}

TEST(IsoPoly, AddNodesExSpacesTheFlaggedLinks) {
    TGridOptions o;
    o.Rows = 2;
    o.Cols = 3;
    TOpenGrid g(o);
    // Links are numbered from 1, so the set needs LinkCount + 1 bits, with bit 0 unused. A set of
    // another size is refused.
    TBitArray ex(int64_t(g.nw.LinkCount()) + 1);
    ex.SetBit2(1, true);  // 1.0 km at 0.3: 3 points; the others at 0.5: 2 points
    TCalc calc(g.nw, false);
    const TIntegerList NL = ListOf({1});
    auto p = IsoPoly(calc, &NL, nullptr, {}, 0.5f, 0.3f, {}, nullptr, &ex);
    // Six nodes of the 2 by 3 grid, three points on the flagged link, and two on each of the
    // others. If the flag were ignored, link 1 would get two points and the count would be one
    // short.
    EXPECT_EQ(p->CoordCostSiteList.Count(), 6 + 3 + 2 * (g.nw.LinkCount() - 1));
    // Single 0.2 (0.200000003) goes into 1.0 four times only: 4 points.
    p = IsoPoly(calc, &NL, nullptr, {}, 0.5f, 0.2f, {}, nullptr, &ex);
    EXPECT_EQ(p->CoordCostSiteList.Count(), 6 + 4 + 2 * (g.nw.LinkCount() - 1));
}

// MaxCost 0 means no limit. The search must work with some large limit in its place, so the test
// checks that the caller's value is back afterwards.
TEST(IsoPoly, MaxCostZeroReachesEverythingAndIsKept) {
    TGridOptions o;
    o.Rows = o.Cols = 6;
    TOpenGrid g(o);
    TCalc calc(g.nw, false);
    const TIntegerList NL = ListOf({g.Grid.NodeAt(0, 0)});
    auto p = IsoPoly(calc, &NL, nullptr, {}, 0.4f, 0, {}, nullptr, nullptr);
    EXPECT_EQ(calc.MaxCost(), 0);  // not left at 1e37
    for (const TCoordCostSite& s : p->CoordCostSiteList) {
        // The farthest node from the corner is 5 + 5 links of 1 km away, so costs end at about 10.
        // A site left at InfiniteCost would break this bound.
        EXPECT_LT(s.Cost, 11);
        EXPECT_EQ(s.Site, 0);
    }
    // A node exactly at MaxCost is not assigned; one just below is.
    calc.SetMaxCost(3);
    p = IsoPoly(calc, &NL, nullptr, {}, 0, 0, {}, nullptr, nullptr);
    const auto sites = ByPoint(*p);
    // Three links of 1 km cost exactly 3, which is not below MaxCost 3, so this node stays
    // unassigned, while the one at 2000 m is reached with cost 2.
    EXPECT_EQ(sites.at({3000.0, 0.0}).Cost, InfiniteCost);
    EXPECT_EQ(sites.at({3000.0, 0.0}).Site, 65535);
    EXPECT_EQ(sites.at({2000.0, 0.0}).Cost, 2);
    EXPECT_EQ(calc.MaxCost(), 3);
}

TEST(IsoPoly, IncludeLinksKeepsTheirEndsAndTheStartNodes) {
    TGridOptions o;
    o.Rows = o.Cols = 4;
    TOpenGrid g(o);
    TBitArray inc(int64_t(g.nw.LinkCount()) + 1);
    inc.SetBit2(1, true);  // (0,0)-(0,1)
    TCalc calc(g.nw, false);
    // The start lies in the corner opposite the included link and is not one of its ends, so its
    // site can be there only because start nodes are kept.
    const TIntegerList NL = ListOf({g.Grid.NodeAt(3, 3)});
    auto p = IsoPoly(calc, &NL, nullptr, {}, 0.3f, 0, {}, &inc, nullptr);
    // A set drops repeated points, so this checks which points occur and not how often.
    std::set<TKey> got;
    for (const TCoordCostSite& s : p->CoordCostSiteList) got.insert({s.P.x, s.P.y});
    EXPECT_EQ(got, (std::set<TKey>{{0, 0}, {1000, 0}, {3000, 3000}, {250, 0}, {500, 0}, {750, 0}}));
    // One bit short, as the bit for link 0 is missing: the smallest mistake a caller can make with
    // the size.
    TBitArray wrong(int64_t(g.nw.LinkCount()));
    ExpectThrowMessage<Exception>([&] { IsoPoly(calc, &NL, nullptr, {}, 0, 0, {}, &wrong, nullptr); },
                                  "IncludeLinks has wrong size");
}

TEST(IsoPoly, BadInputIsRefusedBeforeAnySearchAndLeavesMaxCost) {
    TGridOptions o;
    o.Rows = o.Cols = 3;
    TOpenGrid g(o);
    TCalc calc(g.nw, false);
    const TIntegerList NL = ListOf({1, 2});
    const TIntegerList empty;
    // links has the right size, so the row that passes it gets as far as comparing AddNodes with
    // AddNodesEx. shortSet holds 3 bits, too few for this grid.
    TBitArray links(int64_t(g.nw.LinkCount()) + 1), shortSet(3);
    // One refused call: the arguments and the message expected for them. The order of the checks
    // matters where a row breaks more than one rule, as the message tells which check came first.
    struct TCase {
        float maxcost, addnodes, addnodesEx, buffer;
        // Has to match the two start nodes in length. {1} fails on the length, while {1, -1} has
        // the right length and so fails on the negative value.
        TCostArray offset;
        const TBitArray *inc, *ex;
        const TIntegerList* nl;
        std::string message;
    };
    const TCase cases[] = {
        {0, 0, 0, 0, {}, nullptr, nullptr, &empty, "Both lists can not be empty"},
        {0, -1, 0, 0, {}, nullptr, nullptr, &NL, "AddNodes should be >= 0"},
        {0, 1, -1, 0, {}, nullptr, nullptr, &NL, "AddNodesEx should be >= 0"},
        {0, 0.1f, 0.2f, 0, {}, nullptr, &links, &NL, "AddNodes should be >= AddNodesEx"},
        {0, 0.3f, 0.2f, 0, {}, nullptr, nullptr, &NL, "AddNodesExLinks should be specified if AddNodesEx>0"},
        {-1, 0, 0, 0, {}, nullptr, nullptr, &NL, "Maxcost should be >= 0"},
        {5, 0, 0, -1, {}, nullptr, nullptr, &NL, "Buffer should be >= 0"},
        {0, 0, 0, 1, {}, nullptr, nullptr, &NL, "When Buffer <> 0, Maxcost should be > 0"},
        {0, 0, 0, 0, {1}, nullptr, nullptr, &NL, "NodeList+LocationList && offset need to be of the same length"},
        {0, 0, 0, 0, {1, -1}, nullptr, nullptr, &NL, "Offset values need to >= 0"},
    };
    // The fast form is used because it is the one that takes a buffer. SetMaxCost itself accepts
    // -1, and the refusal comes from the generation, after which the value must still be as set.
    for (const TCase& c : cases) {
        calc.SetMaxCost(c.maxcost);
        ExpectThrowMessage<EOutOfRange>(
            [&] { IsoPolyFast(calc, c.nl, nullptr, c.offset, c.addnodes, c.addnodesEx, c.buffer, c.inc, c.ex); },
            c.message);
        EXPECT_EQ(calc.MaxCost(), c.maxcost) << c.message;
    }
    calc.SetMaxCost(0);
    // The spacings are valid here, 0.3 >= 0.2 > 0, so the size of the set is what gets refused.
    ExpectThrowMessage<Exception>([&] { IsoPoly(calc, &NL, nullptr, {}, 0.3f, 0.2f, {}, nullptr, &shortSet); },
                                  "AddNodesExLinks has wrong size");
    TIntegerList big;
    // One more than the limit. Sites hold the index of their start and 65535 marks an unassigned
    // site, so with at most 65535 starts the highest index is 65534 and the two cannot be
    // confused.
    for (int32_t i = 0; i < 65536; ++i) big.Add(1);
    ExpectThrowMessage<EOutOfRange>([&] { IsoPoly(calc, &big, nullptr, {}, 0, 0, {}, nullptr, nullptr); },
                                    "Lists are too long, max 65535 elements in total");
    // The 3 by 3 grid has nodes 1 to 9, so 10 is the first number out of range. The index in the
    // message counts from 0.
    const TIntegerList bad = ListOf({1, 10});
    ExpectThrowMessage<EOutOfRange>([&] { IsoPoly(calc, &bad, nullptr, {}, 0, 0, {}, nullptr, nullptr); },
                                    "Node at index 1 in list, 10, must be between 1 and 9");
    // Closing comes last because the earlier checks need an open network.
    g.nw.Close();
    ExpectThrowMessage<ENetworkIsClosed>([&] { IsoPoly(calc, &NL, nullptr, {}, 0, 0, {}, nullptr, nullptr); },
                                         "Network is not open");
}

TEST(IsoPoly, RectangleGrowsByTheReachOfTheStarts) {
    TGridOptions o;
    o.Rows = o.Cols = 30;
    TOpenGrid g(o);
    TCalc calc(g.nw, false);
    calc.SetMaxCost(4.5f);
    // NodeAt takes row and column, so the starts stand at (10000, 10000) and (20000, 12000). With
    // 4500 m around each they span x 5500 .. 24500 and y 5500 .. 16500.
    const TIntegerList NL = ListOf({g.Grid.NodeAt(10, 10), g.Grid.NodeAt(12, 20)});
    // Straight 1 km links: alpha 1, reach 4.5 km around each start; with the
    // rectangle (0, 0)-(1000, 2000) the area is x 0 .. 24500, y 0 .. 16500.
    auto p = IsoPoly(calc, &NL, nullptr, {}, 0, 0, TFloatRect{0, 0, 1000, 2000}, nullptr, nullptr);
    // Columns 0 to 24 and rows 0 to 16 qualify, 425 nodes. Nodes in the area that no start
    // reaches, such as the one at (0, 0), belong to it as well.
    std::set<TKey> expected;
    for (int32_t r = 0; r < 30; ++r)
        for (int32_t c = 0; c < 30; ++c)
            if (c * 1000 <= 24500 && r * 1000 <= 16500) expected.insert({c * 1000.0, r * 1000.0});
    std::set<TKey> got;
    for (const TCoordCostSite& s : p->CoordCostSiteList) got.insert({s.P.x, s.P.y});
    EXPECT_EQ(got, expected);
    // The fast form: only the starts' reach plus the buffer (1 km).
    p = IsoPolyFast(calc, &NL, nullptr, {}, 0, 0, 1, nullptr, nullptr);
    expected.clear();
    for (int32_t r = 0; r < 30; ++r)
        for (int32_t c = 0; c < 30; ++c)
            if (c >= 5 && c <= 25 && r >= 5 && r <= 17) expected.insert({c * 1000.0, r * 1000.0});
    got.clear();
    for (const TCoordCostSite& s : p->CoordCostSiteList) got.insert({s.P.x, s.P.y});
    EXPECT_EQ(got, expected);
}

// Every site a start reaches on the whole network is also in the fast
// form's area, with the same cost and start.
void ExpectFastKeepsEveryReachedSite(TCalc& calc, const TIntegerList& NL, float addnodes) {
    auto whole = IsoPoly(calc, &NL, nullptr, {}, addnodes, 0, {}, nullptr, nullptr);
    auto fast = IsoPolyFast(calc, &NL, nullptr, {}, addnodes, 0, 0, nullptr, nullptr);
    const auto inFast = ByPoint(*fast);
    int32_t reached = 0;
    for (const TCoordCostSite& s : whole->CoordCostSiteList) {
        // The fast form may leave out sites that no start reaches, so these are not looked for.
        if (s.Cost >= InfiniteCost) continue;
        ++reached;
        const auto it = inFast.find({s.P.x, s.P.y});
        ASSERT_NE(it, inFast.end()) << "site at " << s.P.x << ", " << s.P.y << " (cost " << s.Cost << ") is missing";
        // Exact, because limiting the area decides which sites are listed and must not alter the
        // costs.
        EXPECT_EQ(it->second.Cost, s.Cost);
        EXPECT_EQ(it->second.Site, s.Site);
    }
    EXPECT_GT(reached, 10);
    // The area has to cut something off; if both lists were equally long, finding the reached
    // sites in the fast one would prove nothing.
    EXPECT_LT(fast->CoordCostSiteList.Count(), whole->CoordCostSiteList.Count());
}

// A grid in degrees spanning 20 km rows over about 20 degrees of latitude,
// each row's east-west links as long as they are on the sphere, so that
// the network's alpha bounds the reach truly.
TGridOptions WideLatitudeGrid(bool south) {
    TGridOptions o;
    o.Rows = 110;
    o.Cols = 24;
    o.SpacingKm = 20;
    o.Degrees = true;
    o.South = south;
    o.OriginLat = south ? 60 : 40;
    // The grid is built twice: this first one just supplies the coordinates from which the row
    // lengths are measured, and the caller builds the real one from the completed options.
    TGridNetwork probe = MakeGridNetwork(o);
    for (int32_t r = 0; r < o.Rows; ++r)
        o.RowLengthKm.push_back(1.0001 * TestSegmentKm(probe.Point(r, 0), probe.Point(r, 1), tarnex::cuDeg));
    // The factor 1.0001 makes links slightly longer than the distance between their ends, so
    // rounding cannot make a link shorter than the straight line, which would let the search get
    // further than the area allows for.
    o.ColLengthKm = {1.0001 * TestSegmentKm(probe.Point(0, 0), probe.Point(1, 0), tarnex::cuDeg)};
    return o;
}

TEST(IsoPoly, FastAreaHoldsEverythingReachedSouthAndNorth) {
    for (const bool south : {true, false}) {
        SCOPED_TRACE(south ? "south" : "north");
        TOpenGrid g(WideLatitudeGrid(south));
        TCalc calc(g.nw, false);
        calc.SetMaxCost(100.5f);  // five 20 km links
        // Starts 20 degrees apart: the east-west reach differs by half.
        const TIntegerList NL = ListOf({g.Grid.NodeAt(2, 5), g.Grid.NodeAt(107, 5)});
        // Points every 7 km put two sites on a 20 km link, so sites beyond the last node reached,
        // closer to the edge of the area, are tested too.
        ExpectFastKeepsEveryReachedSite(calc, NL, 7.0f);
    }
}

TEST(IsoPoly, NearThePoleTheAreaIsClampedAndWhole) {
    TGridOptions o;
    o.Rows = 6;
    o.Cols = 6;
    o.Degrees = true;
    o.OriginLat = 89.9;
    o.SpacingKm = 1;
    TOpenGrid g(o);
    TCalc calc(g.nw, false);
    calc.SetMaxCost(50);
    const TIntegerList NL = ListOf({g.Grid.NodeAt(0, 0)});
    // The start is 0.1 degrees from the pole, about 11 km, and the reach is 50 km. The area
    // therefore takes in the pole and with it all longitudes, so no node may be missing.
    auto fast = IsoPolyFast(calc, &NL, nullptr, {}, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(fast->CoordCostSiteList.Count(), g.nw.NodeCount());
    // The inverted rectangle is empty, so the result comes from the start alone. 50 km are 0.45
    // degrees: the top, 90.35, is cut to 90 and the bottom is 89.45.
    const TFloatRect r = GrowSiteRect({InfiniteCost, InfiniteCost, -InfiniteCost, -InfiniteCost}, {{10, 89.9}}, 50,
                                      cuDeg, 1);
    EXPECT_EQ(r.xmin, -180);
    EXPECT_EQ(r.xmax, 180);
    EXPECT_EQ(r.ymax, 90);
    EXPECT_NEAR(r.ymin, 89.9 - 50.0 / 40000 * 360, 1e-12);
}

TEST(GrowSiteRect, WidensAtTheLatitudeNearestThePole) {
    // 400 km: 3.6 degrees north-south. South of the equator the southern
    // start decides: cos(-50 - 3.6) for both.
    const TFloatRect r = GrowSiteRect({InfiniteCost, InfiniteCost, -InfiniteCost, -InfiniteCost},
                                      {{10, -50}, {20, -30}}, 400, cuDeg, 1);
    // About 6.07 degrees, against 4.32 if the start at -30 were widened at its own outer latitude
    // of 33.6. The larger value is used on both sides, giving x from about 3.93 to 26.07.
    const double dx = 3.6 / std::cos(53.6 * 3.14159265358979323846 / 180);
    EXPECT_NEAR(r.xmin, 10 - dx, 1e-9);
    EXPECT_NEAR(r.xmax, 20 + dx, 1e-9);
    EXPECT_NEAR(r.ymin, -53.6, 1e-9);
    EXPECT_NEAR(r.ymax, -26.4, 1e-9);
    // Planar: R / DistFactor both ways.
    const TFloatRect q = GrowSiteRect({0, 0, 1, 1}, {{5, 5}}, 2, cuM, 0.001);
    // 2 km at 0.001 km per unit are 2000 units around (5, 5). The rectangle passed in lies inside
    // that already and changes nothing.
    EXPECT_EQ(q.xmin, -1995);
    EXPECT_EQ(q.ymin, -1995);
    EXPECT_EQ(q.xmax, 2005);
    EXPECT_EQ(q.ymax, 2005);
}

TEST(IsoPoly, JitterMovesSitesByLessThanAMillionthOfTheArea) {
    TGridOptions o;
    o.Rows = o.Cols = 10;
    TOpenGrid g(o);
    TCalc calc(g.nw, false);
    calc.SetMaxCost(3);
    const TIntegerList NL = ListOf({g.Grid.NodeAt(5, 5)});
    auto a = IsoPolyFast(calc, &NL, nullptr, {}, 0.3f, 0, 0, nullptr, nullptr);
    auto b = IsoPolyFast(calc, &NL, nullptr, {}, 0.3f, 0, 0, nullptr, nullptr);
    // Two runs with the jitter off must agree bit for bit; otherwise the differences measured
    // below could not be put down to the jitter.
    ExpectSameSites(*a, *b, "jitter off");
    calc.SetIsopolyRandomnization(true);
    auto c = IsoPolyFast(calc, &NL, nullptr, {}, 0.3f, 0, 0, nullptr, nullptr);
    ASSERT_EQ(c->CoordCostSiteList.Count(), a->CoordCostSiteList.Count());
    // Area 2000 .. 8000 both ways: moves below 6000 / 2e6 = 0.003. The
    // sites stand on whole metres, so each moved one is found by rounding.
    const auto before = ByPoint(*a);
    // Counts the sites whose x changed. Without it, a jitter that does nothing would pass the
    // distance checks.
    int32_t moved = 0;
    for (const TCoordCostSite& y : c->CoordCostSiteList) {
        const auto it = before.find({std::round(y.P.x), std::round(y.P.y)});
        ASSERT_NE(it, before.end()) << y.P.x << ", " << y.P.y;
        EXPECT_LE(std::abs(it->second.P.x - y.P.x), 0.003);
        EXPECT_LE(std::abs(it->second.P.y - y.P.y), 0.003);
        moved += it->second.P.x != y.P.x;
        // The jitter shifts the point but not the cost, which still belongs to the original place
        // on the network.
        EXPECT_EQ(it->second.Cost, y.Cost);
    }
    EXPECT_GT(moved, 0);
    // The whole network has no area: nothing moves.
    auto w1 = IsoPoly(calc, &NL, nullptr, {}, 0.3f, 0, {}, nullptr, nullptr);
    // w1 was generated with the jitter on and w2 is generated with it off, so equal bits show that
    // the setting has no effect without an area.
    calc.SetIsopolyRandomnization(false);
    auto w2 = IsoPoly(calc, &NL, nullptr, {}, 0.3f, 0, {}, nullptr, nullptr);
    ExpectSameSites(*w1, *w2, "whole network");
}

}  // namespace
