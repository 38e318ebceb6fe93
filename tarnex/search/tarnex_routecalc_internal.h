// Small helpers shared by the route calculator's files.
#pragma once

#include <cstdint>

#include "foundation/tarnex_bitarray.h"

namespace tarnex::routecalc_detail {

inline bool BitOf(const TBitArray& B, int32_t i) {
    return (B.Words()[static_cast<size_t>(i) >> 5] >> (i & 31)) & 1u;
}

}  // namespace tarnex::routecalc_detail
