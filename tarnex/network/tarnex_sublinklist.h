// Runs of a link's vertices that pass through one spatial-index cell.
#pragma once

#include <cstdint>

#include "foundation/tarnex_baselist.h"

namespace tarnex {

// Link's vertices sub1 .. sub2 (0 = the from-node, counting every vertex of
// the full polyline) bound the segments that pass through a cell. In the
// spatial-index file an entry with sub2 = 0 is a node, not a run.
struct TSubLink {
    int32_t Link = 0;
    uint16_t sub1 = 0;
    uint16_t sub2 = 0;
    friend bool operator==(const TSubLink& a, const TSubLink& b) {
        return a.Link == b.Link && a.sub1 == b.sub1 && a.sub2 == b.sub2;
    }
};
static_assert(sizeof(TSubLink) == 8);

class TSubLinkList final : public TBaseList<TSubLink> {
public:
    // The last run grows by one segment; EOutOfRange on an empty list.
    void incsub2() { ++ItemRef(FCount - 1).sub2; }
    // Sum of sub2 - sub1 + 1 over the runs (items with sub2 <> 0).
    int32_t Vertexcount() const noexcept {
        int32_t n = 0;
        for (const TSubLink& s : *this)
            if (s.sub2 != 0) n += static_cast<int32_t>(s.sub2) - static_cast<int32_t>(s.sub1) + 1;
        return n;
    }
};

}  // namespace tarnex
