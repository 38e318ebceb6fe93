// TCalc: the label-setting search from a node, in node and turn mode.
//
// Labels are set when an item leaves the queue, never when it is pushed, and
// there is no decrease-key: a node (or link direction) may be queued several
// times and its first settled copy wins. Costs are summed in single
// precision in a fixed order (node mode: label + link cost; turn mode:
// (turn cost + label) + link cost), so every label is the same bits whatever
// order the queue gives to equal keys.
//
// The loops are instantiated per option set: Lazy (labels reset on first
// touch, marked, instead of all at once), Filtered (skip list, include set,
// limits, areas, turn costs or the unrestricted nearest-open mode are in
// play) and TimeDep (link times change with the minute of the week, so
// costs are priced per relaxation instead of read from the edge array).
#include <algorithm>
#include <cstring>

#include "network/tarnex_arealist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

namespace {
inline bool BitOf(const TBitArray& B, int32_t i) {
    return (B.Words()[static_cast<size_t>(i) >> 5] >> (i & 31)) & 1u;
}
}  // namespace

void TCalc::FillAreaBits(int32_t startNode) {
    const int32_t area = FNW->NodeArea(startNode);
    const int64_t size = int64_t(FNW->LinkCount()) + 1;
    if (FTurnMode) {
        if (FNoDriveThroughBits.Size() != size) FNoDriveThroughBits = TBitArray(size);
        FNW->AreaList().Update(FNoDriveThroughBits, area, 0);
    } else {
        if (FExitLinkFTBits.Size() != size) {
            FExitLinkFTBits = TBitArray(size);
            FExitLinkTFBits = TBitArray(size);
        }
        FNW->AreaList().UpdateExitBits(FExitLinkFTBits, FExitLinkTFBits, area);
    }
    FSearchArea = area;
}

bool TCalc::NodeEdgePasses(int32_t node, const TEdge& e) const {
    const int32_t k = e.link > 0 ? e.link : -e.link;
    if (FSearchAreaRule && !BitOf(e.link > 0 ? FExitLinkFTBits : FExitLinkTFBits, k)) return false;
    if (FSkipLinkList && BitOf(*FSkipLinkList, k)) return false;
    if (fIncludeNodes && !BitOf(*fIncludeNodes, node)) return false;
    if (Fanylimit && !LinkWithinLimits(k)) return false;
    return true;
}

bool TCalc::LinkOpenAtNode(int32_t node, int32_t k) const {
    const int32_t first = FFirst[static_cast<size_t>(node)], last = FFirst[static_cast<size_t>(node) + 1];
    bool found = false;
    for (int32_t i = first; i < last; ++i) {
        const TEdge& e = FEdges[static_cast<size_t>(i)];
        if ((e.link > 0 ? e.link : -e.link) != k) continue;
        found = FIgnoreOneWay || FSlots[static_cast<size_t>(i - first) + 1][node] > 0;
        break;
    }
    if (!found) return false;
    if (Fanylimit && !LinkWithinLimits(k)) return false;
    if (FSkipLinkList && BitOf(*FSkipLinkList, k)) return false;
    return true;
}

// ---- node mode ---------------------------------------------------------------------

template <bool Lazy, bool Filtered, bool TimeDep>
void TCalc::RelaxNodeMode(int32_t node, bool ignoreRestrictions) {
    const size_t n = static_cast<size_t>(node);
    const float c0 = cost0[n];
    const int32_t first = FFirst[n], last = FFirst[n + 1];
    const TEdge* edges = FEdges.data();
    float* const cost = cost0.data();
    int32_t* const pred = P0array.data();
    for (int32_t i = first; i < last; ++i) {
        const TEdge& e = edges[i];
        if (!(Filtered && ignoreRestrictions)) {
            if (!FIgnoreOneWay && FSlots[static_cast<size_t>(i - first) + 1][n] < 0) continue;
            if (Filtered && !NodeEdgePasses(node, e)) continue;
        }
        const int32_t other = e.other;
        const float nc = c0 + (TimeDep ? EdgeCost(e, c0) : e.cost);
        if (Lazy && !Marked(FSmartInitNodes, other)) {
            Mark(FSmartInitNodes, other);
            pred[other] = UnsettledLabel;
            cost[other] = InfiniteCost;
        }
        if (nc < cost[other]) PQ1.Enq({node, other, e.link > 0 ? e.link : -e.link, nc, nc});
    }
}

template <bool Lazy, bool Filtered, bool TimeDep>
int32_t TCalc::RunNodeSearch(int32_t start, float maxcost, uint8_t mode, int32_t remaining) {
    if (Lazy) {
        std::fill(FSmartInitNodes.begin(), FSmartInitNodes.end(), 0u);
        Mark(FSmartInitNodes, start);
    } else {
        std::fill(P0array.begin(), P0array.end(), UnsettledLabel);
        std::fill(cost0.begin(), cost0.end(), InfiniteCost);
    }
    cost0[static_cast<size_t>(start)] = 0;
    P0array[static_cast<size_t>(start)] = 0;
    PQ1.Clear();
    const bool ignore = mode == smNearestOpen;
    int32_t result = 0, current = start;
    bool openFound = false;
    TPQitem item;
    for (;;) {
        RelaxNodeMode<Lazy, Filtered, TimeDep>(current, ignore);
        bool got = false;
        while (!PQ1.Empty()) {
            item = PQ1.Deq();
            if (P0array[static_cast<size_t>(item.ToNode)] == UnsettledLabel) {
                got = true;
                break;
            }
        }
        if (!got) break;
        if (maxcost > 0 && item.cost > maxcost) break;
        cost0[static_cast<size_t>(item.ToNode)] = item.cost;
        P0array[static_cast<size_t>(item.ToNode)] = item.FromNode;
        current = item.ToNode;
        if (mode == smFirstListed) {
            if (BitOf(FNodeOnOff, current)) {
                result = current;
                break;
            }
        } else if (mode == smAllListed || mode == smNListed) {
            if (BitOf(FNodeOnOff, current)) --remaining;
        } else if (mode == smNearestOpen) {
            if (LinkOpenAtNode(item.FromNode, item.link) || LinkOpenAtNode(item.ToNode, item.link)) {
                openFound = true;
                break;
            }
        }
        if (remaining == 0) break;
    }
    if (mode == smNearestOpen) {
        // Only the item that stopped the search on an open link counts: an
        // empty queue (or the cost limit) leaves nothing to report.
        FNearLink = FNearNode = 0;
        if (openFound) {
            FNearLink = item.link;
            FNearNode = LinkOpenAtNode(item.FromNode, item.link) ? item.FromNode : item.ToNode;
        }
    }
    return result;
}

// ---- turn mode ---------------------------------------------------------------------

template <bool Lazy, bool Filtered, bool TimeDep>
void TCalc::RelaxTurnMode(int32_t a, int32_t node, float c, bool ignoreRestrictions) {
    const size_t n = static_cast<size_t>(node);
    const int32_t first = FFirst[n], last = FFirst[n + 1];
    const TEdge* edges = FEdges.data();
    const TNetwork& nw = *FNW;
    // The arrival link signed by the end it arrived at; 0 at the start.
    const int32_t fromLink = a == 0 ? 0 : (nw.tonode[static_cast<size_t>(a)] == node ? a : -a);
    const bool areaRule = Filtered && FSearchAreaRule;
    const bool arrivedInside = areaRule && a != 0 && !BitOf(FNoDriveThroughBits, a);
    for (int32_t i = first; i < last; ++i) {
        const TEdge& e = edges[i];
        const int32_t k = e.link > 0 ? e.link : -e.link;
        float t = 0;
        if (!(Filtered && ignoreRestrictions)) {
            if (!FIgnoreOneWay && FSlots[static_cast<size_t>(i - first) + 1][n] < 0) continue;
            if (Filtered) {
                if (FSkipLinkList && BitOf(*FSkipLinkList, k)) continue;
            }
            if (k == a && !UTurnPermitted(fromLink)) continue;
            if (Filtered) {
                if (fIncludeNodes && !BitOf(*fIncludeNodes, node)) continue;
                if (Fanylimit && !LinkWithinLimits(k)) continue;
                if (FTurnCosts) t = TurnCost(fromLink, k, c);
            }
        }
        // A traveller inside a foreign area cannot leave it (rule 2).
        if (arrivedInside && BitOf(FNoDriveThroughBits, k)) continue;
        if (Filtered && t < 0) continue;
        if (Lazy && !Marked(FSmartInitLinks, k)) {
            Mark(FSmartInitLinks, k);
            P1array[static_cast<size_t>(k)] = P2array[static_cast<size_t>(k)] = UnsettledLabel;
            cost1[static_cast<size_t>(k)] = cost2[static_cast<size_t>(k)] = InfiniteCost;
        }
        const bool ft = e.link > 0;
        if ((ft ? P1array : P2array)[static_cast<size_t>(k)] != UnsettledLabel) continue;
        const float lc = TimeDep ? EdgeCost(e, c) : e.cost;
        const float nc = (Filtered ? (t + c) : c) + lc;
        PQT.Enq({fromLink, node, k, e.other, nc, nc});
    }
}

template <bool Lazy, bool Filtered, bool TimeDep>
int32_t TCalc::RunTurnSearch(int32_t start, float maxcost, uint8_t mode, int32_t remaining) {
    if (Lazy) {
        std::fill(FSmartInitLinks.begin(), FSmartInitLinks.end(), 0u);
    } else {
        std::fill(P1array.begin(), P1array.end(), UnsettledLabel);
        std::fill(P2array.begin(), P2array.end(), UnsettledLabel);
        std::fill(cost1.begin(), cost1.end(), InfiniteCost);
        std::fill(cost2.begin(), cost2.end(), InfiniteCost);
    }
    FnodeTurnMode = start;
    PQT.Clear();
    const bool ignore = mode == smNearestOpen;
    const TNetwork& nw = *FNW;
    int32_t result = 0, link = 0, node = start;
    float c = 0;
    bool openFound = false;
    TPQturnitem item;
    for (;;) {
        RelaxTurnMode<Lazy, Filtered, TimeDep>(link, node, c, ignore);
        bool got = false;
        while (!PQT.Empty()) {
            item = PQT.Deq();
            const size_t k = static_cast<size_t>(item.ToLink);
            if (P1array[k] == UnsettledLabel && nw.Fromnode[k] == item.Node) {
                got = true;
                break;
            }
            if (P2array[k] == UnsettledLabel && nw.tonode[k] == item.Node) {
                got = true;
                break;
            }
        }
        if (!got) break;
        if (maxcost > 0 && item.cost > maxcost) break;
        const size_t k = static_cast<size_t>(item.ToLink);
        if (nw.Fromnode[k] == item.Node) {
            cost1[k] = item.cost;
            P1array[k] = item.FromLink;
        } else {
            cost2[k] = item.cost;
            P2array[k] = item.FromLink;
        }
        node = item.NextNode;
        link = item.ToLink;
        c = item.cost;
        if (mode == smFirstListed) {
            if (BitOf(FNodeOnOff, node)) {
                result = node;
                break;
            }
        } else if (mode == smAllListed || mode == smNListed) {
            if (BitOf(FNodeOnOff, node)) {
                --remaining;
                FNodeOnOff.SetBit2(node, false);  // a node counts once
            }
        } else if (mode == smNearestOpen) {
            if (LinkOpenAtNode(item.Node, item.ToLink) || LinkOpenAtNode(item.NextNode, item.ToLink)) {
                openFound = true;
                break;
            }
        }
        if (remaining == 0) break;
    }
    if (mode == smNearestOpen) {
        FNearLink = FNearNode = 0;
        if (openFound) {
            FNearLink = item.ToLink;
            FNearNode = LinkOpenAtNode(item.Node, item.ToLink) ? item.Node : item.NextNode;
        }
    }
    return result;
}

// ---- entry points ------------------------------------------------------------------

int32_t TCalc::SearchFromNode(int32_t node, float maxcost, uint8_t mode, const TIntegerList* NL, int32_t N) {
    Flinkdyn = 0;
    Fpercentdyn = 0;
    EnsureGraph();
    EnsureCosts();
    const TNetwork& nw = *FNW;
    FSlots.assign(static_cast<size_t>(nw.Fmaxdegree) + 1, nullptr);
    for (int32_t i = 1; i <= nw.Fmaxdegree; ++i) FSlots[static_cast<size_t>(i)] = nw.FNodearray[static_cast<size_t>(i)].data();

    int32_t remaining = -1;
    if (mode >= smAllListed && mode <= smFirstListed) {
        if (FNodeOnOff.Size() != int64_t(nw.NodeCount()) + 1) FNodeOnOff = TBitArray(int64_t(nw.NodeCount()) + 1);
        FNodeOnOff.SetAllFalse();
        if (NL)
            for (int32_t i = 0; i < NL->Count(); ++i) FNodeOnOff.SetBit2((*NL)[i], true);
        remaining = static_cast<int32_t>(FNodeOnOff.CountTrue());
        if (mode == smNListed && N < remaining) remaining = N;
        if (!FTurnMode && BitOf(FNodeOnOff, node)) --remaining;
    }

    FSearchAreaRule = FNoDriveThrough;
    FSearchArea = 0;
    if (FNoDriveThrough) FillAreaBits(node);

    FLastUnrestricted = mode == smNearestOpen;
    FSmartInit2 = FSmartInit && (mode != smAll || maxcost != 0);
    const bool filtered = FSkipLinkList || fIncludeNodes || Fanylimit || FSearchAreaRule || mode == smNearestOpen ||
                          (FTurnMode && FTurnCosts);
    const bool timeDep = TimeDependent();

    // One instantiation per combination of the three options.
    const int key = (FSmartInit2 ? 4 : 0) | (filtered ? 2 : 0) | (timeDep ? 1 : 0);
#define TARNEX_RUN(L, F, T)                                                                         \
    case (L ? 4 : 0) | (F ? 2 : 0) | (T ? 1 : 0):                                                  \
        return FTurnMode ? RunTurnSearch<L, F, T>(node, maxcost, mode, remaining)                  \
                         : RunNodeSearch<L, F, T>(node, maxcost, mode, remaining);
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
    return 0;
}

void TCalc::IsoCost(int32_t node) {
    PrepareSearch(true);
    FNW->CheckNode(node);
    SearchFromNode(node, FMaxCost, smAll, nullptr, 0);
}

void TCalc::IsoCostList(int32_t node, const TIntegerList& NL) {
    PrepareSearch(true);
    FNW->CheckNode(node);
    FNW->CheckNodeList(NL);
    SearchFromNode(node, 0, smAllListed, &NL, 0);
}

}  // namespace tarnex
