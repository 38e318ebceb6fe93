// Smoothing of the rings of one band record as a whole (tarnex_voronoi_rings.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

// Smooths rings[members[k]] for every k with SmoothPolyline as closed rings,
// when the smoothed rings still make the record the unsmoothed ones make: no
// ring meets itself or another (RingsMeet), each keeps its orientation, and
// ring a lies in ring b exactly when b is listed in inside[a]. Rings smoothed
// one by one can cut into each other where they come close (a hole beside
// its shell, two parts that touch at a point, a narrow neck); such a record
// keeps all its rings as they are. frame holds every ring.
void SmoothRecordRings(std::vector<TFloatPointArrayEx2>& rings, const std::vector<size_t>& members,
                       const std::vector<std::vector<uint32_t>>& inside, const TFloatRect& frame, uint8_t passes,
                       uint8_t rounded, uint8_t deviation, TCoordinateUnit unit);

}  // namespace tarnex
