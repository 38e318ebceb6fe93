// Isochrone cost searches from nodes.
#include "isochrone/tarnex_isocost.h"

#include <algorithm>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "isochrone/tarnex_bestcost.h"
#include "isochrone/tarnex_isochrone_workers.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

// Gathers the label cost of each entry by its position in NL, so that the positions SelectNearestN
// puts in IL index NL directly. A node listed twice gets two entries of equal cost.
void IsoCostListN(TCalc& calc, int32_t node, const TIntegerList& NL, TIntegerList& IL, int32_t N) {
    calc.PrepareSearch(true);
    TNetwork& nw = calc.Network();
    nw.CheckNode(node);
    nw.CheckNodeList(NL);
    // An empty list ends here as well: with a count of 0 no N fits between 1 and 0.
    if (N < 1 || N > NL.Count()) throw EOutOfRange(Format("N (%d) should be between 1 and %d", {N, NL.Count()}));
    calc.SearchFromNode(node, calc.MaxCost(), smNListed, &NL, N);
    TCostArray costs(static_cast<size_t>(NL.Count()));
    for (int32_t i = 0; i < NL.Count(); ++i) costs[static_cast<size_t>(i)] = calc.NodeCost(NL[i]);
    calc.SelectNearestN(costs, IL, N);
}

void IsoCostDyn(TCalc& calc, const TLocation& Loc) {
    calc.PrepareSearch(true);
    calc.Network().CheckLocation(Loc);
    calc.SearchFromLocation(Loc, calc.MaxCost(), smAll, nullptr, apIgnore, 0);
}

void IsoCostListDyn(TCalc& calc, const TLocation& Loc, const TLocationList& LL) {
    calc.PrepareSearch(true);
    TNetwork& nw = calc.Network();
    nw.CheckLocation(Loc);
    nw.CheckLocationList(LL);
    calc.SearchFromLocation(Loc, 0, smAllListed, &LL, apIgnore, 0);
}

void IsoCostListNDyn(TCalc& calc, const TLocation& Loc, const TLocationList& LL, TIntegerList& IL, int32_t N) {
    calc.PrepareSearch(true);
    TNetwork& nw = calc.Network();
    nw.CheckLocation(Loc);
    nw.CheckLocationList(LL);
    if (N < 1 || N > LL.Count()) throw EOutOfRange(Format("N (%d) should be between 1 and %d", {N, LL.Count()}));
    calc.SearchFromLocation(Loc, calc.MaxCost(), smNListed, &LL, apIgnore, N);
    TCostArray costs(static_cast<size_t>(LL.Count()));
    // The targets lie along links rather than on nodes, so their cost comes from CostToLocation
    // and not from a node label.
    for (int32_t i = 0; i < LL.Count(); ++i) costs[static_cast<size_t>(i)] = calc.CostToLocation(LL[i].loc);
    calc.SelectNearestN(costs, IL, N);
}

void MergeBestCost(const TCalc& calc, int32_t index, float offset, TBestCostMerge& best) {
    const size_t nodes = best.Count();
    // The start is kept in 16 bits, so index must stay below 65535, the value that means no start;
    // IsoCostMulti ensures this by limiting its list to 65535 entries, positions 0 to 65534.
    const uint16_t start = static_cast<uint16_t>(index);
    calc.ForEachReachedNode([&](int32_t n, float c) {
        if (static_cast<size_t>(n) >= nodes) return;
        best.Offer(static_cast<size_t>(n), offset == 0 ? c : static_cast<float>(double(c) + double(offset)), start);
    });
}

void IsoCostMulti(TCalc& calc, const TIntegerList& NL, const TCostArray& Offset, TCostArray& BestCost,
                  TWordArray& BestFacility) {
    // Cleared before the checks, so a call that raises leaves both arrays empty. Offset must not
    // be the same array as BestCost, or it would be emptied here.
    BestCost.clear();
    BestFacility.clear();
    // The calculator searches on its own labels only with fewer than two threads; otherwise the
    // workers' clones do the searching.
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
    // One slot more than there are nodes, because nodes are numbered from 1 and index the slots
    // directly.
    TBestCostMerge best(static_cast<size_t>(nw.NodeCount()) + 1);
    // One report per start, on one thread or several; a cancel stops the
    // searches and leaves the starts searched so far.
    calc.SetProgressMaxValue(n);
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    // With several threads this body runs on several workers at once: it must search on c, never
    // on calc, and shares only best.
    const int32_t done = ForEachStart(calc, n, [&](TCalc& c, int32_t i) {
        // The limit applies before the offset is added: with MaxCost 10 and offset 4, a node at
        // cost 9 is still offered, as 13.
        c.SearchFromNode(NL[i], c.MaxCost(), smAll, nullptr, 0);
        MergeBestCost(c, i, Offset.empty() ? 0.0f : Offset[static_cast<size_t>(i)], best);
    });
    calc.ProgressExecuteZero();
    // Comes after the zero report, whose handler may also cancel; once all n starts are searched,
    // such a cancel has nothing left to stop.
    if (done == n) calc.DropLateCancel();

    BestCost.assign(best.Count(), 0);
    BestFacility.assign(best.Count(), 0);
    // Starts at 1, so entry 0 keeps the 0 assigned above.
    for (size_t i = 1; i < best.Count(); ++i) {
        BestCost[i] = best.Cost(i);
        BestFacility[i] = best.Start(i);
    }
}

}  // namespace tarnex
