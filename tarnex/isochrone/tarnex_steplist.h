// The cost steps of an isochrone (such as 5, 10 and 15 minutes): ascending,
// each above 0, no two equal. Band i covers the costs above step i - 1 (0
// for the first) up to step i. Steps are in the unit of the calculator's
// criterion and are never converted.
#pragma once

#include <cstdint>

#include "foundation/tarnex_baselist.h"

namespace tarnex {

class TStepList final : public TBaseListSort<float, TStepList> {
public:
    static bool Equal(float a, float b) noexcept { return a == b; }
    static bool Less(float a, float b) noexcept { return a < b; }
    static bool Greater(float a, float b) noexcept { return a > b; }

    // The index of Item in the sorted list; a step already held is not
    // added again. Raises "Only values >0 are allowed in TStepList" for
    // Item <= 0 (and for NaN, which has no place in the order).
    int32_t Add(const float& Item) override;
    // The largest step; callers check that the list is not empty.
    float Max() const { return this->Last(); }
};

}  // namespace tarnex
