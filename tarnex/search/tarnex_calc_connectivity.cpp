// TCalc: how the network hangs together. Sub-networks are numbered by
// repeated full searches (links open both ways), the largest then swapped to
// number 0; unused links are those no shortest-path tree of the searches
// from the links' from-nodes uses.
//
// Every analysis that overrides a setting for its run (one-way, limits,
// criterion) puts it back however it ends, also when a search raises.
#include <algorithm>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch_walk.h"

namespace tarnex {

namespace {

// Largest gets 0: the number with the most links (the smallest on equal
// counts) trades places with 0. Placeholder links take part in no count and
// keep what they hold: they lie in no piece.
void LargestGetsZero(const TNetwork& nw, TIntegerArray& IA, int32_t highest) {
    if (highest <= 0) return;
    std::vector<int64_t> count(static_cast<size_t>(highest) + 1, 0);
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        const int32_t v = IA[static_cast<size_t>(k)];
        if (v >= 0 && nw.FLength[static_cast<size_t>(k)] != 0) ++count[static_cast<size_t>(v)];
    }
    int32_t best = 0;
    for (int32_t v = 1; v <= highest; ++v)
        if (count[static_cast<size_t>(v)] > count[static_cast<size_t>(best)]) best = v;
    // No piece holds a link: the numbers stay as they are.
    if (best == 0 || count[static_cast<size_t>(best)] == 0) return;
    for (int32_t k = 1; k <= nw.LinkCount(); ++k) {
        if (nw.FLength[static_cast<size_t>(k)] == 0) continue;
        int32_t& v = IA[static_cast<size_t>(k)];
        if (v == 0)
            v = best;
        else if (v == best)
            v = 0;
    }
}

}  // namespace

// Node mode numbering: one full search per piece, started at the first node
// not yet numbered. Only the nodes still unnumbered are looked at after each
// search (a piece once numbered cannot be reached again: links are open both
// ways), so a network of many small pieces does not cost a scan of every node
// per piece.
static int32_t NumberNodePieces(TCalc& calc, const TNetwork& nw, std::vector<int32_t>& nodeNumber) {
    const int32_t N = nw.NodeCount();
    nodeNumber.assign(static_cast<size_t>(N) + 1, -1);
    std::vector<int32_t> open;
    open.reserve(static_cast<size_t>(N));
    for (int32_t n = 1; n <= N; ++n) open.push_back(n);
    int32_t number = -1;
    while (!open.empty()) {
        ++number;
        const int32_t start = open.front();
        calc.SearchFromNode(start, 0, smAll, nullptr, 0);
        size_t kept = 0;
        for (const int32_t n : open) {
            if (n == start || calc.NodeCost(n) < InfiniteCost)
                nodeNumber[static_cast<size_t>(n)] = number;
            else
                open[kept++] = n;
        }
        open.resize(kept);
    }
    return number;
}

// Turn mode numbering: one full search from the middle of a link per piece,
// leaving it both ways; every link reached in at least one direction takes
// the piece's number (turn rules make reaching one-sided, so a later search
// may renumber a link an earlier one reached), and the start link too while
// it has none. The next start is the first link, in link order, still
// without a number. Placeholder links are never a start and never reached.
static int32_t FirstUnnumbered(const TIntegerArray& IA, int32_t from) {
    for (int32_t k = from; k < static_cast<int32_t>(IA.size()); ++k)
        if (IA[static_cast<size_t>(k)] == -1) return k;
    return 0;
}

int32_t TCalc::NumberLinkPieces(TIntegerArray& IA, int32_t start) {
    const int32_t L = FNW->LinkCount();
    int32_t number = -1;
    while (start != 0) {
        ++number;
        SearchFromLocation(TLocation{start, 0.5}, 0, smAll, nullptr, apIgnore, 0);
        for (int32_t k = 1; k <= L; ++k) {
            int32_t& v = IA[static_cast<size_t>(k)];
            if (v == -2 || FNW->FLength[static_cast<size_t>(k)] == 0) continue;
            if (Cost1Read(k) < InfiniteCost || Cost2Read(k) < InfiniteCost) v = number;
        }
        if (IA[static_cast<size_t>(start)] == -1) IA[static_cast<size_t>(start)] = number;
        start = FirstUnnumbered(IA, 1);
    }
    return number;
}

// The first link at node 1 (the node of highest degree), the start of the
// turn-mode numbering; 0 on a network without nodes.
static int32_t FirstStartLink(const TNetwork& nw) {
    return nw.NodeCount() >= 1 && nw.Degree_raw(1) >= 1 ? nw.Node2Link(1, 1) : 0;
}

int32_t TCalc::SubNet(TIntegerArray& IA) {
    IA.assign(static_cast<size_t>(FNW->LinkCount()) + 1, 0);
    PrepareSearch(true);
    const bool oneway = FIgnoreOneWay;
    const std::array<uint8_t, 10> limits = Flimit;
    const bool anylimit = Fanylimit;
    TScopeExit restore{[&] {
        FIgnoreOneWay = oneway;
        Flimit = limits;
        Fanylimit = anylimit;
    }};
    FIgnoreOneWay = true;
    Flimit.fill(0);
    Fanylimit = false;

    int32_t highest = 0;
    if (FTurnMode) {
        for (int32_t k = 1; k <= FNW->LinkCount(); ++k)
            if (FNW->FLength[static_cast<size_t>(k)] != 0) IA[static_cast<size_t>(k)] = -1;
        highest = std::max(0, NumberLinkPieces(IA, FirstStartLink(*FNW)));
    } else {
        std::vector<int32_t> nodeNumber;
        highest = std::max(0, NumberNodePieces(*this, *FNW, nodeNumber));
        for (int32_t k = 1; k <= FNW->LinkCount(); ++k)
            if (FNW->FLength[static_cast<size_t>(k)] != 0)
                IA[static_cast<size_t>(k)] = nodeNumber[static_cast<size_t>(FNW->Fromnode[static_cast<size_t>(k)])];
    }
    LargestGetsZero(*FNW, IA, highest);
    return highest;
}

int32_t TCalc::SubNetLimits(TIntegerArray& IA) {
    IA.assign(static_cast<size_t>(FNW->LinkCount()) + 1, 0);
    PrepareSearch(true);
    const bool oneway = FIgnoreOneWay;
    TScopeExit restore{[&] { FIgnoreOneWay = oneway; }};
    FIgnoreOneWay = true;

    const int32_t L = FNW->LinkCount();
    for (int32_t k = 1; k <= L; ++k)
        if (FNW->FLength[static_cast<size_t>(k)] != 0) IA[static_cast<size_t>(k)] = LinkWithinLimits(k) ? -1 : -2;

    int32_t highest = 0;
    if (FTurnMode) {
        // A first start that the limits close gives way to the first link
        // they leave open; with none, it is searched anyway and reaches
        // nothing.
        int32_t start = FirstStartLink(*FNW);
        if (start != 0 && IA[static_cast<size_t>(start)] == -2) {
            const int32_t open = FirstUnnumbered(IA, 1);
            if (open != 0) start = open;
        }
        highest = std::max(0, NumberLinkPieces(IA, start));
    } else {
        std::vector<int32_t> nodeNumber;
        highest = std::max(0, NumberNodePieces(*this, *FNW, nodeNumber));
        for (int32_t k = 1; k <= L; ++k)
            if (IA[static_cast<size_t>(k)] == -1)
                IA[static_cast<size_t>(k)] = nodeNumber[static_cast<size_t>(FNW->Fromnode[static_cast<size_t>(k)])];
    }
    for (int32_t k = 1; k <= L; ++k)
        if (IA[static_cast<size_t>(k)] == -2) IA[static_cast<size_t>(k)] = ++highest;
    LargestGetsZero(*FNW, IA, highest);
    return highest;
}

bool TCalc::SubNetSimple() {
    PrepareSearch(true);
    const bool oneway = FIgnoreOneWay;
    const std::array<uint8_t, 10> limits = Flimit;
    const bool anylimit = Fanylimit;
    const TRouteCriteria criterion = FRouteCriteria;
    TScopeExit restore{[&] {
        FIgnoreOneWay = oneway;
        Flimit = limits;
        Fanylimit = anylimit;
        if (FRouteCriteria != criterion) {
            FRouteCriteria = criterion;
            InvalidateCosts();
        }
    }};
    FIgnoreOneWay = true;
    Flimit.fill(0);
    Fanylimit = false;
    if (FRouteCriteria != rcDist) {
        // Distance needs no slot, so it is taken without the setter's checks.
        FRouteCriteria = rcDist;
        InvalidateCosts();
    }
    if (FTurnMode) {
        // Both directions of every link must be reachable from the middle of
        // the first link. Placeholder links are no links to reach, and never
        // the start (they have no nodes).
        int32_t start = 0;
        for (int32_t k = 1; k <= FNW->LinkCount() && start == 0; ++k)
            if (FNW->FLength[static_cast<size_t>(k)] != 0) start = k;
        if (start == 0) return false;
        SearchFromLocation(TLocation{start, 0.5}, 0, smAll, nullptr, apIgnore, 0);
        for (int32_t k = 1; k <= FNW->LinkCount(); ++k)
            if (FNW->FLength[static_cast<size_t>(k)] != 0 && (Cost1Read(k) >= InfiniteCost || Cost2Read(k) >= InfiniteCost))
                return true;
        return false;
    }
    if (FNW->NodeCount() == 0) return false;
    SearchFromNode(1, 0, smAll, nullptr, 0);
    for (int32_t n = 2; n <= FNW->NodeCount(); ++n)
        if (NodeCost(n) >= InfiniteCost) return true;
    return false;
}

void TCalc::UnusedLinks(TBitArray& BA) {
    if (FTurnMode) throw Exception("UnusedLinks is not possible in turnmode");
    PrepareSearch(true);
    const TNetwork& nw = *FNW;
    const int32_t L = nw.LinkCount();
    BA.SetSize(static_cast<int64_t>(L) + 1);
    BA.SetAllTrue();
    BA.SetBit(0, false);
    for (int32_t k = 1; k <= L; ++k) {
        const auto lk = static_cast<size_t>(k);
        if (nw.FLength[lk] == 0 || nw.Fromnode[lk] == nw.tonode[lk]) BA.SetBit(k, false);
    }
    // The searches run without a cost limit of their own; the calculator's
    // MaxCost is not touched.
    TBitArray searched(static_cast<int64_t>(nw.NodeCount()) + 1);
    int32_t cursor = 1;
    for (;;) {
        int32_t start = 0;
        for (; cursor <= L; ++cursor)
            if (BA.GetBit(cursor) && !searched.GetBit(nw.Fromnode[static_cast<size_t>(cursor)])) {
                start = nw.Fromnode[static_cast<size_t>(cursor)];
                break;
            }
        if (start == 0) break;
        SearchFromNode(start, 0, smAll, nullptr, 0);
        searched.SetBit(start, true);
        for (int32_t k = 1; k <= L; ++k) {
            if (!BA.GetBit(k)) continue;
            const int32_t f = nw.Fromnode[static_cast<size_t>(k)], t = nw.tonode[static_cast<size_t>(k)];
            if (NodePredecessor(f) == t || NodePredecessor(t) == f) BA.SetBit(k, false);
        }
    }
}

}  // namespace tarnex
