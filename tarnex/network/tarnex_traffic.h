// Trips between two points with a traffic volume, filled by the caller of a
// traffic assignment and written out by the network's export.
#pragma once

#include "foundation/tarnex_baselist.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

struct TTraffic {
    TFloatPoint P1;  // origin
    TFloatPoint P2;  // destination
    float Volume = 0;
};

class TTrafficList final : public TBaseList<TTraffic> {};

}  // namespace tarnex
