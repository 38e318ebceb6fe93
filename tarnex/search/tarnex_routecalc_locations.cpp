// TRouteCalc: routes between two locations on links, with approach sides,
// one-way rules, the same-link cases and duplicate partner links.
//
// Node mode seeds the two ends of the start link as two sources with their
// own queues and start costs; the second is seeded only once the first one's
// frontier costs more than its start cost (or the first has nothing left to
// offer). Turn mode searches link directions from the start link's ends
// until the wanted arrivals on the end link are settled, or until no later
// arrival could still be cheaper than the best one found.
#include <algorithm>
#include <cmath>

#include "network/tarnex_arealist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"
#include "search/tarnex_routecalc_internal.h"

namespace tarnex {

using routecalc_detail::BitOf;

namespace {
// One-way code of a link as the searches see it.
int32_t OneWayCode(const TNetwork& nw, int32_t link, bool ignore) { return ignore ? 0 : nw.OneWayGet_raw(link); }
}  // namespace

float TRouteCalc::RouteDyn(const TLocation& loc1, const TLocation& loc2) {
    TRoute route;
    return RouteDynEx(loc1, loc2, route);
}

float TRouteCalc::RouteDynEx(const TLocation& loc1, const TLocation& loc2, TRoute& aRoute) {
    Network().CheckLocation(loc1);
    Network().CheckLocation(loc2);
    return RouteDynDuplicates(loc1, loc2, apIgnore, apIgnore, aRoute);
}

float TRouteCalc::RouteDynApproach(const TLocation& loc1, const TLocation& loc2, TApproach Approach1,
                                   TApproach Approach2) {
    TRoute route;
    return RouteDynApproachEx(loc1, loc2, Approach1, Approach2, route);
}

float TRouteCalc::RouteDynApproachEx(const TLocation& loc1, const TLocation& loc2, TApproach Approach1,
                                     TApproach Approach2, TRoute& aRoute) {
    Network().CheckLocation(loc1);
    Network().CheckLocation(loc2);
    return RouteLocations(loc1, loc2, Approach1, Approach2, aRoute);
}

float TRouteCalc::RouteDynDuplicates(const TLocation& loc1, const TLocation& loc2, TApproach Approach1,
                                     TApproach Approach2, TRoute& route) {
    route = TRoute{};
    route.percent1 = loc1.percent;
    route.percent2 = loc2.percent;
    int32_t D1 = 0, D2 = 0;
    if (FDuplicateLinks && Approach1 == apIgnore && Approach2 == apIgnore) {
        D1 = Network().GetDuplicateLink(loc1.link);
        D2 = Network().GetDuplicateLink(loc2.link);
    }
    if (D1 == 0 && D2 == 0) return RouteLocations(loc1, loc2, Approach1, Approach2, route);
    float best = InfiniteCost;
    TRoute scratch;
    for (const int32_t s : {loc1.link, D1}) {
        if (s == 0) continue;
        for (const int32_t e : {loc2.link, D2}) {
            if (e == 0) continue;
            const float r = RouteLocations({s, loc1.percent}, {e, loc2.percent}, Approach1, Approach2, scratch);
            if (r != -1 && r < best) {  // equal results keep the earlier pair
                best = r;
                route = scratch;
            }
        }
    }
    return best == InfiniteCost ? -1 : best;
}

float TRouteCalc::RouteLocations(const TLocation& Loc1, const TLocation& Loc2, TApproach Approach1, TApproach Approach2,
                                 TRoute& route) {
    PrepareSearch(true);
    TNetwork& nw = Network();
    // A point on an end node, with no side asked for, is exactly that end.
    const TLocation loc1 = Approach1 == apIgnore ? AtLinkEnd(nw, Loc1) : Loc1;
    const TLocation loc2 = Approach2 == apIgnore ? AtLinkEnd(nw, Loc2) : Loc2;
    FnodeTurnMode = 0;
    Flinkdyn = 0;
    Fpercentdyn = 0;
    Lmax = 5;
    route = TRoute{};
    route.percent1 = loc1.percent;
    route.percent2 = loc2.percent;
    const int32_t L1 = loc1.link, L2 = loc2.link;
    const double p1 = loc1.percent, p2 = loc2.percent;
    float direct = -1;

    // A point at a link's end, with no side asked for, is that node: the
    // search starts there with no arrival (no turn rule), or ends as soon
    // as the node is reached, whatever the link's one-way code or limits.
    const int32_t node1 = Approach1 == apIgnore ? LinkEndNode(nw, L1, p1) : 0;
    const int32_t node2 = Approach2 == apIgnore ? LinkEndNode(nw, L2, p2) : 0;
    FLocNode1 = node1;
    FLocNode2 = node2;
    FLocLink1 = L1;
    FLocLink2 = L2;
    if (node1 != 0 && node1 == node2) {
        if (SkipNode(node1)) return -1;
        // As any way along a link: to-from when it goes nowhere.
        const bool same = L2 == L1 && p2 == p1;
        route.links = {!same && node1 == nw.tonode[static_cast<size_t>(L1)] ? L1 : -L1};
        if (!same) {
            route.nodes = {node1};
            route.links.push_back(node2 == nw.Fromnode[static_cast<size_t>(L2)] ? L2 : -L2);
        }
        return 0;
    }

    const int32_t code1 = OneWayCode(nw, L1, FIgnoreOneWay), code2 = OneWayCode(nw, L2, FIgnoreOneWay);
    bool leaveF = code1 == 0 || code1 == 1, leaveB = code1 == 0 || code1 == 2;
    if (Approach1 == apForward) leaveB = false;
    if (Approach1 == apReverse) leaveF = false;
    // From a node: the side of the link at it, at no cost.
    if (node1 != 0) {
        leaveF = node1 == nw.tonode[static_cast<size_t>(L1)];
        leaveB = !leaveF;
    }
    if (!leaveF && !leaveB) return -1;
    bool arriveF = code2 == 0 || code2 == 1, arriveB = code2 == 0 || code2 == 2;
    if (Approach2 == apReverse) arriveF = false;
    if (Approach2 == apForward) arriveB = false;
    // To a node: the arrival there, at no cost beyond it.
    if (node2 != 0) {
        arriveF = node2 == nw.Fromnode[static_cast<size_t>(L2)];
        arriveB = !arriveF;
    }
    if ((!arriveF && !arriveB) || (node2 == 0 && Fanylimit && !LinkWithinLimits(L2))) return -1;

    FAreaRule = FNoDriveThrough;
    if (FAreaRule) {
        if (FNoDriveThroughBits.Size() != int64_t(nw.LinkCount()) + 1)
            FNoDriveThroughBits = TBitArray(int64_t(nw.LinkCount()) + 1);
        nw.AreaList().Update(FNoDriveThroughBits, nw.AreaList().GetArea(L1), nw.AreaList().GetArea(L2));
    }

    // Same link: the pair of directions the direct run serves is left out
    // of the search, which then looks only for routes that leave and return.
    if (L1 == L2 && node1 == 0 && node2 == 0) {
        if (p2 >= p1 && leaveF && arriveF) {
            direct = static_cast<float>((p2 - p1) * LinkCostFT(L1, 0));
            leaveF = arriveF = false;
        } else if (p1 >= p2 && leaveB && arriveB) {
            direct = static_cast<float>((p1 - p2) * LinkCostTF(L1, 0));
            leaveB = arriveB = false;
        }
    }
    const auto directOnly = [&]() -> float {
        if (direct < 0) return -1;
        route.links = {p2 > p1 ? L1 : -L1};
        return direct;
    };
    if ((!leaveF && !leaveB) || (node1 == 0 && Fanylimit && !LinkWithinLimits(L1))) return directOnly();

    const int32_t F2 = nw.Fromnode[static_cast<size_t>(L2)], T2 = nw.tonode[static_cast<size_t>(L2)];
    if (SkipNode(F2)) arriveF = false;
    if (SkipNode(T2)) arriveB = false;
    if (!arriveF && !arriveB) return directOnly();

    const TBitArray& cds = nw.CulDeSacBits();
    const bool cds2 = node2 != 0 ? NodeInCulDeSac(node2) : BitOf(cds, L2);
    const bool cds1 = node1 != 0 ? NodeInCulDeSac(node1) : BitOf(cds, L1);
    FLocCulFlag = Fanylimit || cds2 || Approach2 != apIgnore ? 2 : cds1 ? 1 : 0;
    PrepareAlpha();
    FTarget = nw.Location2Coordinate_raw(loc2, 0);
    BeginRouteSearch();
    const float result = Turnmode() ? LocationsTurnMode(loc1, loc2, leaveF, leaveB, arriveF, arriveB, direct, route)
                                    : LocationsNodeMode(loc1, loc2, leaveF, leaveB, arriveF, arriveB, direct, route);
    if (result < 0 || (direct >= 0 && direct < result)) {
        if (direct < 0) {
            route.nodes.clear();
            route.links.clear();
            return -1;
        }
        route.nodes.clear();
        return directOnly();
    }
    return result;
}

// ---- node mode
// ---------------------------------------------------------------------

float TRouteCalc::LocationsNodeMode(const TLocation& loc1, const TLocation& loc2, bool leaveF, bool leaveB,
                                    bool& arriveF, bool& arriveB, float, TRoute& route) {
    const TNetwork& nw = Network();
    const int32_t L1 = loc1.link, L2 = loc2.link;
    const int32_t F1 = nw.Fromnode[static_cast<size_t>(L1)], T1 = nw.tonode[static_cast<size_t>(L1)];
    const int32_t F2 = nw.Fromnode[static_cast<size_t>(L2)], T2 = nw.tonode[static_cast<size_t>(L2)];
    int32_t culFlag = FLocCulFlag;

    // Side 0 starts at F1 (leaving backward), side 1 at T1 (leaving forward).
    const int32_t source[2] = {F1, T1};
    const float startCost[2] = {static_cast<float>(loc1.percent * LinkCostTF(L1, 0)),
                                static_cast<float>((1 - loc1.percent) * LinkCostFT(L1, 0))};
    const bool allowed[2] = {leaveB, leaveF};
    TSearchHeap<TRouteItem>* queue[2] = {&FRQ1, &FRQ2};
    bool started[2] = {false, false}, hasHead[2] = {false, false}, consumed[2] = {false, false};
    TRouteItem head[2]{};

    const auto takeHead = [&](int s) {
        hasHead[s] = !queue[s]->Empty();
        consumed[s] = false;
        if (!hasHead[s]) return;
        head[s] = queue[s]->Pop();
        const int32_t k = std::abs(head[s].link);
        if (culFlag == 1 && !BitOf(nw.CulDeSacBits(), k)) culFlag = 0;
        if (FHierarchy) Lmax = nw.GetHierarchy(k);
    };
    const auto start = [&](int s) {
        const int32_t src = source[s];
        TouchNode(src);
        FNodeLabels[static_cast<size_t>(src)] = {startCost[s], 0};
        FRouteLink[static_cast<size_t>(src)] = 0;
        started[s] = true;
        if (!SkipNode(src)) RelaxRouteNode(src, *queue[s], culFlag);
        takeHead(s);
    };
    // The other side starts once this side's frontier costs more than the
    // other's start cost. A side with nothing left counts as infinitely
    // expensive, so that the other side still starts.
    const auto lateStart = [&](int s) {
        const int o = 1 - s;
        if (!allowed[o] || started[o]) return;
        const float frontier = hasHead[s] ? head[s].cost : InfiniteCost;
        TouchNode(source[o]);
        const TNodeLabel& l = FNodeLabels[static_cast<size_t>(source[o])];
        const float settled = l.pred != UnsettledLabel ? l.cost : InfiniteCost;
        if (frontier > startCost[o] && settled > startCost[o]) start(o);
    };
    const auto settledNode = [&](int32_t n) {
        TouchNode(n);
        return FNodeLabels[static_cast<size_t>(n)].pred != UnsettledLabel;
    };

    const int first = allowed[0] && allowed[1] ? (loc1.percent > 0.5 ? 1 : 0) : (allowed[0] ? 0 : 1);
    start(first);
    lateStart(first);
    for (;;) {
        for (int s = 0; s < 2; ++s)
            if (started[s] && consumed[s]) {
                takeHead(s);
                lateStart(s);
            }
        if (!hasHead[0] && !hasHead[1]) break;
        const int c = hasHead[0] && hasHead[1] ? (head[0].key > head[1].key ? 1 : 0) : (hasHead[0] ? 0 : 1);
        const TRouteItem item = head[c];
        consumed[c] = true;
        TouchNode(item.node);
        TNodeLabel& l = FNodeLabels[static_cast<size_t>(item.node)];
        if (l.pred != UnsettledLabel || item.cost > l.cost) continue;  // stale
        l = {item.cost, FromOf(item)};
        FRouteLink[static_cast<size_t>(item.node)] = item.link;
        if (!SkipNode(item.node)) RelaxRouteNode(item.node, *queue[c], culFlag);
        if (FLocNode2 != 0 ? settledNode(FLocNode2) : settledNode(F2) && settledNode(T2)) break;
    }

    const bool setF = settledNode(F2), setB = settledNode(T2);
    const float fwd =
        setF ? static_cast<float>(FNodeLabels[static_cast<size_t>(F2)].cost + loc2.percent * LinkCostFT(L2, 0))
             : InfiniteCost;
    const float bwd =
        setB ? static_cast<float>(FNodeLabels[static_cast<size_t>(T2)].cost + (1 - loc2.percent) * LinkCostTF(L2, 0))
             : InfiniteCost;
    bool forward;
    if (setF && setB && arriveF && (fwd < bwd || !arriveB))
        forward = true;
    else if (setB && arriveB)
        forward = false;
    else if (setF && arriveF)
        forward = true;
    else
        return -1;

    std::vector<int32_t> nodes, links;
    WalkNodes(forward ? F2 : T2, nodes, links);
    route.nodes = nodes;
    route.links.clear();
    route.links.push_back(L1);
    route.links.insert(route.links.end(), links.begin(), links.end());
    route.links.push_back(L2);
    const bool leavesForward = nodes.empty() || nodes.front() != F1;
    if (!leavesForward) route.links.front() = -L1;
    if (!forward) route.links.back() = -L2;
    TrimNodeEnds(route);
    return forward ? fwd : bwd;
}

// ---- turn mode
// ---------------------------------------------------------------------

void TRouteCalc::WalkLinks(int32_t last, std::vector<int32_t>& nodes, std::vector<int32_t>& links) const {
    const TNetwork& nw = Network();
    nodes.clear();
    links.clear();
    const auto entryNode = [&](int32_t s) {
        return s > 0 ? nw.Fromnode[static_cast<size_t>(s)] : nw.tonode[static_cast<size_t>(-s)];
    };
    int32_t cur = last;
    links.push_back(cur);
    for (int32_t steps = 0; steps <= 2 * nw.LinkCount() + 1; ++steps) {
        const int32_t k = std::abs(cur);
        const TLinkLabel& l = FLinkLabels[static_cast<size_t>(k)];
        const int32_t pred = cur > 0 ? l.p1 : l.p2;
        const bool fromStart = (FStartPred[static_cast<size_t>(k)] & (cur > 0 ? 1 : 2)) != 0;
        nodes.push_back(entryNode(cur));
        links.push_back(pred);
        if (fromStart || pred == 0 || pred == UnsettledLabel) break;
        cur = pred;
    }
    std::reverse(nodes.begin(), nodes.end());
    std::reverse(links.begin(), links.end());
}

float TRouteCalc::LocationsTurnMode(const TLocation& loc1, const TLocation& loc2, bool leaveF, bool leaveB,
                                    bool& arriveF, bool& arriveB, float direct, TRoute& route) {
    const TNetwork& nw = Network();
    const int32_t L1 = loc1.link, L2 = loc2.link;
    const int32_t F1 = nw.Fromnode[static_cast<size_t>(L1)], T1 = nw.tonode[static_cast<size_t>(L1)];
    const double p1 = loc1.percent, p2 = loc2.percent;
    const int32_t culFlag = FLocCulFlag;  // kept for the whole search
    const float cFT2 = LinkCostFT(L2, 0), cTF2 = LinkCostTF(L2, 0);

    TouchLink(L1);
    if (FLocNode1 != 0) {
        // As a route from the node: no arrival, so no turn rule there.
        if (!SkipNode(FLocNode1)) RelaxRouteTurn(0, FLocNode1, 0, culFlag, L2, true);
        leaveF = leaveB = false;
    }
    if (leaveF) {
        const float c = static_cast<float>((1 - p1) * LinkCostFT(L1, 0));
        if (L1 != L2) FLinkLabels[static_cast<size_t>(L1)].p1 = 0;  // start mark
        if (!SkipNode(T1)) RelaxRouteTurn(L1, T1, c, culFlag, L2, true);
    }
    if (leaveB) {
        const float c = static_cast<float>(p1 * LinkCostTF(L1, 0));
        if (L1 != L2) FLinkLabels[static_cast<size_t>(L1)].p2 = 0;
        if (!SkipNode(F1)) RelaxRouteTurn(L1, F1, c, culFlag, L2, true);
    }
    if (FLocNode2 != 0) {
        // The origin's own link driven to the node.
        double along = InfiniteCost;
        if (leaveF && FLocNode2 == T1) along = (1 - p1) * LinkCostFT(L1, 0);
        if (leaveB && FLocNode2 == F1) along = std::min(along, p1 * LinkCostTF(L1, 0));
        return TurnModeToNode(F1, along, culFlag, route);
    }

    // A later arrival costs at least the key of the item taken now less
    // what the end link's part beyond the location costs: once that passes
    // the best arrival (or the direct run), nothing cheaper can come.
    const double slack = std::max(arriveF ? (1 - p2) * cFT2 : 0.0, arriveB ? p2 * cTF2 : 0.0);
    double best = direct >= 0 ? direct : double(InfiniteCost);
    const auto unsetF = [&] { return FLinkLabels[static_cast<size_t>(L2)].p1 == UnsettledLabel; };
    const auto unsetB = [&] { return FLinkLabels[static_cast<size_t>(L2)].p2 == UnsettledLabel; };
    TouchLink(L2);
    while ((unsetF() && arriveF) || (unsetB() && arriveB)) {
        TRouteTurnItem item{};
        bool got = false;
        while (!FRQT.Empty()) {
            item = FRQT.Pop();
            if (FHierarchy) Lmax = nw.GetHierarchy(std::abs(item.link));
            if (SettleTurnItem(item)) {
                got = true;
                break;
            }
        }
        if (!got) break;
        if (item.key > best + slack) break;
        const int32_t k = std::abs(item.link);
        if (k == L2) {
            if (item.link > 0 && arriveF) best = std::min(best, double(item.cost) - (1 - p2) * cFT2);
            if (item.link < 0 && arriveB) best = std::min(best, double(item.cost) - p2 * cTF2);
        }
        const int32_t next = item.link > 0 ? nw.tonode[static_cast<size_t>(k)] : nw.Fromnode[static_cast<size_t>(k)];
        if (!SkipNode(next)) RelaxRouteTurn(k, next, item.cost, culFlag, L2, false);
    }

    const TLinkLabel& l2 = FLinkLabels[static_cast<size_t>(L2)];
    const bool setF = l2.p1 != UnsettledLabel;
    const bool setB = l2.p2 != UnsettledLabel;
    const float fwd = setF ? static_cast<float>(l2.cost1 - (1 - p2) * cFT2) : InfiniteCost;
    const float bwd = setB ? static_cast<float>(l2.cost2 - p2 * cTF2) : InfiniteCost;
    bool forward;
    if (setF && setB && arriveF && (fwd < bwd || !arriveB))
        forward = true;
    else if (setB && arriveB)
        forward = false;
    else if (setF && arriveF)
        forward = true;
    else
        return -1;

    std::vector<int32_t> nodes, links;
    WalkLinks(forward ? L2 : -L2, nodes, links);
    route.nodes = nodes;
    route.links = links;
    const bool leavesForward = nodes.empty() || nodes.front() != F1;
    route.links.front() = leavesForward ? L1 : -L1;
    route.links.back() = forward ? L2 : -L2;
    TrimNodeEnds(route);
    return forward ? fwd : bwd;
}

float TRouteCalc::TurnModeToNode(int32_t F1, double along, int32_t culFlag, TRoute& route) {
    const TNetwork& nw = Network();
    const int32_t target = FLocNode2;
    if (SkipNode(target)) return -1;
    // The cheapest arrival at the node settled; a later one costs at least
    // the key of the item taken then.
    double best = along;
    int32_t arrival = 0;
    while (!FRQT.Empty()) {
        const TRouteTurnItem item = FRQT.Pop();
        if (FHierarchy) Lmax = nw.GetHierarchy(std::abs(item.link));
        if (!SettleTurnItem(item)) continue;
        if (item.key > best) break;
        const int32_t k = std::abs(item.link);
        const int32_t next = item.link > 0 ? nw.tonode[static_cast<size_t>(k)] : nw.Fromnode[static_cast<size_t>(k)];
        if (next == target) {
            if (item.cost < best) {
                best = item.cost;
                arrival = item.link;
            }
            continue;
        }
        if (!SkipNode(next)) RelaxRouteTurn(k, next, item.cost, culFlag, 0, false);
    }
    if (!(best < InfiniteCost)) return -1;
    const int32_t L1 = FLocLink1;
    if (arrival == 0) {
        // Along the origin's own link.
        route.nodes.clear();
        route.links = {target == F1 ? -L1 : L1};
    } else {
        std::vector<int32_t> nodes, links;
        WalkLinks(arrival, nodes, links);
        route.nodes = nodes;
        route.links = links;
        const bool leavesForward = nodes.empty() || nodes.front() != F1;
        route.links.front() = leavesForward ? L1 : -L1;
    }
    // The target's link from the node, of no length.
    route.nodes.push_back(target);
    route.links.push_back(target == nw.Fromnode[static_cast<size_t>(FLocLink2)] ? FLocLink2 : -FLocLink2);
    TrimNodeEnds(route);
    return static_cast<float>(best);
}

void TRouteCalc::TrimNodeEnds(TRoute& route) const {
    const TNetwork& nw = Network();
    const auto startOf = [&](int32_t l) {
        return l > 0 ? nw.Fromnode[static_cast<size_t>(l)] : nw.tonode[static_cast<size_t>(-l)];
    };
    const auto endOf = [&](int32_t l) {
        return l > 0 ? nw.tonode[static_cast<size_t>(l)] : nw.Fromnode[static_cast<size_t>(-l)];
    };
    // An origin on a node that leaves along its own link drives all of it.
    if (FLocNode1 != 0 && route.links.size() >= 2 && std::abs(route.links[1]) == FLocLink1 &&
        startOf(route.links[1]) == FLocNode1) {
        route.links.erase(route.links.begin());
        route.nodes.erase(route.nodes.begin());
    }
    // A target on a node reached along its own link: all of it.
    const size_t n = route.links.size();
    if (FLocNode2 != 0 && n >= 2 && std::abs(route.links[n - 2]) == FLocLink2 &&
        endOf(route.links[n - 2]) == FLocNode2) {
        route.links.pop_back();
        route.nodes.pop_back();
    }
}

}  // namespace tarnex
