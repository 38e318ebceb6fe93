// The steps of the alpha-shape benchmarks: every 5 minutes up to the
// largest; a largest of 5 minutes or less alone.
#pragma once

#include <cstdint>

#include "isochrone/tarnex_steplist.h"

namespace tarnex_bench {

inline tarnex::TStepList AlphaShapeSteps(int64_t most) {
    tarnex::TStepList steps;
    if (most <= 300) {
        steps.Add(static_cast<float>(most));
        return steps;
    }
    for (int64_t s = 300; s < most; s += 300) steps.Add(static_cast<float>(s));
    steps.Add(static_cast<float>(most));
    return steps;
}

}  // namespace tarnex_bench
