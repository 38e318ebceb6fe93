// Whether closed rings meet: one ring crossing or touching itself or another
// ring, found with a grid of the rings' segments.
#pragma once

#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

// True when some ring (points 0..Last, first repeated as last) has fewer
// than four points or a segment of no length, when two of its segments
// other than neighbours meet, when neighbours overlap beyond their shared
// point, or when segments of two rings meet. Segments whose meeting the
// rounding of double arithmetic cannot settle count as meeting, so false
// means none of that happens.
bool RingsMeet(const std::vector<TFloatPointArrayEx2>& rings);

}  // namespace tarnex
