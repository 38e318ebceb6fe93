// The record of a route matrix pair: one point-to-point route search per
// pair on the calling thread, with the hierarchy retry.
#include "foundation/tarnex_functions.h"
#include "isochrone/tarnex_matrix_rows.h"
#include "isochrone/tarnex_rmatrix_internal.h"
#include "network/tarnex_network.h"

namespace tarnex {

void TMatrixRun::WriteRoutePairRow(TRouteCalc& calc, int32_t i, int32_t j) {
    const TNetwork& nw = FOwner.Network();
    const bool locations = LL1 != nullptr;
    const float maxcost = FOwner.MaxCost();
    TRoute route;
    float c;
    if (locations) {
        c = rmatrix_detail::WithHierarchyRetry(calc, [&] {
            route = TRoute{};
            return calc.RouteDynEx((*LL1)[i].loc, (*LL2)[j].loc, route);
        });
    } else {
        c = rmatrix_detail::WithHierarchyRetry(calc, [&] { return calc.Route((*NL1)[i], (*NL2)[j]); });
    }
    const bool found = c >= 0;
    if (maxcost != 0 && c > maxcost) return;
    // A node pair without route is left out under MaxCost; a location pair
    // is written with -1 values whatever MaxCost is.
    if (!found && !locations && maxcost != 0) return;
    TPair q;
    double d1 = 0, d2 = 0;
    if (found) {
        // Equal nodes are answered without a search: their labels are
        // another pair's, and their route is empty.
        if (!locations && FCallRouteFind && (*NL1)[i] != (*NL2)[j]) route = calc.BuildRoute((*NL2)[j]);
        Quantities(calc, c, route, q);
        if (locations && OffroadSpeed != 0 && !((*LL1)[i].P == (*LL2)[j].P)) {
            d1 = (*Dist1)[static_cast<size_t>(i)];
            d2 = (*Dist2)[static_cast<size_t>(j)];
            const double d = d1 + d2;
            const double t = d / OffroadSpeed * 60;
            q.dist = static_cast<float>(q.dist + d);
            q.time = static_cast<float>(q.time + t);
            if (maxcost != 0) {
                if (FOwner.RouteCriteria() == rcDist && c + d > maxcost) return;
                if (FOwner.RouteCriteria() == rcTime && c + t > maxcost) return;
            }
        }
    }
    double direct = 0;
    if (DirectDist) {
        if (locations)
            direct = nw.DistanceBetweenPoints_raw(nw.Location2Coordinate_raw((*LL1)[i].loc, 0),
                                                  nw.Location2Coordinate_raw((*LL2)[j].loc, 0));
        else
            direct = nw.DistanceBetweenNodes_raw((*NL1)[i], (*NL2)[j]);
    }
    const std::string text = RecordText(i, j, q, direct);
    const bool drawn = FShowRoute && found && c != 0;
    TFloatPointArrayEx line;
    if (drawn) line = nw.GetGISSectionRoute(route);
    const bool leg1 = drawn && d1 > 0, leg2 = drawn && d2 > 0;
    AddRecord(text, drawn ? &line : nullptr, leg1 ? &(*LL1)[i].P : nullptr, leg2 ? &(*LL2)[j].P : nullptr);
    NoteFull();
}

}  // namespace tarnex
