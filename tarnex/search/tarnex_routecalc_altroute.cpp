// TRouteCalc: alternative routes by the link-penalty method. Each pass
// prices every link into a scratch cost set (its base cost, times Factor for
// the links of routes already found) and asks for the cheapest route again;
// short detours by which a new route leaves and rejoins the routes found
// are penalised too before the route is taken. The passes end when a route
// repeats (equal sort value) or enough routes were found.
#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"

namespace tarnex {

void TRouteCalc::AltRouteDyn(const TLocation& loc1, const TLocation& loc2, int32_t TimeIndex, int32_t TmpCostIndex,
                             int32_t NumRoutes, double SmallDeviationsFactor, double Factor, TAltRouteList& ARL) {
    TNetwork& nw = Network();
    nw.CheckOpen();
    if (TimeIndex > nw.TimeSetCount() - 1)
        throw EOutOfRange(Format("TimeIndex must be smaller than %d (is %d)", {nw.TimeSetCount(), TimeIndex}));
    if (TmpCostIndex < 0 || TmpCostIndex > nw.CostSetCount() - 1)
        throw EOutOfRange(Format("TmpCostIndex must be 0 to %d (is %d)", {nw.CostSetCount() - 1, TmpCostIndex}));
    // The factor is a real number: it is shown as one instead of through an
    // integer placeholder, which cannot take it.
    if (!(Factor > 1)) throw EOutOfRange("Factor must be >1 (is " + FloatToStrInvariant(Factor) + ")");
    if (RouteCriteria() != rcCost) throw EOutOfRange("Call SetCheapest first");
    // The locations index the link arrays below, so they are checked before
    // anything is read from them.
    nw.CheckLocation(loc1);
    nw.CheckLocation(loc2);

    const double D = nw.DistanceBetweenPoints_raw(nw.Location2Coordinate_raw(loc1, 0), nw.Location2Coordinate_raw(loc2, 0)) *
                     SmallDeviationsFactor;
    ARL.Clear();
    const int32_t L = nw.LinkCount();
    TBitArray penalised(static_cast<int64_t>(L) + 1);
    const auto fillCosts = [&] {
        for (int32_t k = 1; k <= L; ++k) {
            // Placeholder links carry no route and keep their cost: the
            // network takes no cost for a link without length.
            if (nw.FLength[static_cast<size_t>(k)] == 0) continue;
            float base = TimeIndex < 0 ? nw.LinkLength(k) : GetTime(TimeIndex, k);
            if (penalised.GetBit(k)) base = static_cast<float>(base * Factor);
            nw.SetCost(TmpCostIndex, k, base);
        }
        // The calculator prices its edges once per criterion setting; the
        // new values of the set take effect through the setter.
        SetCheapest(TurnCosts());
    };
    for (int32_t pass = 1;; ++pass) {
        TRoute route;
        float cost = 0;
        for (;;) {
            fillCosts();
            if (pass == 1) nw.UpdateAlphas();
            cost = RouteDynEx(loc1, loc2, route);
            if (cost < 0) return;
            if (pass < 2 || !(D > 0)) break;
            // Stretches of links not yet penalised, between penalised links
            // or the route's ends: a short one is a small deviation.
            bool any = false;
            size_t i = 0;
            const size_t n = route.links.size();
            while (i < n) {
                if (penalised.GetBit(std::abs(route.links[i]))) {
                    ++i;
                    continue;
                }
                size_t j = i;
                double length = 0;
                while (j < n && !penalised.GetBit(std::abs(route.links[j]))) {
                    length += nw.FLength[static_cast<size_t>(std::abs(route.links[j]))];
                    ++j;
                }
                if (length < D) {
                    for (size_t m = i; m < j; ++m) penalised.SetBit(std::abs(route.links[m]), true);
                    any = true;
                }
                i = j;
            }
            if (!any) break;
        }
        TAltRoute alt;
        alt.route = route;
        alt.distance = nw.RouteLength(route);
        // A network without time sets has no travel time to give.
        alt.time = nw.TimeSetCount() > 0 ? RouteTime(route) : 0;
        alt.sortvar = TimeIndex >= 0 ? alt.time : alt.distance;
        ARL.Add(alt);
        ARL.Sort();
        const bool repeated = ARL.RemoveDuplicates();
        penalised.SetFromTRoute(route);
        if (repeated || (NumRoutes >= 1 && ARL.Count() >= NumRoutes)) return;
    }
}

}  // namespace tarnex
