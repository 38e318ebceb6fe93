// Small helpers shared by the route calculator's files.
#pragma once

#include <cstdint>

#include "foundation/tarnex_bitarray.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"

namespace tarnex::routecalc_detail {

inline bool BitOf(const TBitArray& B, int32_t i) {
    return (B.Words()[static_cast<size_t>(i) >> 5] >> (i & 31)) & 1u;
}

}  // namespace tarnex::routecalc_detail

namespace tarnex {

inline int32_t TRouteCalc::FromOf(const TRouteItem& item) const {
    const TNetwork& nw = Network();
    return item.link > 0 ? nw.Fromnode[static_cast<size_t>(item.link)] : nw.tonode[static_cast<size_t>(-item.link)];
}

}  // namespace tarnex
