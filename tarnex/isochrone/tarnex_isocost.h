// Isochrone cost searches: the reach of one start, the nearest entries of a
// target list, and the best cost and best start of every node from many
// starts at once. Each is a free function on a calculator: the calculator's
// criterion, limits and MaxCost (0: no limit) decide the searches.
//
// Unreached: cost 1e38; no start: 65535. Starts are numbered by their
// 0-based position in the start list.
#pragma once

#include <cstdint>

#include "foundation/tarnex_integerlist.h"
#include "foundation/tarnex_types.h"
#include "network/tarnex_locationlist.h"

namespace tarnex {

class TCalc;
class TBestCostMerge;

// The labels of every node reached from Loc within MaxCost (the location
// search widens a limit by its margin), read with NodeCost and
// CostToLocation. Raises the network's checks first.
void IsoCostDyn(TCalc& calc, const TLocation& Loc);

// The labels of a search from Loc (no limit, MaxCost plays no part) that runs
// until every location of LL is reached; read them with CostToLocation.
void IsoCostListDyn(TCalc& calc, const TLocation& Loc, const TLocationList& LL);

// Fills IL with the positions in NL of the N listed nodes nearest to node
// (at most N: only reached ones, within MaxCost when it is set), ascending
// by cost. EOutOfRange "N (%d) should be between
// 1 and %d" unless 1 <= N <= NL.Count().
void IsoCostListN(TCalc& calc, int32_t node, const TIntegerList& NL, TIntegerList& IL, int32_t N);
// The same from a location to the locations of LL.
void IsoCostListNDyn(TCalc& calc, const TLocation& Loc, const TLocationList& LL, TIntegerList& IL, int32_t N);

// One search per start node of NL (limit MaxCost); per node 1..NodeCount,
// BestCost gets the lowest cost + offset of any start and BestFacility that
// start (the lowest position on a tie); 1e38 and 65535 where none arrives.
// Entry 0 of both is 0. Offset is empty (all 0) or one value >= 0 per start.
// With Threads() >= 2 the starts are searched on the worker pool; the result
// is the same bit for bit. Progress is reported per start (ProgressMaxValue
// := NL.Count()) from the calling thread, then zero; a report whose handler
// cancels stops the searches: the arrays then hold the starts searched so
// far and Cancelled() is true. Cancelled() is false after a call that
// searched every start. Raises, before any search: the network's checks,
// "NL and Offset need to have same amount of elements", "No more than 65535
// elements are allowed", and EOutOfRange "Offset values need to >= 0".
void IsoCostMulti(TCalc& calc, const TIntegerList& NL, const TCostArray& Offset, TCostArray& BestCost,
                  TWordArray& BestFacility);

// Folds the labels of calc's last search, from start index with its offset,
// into best (entries 1..NodeCount): cost + offset is rounded to single
// precision, then the lower value wins, on a tie the lower start.
void MergeBestCost(const TCalc& calc, int32_t index, float offset, TBestCostMerge& best);

}  // namespace tarnex
