// How a run's road points share their costs: each takes the least cost of
// the points close by on its own road or on a road joined to it at a node
// (AlphaShapePointsShare within AlphaShapeJoinShare), never of a road that
// is only near.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/tarnex_types.h"
#include "isochrone/alphashape/tarnex_alphashape_tiles.h"

namespace tarnex {

class TNetwork;

// A road point that may get a cost: its place and whose it is (a node's
// point, or a point at fraction along a link).
struct TAlphaShapeMember {
    uint32_t place;
    int32_t link, node;
    float fraction;
};

// cost: per member, the least of own (the members' own costs) over the
// members that share with it, those reached within most giving theirs.
// local: the places in the plane about a point at plane height originY.
// stop() is asked now and then; false when it said so.
bool AlphaShapeShareCosts(const TNetwork& nw, const TAlphaShapePlane& plane, double originY, double most,
                          const std::vector<TAlphaShapeMember>& members, const TFloatPointArray& local,
                          const std::vector<double>& own, std::vector<double>& cost, const std::function<bool()>& stop);

}  // namespace tarnex
