// TRouteCalc: the one-to-one search between two nodes, and what it shares
// with the search between locations (set-up, lazy label reset, the two
// relaxations with the A* key, hierarchy levels and cul-de-sac skipping).
//
// Labels are reset lazily: a label is reset when the search first touches
// it, and a bit per node (link) marks what was touched, so a short route on
// a large network costs what it visits, not the network's size. The readers
// of TCalc honour the marks.
//
// The queue key is cost + Falpha x crow-fly distance to the target. With a
// factor no larger than the network's (PrepareAlpha) the estimate never
// exceeds the remaining cost and grows by at most a link's cost along it,
// so the first settled copy of a label is its cheapest, and the target is
// settled at its cheapest cost.
#include <algorithm>
#include <cmath>

#include "network/tarnex_arealist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"
#include "search/tarnex_routecalc_internal.h"

namespace tarnex {

using routecalc_detail::BitOf;

// Smallest ratio of stored length to crow-fly distance over the links of nonzero length, capped at
// 1. A link stored as 80 whose ends are 100 apart gives ratio 1.25 and a bound of 0.8. The scan
// over all links is repeated only when the address of the Fromnode array changes.
double TRouteCalc::LengthBound() {
    const TNetwork& nw = Network();
    const void* identity = nw.Fromnode.data();
    if (FLengthBoundIdentity == identity && FLengthBound > 0) return FLengthBound;
    double ratio = 0;
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        const float len = nw.FLength[static_cast<size_t>(l)];
        if (len == 0) continue;
        ratio = std::max(ratio, nw.DistanceBetweenNodes_raw(nw.Fromnode[static_cast<size_t>(l)],
                                                            nw.tonode[static_cast<size_t>(l)]) / len);
    }
    FLengthBound = ratio > 1 ? 1 / ratio : 1;
    FLengthBoundIdentity = identity;
    return FLengthBound;
}

// Planar points are copied with z = 0; angular ones are turned into radians and then into a point
// on the unit sphere, x being the longitude and y the latitude. Longitude 90 degrees on the
// equator becomes about (0, 1, 0).
void TRouteCalc::NodeXYZ(const TFloatPoint& p, double* xyz) const {
    if (!FAngular) {
        xyz[0] = p.x;
        xyz[1] = p.y;
        xyz[2] = 0;
        return;
    }
    double f = 1;
    switch (Network().CoordinateUnit()) {
        case cuDeg: f = M_PI / 180; break;
        case cuGrad: f = M_PI / 200; break;
        default: break;
    }
    const double lon = p.x * f, lat = p.y * f;
    xyz[0] = std::cos(lat) * std::cos(lon);
    xyz[1] = std::cos(lat) * std::sin(lon);
    xyz[2] = std::sin(lat);
}

void TRouteCalc::EnsureNodeXYZ() {
    const TNetwork& nw = Network();
    const TCoordinateUnit u = nw.CoordinateUnit();
    const bool angular = u == cuRad || u == cuDeg || u == cuGrad;
    // Read ahead of the cache test, so the factor is refreshed even when the vectors are reused.
    FDistFactor = nw.DistFactor();
    const void* identity = nw.Fromnode.data();
    const size_t size = 3 * (static_cast<size_t>(nw.NodeCount()) + 1);
    if (FAngular == angular && FNodeXYZIdentity == identity && FNodeXYZ.size() == size) return;
    // NodeXYZ reads this flag, so it has to be set before the loop.
    FAngular = angular;
    FNodeXYZ.assign(size, 0);
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) NodeXYZ(nw.Node2Coordinate_raw(n), &FNodeXYZ[3 * size_t(n)]);
    FNodeXYZIdentity = identity;
}

bool TRouteCalc::SkipNode(int32_t node) const { return FSkipNodeList && BitOf(*FSkipNodeList, node); }

// True when no link at the node lies outside the cul-de-sacs, which also holds for a node without
// links.
bool TRouteCalc::NodeInCulDeSac(int32_t node) const {
    const TNetwork& nw = Network();
    const int32_t d = nw.Degree_raw(node);
    for (int32_t i = 1; i <= d; ++i)
        if (!BitOf(nw.CulDeSacBits(), std::abs(nw.FNodearray[static_cast<size_t>(i)][static_cast<size_t>(node)])))
            return false;
    return true;
}

double TRouteCalc::DistToTarget(int32_t node) const {
    const TNetwork& nw = Network();
    return nw.DistanceBetweenPoints_raw(nw.Node2Coordinate_raw(node), FTarget);
}

// After PrepareSearch(true) and with FTarget set: the graph and its costs,
// the marks cleared.
void TRouteCalc::BeginRouteSearch() {
    const TNetwork& nw = Network();
    EnsureGraph();
    EnsureCosts();
    EnsureSigns();
    FTimeDep = TimeDependent();
    FSearchAreaRule = false;
    FSearchArea = 0;
    FLastUnrestricted = false;
    FSmartInit2 = true;  // the marks below say which labels are this search's
    FnodeTurnMode = 0;
    Flinkdyn = 0;
    Fpercentdyn = 0;
    // Sets FAngular, on which the conversion of FTarget in the next step depends.
    EnsureNodeXYZ();
    NodeXYZ(FTarget, FTargetXYZ);
    if (Turnmode()) {
        // Links count from 1, so bit LinkCount must fit too: 64 links need bits 0 to 64, which is
        // 64 / 32 + 1 = 3 words.
        const size_t words = static_cast<size_t>(nw.LinkCount()) / 32 + 1;
        ResetMarks(FSmartInitLinks, words);
        if (FStartPred.size() != static_cast<size_t>(nw.LinkCount()) + 1)
            FStartPred.assign(static_cast<size_t>(nw.LinkCount()) + 1, 0);
        // Clears just the entries that SettleTurnItem recorded, not the whole array.
        for (const int32_t k : FStartPredTouched) FStartPred[static_cast<size_t>(k)] = 0;
        FStartPredTouched.clear();
        FRQT.Clear();
    } else {
        const size_t words = static_cast<size_t>(nw.NodeCount()) / 32 + 1;
        ResetMarks(FSmartInitNodes, words);
        if (FRouteLink.size() != static_cast<size_t>(nw.NodeCount()) + 1)
            FRouteLink.assign(static_cast<size_t>(nw.NodeCount()) + 1, 0);
        // A search stops once the target is settled, so items of the previous one may still be
        // queued.
        FRQ1.Clear();
        FRQ2.Clear();
    }
}

// Offers each usable neighbour the cost of going through this node, whose own label must already
// be set. An offer changes the neighbour's cost but leaves pred at UnsettledLabel; RouteNodeMode
// sets pred when the item leaves the queue.
void TRouteCalc::RelaxRouteNode(int32_t node, TSearchHeap<TRouteItem>& Q, int32_t culFlag) {
    const TNetwork& nw = Network();
    const size_t n = static_cast<size_t>(node);
    const int32_t level = FHierarchy ? HierarchyLevel(DistToTarget(node), Lmax) : 5;
    if (fIncludeNodes && !BitOf(*fIncludeNodes, node)) return;
    const float c0 = FNodeLabels[n].cost;
    // The settings as locals, and each bit set as its words or null when it
    // does not apply: the compiler keeps them in registers through the loop.
    const bool oneWay = !FIgnoreOneWay, hierarchy = FHierarchy, limits = Fanylimit, timeDep = FTimeDep;
    const int32_t closed = FClosedLink;
    const float alpha = Falpha;
    const uint32_t* area = FAreaRule ? FNoDriveThroughBits.Words().data() : nullptr;
    const uint32_t* skip = FSkipLinkList ? FSkipLinkList->Words().data() : nullptr;
    // Cul-de-sac links are left out while neither end of the route is in one.
    const uint32_t* cds = culFlag == 0 ? nw.CulDeSacBits().Words().data() : nullptr;
    auto bit = [](const uint32_t* words, int32_t k) { return (words[static_cast<uint32_t>(k) >> 5] >> (k & 31)) & 1u; };
    const int32_t first = FFirst[n], last = FFirst[n + 1];
    for (int32_t i = first; i < last; ++i) {
        const TEdge& e = FEdges[static_cast<size_t>(i)];
        // A negative other marks an edge that is open only when one-way rules are ignored; the
        // sign is removed further down.
        if (oneWay && e.other < 0) continue;
        const int32_t k = e.link > 0 ? e.link : -e.link;
        if (k == closed) continue;
        if (area && !bit(area, k)) continue;
        if (cds && bit(cds, k)) continue;
        if (hierarchy && nw.GetHierarchy(k) > level) continue;
        if (skip && bit(skip, k)) continue;
        if (limits && !LinkWithinLimits(k)) continue;
        const int32_t other = e.other < 0 ? -e.other : e.other;
        // With time-dependent costs the edge is priced from the cost already spent on reaching the
        // node.
        const float nc = c0 + (timeDep ? EdgeCost(e, c0) : e.cost);
        // Must come before the label is read, which may still hold a value from an earlier search.
        TouchNode(other);
        TNodeLabel& l = FNodeLabels[static_cast<size_t>(other)];
        // With 10 on an unsettled label, offers of 10 or 11 are dropped and one of 9 is queued
        // beside the old item. Among equal costs the first offer stays.
        if (l.pred != UnsettledLabel || !(nc < l.cost)) continue;
        l.cost = nc;  // the best offer so far; the label is set when it leaves
        const float key = alpha != 0 ? static_cast<float>(nc + alpha * CrowFly(other)) : nc;
        Q.Push({key, nc, other, e.link});
    }
}

// Labels link directions instead of nodes, because a turn's cost depends on the link one arrives
// by. Here a is the arrival link (0 at the start) and c the cost at node. An offer goes to cost1
// for travel from Fromnode to tonode and to cost2 for the reverse.
void TRouteCalc::RelaxRouteTurn(int32_t a, int32_t node, float c, int32_t culFlag, int32_t targetLink, bool start) {
    const TNetwork& nw = Network();
    const size_t n = static_cast<size_t>(node);
    const int32_t level = FHierarchy ? HierarchyLevel(DistToTarget(node), Lmax) : 5;
    // Signed by travel direction: for a link 7 from node 3 to node 9, arriving at 9 gives 7 and
    // arriving at 3 gives -7.
    const int32_t fromLink = a == 0 ? 0 : (nw.tonode[static_cast<size_t>(a)] == node ? a : -a);
    const bool oneWay = !FIgnoreOneWay;
    const bool skipCds = !FSkipCulDeSacOptimization && culFlag == 0;
    const int32_t first = FFirst[n], last = FFirst[n + 1];
    for (int32_t i = first; i < last; ++i) {
        const TEdge& e = FEdges[static_cast<size_t>(i)];
        if (oneWay && e.other < 0) continue;
        const int32_t k = e.link > 0 ? e.link : -e.link;
        if (k == FClosedLink) continue;
        if (FAreaRule && !BitOf(FNoDriveThroughBits, k)) continue;
        if (skipCds && BitOf(nw.CulDeSacBits(), k)) continue;
        if (FHierarchy && nw.GetHierarchy(k) > level) continue;
        if (FSkipLinkList && BitOf(*FSkipLinkList, k)) continue;
        // Leaving by the arrival link is a U-turn. At the start a is 0, which matches no link, so
        // the test does not apply.
        if (k == a && !UTurnPermitted(fromLink)) continue;
        if (fIncludeNodes && !BitOf(*fIncludeNodes, node)) continue;
        if (Fanylimit && !LinkWithinLimits(k)) continue;
        const float t = FTurnCosts ? TurnCost(fromLink, k, c) : 0;
        if (t < 0) continue;
        TouchLink(k);
        TLinkLabel& l = FLinkLabels[static_cast<size_t>(k)];
        const bool ft = e.link > 0;
        if ((ft ? l.p1 : l.p2) != UnsettledLabel) continue;
        const float nc = (t + c) + (FTimeDep ? EdgeCost(e, c) : e.cost);
        float& offer = ft ? l.cost1 : l.cost2;
        if (!(nc < offer)) continue;
        offer = nc;
        const int32_t next = e.other < 0 ? -e.other : e.other;
        // The target link is queued on its plain cost, without an estimate. RouteTurnMode passes 0
        // as targetLink, so no link is exempt there.
        const float key =
            Falpha != 0 && k != targetLink ? static_cast<float>(nc + Falpha * CrowFly(next)) : nc;
        FRQT.Push({key, nc, e.link, fromLink, start});
    }
}

// Fixes the label of one link direction, or returns false for an outdated item. If a direction was
// queued at 12 and then at 10, the 10 settles it and the 12 is refused later because the
// predecessor is set.
bool TRouteCalc::SettleTurnItem(const TRouteTurnItem& item) {
    const int32_t k = item.link > 0 ? item.link : -item.link;
    TLinkLabel& l = FLinkLabels[static_cast<size_t>(k)];
    int32_t& p = item.link > 0 ? l.p1 : l.p2;
    if (p != UnsettledLabel) return false;
    float& c = item.link > 0 ? l.cost1 : l.cost2;
    if (item.cost > c) return false;  // a cheaper offer is still queued
    c = item.cost;
    p = item.fromLink;
    if (item.start) {
        // Value 1 stands for travel from Fromnode to tonode and 2 for the reverse; one link can
        // carry both.
        FStartPred[static_cast<size_t>(k)] |= item.link > 0 ? 1 : 2;
        FStartPredTouched.push_back(k);
    }
    return true;
}

// Returns the cost of the route, 0 when both nodes are the same, or -1 when either node is on the
// skip list or the search runs out of items.
float TRouteCalc::Route(int32_t node1, int32_t node2) {
    PrepareSearch(true);
    TNetwork& nw = Network();
    nw.CheckNode(node1);
    nw.CheckNode(node2);
    Flinkdyn = 0;
    Fpercentdyn = 0;
    if (SkipNode(node1) || SkipNode(node2)) return -1;
    if (node1 == node2) return 0;
    FAreaRule = NoDriveThrough();
    if (FAreaRule) {
        if (FNoDriveThroughBits.Size() != int64_t(nw.LinkCount()) + 1)
            FNoDriveThroughBits = TBitArray(int64_t(nw.LinkCount()) + 1);
        nw.AreaList().Update(FNoDriveThroughBits, nw.NodeArea(node1), nw.NodeArea(node2));
    }
    // Starting value for the hierarchy test; with FHierarchy set, the searches replace it with the
    // level of the link they last took.
    Lmax = 5;
    PrepareAlpha();
    FTarget = nw.Node2Coordinate_raw(node2);
    BeginRouteSearch();
    return Turnmode() ? RouteTurnMode(node1, node2) : RouteNodeMode(node1, node2);
}

float TRouteCalc::RouteNodeMode(int32_t node1, int32_t node2) {
    const TNetwork& nw = Network();
    // 2 keeps cul-de-sac links open throughout because the target lies in one. 1 keeps them open
    // until the first link outside a cul-de-sac leaves the queue, after which the flag is 0 and
    // they are left out.
    int32_t culFlag = NodeInCulDeSac(node2) ? 2 : NodeInCulDeSac(node1) ? 1 : 0;
    TouchNode(node1);
    // Predecessor 0 marks the start, where WalkNodes stops. Without the touch before it, a later
    // edge back to this node would reset the label.
    FNodeLabels[static_cast<size_t>(node1)] = {0, 0};
    int32_t current = node1;
    for (;;) {
        // A skipped node can be settled, but its links are not relaxed, so no route passes through
        // it.
        if (!SkipNode(current) || current == node1) RelaxRouteNode(current, FRQ1, culFlag);
        TRouteItem item{};
        bool got = false;
        while (!FRQ1.Empty()) {
            item = FRQ1.Pop();
            const int32_t k = item.link > 0 ? item.link : -item.link;
            if (culFlag == 1 && !BitOf(nw.CulDeSacBits(), k)) culFlag = 0;
            const TNodeLabel& l = FNodeLabels[static_cast<size_t>(item.node)];
            if (l.pred == UnsettledLabel && !(item.cost > l.cost)) {
                got = true;
                break;
            }
        }
        if (!got) return -1;
        if (FHierarchy) Lmax = nw.GetHierarchy(item.link > 0 ? item.link : -item.link);
        FNodeLabels[static_cast<size_t>(item.node)] = {item.cost, FromOf(item)};
        FRouteLink[static_cast<size_t>(item.node)] = item.link;
        current = item.node;
        // Tested when the target leaves the queue, not when it enters, since a cheaper offer could
        // still follow until then.
        if (current == node2) return item.cost;
    }
}

// Runs like RouteNodeMode but settles link directions, so a node is expanded once for each
// direction it is entered by. The first items get predecessor 0 because link starts at 0.
float TRouteCalc::RouteTurnMode(int32_t node1, int32_t node2) {
    const TNetwork& nw = Network();
    int32_t culFlag = NodeInCulDeSac(node2) ? 2 : NodeInCulDeSac(node1) ? 1 : 0;
    int32_t node = node1, link = 0;
    float c = 0;
    for (;;) {
        if (!SkipNode(node) || node == node1) RelaxRouteTurn(link, node, c, culFlag, 0, false);
        TRouteTurnItem item{};
        bool got = false;
        while (!FRQT.Empty()) {
            item = FRQT.Pop();
            const int32_t k = item.link > 0 ? item.link : -item.link;
            if (culFlag == 1 && !BitOf(nw.CulDeSacBits(), k)) culFlag = 0;
            if (FHierarchy) Lmax = nw.GetHierarchy(k);
            if (SettleTurnItem(item)) {
                got = true;
                break;
            }
        }
        if (!got) return -1;
        link = item.link > 0 ? item.link : -item.link;
        node = item.link > 0 ? nw.tonode[static_cast<size_t>(link)] : nw.Fromnode[static_cast<size_t>(link)];
        c = item.cost;
        if (node == node2) return c;
    }
}

// Follows pred back to the start and then reverses both lists. On false they may be partly filled,
// and BuildRoute discards them.
bool TRouteCalc::WalkNodes(int32_t node, std::vector<int32_t>& nodes, std::vector<int32_t>& links) const {
    const TNetwork& nw = Network();
    nodes.clear();
    links.clear();
    if (FRouteLink.size() != static_cast<size_t>(nw.NodeCount()) + 1) return false;
    nodes.push_back(node);
    int32_t cur = node;
    // A path without repeated nodes needs fewer steps than there are nodes, so the limit ends a
    // walk through labels that form a loop.
    for (int32_t steps = 0; steps <= nw.NodeCount(); ++steps) {
        const TNodeLabel& l = FNodeLabels[static_cast<size_t>(cur)];
        if (l.pred == 0) {
            std::reverse(nodes.begin(), nodes.end());
            std::reverse(links.begin(), links.end());
            return true;
        }
        // The link the route search settled cur by: it joins the two nodes
        // and its cost closes the labels; otherwise the labels are those of
        // another search.
        const int32_t s = FRouteLink[static_cast<size_t>(cur)];
        const int32_t k = s > 0 ? s : -s;
        if (k == 0 || k > nw.LinkCount()) return false;
        const int32_t from = s > 0 ? nw.Fromnode[static_cast<size_t>(k)] : nw.tonode[static_cast<size_t>(k)];
        const int32_t to = s > 0 ? nw.tonode[static_cast<size_t>(k)] : nw.Fromnode[static_cast<size_t>(k)];
        if (from != l.pred || to != cur) return false;
        const float c0 = FNodeLabels[static_cast<size_t>(from)].cost;
        const float lc = s > 0 ? LinkCostFT(k, c0) : LinkCostTF(k, c0);
        // Compared without a tolerance: the sum must reproduce the label exactly, or the walk is
        // given up.
        if (c0 + lc != l.cost) return false;
        // The recorded link is used, so parallel links between the same two nodes are told apart.
        links.push_back(s);
        nodes.push_back(from);
        cur = from;
    }
    return false;
}

// RouteTurnMode does not fill FRouteLink, so turn mode goes straight to TCalc, as do nodes out of
// range or without a finite cost. The range test must precede NodeCost.
TRoute TRouteCalc::BuildRoute(int32_t node) const {
    if (Turnmode() || node < 1 || node > Network().NodeCount() || NodeCost(node) >= InfiniteCost)
        return TCalc::BuildRoute(node);
    TRoute route;
    if (!WalkNodes(node, route.nodes, route.links)) return TCalc::BuildRoute(node);
    return route;
}

}  // namespace tarnex
