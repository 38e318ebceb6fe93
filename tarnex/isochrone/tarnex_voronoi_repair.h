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
// make is not valid by GEOS, the record is rebuilt with the same meaning:
// the union of its polygons, each the area its outer ring encloses less the
// areas its holes enclose (a ring that crosses itself encloses the points it
// winds round an odd number of times). Overlapping outer rings are merged, a
// hole's part outside its outer ring takes nothing away. rings and polys are
// replaced by valid polygons, each an outer ring clockwise followed by its
// holes counter-clockwise (none when the record encloses nothing), and the
// result is true. Otherwise nothing changes and the result is false. A
// record that cannot be made valid (a ring under four points, a GEOS
// failure) raises an Exception rather than being written invalid.
bool RebuildInvalidRecord(std::vector<TFloatPointArrayEx2>& rings, std::vector<std::vector<size_t>>& polys);

}  // namespace tarnex
