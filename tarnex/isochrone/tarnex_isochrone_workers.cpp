#include "isochrone/tarnex_isochrone_workers.h"

#include "search/tarnex_calc.h"

namespace tarnex {

int32_t ForEachStart(TCalc& calc, int32_t n, const std::function<void(TCalc& c, int32_t i)>& body, int32_t ABase) {
    // Each worker searches on its own clone; what the bodies fold into
    // shared results must not depend on which worker merges first.
    return calc.RunItemsReporting(n, ABase, body);
}

}  // namespace tarnex
