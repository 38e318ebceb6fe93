// Distance matrices: costs between lists of nodes, locations or points, as
// arrays or as one origin-destination record per pair in a GIS file, and the
// location helpers they share (nearest location, nearest open link).
//
// Every operation is a free function on a calculator: its criterion, limits,
// skip list, MaxCost, MatrixBuffer, Threads and output settings (decimals,
// distance unit, time as text, pen) decide the run. With Threads() >= 2 the
// origins are spread over the worker pool, one clone of the calculator per
// worker; the thread count never changes a cell or the set of records
// (records of different origins may interleave in a file).
//
// Arrays are indexed [origin][destination], 0-based; 1e38 for an unreached
// pair; costs in the criterion's unit (never in miles). Files: one record per
// pair (tarnex_matrix_rows.h), -1 for the quantities of an unreached pair.
//
//   TIntegerList NL; NL.Add(1); NL.Add(7);
//   TMatrix m = Matrix2(calc, NL, NL);
//   MatrixOut(calc, "out", gfCSV, NL, NL, nullptr, nullptr, true, false, false, false, false, false);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tarnex_integerlist.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"
#include "network/tarnex_locationlist.h"

namespace tarnex {

class TCalc;

// ID texts of the origins or destinations of a file; null: positions.
using TIDList = std::vector<std::string>;

// ---- node matrices ---------------------------------------------------------------

// n x n costs between the nodes of NL (n + 1 with extra: the last row and
// column stay 0). symmetric: each unordered pair is searched once, from the
// earlier node, and mirrored.
TMatrix Matrix(TCalc& calc, const TIntegerList& NL, bool extra, bool symmetric);
// NL1.Count() x NL2.Count() costs.
TMatrix Matrix2(TCalc& calc, const TIntegerList& NL1, const TIntegerList& NL2);
// One record per pair of NL1 x NL2 (no pair of a node with itself when NL2
// is NL1, the same object; with symmetric only i < j). Raises before any
// file is created: the network's list checks, "NL1 and SL1 need to have same
// length", "NL2 and SL2 need to have same length", "Symmetric is not possible
// when NL1 and NL2 are different", "Time arrays has not been setup", "Cost
// arrays has not been setup"; after closing a writer that filled up,
// "Matrix is not complete (2 GB limit reached)".
void MatrixOut(TCalc& calc, const std::string& filename, TGISFormat GF, const TIntegerList& NL1,
               const TIntegerList& NL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
               bool directdist, bool symmetric, bool routeobject);

// ---- location helpers --------------------------------------------------------------

// After a location search: the cost to loc (1e38 when unreachable); the
// checked form raises for a closed network or an invalid location.
float CostToLocation(const TCalc& calc, const TLocation& loc);
float LinkCostDyn(const TCalc& calc, const TLocation& loc);
// The position in LL of the location reached first from Loc (the earlier on
// a tie); -1 when none is reachable.
int32_t NearestDyn(TCalc& calc, const TLocation& Loc, const TLocationList& LL);
// The nearest open link of Loc (its own when it is open), the end node by
// which it is reached and the cost to that node; link 0, node 0 and cost
// 1e38 when there is none.
void NearestOpenDyn(TCalc& calc, const TLocation& Loc, int32_t& NearestNode, int32_t& NearestLink, float& cost);
// Moves the location to its nearest open link (percent 0 at the link's
// from-node, 1 at its to-node); false, unchanged, when it stays.
bool MoveToNearestOpen(TCalc& calc, TLocation& loc);

// ---- location and point matrices ------------------------------------------------------

TMatrix MatrixDyn(TCalc& calc, const TLocationList& LL, bool extra, bool symmetric);
TMatrix MatrixDyn2(TCalc& calc, const TLocationList& LL1, const TLocationList& LL2);
// As MatrixOut for locations (messages with LL1/LL2). With nearestOpen the
// locations of both lists are first moved to their nearest open link, in the
// caller's lists. A cancel that stops the run before its first record leaves
// no file (the writer is dropped); after it, the records written stay.
void MatrixDynOut(TCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1, TLocationList& LL2,
                  const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost, bool directdist,
                  bool symmetric, bool routeobject, bool nearestOpen);
// As MatrixDynOut for the points P of the items: each is snapped to its
// nearest link (skipping links whose skip bit is set with skiplinkbit) and
// the location is stored in the caller's item. With offroadspeed > 0 (km/h)
// the straight legs from the points to the network are added to distance
// and time. "Offroadspeed must be >= 0" for a negative speed; "Point %d of
// the list can not be snapped to the network" when a point has no link. A
// cancel while the points are snapped (SnapPointLists) returns before any
// file is created.
void MatrixPOut(TCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1, TLocationList& LL2,
                const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost, bool directdist,
                bool symmetric, bool routeobject, bool nearestOpen, double offroadspeed, bool skiplinkbit);
// The output of MatrixPOut for lists that SnapPointLists has snapped (with
// the same nearestOpen, skiplinkbit and offroadspeed), Dist1 and Dist2 its
// legs: the same records, so that a caller can show the snapping as a step
// of its own.
void MatrixPOutSnapped(TCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1,
                       TLocationList& LL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                       bool directdist, bool symmetric, bool routeobject, double offroadspeed,
                       const TDoubleArray& Dist1, const TDoubleArray& Dist2);

// Snaps the points of LL1 and LL2 (once when they are one list) as
// MatrixPOut does; with offroadspeed != 0, Dist1 and Dist2 get the km from
// each point to its location (0 for an item moved to an open link). Reports
// the points done of both lists through calc, before each point; a cancel
// read there stops it with the caller's lists and Dist1, Dist2 as they were,
// and calc.Cancelled() true.
void SnapPointLists(TCalc& calc, TLocationList& LL1, TLocationList& LL2, bool nearestOpen, bool skiplinkbit,
                    double offroadspeed, TDoubleArray& Dist1, TDoubleArray& Dist2);

}  // namespace tarnex
