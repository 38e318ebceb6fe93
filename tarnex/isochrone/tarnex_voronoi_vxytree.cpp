/*
 * Descends by x, then by y where x is near, to find or append a point's node.
 */
#include "isochrone/tarnex_voronoi_vxytree.h"

#include <cmath>

namespace tarnex {

TVXYtree::TTreeNode* TVXYtree::insert(double newx, double newy) {
    // Holds the pointer's address, so an empty root is filled like any child.
    TTreeNode** link = &root;
    while (TTreeNode* n = *link) {
        const bool nearx = std::fabs(n->info.x - newx) < epsilonx;
        if (nearx && std::fabs(n->info.y - newy) < epsilony) return n;
        link = (newx < n->info.x || (nearx && newy < n->info.y)) ? &n->left : &n->right;
    }
    TTreeNode& added = FNodes.emplace_back();
    added.info = {newx, newy};
    *link = &added;
    return &added;
}

}  // namespace tarnex
