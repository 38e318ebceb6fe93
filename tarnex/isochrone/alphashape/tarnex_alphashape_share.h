// How a run's road points share their costs: each takes the least cost of
// the points close by on its own road or on a road joined to it at a node
// (AlphaShapePointsShare within AlphaShapeJoinShare), never of a road that
// is only near.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/tarnex_keyindex.h"
#include "foundation/tarnex_types.h"
#include "isochrone/alphashape/tarnex_alphashape_rules.h"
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

// What AlphaShapeShareCosts works in, kept by a caller that shares again
// and again (the first touch of fresh memory costs about as much as the
// sharing).
struct TAlphaShapeShareRoom {
    struct TPoint {
        TFloatPoint at;
        TAlphaShapePointOwner owner;
        double own;
        uint32_t member;
    };
    TKeyIndex cellAt;
    std::vector<std::pair<int64_t, int64_t>> cells;
    std::vector<uint32_t> cellOf, first, fill;
    std::vector<TPoint> points;
    std::vector<double> reach2;  // per point: the square of its share's reach when it gives, else -1
    size_t Bytes() const {
        return cellAt.Bytes() + cells.capacity() * 16 + (cellOf.capacity() + first.capacity() + fill.capacity()) * 4 +
               points.capacity() * sizeof(TPoint) + reach2.capacity() * 8;
    }
};

// cost: per member, the least of own (the members' own costs) over the
// members that share with it, those reached within most giving theirs.
// local: the places in the plane about a point at plane height originY.
// stop() is asked now and then; false when it said so.
bool AlphaShapeShareCosts(const TNetwork& nw, const TAlphaShapePlane& plane, double originY, double most,
                          const std::vector<TAlphaShapeMember>& members, const TFloatPointArray& local,
                          const std::vector<double>& own, std::vector<double>& cost, const std::function<bool()>& stop,
                          TAlphaShapeShareRoom& room);

}  // namespace tarnex
