// The record of a nearest-N pair: the cost comes from the ranking, the
// route (when a quantity or the object needs it) from one route search from
// the listed location to the origin.
#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/tarnex_matrix_rows.h"
#include "isochrone/tarnex_rmatrix_internal.h"
#include "network/tarnex_network.h"

namespace tarnex {

void TMatrixRun::WriteNearestRow(TRouteCalc& calc, int32_t i, int32_t j, int32_t rank, float c) {
    if (Full()) return;
    const TNetwork& nw = FOwner.Network();
    const TLocationListItem& origin = (*LL1)[i];
    const TLocationListItem& dest = (*LL2)[j];
    TRoute route;
    bool found = false;
    if (FCallRouteFind) {
        // With hierarchy levels a route the search reached may be missed;
        // the retry without them finds it.
        found = rmatrix_detail::WithHierarchyRetry(calc, [&] {
                    route = TRoute{};
                    return calc.RouteDynEx(dest.loc, origin.loc, route);
                }) >= 0;
    }
    TPair q;
    Quantities(calc, c, route, q);
    // The criterion's own quantity holds the legs already (in c).
    const bool legs = OffroadSpeed != 0 && !(origin.P == dest.P);
    if (legs) {
        const double d = (*Dist1)[static_cast<size_t>(i)] + (*Dist2)[static_cast<size_t>(j)];
        const TRouteCriteria rc = FOwner.RouteCriteria();
        if (rc != rcTime) q.time = static_cast<float>(q.time + d / OffroadSpeed * 60);
        if (rc != rcDist) q.dist = static_cast<float>(q.dist + d);
    }
    double direct = 0;
    if (DirectDist)
        direct = nw.DistanceBetweenPoints_raw(nw.Location2Coordinate_raw(origin.loc, 0),
                                              nw.Location2Coordinate_raw(dest.loc, 0));
    const std::string text = RecordText(i, j, q, direct, rank);
    const bool drawn = FShowRoute && found && !IsPointRoute(route);
    TFloatPointArrayEx line;
    if (drawn) line = nw.GetGISSectionRoute(route);
    // The route runs from the listed location to the origin.
    AddRecord(text, drawn ? &line : nullptr, legs ? &dest.P : nullptr, legs ? &origin.P : nullptr);
    NoteFull();
}

}  // namespace tarnex
