// TCalc: the label-setting search from a node, in node and turn mode.
//
// Labels are set when an item leaves the queue, never when it is pushed, and
// there is no decrease-key: a node (or link direction) may be queued several
// times and its first settled copy wins. Costs are summed in single
// precision in a fixed order (node mode: label + link cost; turn mode:
// (turn cost + label) + link cost), so every label is the same bits whatever
// order the queue gives to equal keys.
//
// The loops are instantiated per option set: Lazy (the labels the last
// search wrote reset, by their marks, instead of all, and each label marked
// as it is written), Filtered (skip list, include set,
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

bool TCalc::UseMarks(bool bounded) {
    if (!bounded || !(FSmartInit || FLazyReset)) return false;
    const size_t words = static_cast<size_t>(FTurnMode ? FNW->LinkCount() : FNW->NodeCount()) / 32 + 1;
    std::vector<uint32_t>& marks = FTurnMode ? FSmartInitLinks : FSmartInitNodes;
    if (marks.size() != words) {
        marks.assign(words, 0u);
        FMarksListed = false;
    }
    return true;
}

bool TCalc::ChooseLazyReset(bool bounded) {
    FSmartInit2 = UseMarks(bounded);
    // A lazy reset costs per label the search writes (a mark, and at the
    // next search the reset), a full one per label of the network. They
    // break even at about a fifth of the labels settled (instructions; the
    // lazy one also spares the memory traffic of a pass over all labels):
    // after a search that settled more than an eighth of them the next one
    // resets them all and marks them all read, as fast as a search without
    // SmartInit.
    if (FSmartInit2) {
        const size_t labels = FTurnMode ? 2 * FLinkLabels.size() : FNodeLabels.size();
        if (8 * static_cast<size_t>(FLastSettled) <= labels) return true;
        std::vector<uint32_t>& marks = FTurnMode ? FSmartInitLinks : FSmartInitNodes;
        std::fill(marks.begin(), marks.end(), ~0u);
        FMarkedWords.clear();
        FMarksListed = false;
    }
    FLabelsClean = false;  // the search writes labels without marks
    return false;
}

void TCalc::FillAreaBits(int32_t startNode) { FillAreaBitsOfArea(FNW->NodeArea(startNode)); }

void TCalc::FillAreaBitsOfArea(int32_t area) {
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
    return NodeEdgeEnters(node, e);
}

bool TCalc::NodeEdgeEnters(int32_t node, const TEdge& e) const {
    const int32_t k = e.link > 0 ? e.link : -e.link;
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
        found = FIgnoreOneWay || e.other > 0;
        break;
    }
    if (!found) return false;
    if (Fanylimit && !LinkWithinLimits(k)) return false;
    if (FSkipLinkList && BitOf(*FSkipLinkList, k)) return false;
    return true;
}

// ---- node mode ---------------------------------------------------------------------

template <bool Lazy, bool Filtered, bool TimeDep, bool Offers>
void TCalc::RelaxNodeMode(int32_t node, bool ignoreRestrictions) {
    const size_t n = static_cast<size_t>(node);
    const float c0 = FNodeLabels[n].cost;
    const int32_t first = FFirst[n], last = FFirst[n + 1];
    // Locals, so that the queue's stores cannot make the compiler reload them.
    const TEdge* const edges = FEdges.data();
    TNodeLabel* const labels = FNodeLabels.data();
    const bool oneWay = !FIgnoreOneWay;
    uint32_t* const marks = FSmartInitNodes.data();
    for (int32_t i = first; i < last; ++i) {
        const TEdge& e = edges[i];
        if (!(Filtered && ignoreRestrictions)) {
            if (oneWay && e.other < 0) continue;
            if (Filtered && !NodeEdgePasses(node, e)) continue;
        }
        const int32_t other = e.other < 0 ? -e.other : e.other;
        const float nc = c0 + (TimeDep ? EdgeCost(e, c0) : e.cost);
        TNodeLabel& l = labels[other];
        // Only a better offer is queued; the label takes it when it leaves.
        if (l.pred == UnsettledLabel && nc < l.cost) {
            if (Lazy) MarkWritten(marks, other);
            l.cost = nc;
            if (Offers) {
                FNodeOffers[static_cast<size_t>(other)] = {node, e.link > 0 ? e.link : -e.link};
                // By the time this offer leaves the queue the node's edges
                // are in the cache.
                PrefetchEdges(other);
                FNodeKeyQueue.Push({nc, other});
            } else {
                FNodeQueue.Push({nc, other, node, e.link > 0 ? e.link : -e.link});
            }
        }
    }
}

template <bool Lazy, bool Filtered, bool TimeDep>
int32_t TCalc::RunNodeSearch(int32_t start, float maxcost, uint8_t mode, int32_t remaining) {
    if (Lazy) {
        ResetLabelsByMarks();
        MarkWritten(FSmartInitNodes.data(), start);
    } else {
        std::fill(FNodeLabels.begin(), FNodeLabels.end(), TNodeLabel{InfiniteCost, UnsettledLabel});
    }
    FNodeLabels[static_cast<size_t>(start)] = {0, 0};
    if (FNodeOffers.size() != FNodeLabels.size()) FNodeOffers.resize(FNodeLabels.size());
    FNodeKeyQueue.Clear();
    const bool ignore = mode == smNearestOpen;
    int32_t result = 0, current = start, settled = 1;
    bool openFound = false;
    TNodeItem item{};
    for (;;) {
        RelaxNodeMode<Lazy, Filtered, TimeDep, true>(current, ignore);
        bool got = false;
        while (!FNodeKeyQueue.Empty()) {
            const TNodeKey k = FNodeKeyQueue.Pop();
            if (FNodeLabels[static_cast<size_t>(k.node)].pred == UnsettledLabel) {
                const TNodeOffer& o = FNodeOffers[static_cast<size_t>(k.node)];
                item = {k.key, k.node, o.from, o.link};
                got = true;
                break;
            }
        }
        if (!got) break;
        if (maxcost > 0 && item.key > maxcost) break;
        FNodeLabels[static_cast<size_t>(item.node)] = {item.key, item.from};
        ++settled;
        current = item.node;
        // The node at the head of the queue is most often the next one
        // settled: its edges start on their way from memory while this one's
        // are relaxed (on a large network that load is most of the search).
        if (!FNodeKeyQueue.Empty()) PrefetchEdges(FNodeKeyQueue.Top().node);
        if (mode == smFirstListed) {
            if (BitOf(FNodeOnOff, current)) {
                result = current;
                break;
            }
        } else if (mode == smAllListed || mode == smNListed) {
            if (BitOf(FNodeOnOff, current)) --remaining;
        } else if (mode == smNearestOpen) {
            if (LinkOpenAtNode(item.from, item.link) || LinkOpenAtNode(item.node, item.link)) {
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
            FNearNode = LinkOpenAtNode(item.from, item.link) ? item.from : item.node;
        }
    }
    FLastSettled = settled;
    return result;
}

// ---- turn mode ---------------------------------------------------------------------

template <bool Lazy, bool Filtered, bool TimeDep, bool Offers>
void TCalc::RelaxTurnMode(int32_t fromLink, int32_t node, float c, bool ignoreRestrictions, int32_t onlyLink) {
    const size_t n = static_cast<size_t>(node);
    const int32_t first = FFirst[n], last = FFirst[n + 1];
    const TEdge* const edges = FEdges.data();
    TLinkLabel* const labels = FLinkLabels.data();
    const bool oneWay = !FIgnoreOneWay;
    uint32_t* const marks = FSmartInitLinks.data();
    const int32_t a = fromLink > 0 ? fromLink : -fromLink;
    const bool areaRule = Filtered && FSearchAreaRule;
    const bool arrivedInside = areaRule && a != 0 && !BitOf(FNoDriveThroughBits, a);
    for (int32_t i = first; i < last; ++i) {
        const TEdge& e = edges[i];
        const int32_t k = e.link > 0 ? e.link : -e.link;
        if (!Filtered && onlyLink != 0 && k != onlyLink) continue;
        float t = 0;
        if (!(Filtered && ignoreRestrictions)) {
            if (oneWay && e.other < 0) continue;
            if (k == a && !UTurnPermitted(fromLink)) continue;
            if (Filtered) {
                if (FSkipLinkList && BitOf(*FSkipLinkList, k)) continue;
                if (fIncludeNodes && !BitOf(*fIncludeNodes, node)) continue;
                if (Fanylimit && !LinkWithinLimits(k)) continue;
                if (FTurnCosts) t = TurnCost(fromLink, k, c);
            }
        }
        // A traveller inside a foreign area cannot leave it (rule 2).
        if (arrivedInside && BitOf(FNoDriveThroughBits, k)) continue;
        if (Filtered && t < 0) continue;
        TLinkLabel& l = labels[k];
        const bool ft = e.link > 0;
        if ((ft ? l.p1 : l.p2) != UnsettledLabel) continue;
        const float lc = TimeDep ? EdgeCost(e, c) : e.cost;
        const float nc = (Filtered ? (t + c) : c) + lc;
        float& offer = ft ? l.cost1 : l.cost2;
        if (nc < offer) {
            if (Lazy) MarkWritten(marks, k);
            offer = nc;
            if (Offers) {
                FTurnOffers[2 * static_cast<size_t>(k) + (ft ? 0 : 1)] = fromLink;
                PrefetchEdges(e.other < 0 ? -e.other : e.other);
                FTurnKeyQueue.Push({nc, e.link});
            } else {
                FTurnQueue.Push({nc, e.link, fromLink});
            }
        }
    }
}

template <bool Lazy, bool Filtered, bool TimeDep>
int32_t TCalc::RunTurnSearch(int32_t start, float maxcost, uint8_t mode, int32_t remaining) {
    if (Lazy)
        ResetLabelsByMarks();
    else
        std::fill(FLinkLabels.begin(), FLinkLabels.end(),
                  TLinkLabel{InfiniteCost, UnsettledLabel, InfiniteCost, UnsettledLabel});
    FnodeTurnMode = start;
    FTurnKeyQueue.Clear();
    if (FTurnOffers.size() != 2 * FLinkLabels.size()) FTurnOffers.resize(2 * FLinkLabels.size());
    const bool ignore = mode == smNearestOpen;
    const TNetwork& nw = *FNW;
    // arrival: the settled signed link, +k when it arrived at k's to-node.
    int32_t result = 0, link = 0, arrival = 0, node = start, from = 0, settled = 0;
    float c = 0;
    bool openFound = false;
    // Without turn costs and areas, a link's offer from a node depends on the
    // arrival only through the U-turn rule. So the cheapest arrival at a node
    // offers every link but (perhaps) its own, the second only that one, and
    // later arrivals nothing better: their relaxations are skipped, which
    // leaves every label as it is. The start offers everything at once.
    if (!Filtered) {
        if (FArrivals.size() != static_cast<size_t>(nw.NodeCount()) + 1 || ++FArrivalStamp == 0) {
            FArrivals.assign(static_cast<size_t>(nw.NodeCount()) + 1, {0, 0});
            FArrivalStamp = 1;
        }
        FArrivals[static_cast<size_t>(start)] = {FArrivalStamp, -1};
    }
    int32_t onlyLink = 0;
    bool relax = true;
    for (;;) {
        if (relax) RelaxTurnMode<Lazy, Filtered, TimeDep, true>(arrival, node, c, ignore, onlyLink);
        bool got = false;
        TTurnItem item{};
        while (!FTurnKeyQueue.Empty()) {
            const TTurnKey q = FTurnKeyQueue.Pop();
            const size_t k = static_cast<size_t>(q.link > 0 ? q.link : -q.link);
            const TLinkLabel& l = FLinkLabels[k];
            if ((q.link > 0 ? l.p1 : l.p2) == UnsettledLabel) {
                item = {q.key, q.link, FTurnOffers[2 * k + (q.link > 0 ? 0 : 1)]};
                got = true;
                break;
            }
        }
        if (!got) break;
        if (maxcost > 0 && item.key > maxcost) break;
        const int32_t k = item.link > 0 ? item.link : -item.link;
        TLinkLabel& l = FLinkLabels[static_cast<size_t>(k)];
        if (item.link > 0) {
            l.cost1 = item.key;
            l.p1 = item.fromLink;
            node = nw.tonode[static_cast<size_t>(k)];
        } else {
            l.cost2 = item.key;
            l.p2 = item.fromLink;
            node = nw.Fromnode[static_cast<size_t>(k)];
        }
        link = k;
        arrival = item.link;
        ++settled;
        c = item.key;
        // As in node mode: the edges at the end of the link at the head of
        // the queue.
        if (!FTurnKeyQueue.Empty()) {
            const int32_t next = FTurnKeyQueue.Top().link;
            const size_t kn = static_cast<size_t>(next > 0 ? next : -next);
            PrefetchEdges(next > 0 ? nw.tonode[kn] : nw.Fromnode[kn]);
        }
        if (!Filtered) {
            TArrivals& arr = FArrivals[static_cast<size_t>(node)];
            if (arr.stamp != FArrivalStamp) {
                // The first arrival: every link, and with a permitted U-turn
                // its own too.
                arr = {FArrivalStamp, UTurnPermitted(arrival) ? -1 : k};
                relax = true;
                onlyLink = 0;
            } else if (arr.state > 0) {
                relax = true;
                onlyLink = arr.state;
                arr.state = -1;
            } else {
                relax = false;
            }
        }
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
            from = nw.OtherNode_raw(k, node);
            if (LinkOpenAtNode(from, k) || LinkOpenAtNode(node, k)) {
                openFound = true;
                break;
            }
        }
        if (remaining == 0) break;
    }
    if (mode == smNearestOpen) {
        FNearLink = FNearNode = 0;
        if (openFound) {
            FNearLink = link;
            FNearNode = LinkOpenAtNode(from, link) ? from : node;
        }
    }
    FLastSettled = settled;
    return result;
}

// ---- entry points ------------------------------------------------------------------

int32_t TCalc::SearchFromNode(int32_t node, float maxcost, uint8_t mode, const TIntegerList* NL, int32_t N) {
    Flinkdyn = 0;
    Fpercentdyn = 0;
    EnsureGraph();
    EnsureCosts();
    EnsureSigns();
    const TNetwork& nw = *FNW;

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
    const bool lazy = ChooseLazyReset(mode != smAll || maxcost != 0);
    const bool filtered = FSkipLinkList || fIncludeNodes || Fanylimit || FSearchAreaRule || mode == smNearestOpen ||
                          (FTurnMode && FTurnCosts);
    const bool timeDep = TimeDependent();

    // One instantiation per combination of the three options.
    const int key = (lazy ? 4 : 0) | (filtered ? 2 : 0) | (timeDep ? 1 : 0);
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

// The searches from a location (tarnex_calc_location_search.cpp) relax with
// the same steps.
#define TARNEX_RELAX(L, F, T)                                                      \
    template void TCalc::RelaxNodeMode<L, F, T>(int32_t, bool);                     \
    template void TCalc::RelaxTurnMode<L, F, T>(int32_t, int32_t, float, bool, int32_t);
TARNEX_RELAX(false, false, false)
TARNEX_RELAX(false, false, true)
TARNEX_RELAX(false, true, false)
TARNEX_RELAX(false, true, true)
TARNEX_RELAX(true, false, false)
TARNEX_RELAX(true, false, true)
TARNEX_RELAX(true, true, false)
TARNEX_RELAX(true, true, true)
#undef TARNEX_RELAX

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
