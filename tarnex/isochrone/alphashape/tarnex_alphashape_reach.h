// What one alpha-shape run knows of the roads it reached: the cost of each
// node reached, and along each link the costs known at places on it with
// the directions a car drives on from there.
// Made from a search's list of the links it reached, it reads that list
// where it lies rather than copying it (on a wide reach the list is the
// largest thing a run holds): the TPolyGeneration must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "foundation/tarnex_keyindex.h"
#include "network/tarnex_coordcostsitelist.h"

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
    TAlphaShapeReach() = default;
    TAlphaShapeReach(const TAlphaShapeReach&) = delete;
    TAlphaShapeReach& operator=(const TAlphaShapeReach&) = delete;
    TAlphaShapeReach(TAlphaShapeReach&&) = default;
    TAlphaShapeReach& operator=(TAlphaShapeReach&&) = default;

    // The nodes reached and their costs, and the links kept.
    const std::vector<std::pair<int32_t, double>>& NodeList() const { return FNodes; }
    const std::vector<int32_t>& LinkList() const { return FLinkIds; }

    double NodeCost(int32_t node) const {
        const uint32_t at = FNodeAt.Find(static_cast<uint32_t>(node));
        return at == TKeyIndex::Missing ? Unreached : FNodes[at].second;
    }
    double LinkCost(int32_t link, double f) const;
    // The links with a known cost, ascending.
    std::vector<int32_t> ReachedLinks() const;
    // The memory it holds (not the search's list it reads).
    size_t Bytes() const {
        return FNodeAt.Bytes() + FLinkAt.Bytes() + FNodes.capacity() * sizeof(FNodes[0]) + FLinkIds.capacity() * 4 +
               FLinks.capacity() * sizeof(TFlatLink) + FKnown.capacity() * sizeof(TKnown);
    }

private:
    friend TAlphaShapeReach AlphaShapeReachOf(TCalc&, const TPolyGeneration&, double, const std::function<bool()>&);

    // While it is made: a node's cost lowered to c; a link filed (its costs
    // per fraction each way set when fresh or when set is true) with room
    // for more known costs, counted; then the known costs of each added.
    void LowerNode(int32_t node, double c);
    uint32_t FileLink(int32_t link, double costFT, double costTF, bool set, uint32_t more);
    bool HasLink(int32_t link) const { return FLinkAt.Contains(static_cast<uint32_t>(link)); }
    void PlaceKnown();
    void AddKnown(uint32_t at, const TKnown& k);

    // A link's costs: cost per fraction each way, the costs the search
    // reached its ends at (driven on into the link; Unreached past the
    // largest step), and its other known costs [first, first + count) of
    // FKnown (starts on it).
    struct TFlatLink {
        double costFT, costTF;
        double fromCost = Unreached, toCost = Unreached;
        uint32_t first = 0, count = 0;
    };
    // A link's entry: below FSearched.size() the search's own, read in
    // place (its end costs past FMost count as not reached); from there
    // FLinks (less FSearched.size()), with FLinkIds.
    TKeyIndex32 FNodeAt, FLinkAt;
    std::span<const TLinkReachCost> FSearched;
    double FMost = Unreached;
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
