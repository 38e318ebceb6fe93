// TMSTList: the links of a spanning-tree run, sorted by ascending cost.
#pragma once

#include <cstdint>

#include "foundation/tarnex_baselist.h"

namespace tarnex {

struct TMST {
    int32_t link = 0;
    int32_t node1 = 0;  // from-node
    int32_t node2 = 0;  // to-node
    float cost = 0;
};

// Sorted by cost only: among equal costs the quicksort's order decides.
class TMSTList final : public TBaseListSort<TMST, TMSTList> {
public:
    static bool Equal(const TMST& a, const TMST& b) noexcept { return a.cost == b.cost; }
    static bool Less(const TMST& a, const TMST& b) noexcept { return a.cost < b.cost; }
    static bool Greater(const TMST& a, const TMST& b) noexcept { return a.cost > b.cost; }
};

}  // namespace tarnex
