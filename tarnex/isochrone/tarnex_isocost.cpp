// Isochrone cost searches from nodes.
#include "isochrone/tarnex_isocost.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "isochrone/tarnex_bestcost.h"
#include "isochrone/tarnex_isochrone_workers.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

namespace {

// The positions whose cost is reached (<= 1e36) and, with a limit, within
// it, ascending by cost (equal costs by position), cut to N.
void SelectNearest(const TCostArray& costs, float maxcost, TIntegerList& IL, int32_t N) {
    std::vector<int32_t> pos;
    for (int32_t i = 0; i < static_cast<int32_t>(costs.size()); ++i) {
        const float c = costs[static_cast<size_t>(i)];
        if (c > 1e36f || (maxcost > 0 && c > maxcost)) continue;
        pos.push_back(i);
    }
    std::stable_sort(pos.begin(), pos.end(),
                     [&](int32_t a, int32_t b) { return costs[static_cast<size_t>(a)] < costs[static_cast<size_t>(b)]; });
    if (static_cast<int32_t>(pos.size()) > N) pos.resize(static_cast<size_t>(N));
    IL.Clear();
    for (const int32_t p : pos) IL.Add(p);
}

}  // namespace

void IsoCostListN(TCalc& calc, int32_t node, const TIntegerList& NL, TIntegerList& IL, int32_t N) {
    calc.PrepareSearch(true);
    TNetwork& nw = calc.Network();
    nw.CheckNode(node);
    nw.CheckNodeList(NL);
    if (N < 1 || N > NL.Count()) throw EOutOfRange(Format("N (%d) should be between 1 and %d", {N, NL.Count()}));
    calc.SearchFromNode(node, calc.MaxCost(), smNListed, &NL, N);
    TCostArray costs(static_cast<size_t>(NL.Count()));
    for (int32_t i = 0; i < NL.Count(); ++i) costs[static_cast<size_t>(i)] = calc.NodeCost(NL[i]);
    SelectNearest(costs, calc.MaxCost(), IL, N);
}

void MergeBestCost(const TCalc& calc, int32_t index, float offset, TBestCostMerge& best) {
    const int32_t nodes = static_cast<int32_t>(best.Count()) - 1;
    const uint16_t start = static_cast<uint16_t>(index);
    for (int32_t n = 1; n <= nodes; ++n) {
        const float c = calc.NodeCost(n);
        if (c >= InfiniteCost) continue;
        best.Offer(static_cast<size_t>(n), offset == 0 ? c : static_cast<float>(double(c) + double(offset)), start);
    }
}

void IsoCostMulti(TCalc& calc, const TIntegerList& NL, const TCostArray& Offset, TCostArray& BestCost,
                  TWordArray& BestFacility) {
    BestCost.clear();
    BestFacility.clear();
    calc.PrepareSearch(calc.Threads() < 2);
    TNetwork& nw = calc.Network();
    nw.CheckNodeList(NL);
    if (!Offset.empty() && Offset.size() != static_cast<size_t>(NL.Count()))
        throw Exception("NL and Offset need to have same amount of elements");
    if (NL.Count() > 65535) throw Exception("No more than 65535 elements are allowed");
    // A negative offset would let a start undercut its own node's cost of 0.
    for (const float o : Offset)
        if (!(o >= 0)) throw EOutOfRange("Offset values need to >= 0");

    const int32_t n = NL.Count();
    TBestCostMerge best(static_cast<size_t>(nw.NodeCount()) + 1);
    const bool oneThread = calc.Threads() < 2;
    if (oneThread) {
        calc.SetProgressMaxValue(n);
        calc.SetProgressStart(0);
        calc.SetProgressStop(100);
    }
    ForEachStart(calc, n, [&](TCalc& c, int32_t i) {
        if (oneThread) calc.ProgressExecute(i);
        c.SearchFromNode(NL[i], c.MaxCost(), smAll, nullptr, 0);
        MergeBestCost(c, i, Offset.empty() ? 0.0f : Offset[static_cast<size_t>(i)], best);
    });
    if (oneThread) calc.ProgressExecuteZero();

    BestCost.assign(best.Count(), 0);
    BestFacility.assign(best.Count(), 0);
    for (size_t i = 1; i < best.Count(); ++i) {
        BestCost[i] = best.Cost(i);
        BestFacility[i] = best.Start(i);
    }
}

}  // namespace tarnex
