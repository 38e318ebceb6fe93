/*
 * Gives the cost of a point on a link as the least over both ends and the starts placed on the
 * link.
 */
#include "isochrone/tarnex_alphashape_reach.h"

#include <algorithm>
#include <limits>

namespace tarnex {

double TLinkReachView::At(double f) const {
    double best = std::numeric_limits<double>::infinity();
    const TLinkReachCost& r = FReach;
    if (r.FromCost < best) best = std::min(best, r.FromCost + f * r.CostFT);
    if (r.ToCost < std::numeric_limits<double>::infinity()) best = std::min(best, r.ToCost + (1 - f) * r.CostTF);
    for (const TLinkStartCost& s : FStarts) {
        // A start at 0.3 with cost 2 and a CostFT of 10 gives 2 + 0.4 * 10 = 6 at 0.7.
        if (f >= s.percent && s.forward) best = std::min(best, s.cost + (f - s.percent) * r.CostFT);
        if (f <= s.percent && s.backward) best = std::min(best, s.cost + (s.percent - f) * r.CostTF);
    }
    return best;
}

}  // namespace tarnex
