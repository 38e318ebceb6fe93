// The order of a coordinate-cost site list, found without sorting records.
//
// TCoordCostSiteList::Sort puts sites bottom to top, then left to right,
// with a quicksort that is not stable: the order of sites that share a point
// follows from the whole list as it was. SiteOrder gives the positions in P
// of the sites that list holds after its Sort, when sites at the points P
// were appended to it in that order. When all points are finite and no two
// are equal, that order is the only sorted one, and a bucket sort on y finds
// it in linear expected time; otherwise the list's own sort is run on the
// points, so that equal points come out as they always have.
//
//   const std::vector<int32_t> order = SiteOrder(points);
//   for (int32_t i : order) list.Add(site of points[i]);  // stays sorted
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

std::vector<int32_t> SiteOrder(const std::vector<TFloatPoint>& P);

}  // namespace tarnex
