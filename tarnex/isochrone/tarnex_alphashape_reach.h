// What a run reached of each link (TPolyGeneration::LinkReach), as the cost
// of any point along a link: the alpha shape gives costs only to the links
// the run's own search drove, so a road the vehicle may not use, or may not
// enter from where it is, is never claimed.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "network/tarnex_coordcostsitelist.h"

namespace tarnex {

// One reached link with the starts placed on it.
class TLinkReachView {
public:
    TLinkReachView(const TLinkReachCost& reach, std::span<const TLinkStartCost> starts)
        : FReach(reach), FStarts(starts) {}
    const TLinkReachCost& Reach() const { return FReach; }
    int32_t Link() const { return FReach.link; }
    // The cost of the point at fraction f (0 at the from-node, 1 at the
    // to-node): the least of driving in at either end and of leaving a start
    // on the link in a direction it may be left; infinity where none reaches.
    double At(double f) const;

private:
    const TLinkReachCost& FReach;
    std::span<const TLinkStartCost> FStarts;
};

// Calls f(view) for each link PG's run reached (PG.HasLinkReach), in link order.
template <class F>
void ForEachLinkReach(const TPolyGeneration& PG, F&& f) {
    const std::vector<TLinkStartCost>& starts = PG.LinkStarts;
    size_t s = 0;
    for (const TLinkReachCost& r : PG.LinkReach) {
        while (s < starts.size() && starts[s].link < r.link) ++s;
        size_t e = s;
        while (e < starts.size() && starts[e].link == r.link) ++e;
        f(TLinkReachView(r, std::span<const TLinkStartCost>(starts.data() + s, e - s)));
        s = e;
    }
}

}  // namespace tarnex
