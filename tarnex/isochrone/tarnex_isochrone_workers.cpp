#include "isochrone/tarnex_isochrone_workers.h"

#include "search/tarnex_calc.h"

namespace tarnex {

void ForEachStart(TCalc& calc, int32_t n, const std::function<void(TCalc& c, int32_t i)>& body) {
    if (n <= 0) return;
    if (calc.Threads() < 2) {
        calc.PrepareSearch(true);
        for (int32_t i = 0; i < n; ++i) body(calc, i);
        return;
    }
    // Each worker searches on its own clone; what the bodies fold into
    // shared results must not depend on which worker merges first.
    calc.RunWorkers(n, body);
}

}  // namespace tarnex
