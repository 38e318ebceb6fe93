#include "isochrone/tarnex_isochrone_workers.h"

#include "search/tarnex_calc.h"

namespace tarnex {

void ForEachStart(TCalc& calc, int32_t n, const std::function<void(TCalc& c, int32_t i)>& body) {
    // Until the worker pool is available every start runs here.
    calc.PrepareSearch(true);
    for (int32_t i = 0; i < n; ++i) body(calc, i);
}

}  // namespace tarnex
