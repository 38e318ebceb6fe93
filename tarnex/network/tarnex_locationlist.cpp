#include "network/tarnex_locationlist.h"

namespace tarnex {

void TLocationList::RemoveStartEndPos() {
    // One pass that keeps the order: deleting item by item would move the
    // tail once per node location.
    int32_t kept = 0;
    for (int32_t i = 0; i < FCount; ++i) {
        const TLocationListItem& it = FList[static_cast<size_t>(i)];
        if (it.loc.percent == 0 || it.loc.percent == 1) continue;
        FList[static_cast<size_t>(kept++)] = it;
    }
    FCount = kept;
}

bool TJoinNodeList::IndexOfNode(int32_t node, TFloatPoint& P) const {
    const int32_t i = IndexOf({node, {}});
    if (i < 0) return false;
    P = FList[static_cast<size_t>(i)].P;
    return true;
}

}  // namespace tarnex
