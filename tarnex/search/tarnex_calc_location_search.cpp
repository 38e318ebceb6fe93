// TCalc: the search from a location (a point inside a link), its cost
// margin and the two public isochrone entry points with an approach side.
//
// The origin splits its link L (from-node F, to-node T, percent p) in two:
// leaving towards F costs I = p x the to-from cost of L, towards T
// J = (1 - p) x its from-to cost. Node mode seeds F and T as two sources
// (the second only once the first side's frontier has passed its start
// cost, or has run dry); turn mode offers the links at T as arrivals by +L
// and those at F as arrivals by -L, so U-turn and turn rules apply at both
// ends. The start link itself is settled only when the search enters it
// again from one of its ends; what its partial costs say, the result reads
// add (StartLinkCorrection).
#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_arealist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

// ---- the cost margin ---------------------------------------------------------------

namespace {
float MaxLinkCostOf(const TCalc& calc, const TNetwork& nw, int32_t link) {
    const size_t l = static_cast<size_t>(link);
    float m = 0;
    switch (calc.RouteCriteria()) {
        case rcDist: m = nw.FLength[l]; break;
        case rcTime:
            for (int32_t i = 0; i < nw.TimeSetCount(); ++i) m = std::max(m, calc.GetTime(i, link));
            break;
        case rcCost:
            for (int32_t i = 0; i < nw.CostSetCount(); ++i) m = std::max(m, nw.FCost[static_cast<size_t>(i)][l]);
            break;
    }
    return m;
}
}  // namespace

void TCalc::CalcMaxLinkCost() {
    float m = 0;
    for (int32_t l = 1; l <= FNW->LinkCount(); ++l) m = std::max(m, MaxLinkCostOf(*this, *FNW, l));
    FMaxICost = m;
}

void TCalc::CalcMaxLinkCostList(const TLocationList& LL) {
    float m = 0;
    for (int32_t i = 0; i < LL.Count(); ++i) m = std::max(m, MaxLinkCostOf(*this, *FNW, LL[i].loc.link));
    FMaxICostList = m;
}

// ---- helpers ----------------------------------------------------------------------

double TCalc::LinkEndFraction(const TNetwork& nw, int32_t link) {
    const double length = nw.FLength[static_cast<size_t>(link)];
    return length > 2 * NodeTolerance ? NodeTolerance / length : 0.5;
}

int32_t TCalc::LinkEndNode(const TNetwork& nw, int32_t link, double percent) {
    const int32_t F = nw.Fromnode[static_cast<size_t>(link)], T = nw.tonode[static_cast<size_t>(link)];
    if (F == T) return 0;
    const double f = LinkEndFraction(nw, link);
    return percent <= f ? F : percent >= 1 - f ? T : 0;
}

TLocation TCalc::AtLinkEnd(const TNetwork& nw, const TLocation& Loc) {
    const int32_t node = LinkEndNode(nw, Loc.link, Loc.percent);
    if (node == 0) return Loc;
    return {Loc.link, node == nw.Fromnode[static_cast<size_t>(Loc.link)] ? 0.0 : 1.0};
}

bool TCalc::EdgeLeaves(int32_t node, int32_t link) const {
    if (FIgnoreOneWay) return true;
    const int32_t first = FFirst[static_cast<size_t>(node)], last = FFirst[static_cast<size_t>(node) + 1];
    for (int32_t i = first; i < last; ++i) {
        const TEdge& e = FEdges[static_cast<size_t>(i)];
        if ((e.link > 0 ? e.link : -e.link) == link) return e.other > 0;
    }
    return false;
}

// The found-location rule of the list modes: link was settled at cost v.
void TCalc::FoundLocation(TDynList& st, int32_t link, float v) {
    if (st.mode == smAllListed || st.mode == smNListed) {
        uint16_t& n = FLinkOnOff[static_cast<size_t>(link)];
        if (n == 0) return;
        st.remaining -= n;
        n = 0;
        // Everything listed is reached: the other end of each listed link
        // matters only while it is cheaper than the link's cost beyond this.
        if (st.remaining <= 0) st.maxcost = v + st.margin;
    } else if (st.mode == smFirstListed) {
        if (st.maxcost == 0 && FLinkOnOff[static_cast<size_t>(link)] > 0) st.maxcost = v + st.margin;
    }
}

// ---- node mode ---------------------------------------------------------------------

// Node mode's found-location rule: node was settled at cost v. A listed link
// counts as reached once every end a location on it can be reached through
// (both for a two-way link, the entry end of a one-way) is settled: its
// locations' costs are then final.
void TCalc::FoundAtNode(TDynList& st, int32_t node, float v) {
    if (FNodeListed[static_cast<size_t>(node)] == 0) return;
    const TNetwork& nw = *FNW;
    const int32_t first = FFirst[static_cast<size_t>(node)], last = FFirst[static_cast<size_t>(node) + 1];
    for (int32_t i = first; i < last; ++i) {
        const TEdge& e = FEdges[static_cast<size_t>(i)];
        const int32_t k = e.link > 0 ? e.link : -e.link;
        if (FLinkOnOff[static_cast<size_t>(k)] == 0) continue;
        const uint8_t w = FIgnoreOneWay ? 0 : nw.OneWayGet_raw(k);
        if (w == 3) continue;
        const int32_t other = e.other < 0 ? -e.other : e.other;
        // The far end is needed when locations on k are reached through it.
        const bool otherIsFrom = e.link < 0;
        const bool needOther = otherIsFrom ? w != 2 : w != 1;
        const bool needThis = otherIsFrom ? w != 1 : w != 2;
        if (!needThis) continue;  // counted when the far end settles
        if (needOther && other != node && NodeLabelRead(other) >= InfiniteCost) continue;
        FoundLocation(st, k, v);
    }
}

template <bool Lazy, bool Filtered, bool TimeDep>
void TCalc::RunNodeSearchDyn(const TDynStart& s, TDynList& st) {
    if (Lazy) {
        ResetLabelsByMarks();
    } else {
        std::fill(FNodeLabels.begin(), FNodeLabels.end(), TNodeLabel{InfiniteCost, UnsettledLabel});
    }
    FNodeQueue.Clear();
    FLastSettled = 0;
    if (!s.tf && !s.ft) return;

    // Side 0 is the from side (source F, cost I), side 1 the to side.
    const int32_t node[2] = {s.F, s.T};
    const float start[2] = {s.I, s.J};
    const bool allowed[2] = {s.tf, s.ft};
    const int first = s.tf && s.ft ? (s.p > 0.5 ? 1 : 0) : (s.tf ? 0 : 1);
    const bool listed = st.mode != smAll;
    int32_t settled = 0;
    const auto startSide = [&](int side) {
        ++settled;
        if (Lazy) MarkWritten(FSmartInitNodes.data(), node[side]);
        FNodeLabels[static_cast<size_t>(node[side])] = {start[side], 0};
        if (listed) FoundAtNode(st, node[side], start[side]);
        RelaxNodeMode<Lazy, Filtered, TimeDep>(node[side], false);
    };
    startSide(first);
    int pending = allowed[1 - first] ? 1 - first : -1;
    TNodeItem item{};
    for (;;) {
        bool got = false;
        while (!FNodeQueue.Empty()) {
            item = FNodeQueue.Pop();
            if (FNodeLabels[static_cast<size_t>(item.node)].pred == UnsettledLabel) {
                got = true;
                break;
            }
        }
        // The other end starts once the frontier has passed its start cost.
        // A side whose queue ran dry counts as infinitely far: the other
        // end is started all the same.
        if (pending >= 0 && (!got || item.key > start[pending])) {
            const TNodeLabel& l = FNodeLabels[static_cast<size_t>(node[pending])];
            if (l.pred == UnsettledLabel || l.cost > start[pending]) {
                startSide(pending);
                pending = -1;
                if (got) FNodeQueue.Push(item);
                continue;
            }
            pending = -1;
        }
        if (!got) break;
        if (st.maxcost > 0 && item.key > st.maxcost) break;
        FNodeLabels[static_cast<size_t>(item.node)] = {item.key, item.from};
        ++settled;
        if (listed) FoundAtNode(st, item.node, item.key);
        RelaxNodeMode<Lazy, Filtered, TimeDep>(item.node, false);
        if (Cancelled()) break;
    }
    FLastSettled = settled;
}

// ---- turn mode ---------------------------------------------------------------------

template <bool Lazy, bool Filtered, bool TimeDep>
void TCalc::RunTurnSearchDyn(const TDynStart& s, TDynList& st) {
    if (Lazy) {
        ResetLabelsByMarks();
    } else {
        std::fill(FLinkLabels.begin(), FLinkLabels.end(),
                  TLinkLabel{InfiniteCost, UnsettledLabel, InfiniteCost, UnsettledLabel});
    }
    FTurnQueue.Clear();
    const TNetwork& nw = *FNW;
    const auto arrival = [&](int32_t node) { return nw.tonode[static_cast<size_t>(s.L)] == node ? s.L : -s.L; };
    if (s.atNode != 0) {
        // As a search from that node: no arrival, so no turn rule at the start;
        // the way along the link is one of the node's links.
        FnodeTurnMode = s.atNode;
        RelaxTurnMode<Lazy, Filtered, TimeDep>(0, s.atNode, 0, false, 0);
    } else {
        if (s.ft) RelaxTurnMode<Lazy, Filtered, TimeDep>(arrival(s.T), s.T, s.J, false, 0);
        if (s.tf) RelaxTurnMode<Lazy, Filtered, TimeDep>(arrival(s.F), s.F, s.I, false, 0);
    }
    int32_t settled = 0;
    for (;;) {
        bool got = false;
        TTurnItem item{};
        while (!FTurnQueue.Empty()) {
            item = FTurnQueue.Pop();
            const TLinkLabel& l = FLinkLabels[static_cast<size_t>(item.link > 0 ? item.link : -item.link)];
            if ((item.link > 0 ? l.p1 : l.p2) == UnsettledLabel) {
                got = true;
                break;
            }
        }
        if (!got) break;
        if (st.maxcost > 0 && item.key > st.maxcost) break;
        const int32_t k = item.link > 0 ? item.link : -item.link;
        FoundLocation(st, k, item.key);
        TLinkLabel& l = FLinkLabels[static_cast<size_t>(k)];
        int32_t next;
        if (item.link > 0) {
            l.cost1 = item.key;
            l.p1 = item.fromLink;
            next = nw.tonode[static_cast<size_t>(k)];
        } else {
            l.cost2 = item.key;
            l.p2 = item.fromLink;
            next = nw.Fromnode[static_cast<size_t>(k)];
        }
        ++settled;
        RelaxTurnMode<Lazy, Filtered, TimeDep>(item.link, next, item.key, false, 0);
        if (Cancelled()) break;
    }
    FLastSettled = settled;
}

// ---- entry points ------------------------------------------------------------------

void TCalc::SearchFromLocation(const TLocation& Loc, float MaxCost, uint8_t Mode, const TLocationList* LL,
                               TApproach Approach, int32_t N) {
    const TNetwork& nw = *FNW;
    TDynStart s{};
    s.L = Loc.link;
    s.F = nw.Fromnode[static_cast<size_t>(s.L)];
    s.T = nw.tonode[static_cast<size_t>(s.L)];
    if (Approach != apIgnore && s.F == s.T) throw Exception("Loop links can not be starting point");
    // A point on an end node starts exactly there, as the node does.
    s.p = Approach == apIgnore ? AtLinkEnd(nw, Loc).percent : Loc.percent;

    // The list is counted before anything else changes, so that a refused
    // list leaves the last search's labels and origin together.
    const bool listed = Mode >= smAllListed && Mode <= smFirstListed && LL != nullptr;
    if (listed) {
        const size_t size = static_cast<size_t>(nw.LinkCount()) + 1;
        if (FLinkOnOff.size() != size)
            FLinkOnOff.assign(size, 0);
        else
            std::fill(FLinkOnOff.begin(), FLinkOnOff.end(), uint16_t(0));
        for (int32_t i = 0; i < LL->Count(); ++i) {
            const int32_t link = (*LL)[i].loc.link;
            uint16_t& n = FLinkOnOff[static_cast<size_t>(link)];
            if (++n == 0) {
                std::fill(FLinkOnOff.begin(), FLinkOnOff.end(), uint16_t(0));
                throw Exception("Too many locations for link " + std::to_string(link) + " in LL");
            }
        }
        if (!FTurnMode) {
            FNodeListed.assign(static_cast<size_t>(nw.NodeCount()) + 1, 0);
            for (int32_t i = 0; i < LL->Count(); ++i) {
                const size_t link = static_cast<size_t>((*LL)[i].loc.link);
                FNodeListed[static_cast<size_t>(nw.Fromnode[link])] = 1;
                FNodeListed[static_cast<size_t>(nw.tonode[link])] = 1;
            }
        }
    }

    EnsureGraph();
    EnsureCosts();
    EnsureSigns();
    FnodeTurnMode = 0;
    Flinkdyn = s.L;
    Fpercentdyn = s.p;
    Fapproachdyn = Approach;
    FLastUnrestricted = false;

    s.tf = EdgeLeaves(s.T, s.L) && Approach != apForward;
    s.ft = EdgeLeaves(s.F, s.L) && Approach != apReverse;
    if ((FSkipLinkList && FSkipLinkList->GetBit(s.L)) || (Fanylimit && !LinkWithinLimits(s.L))) s.tf = s.ft = false;
    s.I = static_cast<float>(s.p * LinkCostTF(s.L, 0));
    s.J = static_cast<float>((1 - s.p) * LinkCostFT(s.L, 0));
    // A point at a link's end is that node: the search starts there as from
    // the node, whatever the link's one-way code, skip bit or limits.
    s.atNode = Approach == apIgnore && s.F != s.T ? LinkEndNode(nw, s.L, s.p) : 0;
    if (s.atNode == s.F) s.tf = true;
    if (s.atNode == s.T) s.ft = true;
    FDynAtNode = s.atNode;
    FDynTF = s.tf;
    FDynFT = s.ft;
    FDynI = s.I;
    FDynJ = s.J;

    FSearchAreaRule = FNoDriveThrough;
    FSearchArea = 0;
    if (FNoDriveThrough) {
        const int32_t area = nw.AreaList().GetArea(s.L);
        FillAreaBitsOfArea(area);
    }

    TDynList st{Mode, 0, MaxCost > 0 ? MaxCost : 0, 0};
    if (listed) {
        st.remaining = LL->Count();
        if (Mode == smNListed) st.remaining = N;
        if (Mode == smFirstListed) st.remaining = 1;
        CalcMaxLinkCostList(*LL);
        st.margin = MarginOf(FMaxICostList);
    } else {
        st.mode = smAll;
        if (FMaxICost == 0) CalcMaxLinkCost();
        st.margin = MarginOf(FMaxICost);
    }
    if (st.maxcost > 0) st.maxcost += st.margin;
    // Locations on the origin's own link, when it may be left both ways, are
    // reached along it for at most its whole cost; the ways round that could
    // be cheaper end within that cost plus the margin. Counting them at once
    // spares a list search the wait for the origin's link to be entered
    // again, which may never come.
    if (listed && s.tf && s.ft) FoundLocation(st, s.L, std::max(LinkCostFT(s.L, 0), LinkCostTF(s.L, 0)));

    const bool lazy = ChooseLazyReset(st.mode != smAll || st.maxcost > 0);
    const bool filtered = FSkipLinkList || fIncludeNodes || Fanylimit || FSearchAreaRule || (FTurnMode && FTurnCosts);
    const bool timeDep = TimeDependent();
    const int key = (lazy ? 4 : 0) | (filtered ? 2 : 0) | (timeDep ? 1 : 0);
#define TARNEX_RUN(L, F, T)                                      \
    case (L ? 4 : 0) | (F ? 2 : 0) | (T ? 1 : 0):               \
        if (FTurnMode)                                          \
            RunTurnSearchDyn<L, F, T>(s, st);                   \
        else                                                    \
            RunNodeSearchDyn<L, F, T>(s, st);                   \
        break;
    switch (key) {
        TARNEX_RUN(false, false, false)
        TARNEX_RUN(false, false, true)
        TARNEX_RUN(false, true, false)
        TARNEX_RUN(false, true, true)
        TARNEX_RUN(true, false, false)
        TARNEX_RUN(true, false, true)
        TARNEX_RUN(true, true, false)
        TARNEX_RUN(true, true, true)
    }
#undef TARNEX_RUN
}

void TCalc::IsoCostDynApproach(const TLocation& Loc, TApproach Approach) {
    PrepareSearch(true);
    FNW->CheckLocation(Loc);
    if (Approach != apIgnore && FNW->Fromnode[static_cast<size_t>(Loc.link)] == FNW->tonode[static_cast<size_t>(Loc.link)])
        throw Exception("Loop links can not be starting point");
    if (!FTurnMode) throw Exception("IsoCostDynApproach is only possible in turnmode");
    SearchFromLocation(Loc, FMaxCost, smAll, nullptr, Approach, 0);
}

void TCalc::IsoCostListDynApproach(const TLocation& Loc, const TLocationList& LL, TApproach Approach) {
    PrepareSearch(true);
    FNW->CheckLocation(Loc);
    FNW->CheckLocationList(LL);
    if (Approach != apIgnore && FNW->Fromnode[static_cast<size_t>(Loc.link)] == FNW->tonode[static_cast<size_t>(Loc.link)])
        throw Exception("Loop links can not be starting point");
    if (!FTurnMode) throw Exception("Only possible in turnmode");
    SearchFromLocation(Loc, 0, smAllListed, &LL, Approach, 0);
}

}  // namespace tarnex
