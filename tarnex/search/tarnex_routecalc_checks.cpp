// TRouteCalc: links on which a vehicle gets stuck. SubNetEx marks one-way
// links that cannot be left again for their own start; CulDeSacCurb marks
// links outside cul-de-sacs that cannot be driven again in their direction
// without turning on the spot. Every route found resolves all the links it
// uses, so most links need no search of their own.
#include <array>
#include <cmath>

#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"
#include "search/tarnex_spatialsearch_walk.h"

namespace tarnex {

namespace {
int32_t CountMarked(const TIntegerArray& IA) {
    int32_t n = 0;
    for (size_t k = 1; k < IA.size(); ++k) n += IA[k] != 0;
    return n;
}
}  // namespace

int32_t TRouteCalc::SubNetEx(TIntegerArray& IA) {
    IA.clear();
    PrepareSearch(true);
    TNetwork& nw = Network();
    // The limits are off for the run and come back however it ends.
    std::array<uint8_t, 10> limits{};
    for (int32_t i = 1; i <= 9; ++i) limits[static_cast<size_t>(i)] = Limit(i);
    TScopeExit restore{[&] {
        for (int32_t i = 1; i <= 9; ++i) SetLimit(i, limits[static_cast<size_t>(i)]);
    }};
    for (int32_t i = 1; i <= 9; ++i) SetLimit(i, 0);

    const int32_t L = nw.LinkCount();
    IA.assign(static_cast<size_t>(L) + 1, 0);
    for (int32_t k = 1; k <= L; ++k)
        if (nw.FLength[static_cast<size_t>(k)] != 0) IA[static_cast<size_t>(k)] = 2;
    SetProgressMaxValue(L);
    SetProgressStart(0);
    SetProgressStop(100);
    for (int32_t k = 1; k <= L; ++k) {
        int32_t& mark = IA[static_cast<size_t>(k)];
        if (mark != 2) continue;
        const uint8_t code = nw.OneWayGet_raw(k);
        if (code == 0 || code == 3) {
            mark = 0;
        } else if (nw.GetCulDeSac(k)) {
            mark = 1;
        } else {
            const int32_t from = nw.Fromnode[static_cast<size_t>(k)], to = nw.tonode[static_cast<size_t>(k)];
            const int32_t A = code == 1 ? from : to, B = code == 1 ? to : from;
            if (Route(B, A) >= 0) {
                mark = 0;
                for (const int32_t l : BuildRoute(A).links) IA[static_cast<size_t>(std::abs(l))] = 0;
            } else {
                mark = 1;
            }
        }
        ProgressExecute(k);
    }
    ProgressExecuteZero();
    return CountMarked(IA);
}

int32_t TRouteCalc::CulDeSacCurb(TIntegerArray& IA) {
    IA.clear();
    PrepareSearch(true);
    TNetwork& nw = Network();
    const int32_t L = nw.LinkCount();
    IA.assign(static_cast<size_t>(L) + 1, 0);
    for (int32_t k = 1; k <= L; ++k)
        if (nw.FLength[static_cast<size_t>(k)] != 0 && !nw.GetCulDeSac(k)) IA[static_cast<size_t>(k)] = 2;
    SetProgressMaxValue(L);
    SetProgressStart(0);
    SetProgressStop(100);
    for (int32_t k = 1; k <= L; ++k) {
        int32_t& mark = IA[static_cast<size_t>(k)];
        if (mark != 2) continue;
        const uint8_t code = nw.OneWayGet_raw(k);
        if (code == 3) {
            mark = 0;
        } else {
            // The end point lies behind the start in the direction of travel,
            // so the route must leave the link and come round onto it again.
            TRoute route;
            const bool reverse = code == 2;
            const TLocation start{k, reverse ? 0.1 : 0.9}, stop{k, reverse ? 0.9 : 0.1};
            const TApproach a = reverse ? apReverse : apForward;
            if (RouteLocations(start, stop, a, a, route) > 0) {
                mark = 0;
                // A link passed on the way round can be driven again in the
                // direction it was passed, and only that direction settles
                // it: the one its own check would test (against the link
                // for code 2, along it otherwise).
                for (size_t i = 1; i + 1 < route.links.size(); ++i) {
                    const int32_t m = std::abs(route.links[i]);
                    const bool passedReverse = route.links[i] < 0;
                    if (passedReverse == (nw.OneWayGet_raw(m) == 2)) IA[static_cast<size_t>(m)] = 0;
                }
            } else {
                mark = 1;
            }
        }
        ProgressExecute(k);
    }
    ProgressExecuteZero();
    return CountMarked(IA);
}

int32_t TRouteCalc::Bridges(TIntegerArray& IA) {
    IA.clear();
    PrepareSearch(true);
    TNetwork& nw = Network();
    const bool oneway = IgnoreOneway();
    TScopeExit restore{[&] { SetIgnoreOneway(oneway); }};
    SetIgnoreOneway(false);
    const int32_t L = nw.LinkCount();
    IA.assign(static_cast<size_t>(L) + 1, 0);
    for (int32_t k = 1; k <= L; ++k)
        if (nw.FLength[static_cast<size_t>(k)] != 0 && !nw.GetCulDeSac(k)) IA[static_cast<size_t>(k)] = 2;
    SetProgressMaxValue(L);
    SetProgressStart(0);
    SetProgressStop(100);
    for (int32_t k = 1; k <= L; ++k) {
        int32_t& mark = IA[static_cast<size_t>(k)];
        if (mark != 2) continue;
        ProgressExecute(k);
        if (nw.OneWayGet_raw(k) != 0) {
            mark = 0;
            continue;
        }
        const int32_t from = nw.Fromnode[static_cast<size_t>(k)], to = nw.tonode[static_cast<size_t>(k)];
        // The link is closed to this calculator's route search only, while
        // its own search runs; the shared network is not written at all.
        FClosedLink = k;
        TScopeExit reopen{[&] { FClosedLink = 0; }};
        if (Route(to, from) >= 0) {
            mark = 0;
            for (const int32_t l : BuildRoute(from).links) IA[static_cast<size_t>(std::abs(l))] = 0;
        } else {
            mark = 1;
        }
    }
    ProgressExecuteZero();
    return CountMarked(IA);
}

}  // namespace tarnex
