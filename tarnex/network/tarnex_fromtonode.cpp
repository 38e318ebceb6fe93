/*
 * Collects pairs of network and external nodes and numbers the external nodes that share a network
 * node. CreateZ must run after the last Add; GetZ then reads the levels from IndexedNodes.
 */
#include "network/tarnex_fromtonode.h"

#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace tarnex {

// IntNode leads, so pairs sharing a network node come out side by side, as CreateZ needs.
int32_t TFromToNodeTree::Compare(const TFromToNode& A, const TFromToNode& B) const {
    if (A.IntNode != B.IntNode) return A.IntNode < B.IntNode ? -1 : 1;
    if (A.ExtNode != B.ExtNode) return A.ExtNode < B.ExtNode ? -1 : 1;
    return 0;
}

void TFromToNodeTree::Add(int32_t IntNode, int32_t ExtNode) {
    // The first pair of an external node wins; a repeat is dropped even with another IntNode.
    if (!IndexedNodes.try_emplace(ExtNode, 0).second) return;
    TBalancedTree<TFromToNode>::Add(TFromToNode{IntNode, ExtNode, 0});
}

void TFromToNodeTree::CreateZ() {
    std::vector<TFromToNode> order;
    order.reserve(static_cast<size_t>(Count()));
    ForEachInOrder([&](const TTreeNode<TFromToNode>& n) { order.push_back(n.key); });
    // IntNodes 5, 5, 5, 7 get levels 1, 2, 3, 0: an unshared node keeps 0.
    int32_t c = 1;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && order[i - 1].IntNode == order[i].IntNode) {
            if (order[i - 1].ZLevel == 0) order[i - 1].ZLevel = static_cast<TZLevel>(c++);
            if (c > 9)
                throw EOutOfRange(
                    Format("Network node %d is shared by more than 9 external nodes", {order[i].IntNode}));
            order[i].ZLevel = static_cast<TZLevel>(c++);
        } else {
            c = 1;
        }
    }
    IndexedNodes.clear();
    for (const TFromToNode& n : order) IndexedNodes[n.ExtNode] = n.ZLevel;
}

TZLevel TFromToNodeTree::GetZ(int32_t ExtNode) const {
    const auto it = IndexedNodes.find(ExtNode);
    return it == IndexedNodes.end() ? 0 : static_cast<TZLevel>(it->second);
}

}  // namespace tarnex
