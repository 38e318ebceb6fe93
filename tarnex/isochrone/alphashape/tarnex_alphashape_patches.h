// Patches that keep the ribbon of a reached road whole where a road it does
// not share costs with runs close beside it (the other carriageway, a road
// over or under it, a frontage road): that road's points, when not reached,
// may lie on the circles of the ribbon's triangles, and the Delaunay
// triangles there cut the ribbon. A patch is the ribbon itself about such
// points: the triangles between the road's own points (its centre line and
// the two sides), each in the bands from the step that reaches its three
// corners, as a Delaunay triangle is. So it claims nothing a reached road's
// ribbon does not hold, and more reach only adds to it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

struct TAlphaShapeRoadPoint;

// A triangle of a reached road's ribbon, in network coordinates, and the
// cost at which its last corner is reached.
struct TAlphaShapeRibbonTriangle {
    TFloatPoint A, B, C;
    double Cost = 0;
    double Until = 0;  // from this cost on, the points beside are reached and the triangles hold the ribbon
};

// A piece of a ribbon between two stations on one side of the road: the
// corners a-b-c-d around (a triangle when c and d are one), as Rep keys
// and places.
struct TAlphaShapeRibbonPiece {
    uint64_t K[4];
    TFloatPoint P[4];
    double Cost[4];
    bool Triangle = false;
    bool Right = false;  // a-b-c-d is centre, right, right, centre; else centre, centre, left, left
    double Until = 0;    // the latest cost of the points beside it
};

// The ribbon pieces of one link from its points (in the order of their
// keys, as a tile makes them: per station the centre, the right and the left
// point, the ends' centres being the nodes' points), with each point's place
// in network coordinates and cost. Only the stations whose fraction lies in
// one of the ranges (ascending, as fractions of the link, each with the
// latest cost of the points beside it) are taken.
struct TAlphaShapeRibbonRange {
    double From = 0, To = 0, Until = 0;
};
// from and to are the nodes' points (null when the run has none).
struct TAlphaShapeRibbonEnd {
    uint64_t Key = 0;
    TFloatPoint P;
    double Cost = 0;
};
void AlphaShapeRibbonPieces(const std::vector<const TAlphaShapeRoadPoint*>& points,
                            const std::vector<TFloatPoint>& at, const std::vector<double>& costs,
                            const TAlphaShapeRibbonEnd* from, const TAlphaShapeRibbonEnd* to,
                            const std::vector<TAlphaShapeRibbonRange>& ranges,
                            std::vector<TAlphaShapeRibbonPiece>& out);

}  // namespace tarnex
