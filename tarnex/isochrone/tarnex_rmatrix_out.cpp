// Route matrices as one record per pair.
#include "foundation/tarnex_exceptions.h"
#include "isochrone/tarnex_matrix_internal.h"
#include "isochrone/tarnex_rmatrix.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"

namespace tarnex {

namespace {

// The pair loops of a route matrix file, on the calling thread; they stop
// when the writer reports its size limit (Close then raises).
void WritePairs(TRouteCalc& calc, TMatrixRun& run, int32_t n1, int32_t n2, bool same, bool symmetric) {
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    int32_t count = 0;
    if (symmetric) {
        // One step per unordered pair: n1 = 4 gives 4 * 3 / 2 = 6, the value count reaches at the
        // last pair.
        calc.SetProgressMaxValue(n1 * (n1 - 1) / 2);
        // Both loops test Full, since leaving the inner one alone would go on with the next
        // origin. With n1 of 0 or 1 nothing is written.
        for (int32_t i = 0; i + 1 < n1 && !run.Full(); ++i)
            for (int32_t j = i + 1; j < n1 && !run.Full(); ++j) {
                calc.ProgressExecute(++count);
                run.WriteRoutePairRow(calc, i, j);
            }
        return;
    }
    calc.SetProgressMaxValue(n1 * n2 - (same ? n1 : 0));
    for (int32_t i = 0; i < n1 && !run.Full(); ++i)
        for (int32_t j = 0; j < n2 && !run.Full(); ++j) {
            calc.ProgressExecute(++count);
            // Only the same position is left out; a node listed twice still gets records between
            // its two positions.
            if (same && j == i) continue;
            run.WriteRoutePairRow(calc, i, j);
        }
}

}  // namespace

void RMatrixOut(TRouteCalc& calc, const std::string& filename, TGISFormat GF, const TIntegerList& NL1,
                const TIntegerList& NL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                bool directdist, bool symmetric, bool routeobject) {
    TNetwork& nw = calc.Network();
    nw.CheckOpen();
    nw.CheckNodeList(NL1);
    nw.CheckNodeList(NL2);
    // Decided by address, not by content: an equal copy of the list counts as a second list, and
    // its i == j pairs are written too.
    const bool same = &NL1 == &NL2;
    matrix_detail::CheckOutArguments(calc, "NL", NL1.Count(), NL2.Count(), SL1, SL2, same, symmetric, time, cost);
    calc.PrepareSearch(true);

    TMatrixRun run(calc);
    run.NL1 = &NL1;
    run.NL2 = &NL2;
    run.SetFields(SL1, SL2, dist, time, cost, directdist);
    run.TimeInPlaceAsText = true;
    TIncludeNodesScope scope(calc, calc.MatrixBufferNodes(NL1, same ? nullptr : &NL2));
    // Opened only after the argument checks, so bad arguments leave no file behind. The last
    // argument is false as node pairs have no off-road legs; RMatrixPOut derives it from the
    // speed.
    run.Open(filename, GF, routeobject, false);
    WritePairs(calc, run, NL1.Count(), NL2.Count(), same, symmetric);
    run.Close();
}

void RMatrixDynOut(TRouteCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1,
                   TLocationList& LL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                   bool directdist, bool symmetric, bool routeobject, bool nearestOpen) {
    const bool same = matrix_detail::CheckLocationOut(calc, LL1, LL2, false, SL1, SL2, symmetric, time, cost);
    calc.PrepareSearch(true);
    if (nearestOpen) {
        // Works on the caller's own lists, not on copies as RoutePairs does, and nothing here
        // moves them back.
        matrix_detail::MoveLocationsToNearestOpen(calc, LL1);
        // With same, LL2 is LL1 and has been moved already.
        if (!same) matrix_detail::MoveLocationsToNearestOpen(calc, LL2);
    }

    TMatrixRun run(calc);
    run.LL1 = &LL1;
    run.LL2 = &LL2;
    run.SetFields(SL1, SL2, dist, time, cost, directdist);
    run.TimeInPlaceAsText = true;
    // Must follow the moves above: the buffer nodes are worked out from the locations the routes
    // will really use.
    TIncludeNodesScope scope(calc, calc.MatrixBufferNodesDyn(LL1, same ? nullptr : &LL2));
    run.Open(filename, GF, routeobject, false);
    WritePairs(calc, run, LL1.Count(), LL2.Count(), same, symmetric);
    run.Close();
}

void RMatrixPOut(TRouteCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1,
                 TLocationList& LL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                 bool directdist, bool symmetric, bool routeobject, bool nearestOpen, double offroadspeed,
                 bool skiplinkbit) {
    const bool same = matrix_detail::CheckLocationOut(calc, LL1, LL2, true, SL1, SL2, symmetric, time, cost);
    // Written as a negated comparison so that NaN is refused as well; 0 is accepted.
    if (!(offroadspeed >= 0)) throw Exception("Offroadspeed must be >= 0");
    calc.PrepareSearch(true);

    // Declared before run, which keeps pointers to them, so they are destroyed after it.
    TDoubleArray dist1, dist2;
    SnapPointLists(calc, LL1, LL2, nearestOpen, skiplinkbit, offroadspeed, dist1, dist2);
    // Stopped while the points were snapped: nothing to write.
    if (calc.Cancelled()) return;

    TMatrixRun run(calc);
    run.LL1 = &LL1;
    run.LL2 = &LL2;
    run.SetFields(SL1, SL2, dist, time, cost, directdist);
    run.TimeInPlaceAsText = true;
    run.OffroadSpeed = offroadspeed;
    run.Dist1 = &dist1;
    // With same, both ends of a pair index the one list, so both read their off-road distance from
    // dist1.
    run.Dist2 = same ? &dist1 : &dist2;
    TIncludeNodesScope scope(calc, calc.MatrixBufferNodesDyn(LL1, same ? nullptr : &LL2));
    // A speed of 0 passes the check above and turns this flag off.
    run.Open(filename, GF, routeobject, offroadspeed != 0);
    WritePairs(calc, run, LL1.Count(), LL2.Count(), same, symmetric);
    run.Close();
}

}  // namespace tarnex
