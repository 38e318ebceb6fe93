// 64-bit values with a payload index: the import keeps numeric external ids
// in buckets of these.
#pragma once

#include <cstdint>

#include "foundation/tarnex_baselist.h"

namespace tarnex {

struct TInt64Item {
    int64_t value = 0;  // the sort key
    int32_t index = 0;  // payload: the input record (link) the value belongs to
};

// Ordered by value alone: items with equal values and different indexes are
// equal.
class TInt64List final : public TBaseListSort<TInt64Item, TInt64List> {
public:
    static bool Equal(const TInt64Item& a, const TInt64Item& b) noexcept { return a.value == b.value; }
    static bool Less(const TInt64Item& a, const TInt64Item& b) noexcept { return a.value < b.value; }
    static bool Greater(const TInt64Item& a, const TInt64Item& b) noexcept { return a.value > b.value; }
};

}  // namespace tarnex
