// TCalc: the cost of every node after a search, read in one pass.
#include <algorithm>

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
        // A word of marks at a time: the nodes of an empty word (most of
        // them after a short search) cost a fill.
        const uint32_t* m = FSmartInitNodes.data();
        const size_t end = static_cast<size_t>(N) + 1;
        for (size_t lo = 1; lo < end;) {
            const size_t hi = std::min(end, (lo | 31) + 1);
            const uint32_t bits = m[lo >> 5];
            if (bits == 0) {
                std::fill(c + lo, c + hi, InfiniteCost);
            } else {
                for (size_t n = lo; n < hi; ++n)
                    c[n] = (bits >> (n & 31)) & 1u && l[n].pred != UnsettledLabel ? l[n].cost : InfiniteCost;
            }
            lo = hi;
        }
    } else {
        for (int32_t n = 1; n <= N; ++n) c[n] = l[n].pred != UnsettledLabel ? l[n].cost : InfiniteCost;
    }
}

}  // namespace tarnex
