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
        if (std::abs(e) == link && e > 0) return true;
    }
    return false;
}

bool Placeholder(const TNetwork& nw, int32_t link) {
    return nw.Fromnode[static_cast<size_t>(link)] < 1 || nw.tonode[static_cast<size_t>(link)] < 1;
}

}  // namespace

namespace {

// The least cost at fraction f of the known costs [first, last).
template <class It>
double CostAt(It first, It last, double f, double costFT, double costTF) {
    double best = TAlphaShapeReach::Unreached;
    for (; first != last; ++first) {
        const TAlphaShapeReach::TKnown& k = *first;
        if (f == k.f) best = std::min(best, k.cost);
        if (f > k.f && k.forward) best = std::min(best, k.cost + (f - k.f) * costFT);
        if (f < k.f && k.backward) best = std::min(best, k.cost + (k.f - f) * costTF);
    }
    return best;
}

}  // namespace

double TAlphaShapeReach::TLinkCosts::Cost(double f) const {
    return CostAt(known.begin(), known.end(), f, costFT, costTF);
}

double TAlphaShapeReach::LinkCost(int32_t link, double f) const {
    const uint32_t at = FLinkAt.Find(static_cast<uint64_t>(static_cast<uint32_t>(link)));
    if (at == TKeyIndex::Missing) return Unreached;
    const TFlatLink& l = FLinks[at];
    return CostAt(FKnown.begin() + l.first, FKnown.begin() + l.first + l.count, f, l.costFT, l.costTF);
}

void TAlphaShapeReach::Index() {
    FNodeAt.Clear();
    FLinkAt.Clear();
    FNodes.clear();
    FLinkIds.clear();
    FLinks.clear();
    FKnown.clear();
    FNodeAt.Reserve(Nodes.size());
    FNodes.reserve(Nodes.size());
    for (const auto& [n, c] : Nodes) {
        FNodeAt.Emplace(static_cast<uint64_t>(static_cast<uint32_t>(n)), static_cast<uint32_t>(FNodes.size()));
        FNodes.push_back({n, c});
    }
    Nodes = {};
    FLinkAt.Reserve(Links.size());
    FLinkIds.reserve(Links.size());
    FLinks.reserve(Links.size());
    // Each link let go as it is filed.
    while (!Links.empty()) {
        auto node = Links.extract(Links.begin());
        const TLinkCosts& c = node.mapped();
        FLinkAt.Emplace(static_cast<uint64_t>(static_cast<uint32_t>(node.key())), static_cast<uint32_t>(FLinks.size()));
        FLinkIds.push_back(node.key());
        FLinks.push_back({c.costFT, c.costTF, static_cast<uint32_t>(FKnown.size()), static_cast<uint32_t>(c.known.size())});
        FKnown.insert(FKnown.end(), c.known.begin(), c.known.end());
    }
    Links = {};
}

std::vector<int32_t> TAlphaShapeReach::ReachedLinks() const {
    std::vector<int32_t> out;
    for (size_t i = 0; i < FLinkIds.size(); ++i)
        if (FLinks[i].count > 0) out.push_back(FLinkIds[i]);
    std::sort(out.begin(), out.end());
    return out;
}

TAlphaShapeReach AlphaShapeReachOf(TCalc& calc, const TPolyGeneration& PG, double most,
                                   const std::function<bool()>& stop) {
    TAlphaShapeReach reach;
    // Asked every 4096 entries.
    uint32_t count = 0;
    const auto stopped = [&] {
        reach.Stopped = reach.Stopped || (++count % 4096 == 0 && stop && stop());
        return reach.Stopped;
    };
    const TNetwork& nw = calc.Network();
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    const int32_t N = nw.NodeCount(), L = nw.LinkCount();
    const auto lowerNode = [&](int32_t n, double c) {
        if (!(c < TAlphaShapeReach::Unreached)) return;
        auto [it, fresh] = reach.Nodes.emplace(n, c);
        if (!fresh) it->second = std::min(it->second, c);
    };
    for (const TCoordCostSite& s : sites)
        if (s.Node >= 1 && s.Node <= N) lowerNode(s.Node, s.Cost);
    if (PG.HasLinkReach) {
        for (const TLinkReachCost& r : PG.LinkReach) {
            if (stopped()) return reach;
            if (r.link < 1 || r.link > L || Placeholder(nw, r.link)) continue;
            lowerNode(nw.Fromnode[static_cast<size_t>(r.link)], r.FromCost);
            lowerNode(nw.tonode[static_cast<size_t>(r.link)], r.ToCost);
            // Kept also when not entered in time: a start on it drives it.
            TAlphaShapeReach::TLinkCosts& c = reach.Links[r.link];
            c.costFT = r.CostFT;
            c.costTF = r.CostTF;
            if (r.FromCost <= most) c.known.push_back({0.0, r.FromCost, true, false});
            if (r.ToCost <= most) c.known.push_back({1.0, r.ToCost, false, true});
        }
        for (const TLinkStartCost& s : PG.LinkStarts) {
            if (s.link < 1 || s.link > L || Placeholder(nw, s.link) || !(s.cost <= most)) continue;
            const auto [it, fresh] = reach.Links.try_emplace(s.link);
            TAlphaShapeReach::TLinkCosts& c = it->second;
            if (fresh) {
                // A start whose link the search recorded nowhere else.
                const float elapsed = static_cast<float>(s.cost);
                c.costFT = calc.LinkCostFT(s.link, elapsed);
                c.costTF = calc.LinkCostTF(s.link, elapsed);
            }
            c.known.push_back({std::clamp(s.percent, 0.0, 1.0), s.cost, s.forward, s.backward});
        }
        reach.Index();
        return reach;
    }
    // Spread from the sites: a link site on its link, a node's cost on every
    // link there, in the directions a car may travel the link.
    std::map<int32_t, std::vector<std::pair<double, double>>> on;
    for (const TCoordCostSite& s : sites)
        if (!(s.Node >= 1 && s.Node <= N) && s.Location.link >= 1 && s.Location.link <= L && s.Cost <= most)
            on[s.Location.link].push_back({std::clamp(double(s.Location.percent), 0.0, 1.0), s.Cost});
    for (const auto& [n, c] : reach.Nodes) {
        if (stopped()) return reach;
        if (!(c <= most)) continue;
        const int32_t degree = nw.Degree_raw(n);
        for (int32_t k = 1; k <= degree; ++k) on[std::abs(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)])];
    }
    for (auto& [l, list] : on) {
        if (stopped()) return reach;
        if (l < 1 || l > L || Placeholder(nw, l)) continue;
        const int32_t from = nw.Fromnode[static_cast<size_t>(l)], to = nw.tonode[static_cast<size_t>(l)];
        if (const auto it = reach.Nodes.find(from); it != reach.Nodes.end()) list.push_back({0.0, it->second});
        if (const auto it = reach.Nodes.find(to); it != reach.Nodes.end()) list.push_back({1.0, it->second});
        if (list.empty()) continue;
        double first = TAlphaShapeReach::Unreached;
        for (const auto& k : list) first = std::min(first, k.second);
        const bool forward = calc.IgnoreOneway() || Leaves(nw, from, l);
        const bool backward = calc.IgnoreOneway() || Leaves(nw, to, l);
        TAlphaShapeReach::TLinkCosts& c = reach.Links[l];
        const float elapsed = static_cast<float>(first);
        c.costFT = calc.LinkCostFT(l, elapsed);
        c.costTF = calc.LinkCostTF(l, elapsed);
        for (const auto& [f, cost] : list) c.known.push_back({f, cost, forward, backward});
    }
    reach.Index();
    return reach;
}

}  // namespace tarnex
