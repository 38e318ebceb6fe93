// Calculator settings a product changes for its run and puts back on every
// way out, so a failing run never leaves the caller's calculator changed.
#pragma once

#include "search/tarnex_calc.h"

namespace tarnex {

// MaxCost as the caller had it, put back when the scope ends.
class TMaxCostScope {
public:
    explicit TMaxCostScope(TCalc& c) : FCalc(c), FWas(c.MaxCost()) {}
    ~TMaxCostScope() { FCalc.SetMaxCost(FWas); }
    TMaxCostScope(const TMaxCostScope&) = delete;
    TMaxCostScope& operator=(const TMaxCostScope&) = delete;

private:
    TCalc& FCalc;
    float FWas;
};

// SmartInit set to Value while it lives (on by default: the nearest-open
// searches of a list), and put back as it was on every way out.
class TSmartInitScope {
public:
    explicit TSmartInitScope(TCalc& c, bool Value = true) : FCalc(c), FWas(c.SmartInit()) { c.SetSmartInit(Value); }
    ~TSmartInitScope() { FCalc.SetSmartInit(FWas); }
    TSmartInitScope(const TSmartInitScope&) = delete;
    TSmartInitScope& operator=(const TSmartInitScope&) = delete;

private:
    TCalc& FCalc;
    bool FWas;
};

}  // namespace tarnex
