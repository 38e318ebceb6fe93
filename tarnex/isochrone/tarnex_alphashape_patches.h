// Patches that keep the ribbon of a reached road whole where a road it does
// not share costs with runs close beside it (the other carriageway, a road
// over or under it, a frontage road): that road's points, when not reached,
// lie inside the circles of the ribbon's triangles and the Delaunay
// triangles cut the ribbon. A patch is the stretch of the reached road
// about such points, as wide as the ribbon but ending halfway to the point
// beside, so the road beside is never claimed.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"
#include "isochrone/tarnex_alphashape_reach.h"
#include "isochrone/tarnex_alphashape_tiles.h"

namespace tarnex {

class TNetwork;

// A point beside a reached link: its foot on the link, its distance from
// the centre line (metres) and the cost at which the run reaches it.
struct TAlphaShapeBesidePoint {
    int32_t Link = 0;
    float Fraction = 0;
    float Metres = 0;
    double Cost = 0;
};

struct TAlphaShapeRibbonPatch {
    std::vector<TFloatPoint> Line;  // the road's centre line, plane units about the run's origin
    std::vector<double> Costs;      // the run's cost at each point of Line
    double Width = 0;               // half width, metres
    double Until = 0;               // from this cost on every point beside is reached
};

// The patches of a run: the stretches of the reached links within
// AlphaShapeRibbonGuard of the points beside them that are not reached
// within most, merged along each link.
std::vector<TAlphaShapeRibbonPatch> AlphaShapeRibbonPatches(const TNetwork& nw, const TAlphaShapePlane& plane,
                                                            const TFloatPoint& origin, const TAlphaShapeReach& reach,
                                                            std::vector<TAlphaShapeBesidePoint> beside, double most);

// The pieces of a patch's line reached within step (cut where the cost
// passes it), for the step's band; none once every point beside is reached.
std::vector<std::vector<TFloatPoint>> AlphaShapePatchPieces(const TAlphaShapeRibbonPatch& patch, double step);

}  // namespace tarnex
