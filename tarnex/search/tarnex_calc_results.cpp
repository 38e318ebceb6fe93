// TCalc: what the labels of the last search tell (costs, nearest, routes),
// and the cost and time of a given route.
#include <algorithm>
#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

namespace {
// The sign of an entry tells whether the link can be left from this node, so callers that only
// want the link take the absolute value. Positions count from 1.
inline int32_t Entry(const TNetwork& nw, int32_t position, int32_t node) {
    return nw.FNodearray[static_cast<size_t>(position)][static_cast<size_t>(node)];
}
}  // namespace

// In turn mode nodes have no labels of their own, so the cost is that of the cheapest settled link
// arriving at the node.
float TCalc::NodeCost(int32_t node) const {
    if (FTurnMode) {
        // The start costs nothing even when a link leads back to it. Node 0 is excluded because it
        // is no node.
        if (node == FnodeTurnMode && node != 0) return 0;
        if (node < 1 || node > FNW->NodeCount() || FLinkLabels.size() != size_t(FNW->LinkCount()) + 1) return InfiniteCost;
        // After a search from a location, the ends of its link also cost
        // what leaving the origin straight to them costs.
        const int32_t i = BestLinkLabel(node);
        if (i == 0) return StartLinkCorrection(node, InfiniteCost);
        const int32_t k = std::abs(Entry(*FNW, std::abs(i), node));
        return StartLinkCorrection(node, i > 0 ? Cost1Read(k) : Cost2Read(k));
    }
    if (node < 1 || static_cast<size_t>(node) >= FNodeLabels.size() || !NodeReadable(node)) return InfiniteCost;
    const TNodeLabel& l = FNodeLabels[static_cast<size_t>(node)];
    // A relaxation writes its offer into cost before the node is settled, so an unsettled label
    // can hold a finite cost, such as an offer of 12 left behind by a limit of 10. Only pred tells
    // whether the cost is final.
    return StartLinkCorrection(node, l.pred == UnsettledLabel ? InfiniteCost : l.cost);
}

// Returns a position in the node's link list, not a link: positive when the link arrives at its
// to-node (cost1), negative when at its from-node (cost2), 0 when no arrival has a finite cost. A
// link at position 3 that arrives at its from-node gives -3.
int32_t TCalc::BestLinkLabel(int32_t node) const {
    const TNetwork& nw = *FNW;
    const int32_t d = nw.Degree_raw(node);
    float best = InfiniteCost;
    int32_t result = 0;
    for (int32_t i = 1; i <= d; ++i) {
        const int32_t k = std::abs(Entry(nw, i, node));
        float c = InfiniteCost;
        if (nw.tonode[static_cast<size_t>(k)] == node)
            c = Cost1Read(k);
        else if (nw.Fromnode[static_cast<size_t>(k)] == node)
            c = Cost2Read(k);
        // Strictly less, so the first in the list wins on equal costs and an unreached link is
        // never chosen.
        if (c < best) {
            best = c;
            result = nw.tonode[static_cast<size_t>(k)] == node ? i : -i;
        }
    }
    return result;
}

// The sign of link picks the direction in turn mode only; in node mode both signs give the same
// answer.
float TCalc::LinkCost(int32_t link) const {
    FNW->CheckOpen();
    const int32_t k = std::abs(link);
    FNW->CheckLink(k);
    if (FSkipLinkList && FSkipLinkList->GetBit(k)) return InfiniteCost;
    if (FTurnMode) {
        if (FLinkLabels.size() != size_t(FNW->LinkCount()) + 1) return InfiniteCost;
        return StartLinkCorrectionLink(link, link > 0 ? Cost1Read(k) : Cost2Read(k));
    }
    const float a = NodeCost(FNW->Fromnode[static_cast<size_t>(k)]);
    const float b = NodeCost(FNW->tonode[static_cast<size_t>(k)]);
    // With ends at 4 and 9 the link costs 9, the later of the two; with one end unreached the min
    // below gives the cost of the other, or InfiniteCost if neither was reached.
    if (a < InfiniteCost && b < InfiniteCost) return std::max(a, b);
    return std::min(a, b);
}

// The answer is an index into NL from 0, not a node, and -1 when no listed node was reached. If a
// node is listed twice its first index is returned. In node mode the start is settled before the
// list is tested, so it is not found itself.
int32_t TCalc::Nearest(int32_t node, const TIntegerList& NL) {
    PrepareSearch(true);
    FNW->CheckNode(node);
    FNW->CheckNodeList(NL);
    const int32_t r = SearchFromNode(node, 0, smFirstListed, &NL, 0);
    for (int32_t i = 0; i < NL.Count(); ++i)
        if (NL[i] == r) return i;
    return -1;
}

void TCalc::NearestOpen(int32_t node, int32_t& NearestNode, int32_t& NearestLink, float& cost) {
    // The search runs over closed links too and stops at the first one that is open at either end,
    // leaving link and node in FNearLink and FNearNode. Both are 0 if it found none.
    PrepareSearch(true);
    FNW->CheckNode(node);
    SearchFromNode(node, 0, smNearestOpen, nullptr, 0);
    NearestLink = FNearLink;
    NearestNode = FNearNode;
    cost = FNearNode != 0 ? NodeCost(FNearNode) : InfiniteCost;
}

// Gives the link at this position if it can be travelled towards node, otherwise 0.
int32_t TCalc::IncomingLink(int32_t position, int32_t node) const {
    const TNetwork& nw = *FNW;
    if (position < 1 || position > nw.Degree_raw(node)) return 0;
    const int32_t k = std::abs(Entry(nw, position, node));
    if (k == 0) return 0;
    if (!FIgnoreOneWay) {
        // Whether the link may be entered is recorded at its far end: -k in that node's list means
        // it cannot be left from there.
        const int32_t far = nw.OtherNode_raw(k, node);
        const int32_t d = nw.Degree_raw(far);
        for (int32_t i = 1; i <= d; ++i)
            if (Entry(nw, i, far) == -k) return 0;
    }
    return k;
}

TRoute TCalc::RouteFind(int32_t node) const {
    FNW->CheckOpen();
    FNW->CheckNode(node);
    return BuildRoute(node);
}

// Walks the predecessors back from node to the start and turns the lists round at the end. An
// unreached node gives an empty route, the start itself one node and no links.
TRoute TCalc::BuildRoute(int32_t node) const {
    const TNetwork& nw = *FNW;
    TRoute route;
    if (node < 1 || node > nw.NodeCount()) return route;
    route.nodes.reserve(12);
    route.links.reserve(12);
    if (!FTurnMode) {
        // NodeCost also checks the node against the size of the labels, which the loop below reads
        // directly.
        if (NodeCost(node) >= InfiniteCost) return route;
        route.nodes.push_back(node);
        int32_t cur = node;
        for (int32_t pred; (pred = FNodeLabels[static_cast<size_t>(cur)].pred) > 0;) {
            // The cheapest link from pred to cur that the search itself could
            // travel: one-way, skip list, limits, areas and include set as it
            // applied them; the first in cur's list on equal costs.
            const float elapsed = FNodeLabels[static_cast<size_t>(pred)].cost;
            // Labels keep the previous node but not the link, so the link has to be found again,
            // priced at the cost at which pred was left; link times may depend on it.
            const int32_t d = nw.Degree_raw(cur);
            int32_t best = 0;
            float bestCost = InfiniteCost;
            for (int32_t i = 1; i <= d; ++i) {
                // A nearest-open search ignored one-way and all other restrictions, so its route
                // must be traced without them or links it used would be missing.
                const int32_t k = FLastUnrestricted ? std::abs(Entry(nw, i, cur)) : IncomingLink(i, cur);
                if (k == 0 || nw.OtherNode_raw(k, cur) != pred) continue;
                const bool ft = nw.Fromnode[static_cast<size_t>(k)] == pred;
                const TEdge e{ft ? k : -k, cur, 0};
                if (!FLastUnrestricted && !NodeEdgePasses(pred, e)) continue;
                const float c = ft ? LinkCostFT(k, elapsed) : LinkCostTF(k, elapsed);
                if (c < bestCost) {
                    bestCost = c;
                    best = ft ? k : -k;
                }
            }
            // Settings changed since the search: no link it could use is left.
            if (best == 0) return TRoute{};
            route.links.push_back(best);
            route.nodes.push_back(pred);
            cur = pred;
        }
    } else {
        if (FLinkLabels.size() != size_t(nw.LinkCount()) + 1) return route;
        if (node == FnodeTurnMode) {
            route.nodes.push_back(node);
            return route;
        }
        const int32_t i = BestLinkLabel(node);
        // No arrival was settled, so the route stays empty.
        if (i == 0) return route;
        const int32_t k = std::abs(Entry(nw, std::abs(i), node));
        int32_t l = i > 0 ? k : -k;
        int32_t cur = node;
        route.nodes.push_back(node);
        // A chain of settled labels ends at the start; the bound only guards
        // against labels of an earlier search.
        for (int32_t steps = 0; steps <= 2 * nw.LinkCount(); ++steps) {
            route.links.push_back(l);
            // l arrives at cur, so its other end is the node it was entered from.
            cur = nw.OtherNode_raw(std::abs(l), cur);
            route.nodes.push_back(cur);
            // Links taken straight from the start were settled with predecessor 0, which ends the
            // chain.
            const int32_t p = TurnPredecessor(l);
            if (p == 0) break;
            l = p;
        }
    }
    std::reverse(route.nodes.begin(), route.nodes.end());
    std::reverse(route.links.begin(), route.links.end());
    return route;
}

namespace {
// The four shapes of a route: no links, between nodes, inside one link,
// between locations. part(l, fraction) prices the fraction of signed link l.
template <typename Part>
float SumRoute(const TRoute& route, Part part) {
    const size_t n = route.links.size();
    if (n == 0) return 0;
    // One node more than links means the route runs from node to node and each link counts whole.
    if (n + 1 == route.nodes.size()) {
        float s = 0;
        for (const int32_t l : route.links) s += part(l, 1.0);
        return s;
    }
    if (n == 1) {
        const int32_t l = route.links[0];
        // Both places lie on the same link, so the percents give the direction and the stored sign
        // is not used: 0.2 to 0.7 is half the link from-to, 0.7 to 0.2 half of it to-from.
        if (route.percent2 <= route.percent1) return part(-std::abs(l), route.percent1 - route.percent2);
        return part(std::abs(l), route.percent2 - route.percent1);
    }
    float s = 0;
    const int32_t l1 = route.links.front(), ln = route.links.back();
    // percent1 is measured from the from-node. Starting at 0.3, a positive link has 0.7 left to
    // travel and a negative one 0.3; the last link mirrors this with percent2.
    s += part(l1, l1 < 0 ? route.percent1 : 1 - route.percent1);
    // Parts must be priced in travel order, because RouteTime's part adds up the elapsed time as
    // it goes.
    for (size_t i = 1; i + 1 < n; ++i) s += part(route.links[i], 1.0);
    s += part(ln, ln < 0 ? 1 - route.percent2 : route.percent2);
    return s;
}
}  // namespace

// Adds the stored link costs of the two chosen sets; turn costs are not part of the sum.
float TCalc::RouteCost(const TRoute& route) const {
    FNW->CheckOpen();
    const int32_t sets = FNW->CostSetCount();
    // Sets count from 0, so with two sets the highest index allowed is 1.
    if (FCostFT > sets - 1 || FCostTF > sets - 1) throw Exception("Call SetCostFT and SetCostTF to define Cost-Array");
    const TNetwork& nw = *FNW;
    return SumRoute(route, [&](int32_t l, double fraction) {
        const float c = l > 0 ? nw.FCost[static_cast<size_t>(FCostFT)][static_cast<size_t>(l)]
                              : nw.FCost[static_cast<size_t>(FCostTF)][static_cast<size_t>(-l)];
        return fraction == 1.0 ? c : static_cast<float>(fraction * c);
    });
}

float TCalc::RouteTime(const TRoute& route) const {
    FNW->CheckOpen();
    const int32_t sets = FNW->TimeSetCount();
    // Checking every minute of the week here lets the pricing below index FTime without a test per
    // link. The tables must be valid even when a single slot is set.
    const auto valid = [sets](const std::array<int32_t, MinutesPerWeek>& t) {
        return std::all_of(t.begin(), t.end(), [sets](int32_t v) { return v >= 0 && v < sets; });
    };
    if (FTimeSingleSlot >= sets || !valid(FTimeFT) || !valid(FTimeTF))
        throw Exception("One or more timeslots points to a non-valid Time-Array");
    const TNetwork& nw = *FNW;
    // Several time sets: each link takes the set of the minute it is entered,
    // its time as stored, as the searches price it.
    float elapsed = 0;
    return SumRoute(route, [&](int32_t l, double fraction) {
        const int32_t k = std::abs(l);
        float t;
        // -1 means no single slot, so the set is looked up by direction and minute.
        if (FTimeSingleSlot != -1) {
            t = GetTime(FTimeSingleSlot, k);
        } else {
            const auto& slots = l > 0 ? FTimeFT : FTimeTF;
            t = nw.FTime[static_cast<size_t>(slots[static_cast<size_t>(MinuteOfWeek(elapsed))])][static_cast<size_t>(k)];
        }
        const float part = fraction == 1.0 ? t : static_cast<float>(fraction * t);
        // Only the part travelled moves the clock: half of a 10 minute link makes the next one
        // start 5 minutes later.
        elapsed += part;
        return part;
    });
}

void TCalc::SelectClosedLinks(TBitArray& BA, bool includeoneway) const {
    FNW->CheckOpen();
    const TNetwork& nw = *FNW;
    // One bit more than there are links, so that a link's number is its index; bit 0 stands for no
    // link.
    BA.SetSize(int64_t(nw.LinkCount()) + 1);
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        if (nw.FLength[static_cast<size_t>(l)] == 0) continue;
        // One-way value 3 is closed in both directions and counts only on request, while a link
        // outside the limits is always selected. The skip list is not looked at.
        if ((includeoneway && nw.OneWayGet_raw(l) == 3) || !LinkWithinLimits(l)) BA.SetBit2(l, true);
    }
}

}  // namespace tarnex
