/*
 * Gathers the costs at which links and nodes are reached, so that the cost at any fraction of a
 * link can be worked out on demand. AlphaShapeReachOf fills the tables either from the search's
 * link records and starts or, without those, by spreading site costs over the links at each
 * reached node. One index, FLinkAt, serves two stores: entries below FSearched.size() are
 * untouched search records, higher ones point into FLinks, whose known costs lie as runs in
 * FKnown. FSearched must therefore have its final size before the first link is filed. LinkCost
 * and ReachedLinks read both stores.
 */
#include "isochrone/alphashape/tarnex_alphashape_reach.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

namespace {

// Whether a car may leave node along link (the adjacency's sign).
bool Leaves(const TNetwork& nw, int32_t node, int32_t link) {
    const int32_t degree = nw.Degree_raw(node);
    for (int32_t k = 1; k <= degree; ++k) {
        const int32_t e = nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)];
        // Slots hold signed link numbers: for link 7, a slot of 7 answers true, while -7 is passed
        // over and the loop goes on.
        if (std::abs(e) == link && e > 0) return true;
    }
    return false;
}

// Node numbers start at 1, so a link with a lower number at either end has no usable node there
// and must not index the node tables.
bool Placeholder(const TNetwork& nw, int32_t link) {
    return nw.Fromnode[static_cast<size_t>(link)] < 1 || nw.tonode[static_cast<size_t>(link)] < 1;
}

}  // namespace

namespace {

// The least cost at fraction f of the known costs [first, last).
template <class It>
double CostAt(It first, It last, double f, double costFT, double costTF) {
    // Stays Unreached when the range is empty or no known cost can travel towards f.
    double best = TAlphaShapeReach::Unreached;
    for (; first != last; ++first) {
        const TAlphaShapeReach::TKnown& k = *first;
        if (f == k.f) best = std::min(best, k.cost);
        // A known cost counts beyond its own place only in the directions it may travel, with the
        // full link cost taken in proportion. Known at 0.25 for 10 with costFT 40, fraction 0.75
        // costs 10 + 0.5 * 40 = 30. The result is not capped at the limit of the reach.
        if (f > k.f && k.forward) best = std::min(best, k.cost + (f - k.f) * costFT);
        if (f < k.f && k.backward) best = std::min(best, k.cost + (k.f - f) * costTF);
    }
    return best;
}

}  // namespace

double TAlphaShapeReach::LinkCost(int32_t link, double f) const {
    const uint32_t at = FLinkAt.Find(static_cast<uint32_t>(link));
    if (at == TKeyIndex::Missing) return Unreached;
    if (at < FSearched.size()) {
        const TLinkReachCost& r = FSearched[at];
        // The search records are kept as they came, so an end dearer than FMost is discarded here,
        // at each query. From the from end one can only go forward, from the to end only backward.
        const TKnown ends[2] = {{0.0, r.FromCost <= FMost ? r.FromCost : Unreached, true, false},
                                {1.0, r.ToCost <= FMost ? r.ToCost : Unreached, false, true}};
        return CostAt(ends, ends + 2, f, r.CostFT, r.CostTF);
    }
    // With 1000 search records, entry 1003 is FLinks[3].
    const TFlatLink& l = FLinks[at - FSearched.size()];
    const TKnown ends[2] = {{0.0, l.fromCost, true, false}, {1.0, l.toCost, false, true}};
    return std::min(CostAt(ends, ends + 2, f, l.costFT, l.costTF),
                    CostAt(FKnown.begin() + l.first, FKnown.begin() + l.first + l.count, f, l.costFT, l.costTF));
}

void TAlphaShapeReach::LowerNode(int32_t node, double c) {
    // Written as a negation so that NaN is turned away along with Unreached.
    if (!(c < Unreached)) return;
    const auto [at, fresh] = FNodeAt.Emplace(static_cast<uint32_t>(node), static_cast<uint32_t>(FNodes.size()));
    if (fresh)
        FNodes.push_back({node, c});
    else
        FNodes[at].second = std::min(FNodes[at].second, c);
}

// Finds or makes the FLinks entry of a link and adds more to its count. A new entry takes the
// number just past both stores, which matches the push_back below. The link must not already be
// filed as a search record, or the subtraction would wrap below zero. With set false, an existing
// entry keeps its costs.
uint32_t TAlphaShapeReach::FileLink(int32_t link, double costFT, double costTF, bool set, uint32_t more) {
    const auto [entry, fresh] = FLinkAt.Emplace(static_cast<uint32_t>(link),
                                                static_cast<uint32_t>(FSearched.size() + FLinks.size()));
    const uint32_t at = entry - static_cast<uint32_t>(FSearched.size());
    if (fresh) {
        FLinkIds.push_back(link);
        FLinks.push_back({costFT, costTF});
    } else if (set) {
        FLinks[at].costFT = costFT;
        FLinks[at].costTF = costTF;
    }
    FLinks[at].count += more;
    return at;
}

// Turns the counts into run starts: counts 2, 0, 3 give starts 0, 2, 2 and five places in FKnown.
// The counts go back to zero because AddKnown uses them as write positions and raises them again,
// so it must be called exactly as often as was counted.
void TAlphaShapeReach::PlaceKnown() {
    uint32_t first = 0;
    for (TFlatLink& l : FLinks) {
        l.first = first;
        first += l.count;
        l.count = 0;
    }
    FKnown.resize(first);
}

void TAlphaShapeReach::AddKnown(uint32_t at, const TKnown& k) {
    TFlatLink& l = FLinks[at];
    FKnown[l.first + l.count++] = k;
}

std::vector<int32_t> TAlphaShapeReach::ReachedLinks() const {
    std::vector<int32_t> out;
    for (size_t i = 0; i < FSearched.size(); ++i) {
        const TLinkReachCost& r = FSearched[i];
        // The lookup must lead back to this very record: unusable links were never filed, and
        // those holding a start were filed in FLinks and would otherwise be listed twice.
        if ((r.FromCost <= FMost || r.ToCost <= FMost) && FLinkAt.Find(static_cast<uint32_t>(r.link)) == i)
            out.push_back(r.link);
    }
    for (size_t i = 0; i < FLinkIds.size(); ++i)
        if (FLinks[i].count > 0 || FLinks[i].fromCost < Unreached || FLinks[i].toCost < Unreached) out.push_back(FLinkIds[i]);
    std::sort(out.begin(), out.end());
    return out;
}

TAlphaShapeReach AlphaShapeReachOf(TCalc& calc, const TPolyGeneration& PG, double most,
                                   const std::function<bool()>& stop) {
    TAlphaShapeReach reach;
    // Asked every 4096 entries.
    uint32_t count = 0;
    const auto stopped = [&] {
        // Once set, Stopped stays set and stop is not asked again. The counter runs on across the
        // loops, and an empty stop is never called. Callers get the tables partly filled.
        reach.Stopped = reach.Stopped || (++count % 4096 == 0 && stop && stop());
        return reach.Stopped;
    };
    const TNetwork& nw = calc.Network();
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    const int32_t N = nw.NodeCount(), L = nw.LinkCount();
    const auto lowerNode = [&](int32_t n, double c) { reach.LowerNode(n, c); };
    // The nodes' table takes the sites' and the searched links' ends at
    // once: grown as they come, most of the time went into its rehashing.
    reach.FNodeAt.Reserve((PG.HasLinkReach ? PG.LinkReach.size() : 0) + static_cast<size_t>(sites.Count()));
    for (const TCoordCostSite& s : sites)
        if (s.Node >= 1 && s.Node <= N) lowerNode(s.Node, s.Cost);
    if (PG.HasLinkReach) {
        // The search's links read where they lie (each once, by link); those
        // that hold a start filed flat, with the costs at their ends and how
        // many starts each holds, then the starts' costs in their place.
        const auto usable = [&](int32_t l) { return l >= 1 && l <= L && !Placeholder(nw, l); };
        const auto starts = [&](const TLinkStartCost& s) { return usable(s.link) && s.cost <= most; };
        const std::vector<TLinkReachCost>& searched = PG.LinkReach;
        // True only if links strictly ascend. Otherwise FSearched stays empty and every usable
        // record goes through FileLink, where repeated links merge.
        const bool once = std::adjacent_find(searched.begin(), searched.end(), [](const auto& a, const auto& b) {
                              return a.link >= b.link;
                          }) == searched.end();
        if (once) reach.FSearched = searched;
        reach.FMost = most;
        std::vector<int32_t> startLinks;
        // The same test picks the links here, the counts and the AddKnown calls below; they must
        // agree for the runs in FKnown to fit.
        for (const TLinkStartCost& s : PG.LinkStarts)
            if (starts(s)) startLinks.push_back(s.link);
        std::sort(startLinks.begin(), startLinks.end());
        reach.FLinkAt.Reserve(searched.size() + PG.LinkStarts.size());
        for (size_t i = 0; i < searched.size(); ++i) {
            if (stopped()) return reach;
            const TLinkReachCost& r = searched[i];
            if (!usable(r.link)) continue;
            lowerNode(nw.Fromnode[static_cast<size_t>(r.link)], r.FromCost);
            lowerNode(nw.tonode[static_cast<size_t>(r.link)], r.ToCost);
            if (once && !std::binary_search(startLinks.begin(), startLinks.end(), r.link)) {
                reach.FLinkAt.Emplace(static_cast<uint32_t>(r.link), static_cast<uint32_t>(i));
                continue;
            }
            // Kept also when not entered in time: a start on it drives it.
            TAlphaShapeReach::TFlatLink& l = reach.FLinks[reach.FileLink(r.link, r.CostFT, r.CostTF, true, 0)];
            // Repeated records of one link keep the least cost at each end.
            if (r.FromCost <= most) l.fromCost = std::min(l.fromCost, double(r.FromCost));
            if (r.ToCost <= most) l.toCost = std::min(l.toCost, double(r.ToCost));
        }
        for (const TLinkStartCost& s : PG.LinkStarts) {
            if (!starts(s)) continue;
            // Only the first start on such a link sets its costs, at that start's elapsed cost;
            // later ones find the link filed and just add to the count.
            if (!reach.HasLink(s.link)) {
                // A start whose link the search recorded nowhere else.
                const float elapsed = static_cast<float>(s.cost);
                reach.FileLink(s.link, calc.LinkCostFT(s.link, elapsed), calc.LinkCostTF(s.link, elapsed), false, 1);
            } else {
                // The zeros are not stored, as the entry exists and set is false.
                reach.FileLink(s.link, 0, 0, false, 1);
            }
        }
        reach.PlaceKnown();
        for (const TLinkStartCost& s : PG.LinkStarts)
            if (starts(s))
                reach.AddKnown(reach.FLinkAt.Find(static_cast<uint32_t>(s.link)) - static_cast<uint32_t>(reach.FSearched.size()),
                               {std::clamp(s.percent, 0.0, 1.0), s.cost, s.forward, s.backward});
        return reach;
    }
    // Spread from the sites: a link site on its link, a node's cost on every
    // link there, in the directions a car may travel the link.
    std::map<int32_t, std::vector<std::pair<double, double>>> on;
    for (const TCoordCostSite& s : sites)
        if (!(s.Node >= 1 && s.Node <= N) && s.Location.link >= 1 && s.Location.link <= L && s.Cost <= most)
            on[s.Location.link].push_back({std::clamp(double(s.Location.percent), 0.0, 1.0), s.Cost});
    for (const auto& [n, c] : reach.NodeList()) {
        if (stopped()) return reach;
        if (!(c <= most)) continue;
        const int32_t degree = nw.Degree_raw(n);
        // Only makes an entry for the link, with an empty list; the node's cost is added below,
        // where it is known which end the node is.
        for (int32_t k = 1; k <= degree; ++k) on[std::abs(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)])];
    }
    // Each link once, its known costs filed as it is met.
    for (auto& [l, list] : on) {
        if (stopped()) return reach;
        if (l < 1 || l > L || Placeholder(nw, l)) continue;
        const int32_t from = nw.Fromnode[static_cast<size_t>(l)], to = nw.tonode[static_cast<size_t>(l)];
        if (const double c = reach.NodeCost(from); c < TAlphaShapeReach::Unreached) list.push_back({0.0, c});
        if (const double c = reach.NodeCost(to); c < TAlphaShapeReach::Unreached) list.push_back({1.0, c});
        // Neither end has a cost and no site lies on the link.
        if (list.empty()) continue;
        double first = TAlphaShapeReach::Unreached;
        for (const auto& k : list) first = std::min(first, k.second);
        const bool forward = calc.IgnoreOneway() || Leaves(nw, from, l);
        const bool backward = calc.IgnoreOneway() || Leaves(nw, to, l);
        const float elapsed = static_cast<float>(first);
        // Each link has one pair of costs, taken at the least of its known costs.
        const uint32_t at = reach.FileLink(l, calc.LinkCostFT(l, elapsed), calc.LinkCostTF(l, elapsed), false, 0);
        // Each link's list is appended whole, so its run is contiguous and its start and count are
        // set directly, without PlaceKnown. The ends are in it too, as known costs at 0 and 1.
        reach.FLinks[at].first = static_cast<uint32_t>(reach.FKnown.size());
        reach.FLinks[at].count = static_cast<uint32_t>(list.size());
        for (const auto& [f, cost] : list) reach.FKnown.push_back({f, cost, forward, backward});
    }
    return reach;
}

}  // namespace tarnex
