// Route pairs between locations and between points.
#include "isochrone/tarnex_routepairs.h"

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/tarnex_isocost.h"
#include "isochrone/tarnex_matrix_internal.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"
#include "search/tarnex_spatialsearch.h"

namespace tarnex {

// Writes the record of pair i. Legs is null from RoutePairs; RoutePairsP passes it for each pair,
// with Speed 0 where no legs are wanted.
void TMatrixRun::WriteRoutePairsRow(const TCalc& calc, int32_t i, float c, const TRoute& route, double direct,
                                    const TPairLegs* Legs) {
    const TNetwork& nw = FOwner.Network();
    // Only the sign of c tells whether there is a route, so callers must turn an infinite cost
    // into -1 first.
    const bool found = c >= 0;
    const bool legs = Legs && Legs->Speed > 0;
    TPair q;
    if (found) {
        Quantities(calc, c, route, q);
        if (legs) {
            const double d = Legs->a + Legs->b;
            // The legs must be added before RecordText turns q into text. With a = 0.3, b = 0.2
            // and Speed 5, dist grows by 0.5 and time by 0.5 / 5 * 60 = 6 minutes.
            q.dist = static_cast<float>(q.dist + d);
            q.time = static_cast<float>(q.time + d / Legs->Speed * 60);
        }
    }
    const std::string text = RecordText(i, i, q, direct);
    TFloatPointArrayEx line;
    if (FShowRoute && found && !IsPointRoute(route)) line = nw.GetGISSectionRoute(route);
    // Both legs, also of zero length: every pair has the same three parts.
    AddRecord(text, line.Count > 0 ? &line : nullptr, legs ? &Legs->P1 : nullptr, legs ? &Legs->P2 : nullptr);
    NoteFull();
}

namespace {

// The checks both operations share, in their order, before any file: the
// network, then (search prepared) the lists (locations, or points when
// points) and the arguments.
void CheckPairArguments(TCalc& calc, const TLocationList& LL1, const TLocationList& LL2, const TIDList* SL1,
                        const TIDList* SL2, bool time, bool cost, bool points) {
    const TNetwork& nw = calc.Network();
    nw.CheckOpen();
    calc.PrepareSearch(true);
    matrix_detail::CheckLocationLists(nw, LL1, LL2, points);
    // The loops run to LL1.Count() and use the same i in LL2, so unequal lists would be read past
    // the end of the shorter one.
    if (LL1.Count() != LL2.Count()) throw Exception("LL1 and LL2 need to have same length");
    // same and symmetric are passed as false even if LL1 and LL2 are one object: pair i is a
    // record of its own, not a cell of a matrix.
    matrix_detail::CheckOutArguments(calc, "LL", LL1.Count(), LL2.Count(), SL1, SL2, false, false, time, cost);
}

void SetFields(TMatrixRun& run, const TLocationList& LL1, const TLocationList& LL2, const TIDList* SL1,
               const TIDList* SL2, bool dist, bool time, bool cost, bool directdist) {
    // These are the lists as passed, not the snapped or moved locations the callers route between.
    run.LL1 = &LL1;
    run.LL2 = &LL2;
    run.SetFields(SL1, SL2, dist, time, cost, directdist);
    run.PairIDs = true;
}

void StartProgress(TCalc& calc, int32_t count) {
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    calc.SetProgressMaxValue(count);
}

TLocationList Copy(const TLocationList& LL) {
    TLocationList c;
    c.SetCapacity(LL.Count());
    for (int32_t i = 0; i < LL.Count(); ++i) c.Add(LL[i]);
    return c;
}

// Whether pair i starts a group of at least n pairs from one origin.
bool StartsGroup(const TLocationList& O, int32_t i, int32_t n) {
    // Widened to 64 bits because a very large group size would overflow i + n. Past this test i +
    // n is at most Count, so the loop below stays inside the list.
    if (static_cast<int64_t>(i) + n > O.Count()) return false;
    // With n = 1 the loop does not run and each pair starts a group. With n = 3 and i = 4, pairs 5
    // and 6 are compared with pair 4.
    for (int32_t k = i + 1; k < i + n; ++k)
        if (!(O[k].loc == O[i].loc)) return false;
    return true;
}

}  // namespace

void RoutePairs(TRouteCalc& calc, const std::string& filename, TGISFormat GF, const TLocationList& LL1,
                const TLocationList& LL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                bool directdist, bool routeobject, bool nearestopen, TRoutePairsStats* Stats) {
    CheckPairArguments(calc, LL1, LL2, SL1, SL2, time, cost, false);
    TNetwork& nw = calc.Network();

    // The trees switch SmartInit off and direct routes take the caller's
    // value back; the scope puts it back on every way out.
    const bool smart = calc.SmartInit();
    TSmartInitScope keep(calc, smart);
    // Declared outside the if because O and D may point to them for the rest of the run.
    TLocationList movedFrom, movedTo;
    const TLocationList* O = &LL1;
    const TLocationList* D = &LL2;
    if (nearestopen) {
        movedFrom = Copy(LL1);
        movedTo = Copy(LL2);
        matrix_detail::MoveLocationsToNearestOpen(calc, movedFrom);
        matrix_detail::MoveLocationsToNearestOpen(calc, movedTo);
        O = &movedFrom;
        D = &movedTo;
    }

    TMatrixRun run(calc);
    SetFields(run, LL1, LL2, SL1, SL2, dist, time, cost, directdist);
    run.Open(filename, GF, routeobject, false);
    const int32_t count = LL1.Count();
    StartProgress(calc, count);
    const int32_t n = calc.RoutePairsGroupSize();
    // A group size below 1 switches the trees off, and each pair then takes the RouteDynEx branch.
    const bool grouping = n >= 1 && !calc.NoDriveThrough();
    if (Stats) {
        // Clears what an earlier run left. Pairs that are not reached because the writer fills up
        // keep -1.
        Stats->TreeSearches = 0;
        Stats->Tree.assign(static_cast<size_t>(count), -1);
    }
    int32_t trees = 0;
    // True while calc still holds the tree of the previous pair's origin. It becomes true only
    // after a pair was handled, so the index i - 1 below is never negative.
    bool treeValid = false;
    TLocationList targets;
    for (int32_t i = 0; i < count && !run.Full(); ++i) {
        calc.ProgressExecute(i);
        const TLocation& o = (*O)[i].loc;
        const TLocation& d = (*D)[i].loc;
        bool fromTree = false;
        if (grouping) {
            if (treeValid && o == (*O)[i - 1].loc) {
                // If a run of equal origins is too short at its first pair, it is too short at its
                // later ones too, so all of them are routed directly.
                fromTree = true;
            } else if (StartsGroup(*O, i, n)) {
                // One search reaches the destinations of the whole run of
                // pairs from this origin.
                targets.Clear();
                // Collects the whole run, not just n pairs: five equal origins with n = 3 give
                // five targets. The branch above relies on this when it reads later pairs without
                // a new search.
                for (int32_t j = i; j < count && (*O)[j].loc == o; ++j) targets.Add((*D)[j]);
                calc.SetSmartInit(false);
                IsoCostListDyn(calc, o, targets);
                treeValid = true;
                fromTree = true;
                ++trees;
            }
        }
        TRoute route;
        float c;
        if (fromTree) {
            c = calc.RouteFindDyn(d, route);
            // WriteRoutePairsRow takes any c >= 0 as a route found, so an unreached destination
            // must not pass with its infinite cost.
            if (c >= InfiniteCost) c = -1;
        } else {
            // The search below uses the same calculator, so the tree can no longer be relied on.
            // SmartInit, switched off for a tree, also has to be restored first.
            treeValid = false;
            calc.SetSmartInit(smart);
            c = calc.RouteDynEx(o, d, route);
        }
        // With n = 3 and origins A A A B A, Tree becomes 0 0 0 -1 -1 and TreeSearches 1.
        if (Stats) Stats->Tree[static_cast<size_t>(i)] = fromTree ? trees - 1 : -1;
        double direct = 0;
        if (directdist)
            direct = nw.DistanceBetweenPoints_raw(nw.Location2Coordinate_raw(LL1[i].loc, 0),
                                                  nw.Location2Coordinate_raw(LL2[i].loc, 0));
        run.WriteRoutePairsRow(calc, i, c, route, direct, nullptr);
    }
    // Set before Close, which may raise, so the count is there even when the file is incomplete.
    if (Stats) Stats->TreeSearches = trees;
    run.Close();
}

void RoutePairsP(TRouteCalc& calc, const std::string& filename, TGISFormat GF, const TLocationList& LL1,
                 const TLocationList& LL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                 bool directdist, bool routeobject, bool nearestopen, double offroadspeed) {
    CheckPairArguments(calc, LL1, LL2, SL1, SL2, time, cost, true);
    TNetwork& nw = calc.Network();
    // A negative speed would shorten nothing yet still draw the legs.
    if (!(offroadspeed >= 0)) throw Exception("Offroadspeed must be >= 0");

    // The points are snapped (and moved) before the file is created, so a
    // point no link can take ends the run with nothing written.
    const int32_t count = LL1.Count();
    TSpatialSearch ss(nw);
    TLocationList O, D;
    O.SetCapacity(count);
    D.SetCapacity(count);
    const auto snap = [&](const TFloatPoint& P, int32_t i) {
        const TLocation loc = ss.NearestLocationSimple(P);
        // A link of 0 means that no link was found. The number in the message counts from 0.
        if (loc.link == 0) throw Exception(Format("Point %d of the list can not be snapped to the network", {i}));
        return loc;
    };
    for (int32_t i = 0; i < count; ++i) {
        O.Add4(snap(LL1[i].P, i), LL1[i].P);
        D.Add4(snap(LL2[i].P, i), LL2[i].P);
    }
    // Per pair: whether a location moved to an open link; the route joins
    // it there and the pair has no legs.
    std::vector<bool> moved(static_cast<size_t>(count), false);
    if (nearestopen) {
        // Ends with this block, so the routes below run with the caller's SmartInit.
        TSmartInitScope on(calc);
        for (int32_t i = 0; i < count; ++i) {
            TLocationListItem a = O[i], b = D[i];
            // Two statements on purpose: joined by || in one expression, the second move would be
            // skipped whenever the first one succeeded.
            const bool ma = MoveToNearestOpen(calc, a.loc);
            const bool mb = MoveToNearestOpen(calc, b.loc);
            O.SetItem(i, a);
            D.SetItem(i, b);
            moved[static_cast<size_t>(i)] = ma || mb;
        }
    }

    TMatrixRun run(calc);
    SetFields(run, LL1, LL2, SL1, SL2, dist, time, cost, directdist);
    run.Open(filename, GF, routeobject, true);
    StartProgress(calc, count);
    for (int32_t i = 0; i < count && !run.Full(); ++i) {
        calc.ProgressExecute(i);
        TRoute route;
        const float c = calc.RouteDynEx(O[i].loc, D[i].loc, route);
        TMatrixRun::TPairLegs legs;
        legs.P1 = LL1[i].P;
        legs.P2 = LL2[i].P;
        // One moved end drops both legs of the pair. a and b then stay unset by this loop, which
        // is harmless as WriteRoutePairsRow reads them only for a Speed above 0.
        legs.Speed = moved[static_cast<size_t>(i)] ? 0 : offroadspeed;
        if (legs.Speed > 0) {
            // Each leg runs from the point as passed to its snapped location; moved pairs do not
            // get here.
            legs.a = nw.DistanceBetweenPoints_raw(legs.P1, nw.Location2Coordinate_raw(O[i].loc, 0));
            legs.b = nw.DistanceBetweenPoints_raw(legs.P2, nw.Location2Coordinate_raw(D[i].loc, 0));
        }
        const double direct = directdist ? nw.DistanceBetweenPoints_raw(legs.P1, legs.P2) : 0;
        run.WriteRoutePairsRow(calc, i, c, route, direct, &legs);
    }
    run.Close();
}

}  // namespace tarnex
