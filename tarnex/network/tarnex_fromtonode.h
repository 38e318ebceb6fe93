// TFromToNodeTree: pairs of a network node and an external node id. Several
// external nodes can fall on one network node (a bridge over a road, joined
// by the import because they share a coordinate); CreateZ gives each of them
// its own z-level so that the levels can be written per link end.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "foundation/tarnex_basetree.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

struct TFromToNode {
    int32_t IntNode = 0;  // the network node
    int32_t ExtNode = 0;  // the external node id
    TZLevel ZLevel = 0;   // 0 until CreateZ
};

class TFromToNodeTree : public TBalancedTree<TFromToNode> {
public:
    // By IntNode, then ExtNode; ZLevel takes no part.
    int32_t Compare(const TFromToNode& A, const TFromToNode& B) const override;
    // An external id added before (with any network node) is ignored: it
    // belongs to the first network node it came with.
    void Add(int32_t IntNode, int32_t ExtNode);
    // The external nodes that share a network node get 1, 2, ... in
    // ascending id order, counted afresh for each shared network node; a
    // network node with one external node keeps 0. More than 9 external nodes
    // on one network node cannot be told apart by a z-level (-9..9): EOutOfRange.
    void CreateZ();
    // The z-level of the external id; 0 for an id never added.
    TZLevel GetZ(int32_t ExtNode) const;

private:
    using TBalancedTree<TFromToNode>::Add;
    // Before CreateZ: the ids added (value 0); after: id -> z-level.
    std::unordered_map<int32_t, int32_t> IndexedNodes;
};

}  // namespace tarnex
