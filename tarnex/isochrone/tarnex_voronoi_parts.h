// Rings of one band or service area regrouped where holes and outer rings
// touch in more than one point, which would cut a polygon's interior apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

// How far a way arriving at p from `from` turns to leave towards `to`, in
// (0, 2 pi]: clockwise from the way back when left (an area on the left of
// the way is kept there), else counter-clockwise. The smallest turn follows
// the area's own boundary.
double TurnAt(const TFloatPoint& from, const TFloatPoint& p, const TFloatPoint& to, bool left);

// polys: each an outer ring followed by its holes (indices into rings). A
// polygon whose rings touch each other in a cycle (a hole meeting its outer
// ring at two points, two holes meeting twice, ...) has no connected
// interior: its touching rings are retraced part by part into simple
// rings, which make separate polygons (outer rings with the holes they hold). New rings are appended to
// rings, with their entries in inside (rings they lie in) and hole.
void SeparateTouchingParts(std::vector<TFloatPointArrayEx2>& rings, std::vector<std::vector<uint32_t>>& inside,
                           std::vector<bool>& hole, std::vector<std::vector<size_t>>& polys);

}  // namespace tarnex
