// Pairs of integers.
#pragma once

#include <cstdint>

#include "foundation/tarnex_baselist.h"

namespace tarnex {

struct TPair {
    int32_t i = 0;
    int32_t j = 0;
    friend bool operator==(const TPair&, const TPair&) = default;
};

class TPairList final : public TBaseList<TPair> {
public:
    using TBaseList<TPair>::Add;
    // Without the using-declaration above, this overload would hide the base's Add, and a ready
    // TPair could not be passed.
    void Add(int32_t i, int32_t j) { TBaseList<TPair>::Add(TPair{i, j}); }
};

}  // namespace tarnex
