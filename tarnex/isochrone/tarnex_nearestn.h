// Nearest-N with routes: for every origin of LL1, the N nearest locations of
// LL2, one record per origin and rank with the route between them.
//
// One search runs from every location of LL2 over all of LL1, so a listed
// cost is measured from the LL2 location to the origin, and the drawn route
// runs that way too. Among equal costs the earlier LL2 position ranks first;
// a location that is not reached (or lies beyond MaxCost) is never listed.
//
// Records as in tarnex_matrix_rows.h (ID_from: the origin, ID_to: the LL2
// location), with a rank field N (1..N) after the IDs unless N is 1; ID
// texts that are all plain integers are written bare, others in double
// quotes. While the records are written the calculator routes with Alpha 1,
// no skip nodes and NoDriveThrough off; the caller's settings are back
// afterwards, whether the run succeeds or fails.
//
//   NearestNDyn(rcalc, "nearest", gfSHP, shops, homes, 3, nullptr, nullptr,
//               true, true, false, false, true);
#pragma once

#include <cstdint>
#include <string>

#include "gis/tarnex_giswriter.h"
#include "isochrone/tarnex_matrix.h"
#include "network/tarnex_locationlist.h"

namespace tarnex {

class TRouteCalc;

// N = 0 lists all of LL2; an N above LL2.Count() is taken as LL2.Count().
// Raises before any file is created: the network's list checks, "LL1 and
// SL1 need to have same length", "LL2 and SL2 need to have same length",
// "N need to be >=0", "Time arrays has not been setup", "Cost arrays has not
// been setup". A writer that fills up ends the run: the records written are
// kept and "Matrix is not complete (2 GB limit reached)" is raised.
void NearestNDyn(TRouteCalc& calc, const std::string& filename, TGISFormat GF, const TLocationList& LL1,
                 const TLocationList& LL2, int32_t N, const TIDList* SL1, const TIDList* SL2, bool dist, bool time,
                 bool cost, bool directdist, bool routeobject);

// As NearestNDyn for the points P of the items, first snapped to the network
// (their locations stored in the caller's items; moved to the nearest open
// link with nearestopen). With offroadspeed > 0 (km/h) the straight legs
// between the points and the network count in the ranking (distance for the
// shortest, time for the fastest criterion), in distance and time, and are
// drawn with the route. Two points at the same place have no legs. Raises
// "Offroadspeed must be >= 0" for a negative speed; every check runs before
// a point is snapped.
void NearestNP(TRouteCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1, TLocationList& LL2,
               int32_t N, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost, bool directdist,
               bool routeobject, bool nearestopen, double offroadspeed);

}  // namespace tarnex
