// Route pairs: the route of each pair of two equally long lists, from LL1[i]
// to LL2[i], one record per pair in the record format of the matrices
// (tarnex_matrix_rows.h) with these differences: without SL1 and SL2 the
// pair has the one integer field ID (its number from 0) instead of ID_from
// and ID_to; an ID of an integer field is written bare; every pair is
// written, a pair without route with -1 values; the object is the route
// (attributes only for a pair without route or a route of zero length).
//
// Consecutive pairs that share their origin may be answered from one tree
// search instead of a route search each: with RoutePairsGroupSize n >= 1 and
// NoDriveThrough off, a run of at least n pairs from one origin is read from
// one search from that origin that goes on until all their destinations are
// reached; every other pair is routed point to point (RouteDynEx).
//
// Raises before any file is created: the network's list checks, "LL1 and LL2
// need to have same length", "LL1 and SL1 need to have same length", "LL2
// and SL2 need to have same length", "Time arrays has not been setup", "Cost
// arrays has not been setup", for points "Offroadspeed must be >= 0" and
// "Point %d of the list can not be snapped to the network". A writer that
// fills up stops the run: its records are kept and "Matrix is not complete
// (2 GB limit reached)" is raised. SmartInit is as the caller left it
// afterwards, whatever happens; the lists are never changed.
//
//   TLocationList from, to;  // one entry per pair
//   RoutePairs(rcalc, "pairs", gfCSV, from, to, nullptr, nullptr, true, true, false, false, false, false);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter.h"
#include "isochrone/tarnex_matrix.h"
#include "network/tarnex_locationlist.h"

namespace tarnex {

class TRouteCalc;

// How a run answered its pairs, for callers that watch the grouping.
struct TRoutePairsStats {
    int32_t TreeSearches = 0;
    // Per pair: the tree (0-based, in search order) it was read from, or -1
    // when it was routed point to point.
    std::vector<int32_t> Tree;
};

// With nearestopen the locations of each pair are first moved to their
// nearest open links (in copies); DirectDist is still measured between the
// locations as passed.
void RoutePairs(TRouteCalc& calc, const std::string& filename, TGISFormat GF, const TLocationList& LL1,
                const TLocationList& LL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                bool directdist, bool routeobject, bool nearestopen, TRoutePairsStats* Stats = nullptr);

// The same between the points P of the items: each is snapped to its nearest
// link; with offroadspeed > 0 (km/h) the straight legs from the points to
// the network add to distance and time (not to the cost) and are drawn as
// the first and last of three parts. With nearestopen a pair whose location
// moves to an open link gets no legs. DirectDist is the straight distance
// between the two points. Pairs are always routed point to point.
void RoutePairsP(TRouteCalc& calc, const std::string& filename, TGISFormat GF, const TLocationList& LL1,
                 const TLocationList& LL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                 bool directdist, bool routeobject, bool nearestopen, double offroadspeed);

}  // namespace tarnex
