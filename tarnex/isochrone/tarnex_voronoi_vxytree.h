// TVXYtree gives every distinct corner of the Voronoi cells one shared node,
// so that corners computed separately for neighbouring cells (with rounding
// differences) are recognised as one point: inserting a point returns the
// node of an earlier point within both tolerances, or a new node.
//
// The tree is deliberately not balanced: which node a point merges into
// depends on the descent, so the tree's shape is part of the result. With
// tolerance 1 in x and y, after (0,0) and (0.5,-3) (near in x, lower: left of
// the root), (1.2,-2.8) is within the tolerances of (0.5,-3) but differs
// from the root by 1.2 in x and so descends right: it gets a node of its own.
#pragma once

#include <deque>

#include "foundation/tarnex_types.h"

namespace tarnex {

class TVXYtree {
public:
    struct TTreeNode {
        TFloatPoint info;
        TTreeNode* left = nullptr;
        TTreeNode* right = nullptr;
    };

    TVXYtree() = default;
    TVXYtree(const TVXYtree&) = delete;
    TVXYtree& operator=(const TVXYtree&) = delete;

    // The node of a point within the tolerances (both strict) on the search
    // path, or a new node for (newx, newy). Nodes stay valid until the tree
    // is destroyed; their identity is what makes two corners equal.
    TTreeNode* insert(double newx, double newy);

    TTreeNode* root = nullptr;
    double epsilonx = 0;
    double epsilony = 0;

    size_t Count() const noexcept { return FNodes.size(); }

private:
    // The tree owns its nodes here: no recursion frees a chain of a million
    // nodes, and nodes never move.
    std::deque<TTreeNode> FNodes;
};

}  // namespace tarnex
