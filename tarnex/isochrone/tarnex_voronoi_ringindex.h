// A helper of the band ring assembly (tarnex_voronoi_rings.cpp): a ring
// tested against many points.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

// Point-in-ring tests against one ring with many points, many times (the
// outline of a wide band holds the first points of hundreds of smaller
// rings). The ring's edges are filed in horizontal slabs and a point looks
// only at the edges of its own slab. PointInPolygon counts an edge only when
// the point's y lies in the edge's y range, so every edge that counts is in
// the point's slab, and the same edge test gives PointInPolygon's answer to
// the bit. The ring must outlive the index and keep its points.
class TRingSlabs {
public:
    explicit TRingSlabs(const TFloatPointArrayEx2& ring) : FRing(ring) {
        const int32_t last = ring.Last;
        double ymin = ring.Pnt[0].y, ymax = ymin;
        for (int32_t i = 0; i <= last; ++i) {
            ymin = std::min(ymin, ring.Pnt[static_cast<size_t>(i)].y);
            ymax = std::max(ymax, ring.Pnt[static_cast<size_t>(i)].y);
        }
        FSlabs = std::max(1, (last + 1) / 4);
        FYMin = ymin;
        FScale = ymax > ymin ? FSlabs / (ymax - ymin) : 0;
        // Edge i joins point i and the point before it (the last for i = 0),
        // as in PointInPolygon; level edges never count and are left out.
        FStart.assign(static_cast<size_t>(FSlabs) + 1, 0);
        auto span = [&](int32_t i) {
            const TFloatPoint& a = ring.Pnt[static_cast<size_t>(i)];
            const TFloatPoint& b = ring.Pnt[static_cast<size_t>(i == 0 ? last : i - 1)];
            return std::pair<int32_t, int32_t>{Slab(std::min(a.y, b.y)), Slab(std::max(a.y, b.y))};
        };
        for (int32_t i = 0; i <= last; ++i)
            if (!Level(i))
                for (auto [s, e] = span(i); s <= e; ++s) ++FStart[static_cast<size_t>(s) + 1];
        for (size_t s = 1; s < FStart.size(); ++s) FStart[s] += FStart[s - 1];
        FEdge.resize(static_cast<size_t>(FStart.back()));
        std::vector<int32_t> fill(FStart.begin(), FStart.end() - 1);
        for (int32_t i = 0; i <= last; ++i)
            if (!Level(i))
                for (auto [s, e] = span(i); s <= e; ++s) FEdge[static_cast<size_t>(fill[static_cast<size_t>(s)]++)] = i;
    }

    bool Contains(const TFloatPoint& P) const {
        const int32_t s = Slab(P.y);
        bool inside = false;
        for (int32_t k = FStart[static_cast<size_t>(s)]; k < FStart[static_cast<size_t>(s) + 1]; ++k) {
            const int32_t i = FEdge[static_cast<size_t>(k)];
            const TFloatPoint& a = FRing.Pnt[static_cast<size_t>(i)];
            const TFloatPoint& b = FRing.Pnt[static_cast<size_t>(i == 0 ? FRing.Last : i - 1)];
            // PointInPolygon's edge test, term for term.
            if (P.y >= std::min(a.y, b.y) && P.y < std::max(a.y, b.y) &&
                P.x < a.x + (b.x - a.x) * (P.y - a.y) / (b.y - a.y))
                inside = !inside;
        }
        return inside;
    }

private:
    bool Level(int32_t i) const {
        return FRing.Pnt[static_cast<size_t>(i)].y == FRing.Pnt[static_cast<size_t>(i == 0 ? FRing.Last : i - 1)].y;
    }
    // Non-decreasing in y, so an edge's slabs run from its low end's to its
    // high end's and include the slab of every y between.
    int32_t Slab(double y) const {
        const double t = (y - FYMin) * FScale;
        if (!(t > 0)) return 0;
        return t >= FSlabs - 1 ? FSlabs - 1 : static_cast<int32_t>(t);
    }

    const TFloatPointArrayEx2& FRing;
    int32_t FSlabs = 1;
    double FYMin = 0, FScale = 0;
    std::vector<int32_t> FStart;  // the edges of slab s: FEdge[FStart[s] .. FStart[s + 1])
    std::vector<int32_t> FEdge;
};

}  // namespace tarnex
