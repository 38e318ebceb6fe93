// What one alpha-shape run knows of the roads it reached: the cost of each
// node reached, and along each link the costs known at places on it with
// the directions a car drives on from there.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

#include "foundation/tarnex_keyindex.h"

namespace tarnex {

class TCalc;
struct TPolyGeneration;

struct TAlphaShapeReach {
    static constexpr double Unreached = std::numeric_limits<double>::infinity();
    bool Stopped = false;  // a stop cut it short

    // A cost known at a fraction of a link, driven on from there.
    struct TKnown {
        double f, cost;
        bool forward, backward;
    };
    struct TLinkCosts {
        std::vector<TKnown> known;
        double costFT = 0, costTF = 0;
        // The least cost at fraction f.
        double Cost(double f) const;
    };

    // While it is made; Index files them flat and lets them go.
    std::unordered_map<int32_t, double> Nodes;
    std::unordered_map<int32_t, TLinkCosts> Links;  // links with no known cost are kept for a start on them

    TAlphaShapeReach() = default;
    TAlphaShapeReach(const TAlphaShapeReach&) = delete;
    TAlphaShapeReach& operator=(const TAlphaShapeReach&) = delete;
    TAlphaShapeReach(TAlphaShapeReach&&) = default;
    TAlphaShapeReach& operator=(TAlphaShapeReach&&) = default;

    // Once Nodes and Links are whole: a run asks for the cost of every
    // point it reads, so the two are filed in flat tables (and let go).
    void Index();

    // The nodes reached and their costs, and the links kept.
    const std::vector<std::pair<int32_t, double>>& NodeList() const { return FNodes; }
    const std::vector<int32_t>& LinkList() const { return FLinkIds; }

    double NodeCost(int32_t node) const {
        const uint32_t at = FNodeAt.Find(static_cast<uint64_t>(static_cast<uint32_t>(node)));
        return at == TKeyIndex::Missing ? Unreached : FNodes[at].second;
    }
    double LinkCost(int32_t link, double f) const;
    // The links with a known cost, ascending.
    std::vector<int32_t> ReachedLinks() const;

private:
    // A link's costs: cost per fraction each way, and its known costs
    // [first, first + count) of FKnown.
    struct TFlatLink {
        double costFT, costTF;
        uint32_t first, count;
    };
    TKeyIndex FNodeAt, FLinkAt;
    std::vector<std::pair<int32_t, double>> FNodes;
    std::vector<int32_t> FLinkIds;
    std::vector<TFlatLink> FLinks;
    std::vector<TKnown> FKnown;
};

// The reach of PG's sites up to the cost most. With PG.HasLinkReach the
// costs come from the links the search reached; otherwise they spread from
// the sites: a node's site on every link there, a link site on its own
// link, onwards in the directions its one-way code lets a car travel, at the
// link's cost.
// stop, when given, is asked now and then; when it answers true the reach
// is left half made and Stopped.
TAlphaShapeReach AlphaShapeReachOf(TCalc& calc, const TPolyGeneration& PG, double most,
                                   const std::function<bool()>& stop = {});

}  // namespace tarnex
