// The last safeguard of a band or service-area record: rings that still
// cross or touch so that GEOS finds the record invalid are noded and the
// record rebuilt from the faces they bound.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

// polys: the record's polygons, each an outer ring followed by its holes
// (indices into rings). When the rings meet (RingsMeet) and the record they
// make is not valid by GEOS, the record is rebuilt as the points that lie
// inside an odd number of its rings (the area the rings bound, whichever way
// they turn and wherever they cross): rings and polys are replaced by valid
// polygons, each an outer ring clockwise followed by its holes
// counter-clockwise, and the result is true. Otherwise nothing changes.
bool RebuildInvalidRecord(std::vector<TFloatPointArrayEx2>& rings, std::vector<std::vector<size_t>>& polys);

}  // namespace tarnex
