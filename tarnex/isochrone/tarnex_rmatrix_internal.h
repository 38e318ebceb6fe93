// The hierarchy retry the route matrices share.
#pragma once

#include "search/tarnex_routecalc.h"

namespace tarnex::rmatrix_detail {

// Switches Hierarchy off while it lives and back on afterwards, on every way
// out, so a failing search never leaves the caller's setting changed.
class THierarchyOff {
public:
    explicit THierarchyOff(TRouteCalc& c) : FCalc(c) { c.SetHierarchy(false); }
    ~THierarchyOff() { FCalc.SetHierarchy(true); }
    THierarchyOff(const THierarchyOff&) = delete;
    THierarchyOff& operator=(const THierarchyOff&) = delete;

private:
    TRouteCalc& FCalc;
};

// search() once; with Hierarchy set and no route found, once more without
// hierarchy levels. The second result counts.
template <typename F>
float WithHierarchyRetry(TRouteCalc& calc, F&& search) {
    float c = search();
    if (c < 0 && calc.Hierarchy()) {
        THierarchyOff off(calc);
        c = search();
    }
    return c;
}

}  // namespace tarnex::rmatrix_detail
