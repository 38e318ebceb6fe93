// Curb matrices: for every ordered pair of locations of one list, the cost
// of each combination of the side the origin is left from and the side the
// destination is reached from.
//
// The result holds four matrices; matrix 2 a + t - 3 (apForward = 1,
// apReverse = 2) holds the costs from origins left with approach a to
// destinations reached with approach t:
//
//   0  forward -> forward     1  forward -> reverse
//   2  reverse -> forward     3  reverse -> reverse
//
// Each is n x n for n locations (n + 1 with extra: the last row and column
// stay 0), indexed [origin][destination]; 1e38 where there is no route, 0 on
// the diagonal; costs in the criterion's unit. Both forms report progress
// and run to the end whatever the progress handler asks: a cancel request
// is not kept.
//
//   TCurbMatrix m = MatrixDynCurbIsochrone(rcalc, LL, false);
//   float c = m[CurbMatrixIndex(apReverse, apForward)][i][j];
#pragma once

#include <cstdint>

#include "foundation/tarnex_types.h"
#include "network/tarnex_locationlist.h"

namespace tarnex {

class TRouteCalc;

// The matrix of a curb result that holds origin approach a and destination
// approach t (each apForward or apReverse).
constexpr int32_t CurbMatrixIndex(TApproach a, TApproach t) {
    return 2 * static_cast<int32_t>(a) + static_cast<int32_t>(t) - 3;
}

// One search over the whole network per location and origin approach
// (MaxCost does not bound it), the costs read from its labels; pairs on one
// link are routed with RouteLocations. Turn mode only: "Only possible in
// turnmode". With Threads() >= 2 the 2 x LL.Count() searches run on the
// worker pool, one clone of the calculator per worker; the result is the
// one-thread result.
TCurbMatrix MatrixDynCurbIsochrone(TRouteCalc& calc, const TLocationList& LL, bool extra);

// Every entry with its own RouteLocations search; node or turn mode.
TCurbMatrix MatrixDynCurbRoute(TRouteCalc& calc, const TLocationList& LL, bool extra);

// Fills row e of matrices 2 a - 2 and 2 a - 1 of Results for item
// (a - 1) x LL.Count() + e, from searched, which holds the search from LL[e]
// left with approach a. Rows of different items are disjoint, so workers
// call it without a lock.
void CurbIsochroneRow(TCurbMatrix& Results, const TLocationList& LL, int32_t item, TRouteCalc& searched);

}  // namespace tarnex
