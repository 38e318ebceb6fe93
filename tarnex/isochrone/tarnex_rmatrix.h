// Route matrices: costs between lists of nodes or locations, searched pair
// by pair with the route calculator's point-to-point search instead of one
// search per origin. All run in the calling thread.
//
// An unreachable pair holds -1 (the route search's own answer), not 1e38;
// unwritten entries, the diagonal included, stay 0. When Hierarchy is set and
// a pair has no route, the pair is searched once more without hierarchy
// levels; Hierarchy is set again afterwards, whatever happens.
//
//   TIntegerList NL; NL.Add(1); NL.Add(7);
//   TMatrix m = RMatrix2(rcalc, NL, NL);
#pragma once

#include "foundation/tarnex_integerlist.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"
#include "isochrone/tarnex_matrix.h"
#include "network/tarnex_locationlist.h"

namespace tarnex {

class TRouteCalc;

// n x n costs between the nodes of NL (n + 1 with extra: the last row and
// column stay 0). symmetric: each unordered pair is searched once, from the
// earlier node, and mirrored.
TMatrix RMatrix(TRouteCalc& calc, const TIntegerList& NL, bool extra, bool symmetric);
// NL1.Count() x NL2.Count() costs.
TMatrix RMatrix2(TRouteCalc& calc, const TIntegerList& NL1, const TIntegerList& NL2);
// The same between locations.
TMatrix RMatrixDyn(TRouteCalc& calc, const TLocationList& LL, bool extra, bool symmetric);
TMatrix RMatrixDyn2(TRouteCalc& calc, const TLocationList& LL1, const TLocationList& LL2);

// One record per pair, the route as its object, in the record format of
// MatrixOut (tarnex_matrix.h) with one difference: with TimeFormatAsString
// the Time field itself holds the text. Same argument checks and messages as
// MatrixOut, MatrixDynOut and MatrixPOut, all before any file is created. A
// pair without route: -1 values (node pairs: no record when MaxCost is set).
// A writer that fills up stops the run: the records written are kept and
// "Matrix is not complete (2 GB limit reached)" is raised.
void RMatrixOut(TRouteCalc& calc, const std::string& filename, TGISFormat GF, const TIntegerList& NL1,
                const TIntegerList& NL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                bool directdist, bool symmetric, bool routeobject);
void RMatrixDynOut(TRouteCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1,
                   TLocationList& LL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                   bool directdist, bool symmetric, bool routeobject, bool nearestOpen);
void RMatrixPOut(TRouteCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1,
                 TLocationList& LL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                 bool directdist, bool symmetric, bool routeobject, bool nearestOpen, double offroadspeed,
                 bool skiplinkbit);

}  // namespace tarnex
