// Smoothing of isochrone rings: corners are cut (Chaikin's scheme for a
// divisor of 4) and then vertices that hardly turn the line are thinned out.
// Plain routines, no state.
#pragma once

#include <cstdint>

#include "foundation/tarnex_types.h"

namespace tarnex {

// The largest polyline smoothing may produce; longer results are refused.
inline constexpr int32_t MaxSmoothedPoints = 1000000;

// Points after `passes` corner-cutting passes of n points: n * 2^passes for an
// open polyline, (n - 1) * 2^passes + 1 for a closed ring; 0 when that would
// exceed MaxSmoothedPoints.
int32_t SmoothedPointCount(int32_t n, uint8_t passes, bool open);

// Each pass replaces every segment Pk-Pk+1 by the two points
// w1*Pk + w2*Pk+1 and w2*Pk + w1*Pk+1 (w1 = (r-1)/r, w2 = 1/r). An open
// polyline keeps its end points; a closed ring is closed again with its new
// first point. Pnt grows to the final count when it is shorter; a divisor of
// 0 cuts nothing.
void CutCorners(TFloatPointArray& Pnt, int32_t& Count, uint8_t passes, uint8_t r, bool open);

// Removes points equal to their successor, then, with deviation > 0, every
// point whose span turns by at most `deviation` degrees either way (one greedy
// pass; the first and the last point always stay).
void ThinPolyline(TFloatPointArray& Pnt, int32_t& Count, TCoordinateUnit unit, uint8_t deviation);

// CutCorners then ThinPolyline on points 0..Last, in place; Last is updated.
// Nothing changes when passes and deviation are both 0, when the polyline has
// fewer than three points, or when the result would exceed MaxSmoothedPoints.
void SmoothPolyline(TFloatPointArrayEx2& Line, uint8_t passes, uint8_t rounded, uint8_t deviation,
                    TCoordinateUnit unit, bool open);

}  // namespace tarnex
