// TAltRouteList: alternative routes ordered by their sort value (time when a
// time set was given, else distance); equal sort values count as the same
// route.
#pragma once

#include "foundation/tarnex_baselist.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

struct TAltRoute {
    TRoute route;
    float distance = 0;  // km
    float time = 0;
    float sortvar = 0;
};

class TAltRouteList final : public TBaseListSort<TAltRoute, TAltRouteList> {
public:
    static bool Equal(const TAltRoute& a, const TAltRoute& b) noexcept { return a.sortvar == b.sortvar; }
    static bool Less(const TAltRoute& a, const TAltRoute& b) noexcept { return a.sortvar < b.sortvar; }
    static bool Greater(const TAltRoute& a, const TAltRoute& b) noexcept { return a.sortvar > b.sortvar; }
};

}  // namespace tarnex
