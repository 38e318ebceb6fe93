// The triangles that hold a run's starts: each start lies inside its
// smallest band, so the corners of the least triangle about it (and of the
// one across the side it lies on) take its cost.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"
#include "isochrone/alphashape/tarnex_alphashape_tiles.h"

namespace tarnex {

// Which side of the line a to b p lies: above 0 on the left.
inline double AlphaShapeSide(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// A triangle of a tile whose box may hold a start: its corners' keys and
// places in the plane about the run's origin (network points where one is
// the start's own).
struct TAlphaShapeNearTriangle {
    std::array<uint64_t, 3> keys;
    std::array<TFloatPoint, 3> local;
    std::array<TFloatPoint, 3> at;
    double radius;
    uint64_t tile;                  // the tile's key, which owns it
    std::array<uint32_t, 3> corner; // the corners' points in that tile
};

// The triangles of the tile (its key tileKey) whose box may hold the start
// at plane point q, with their corners about the run's origin; ids is room
// to work in.
void AlphaShapeNearStart(const TAlphaShapeTile& tile, uint64_t tileKey, const TAlphaShapePlane& plane,
                         const TFloatPoint& q, const TFloatPoint& origin, std::vector<uint32_t>& ids,
                         std::vector<TAlphaShapeNearTriangle>& out);

// Of the triangles near a start at plane point l (about the origin): the
// least one that holds it, inside or on a side (counter-clockwise corners),
// then the one across the side it lies on, within a billionth of its
// length. None when no triangle holds it.
std::vector<const TAlphaShapeNearTriangle*> AlphaShapeStartTriangles(const std::vector<TAlphaShapeNearTriangle>& near,
                                                                     const TFloatPoint& l);

}  // namespace tarnex
