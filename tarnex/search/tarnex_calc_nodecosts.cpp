// TCalc: the cost of every node after a search, read in one pass.
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

void TCalc::NodeCosts(TCostArray& Cost) const {
    const int32_t N = FNW->NodeCount();
    Cost.resize(static_cast<size_t>(N) + 1);
    Cost[0] = 0;
    if (FTurnMode || FNodeLabels.size() != static_cast<size_t>(N) + 1) {
        for (int32_t n = 1; n <= N; ++n) Cost[static_cast<size_t>(n)] = NodeCost(n);
        return;
    }
    // Node mode: the labels themselves, unsettled and (lazily) unreset ones
    // read as unreached, as NodeCost reads them.
    const TNodeLabel* l = FNodeLabels.data();
    float* c = Cost.data();
    if (FSmartInit2) {
        for (int32_t n = 1; n <= N; ++n)
            c[n] = Marked(FSmartInitNodes, n) && l[n].pred != UnsettledLabel ? l[n].cost : InfiniteCost;
    } else {
        for (int32_t n = 1; n <= N; ++n) c[n] = l[n].pred != UnsettledLabel ? l[n].cost : InfiniteCost;
    }
}

}  // namespace tarnex
