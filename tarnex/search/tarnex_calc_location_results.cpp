// TCalc: costs and routes to locations, read from the labels of the last
// search (from a node or from a location), and the nearest N of a cost
// array.
//
// A target at percent q of link t (from-node Ft, to-node Tt) is not labelled
// itself. Reached travelling from-to it costs the label of Ft plus q x the
// from-to cost d of t (node mode), or the label of t's from-to arrival minus
// the part (1 - q) x d not travelled (turn mode); to-from the same with Tt,
// 1 - q and the to-from cost c. On the origin's own link the direct way
// along it competes with the ways round the block.
#include <algorithm>
#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_calc_reach.h"

namespace tarnex {

float TCalc::StartLinkCorrection(int32_t node, float cost) const {
    if (Flinkdyn == 0 || node < 1) return cost;
    const TNetwork& nw = *FNW;
    const size_t L = static_cast<size_t>(Flinkdyn);
    if (FDynTF && node == nw.Fromnode[L] && FDynI < cost) return FDynI;
    if (FDynFT && node == nw.tonode[L] && FDynJ < cost) return FDynJ;
    return cost;
}

float TCalc::StartLinkCorrectionLink(int32_t link, float cost) const {
    if (Flinkdyn == 0) return cost;
    if (link == Flinkdyn && FDynFT && FDynJ < cost) return FDynJ;
    if (link == -Flinkdyn && FDynTF && FDynI < cost) return FDynI;
    return cost;
}

// The route of a location search to target link t, entered at node v
// (its from-node when fromTo, else its to-node).
void TCalc::BuildRouteDyn(int32_t t, bool fromTo, int32_t v, TRoute& Route) const {
    int32_t x = 0;
    if (FTurnMode) {
        const TLinkLabel& lt = FLinkLabels[static_cast<size_t>(t)];
        x = fromTo ? lt.p1 : lt.p2;
    }
    BuildRouteDynTo(x, v, Route);
    if (!Route.nodes.empty()) Route.links.push_back(fromTo ? t : -t);
}

// The route of a location search to node v; turn mode: x is the signed link
// it arrives by (+k at k's to-node), or the origin's link from its side.
void TCalc::BuildRouteDynTo(int32_t x, int32_t v, TRoute& Route) const {
    const TNetwork& nw = *FNW;
    const int32_t L = Flinkdyn;
    Route.links.clear();
    Route.nodes.clear();
    int32_t first = 0;
    if (!FTurnMode) {
        const TRoute r = BuildRoute(v);
        if (r.nodes.empty()) return;
        Route.nodes = r.nodes;
        first = r.nodes.front() == nw.tonode[static_cast<size_t>(L)] ? L : -L;
        Route.links.reserve(r.links.size() + 2);
        Route.links.push_back(first);
        Route.links.insert(Route.links.end(), r.links.begin(), r.links.end());
    } else {
        // Back along the predecessors to the label the origin offered: the
        // start link in a direction the search left the origin by.
        TIntegerArray links, nodes;
        links.reserve(12);
        nodes.reserve(12);
        nodes.push_back(v);
        for (int32_t steps = 0;; ++steps) {
            if ((x == L && FDynFT) || (x == -L && FDynTF)) break;
            // An origin at its link's end started there as from the node.
            if (x == 0 && FDynAtNode != 0) {
                x = FDynAtNode == nw.tonode[static_cast<size_t>(L)] ? L : -L;
                break;
            }
            const int32_t k = x > 0 ? x : -x;
            // Labels of another search, or none: no route.
            if (x == 0 || x == UnsettledLabel || k > nw.LinkCount() || steps > 2 * nw.LinkCount()) return;
            links.push_back(x);
            nodes.push_back(nw.OtherNode_raw(k, nodes.back()));
            const TLinkLabel& l = FLinkLabels[static_cast<size_t>(k)];
            x = x > 0 ? l.p1 : l.p2;
        }
        first = x;
        std::reverse(links.begin(), links.end());
        std::reverse(nodes.begin(), nodes.end());
        Route.nodes = std::move(nodes);
        Route.links.reserve(links.size() + 2);
        Route.links.push_back(first);
        Route.links.insert(Route.links.end(), links.begin(), links.end());
    }
}

bool TCalc::LabelsSized() const {
    const TNetwork& nw = *FNW;
    return FTurnMode ? FLinkLabels.size() == size_t(nw.LinkCount()) + 1
                     : FNodeLabels.size() == size_t(nw.NodeCount()) + 1;
}

TCalc::TLinkReach TCalc::ReachAlong(int32_t t, TApproach Approach) const { return ReachReader(Approach).Along(t); }

TCalc::TReachReader TCalc::ReachReader(TApproach Approach) const {
    const TNetwork& nw = *FNW;
    TReachReader r;
    r.FCalc = this;
    r.FApproach = Approach;
    r.FSized = LabelsSized();
    const auto costsOf = [](const TMatrix& m, int32_t i) {
        return i >= 0 && static_cast<size_t>(i) < m.size() ? m[static_cast<size_t>(i)].data() : nullptr;
    };
    switch (FRouteCriteria) {
        case rcDist: r.FCostFT = r.FCostTF = nw.FLength.data(); break;
        case rcTime:
            if (FTimeSingleSlot == -1) {
                const size_t m = static_cast<size_t>(MinuteOfWeek(0));
                r.FCostFT = costsOf(nw.FTime, FTimeFT[m]);
                r.FCostTF = costsOf(nw.FTime, FTimeTF[m]);
            } else if (FMaxSpeed == 0 && FRelativeSpeed == 1) {
                // GetTime's widening to double and back changes no bit.
                r.FCostFT = r.FCostTF = costsOf(nw.FTime, FTimeSingleSlot);
            }
            break;
        case rcCost:
            r.FCostFT = costsOf(nw.FCost, FCostFT);
            r.FCostTF = costsOf(nw.FCost, FCostTF);
            break;
    }
    return r;
}

float TCalc::RouteToLocation(bool ShowRoute, const TLocation& Loc, TApproach Approach, TRoute& Route) const {
    const TNetwork& nw = *FNW;
    const int32_t t = Loc.link, L = Flinkdyn;
    const double q = Loc.percent, s = Fpercentdyn;
    Route = TRoute{};
    Route.percent1 = s;
    Route.percent2 = q;
    // A point at a link's end is that node: reached as soon as the node is,
    // whatever the link's one-way code, skip bit or limits.
    if (const int32_t end = Approach == apIgnore ? LinkEndNode(nw, t, q) : 0; end != 0 && LabelsSized()) {
        Route.percent2 = AtLinkEnd(nw, Loc).percent;
        return RouteToLinkEnd(ShowRoute, t, end, Route);
    }
    if ((Fanylimit && !LinkWithinLimits(t)) || (FSkipLinkList && FSkipLinkList->GetBit(t))) return InfiniteCost;
    if (t == L && Approach != Fapproachdyn)
        throw Exception("RouteFindDyn do not support different approach on the same link");
    // No search has sized the labels for this network yet.
    if (!LabelsSized()) return InfiniteCost;
    const TLinkReach reach = ReachReader(Approach).Of(t);
    const int32_t Ft = nw.Fromnode[static_cast<size_t>(t)], Tt = nw.tonode[static_cast<size_t>(t)];
    const float d = reach.d, c = reach.c;
    const bool ftOK = reach.ftOK, tfOK = reach.tfOK;
    // Through Ft arriving from-to, through Tt arriving to-from.
    float viaFT, viaTF;
    reach.Via(q, viaFT, viaTF);

    float result = InfiniteCost;
    bool round = true;  // the result comes through Ft or Tt, not along the origin's link
    if (t == L) {
        if (reach.w == 3) return InfiniteCost;
        Route.links.push_back(q > s ? t : -t);
        // The direct way needs the direction from s to q; the approach asked
        // for (the search's own) must allow it too.
        const double h = std::abs(q - s);
        if (q >= s && ftOK)
            result = static_cast<float>(h * d);
        else if (q <= s && tfOK)
            result = static_cast<float>(h * c);
        round = false;
        // A way round wins only when strictly cheaper.
        if (std::min(viaFT, viaTF) < result) round = true;
    }
    bool fromTo = false;
    if (round) {
        // Equal costs arrive to-from.
        if (viaTF <= viaFT && viaTF < InfiniteCost) {
            result = viaTF;
        } else if (viaFT < InfiniteCost) {
            result = viaFT;
            fromTo = true;
        } else {
            result = InfiniteCost;
        }
    }
    if (!ShowRoute || result >= InfiniteCost || L == 0 || !round) return result;
    BuildRouteDyn(t, fromTo, fromTo ? Ft : Tt, Route);
    return result;
}

float TCalc::RouteToLinkEnd(bool ShowRoute, int32_t t, int32_t end, TRoute& Route) const {
    const TNetwork& nw = *FNW;
    const int32_t L = Flinkdyn;
    const float cost = NodeCost(end);
    if (!ShowRoute || cost >= InfiniteCost || L == 0) return cost;
    // The way there: the origin's own link straight to that end, or the
    // cheapest arrival the search settled.
    const bool endIsFrom = end == nw.Fromnode[static_cast<size_t>(t)];
    if (t == L && StartLinkCorrection(end, InfiniteCost) <= cost) {
        // As any way along the origin's link: to-from when it goes nowhere.
        Route.links.push_back(Route.percent2 > Route.percent1 ? t : -t);
        return cost;
    }
    int32_t x = 0;
    if (FTurnMode) {
        const int32_t i = BestLinkLabel(end);
        int32_t k = 0;
        float arrived = InfiniteCost;
        if (i != 0) {
            k = std::abs(nw.FNodearray[static_cast<size_t>(std::abs(i))][static_cast<size_t>(end)]);
            arrived = i > 0 ? Cost1Read(k) : Cost2Read(k);
        }
        if (end != FDynAtNode) x = StartLinkCorrection(end, arrived) < arrived ? (end == nw.tonode[static_cast<size_t>(L)] ? L : -L)
                                                                              : (i > 0 ? k : -k);
    }
    BuildRouteDynTo(x, end, Route);
    // The zero part of t at that end.
    if (!Route.nodes.empty()) Route.links.push_back(endIsFrom ? t : -t);
    return cost;
}

float TCalc::RouteFindDyn(const TLocation& Loc, TRoute& route) const {
    FNW->CheckOpen();
    FNW->CheckLocation(Loc);
    return RouteToLocation(true, Loc, apIgnore, route);
}

float TCalc::RouteFindDynApproach(const TLocation& loc, TApproach approach, TRoute& route) const {
    FNW->CheckOpen();
    FNW->CheckLocation(loc);
    return RouteToLocation(true, loc, approach, route);
}

float TCalc::LinkCostDynApproach(const TLocation& loc, TApproach approach) const {
    FNW->CheckOpen();
    FNW->CheckLocation(loc);
    if (!FTurnMode) throw Exception("Only possible in turnmode");
    if (loc.link == Flinkdyn) throw Exception("Not implemented");
    TRoute r;
    return RouteToLocation(false, loc, approach, r);
}

float TCalc::LinkCostDyn(const TLocation& loc) const {
    FNW->CheckOpen();
    FNW->CheckLocation(loc);
    return CostToLocation(loc);
}

float TCalc::CostToLocation(const TLocation& loc) const {
    TRoute r;
    return RouteToLocation(false, loc, apIgnore, r);
}

void TCalc::SelectNearestN(const TCostArray& Cost, TIntegerList& IL, int32_t N) const {
    IL.Clear();
    std::vector<int32_t> keep;
    keep.reserve(Cost.size());
    for (size_t i = 0; i < Cost.size(); ++i) {
        const float c = Cost[i];
        // NaN counts as not reached, like anything above 1e36.
        if (!(c <= 1e36f) || (FMaxCost > 0 && c > FMaxCost)) continue;
        keep.push_back(static_cast<int32_t>(i));
    }
    // Equal costs keep their index order.
    std::stable_sort(keep.begin(), keep.end(),
                     [&Cost](int32_t a, int32_t b) { return Cost[static_cast<size_t>(a)] < Cost[static_cast<size_t>(b)]; });
    if (N < 0) N = 0;
    if (keep.size() > static_cast<size_t>(N)) keep.resize(static_cast<size_t>(N));
    for (const int32_t i : keep) IL.Add(i);
}

}  // namespace tarnex
