// Helpers of the band ring assembly (tarnex_voronoi_rings.cpp): a ring
// tested against many points, which rings hold which points, and whether a
// ring holds any of many points.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/tarnex_functions_geometry.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

// Twice the signed area of a closed ring (points 0..Last, the last equal to
// the first): positive when it turns anticlockwise. Taken about the first
// point, so that a small ring far from the origin keeps its sign.
inline double RingArea2(const TFloatPointArrayEx2& r) {
    double s = 0;
    if (r.Last < 0) return s;
    const TFloatPoint o = r.Pnt[0];
    for (int32_t i = 0; i < r.Last; ++i) {
        const TFloatPoint& a = r.Pnt[static_cast<size_t>(i)];
        const TFloatPoint& b = r.Pnt[static_cast<size_t>(i) + 1];
        s += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
    }
    return s;
}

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

// The bounding box of a ring of at least one point.
inline TFloatRect RingBounds(const TFloatPointArrayEx2& r) {
    TFloatRect b{r.Pnt[0].x, r.Pnt[0].y, r.Pnt[0].x, r.Pnt[0].y};
    for (int32_t k = 1; k <= r.Last; ++k) {
        const TFloatPoint& p = r.Pnt[static_cast<size_t>(k)];
        b.xmin = std::min(b.xmin, p.x);
        b.ymin = std::min(b.ymin, p.y);
        b.xmax = std::max(b.xmax, p.x);
        b.ymax = std::max(b.ymax, p.y);
    }
    return b;
}

// holds[i]: the rings j != i that hold points[i], ascending. Candidates come
// from a bucket grid of the rings' bounding boxes over frame (a point
// outside a box is outside its ring); a long ring asked more than once gets
// a slab index (the outline of a wide band holds the points of many small
// rings).
inline std::vector<std::vector<uint32_t>> RingsHolding(const std::vector<TFloatPointArrayEx2>& rings,
                                                       const std::vector<TFloatPoint>& points,
                                                       const TFloatRect& frame) {
    const size_t n = rings.size();
    std::vector<TFloatRect> box(n);
    for (size_t j = 0; j < n; ++j) box[j] = RingBounds(rings[j]);
    const double W = frame.xmax - frame.xmin, H = frame.ymax - frame.ymin;
    const int32_t G = std::max(1, static_cast<int32_t>(std::sqrt(static_cast<double>(n))));
    const double gx = std::max(W / G, 1e-300), gy = std::max(H / G, 1e-300);
    auto bx = [&](double x) { return std::clamp(static_cast<int32_t>((x - frame.xmin) / gx), 0, G - 1); };
    auto by = [&](double y) { return std::clamp(static_cast<int32_t>((y - frame.ymin) / gy), 0, G - 1); };
    std::vector<std::vector<uint32_t>> bucket(static_cast<size_t>(G) * static_cast<size_t>(G));
    for (size_t j = 0; j < n; ++j)
        for (int32_t y = by(box[j].ymin); y <= by(box[j].ymax); ++y)
            for (int32_t x = bx(box[j].xmin); x <= bx(box[j].xmax); ++x)
                bucket[static_cast<size_t>(y) * static_cast<size_t>(G) + static_cast<size_t>(x)].push_back(
                    static_cast<uint32_t>(j));
    std::vector<int32_t> asked(n, 0);
    std::vector<std::unique_ptr<TRingSlabs>> slabs(n);
    auto ringHolds = [&](uint32_t j, const TFloatPoint& p) {
        if (rings[j].Last < 64 || ++asked[j] < 2) return PointInPolygon(p, rings[j]);
        if (!slabs[j]) slabs[j] = std::make_unique<TRingSlabs>(rings[j]);
        return slabs[j]->Contains(p);
    };
    std::vector<std::vector<uint32_t>> holds(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const TFloatPoint& p = points[i];
        for (uint32_t j : bucket[static_cast<size_t>(by(p.y)) * static_cast<size_t>(G) + static_cast<size_t>(bx(p.x))]) {
            const TFloatRect& b = box[j];
            if (j != i && p.x >= b.xmin && p.x <= b.xmax && p.y >= b.ymin && p.y <= b.ymax && ringHolds(j, p))
                holds[i].push_back(j);
        }
        std::sort(holds[i].begin(), holds[i].end());
    }
    return holds;
}

// Many points (the start points) filed in a grid of cells over a frame, so
// that asking whether a ring holds any of them looks only at the points in
// the cells of the ring's bounding box.
class TPointGrid {
public:
    TPointGrid(const std::vector<TFloatPoint>& points, const TFloatRect& frame) : FFrame(frame) {
        FG = std::max(1, static_cast<int32_t>(std::sqrt(static_cast<double>(points.size()))));
        FStart.assign(static_cast<size_t>(FG) * static_cast<size_t>(FG) + 1, 0);
        for (const TFloatPoint& p : points) ++FStart[Cell(p) + 1];
        for (size_t c = 1; c < FStart.size(); ++c) FStart[c] += FStart[c - 1];
        FPoints.resize(points.size());
        std::vector<size_t> fill(FStart.begin(), FStart.end() - 1);
        for (const TFloatPoint& p : points) FPoints[fill[Cell(p)]++] = p;
    }

    bool AnyIn(const TFloatPointArrayEx2& ring) const {
        if (FPoints.empty() || ring.Last < 0) return false;
        const TFloatRect b = RingBounds(ring);
        for (int32_t y = Row(b.ymin); y <= Row(b.ymax); ++y)
            for (int32_t x = Col(b.xmin); x <= Col(b.xmax); ++x) {
                const size_t c = static_cast<size_t>(y) * static_cast<size_t>(FG) + static_cast<size_t>(x);
                for (size_t k = FStart[c]; k < FStart[c + 1]; ++k) {
                    const TFloatPoint& p = FPoints[k];
                    if (p.x >= b.xmin && p.x <= b.xmax && p.y >= b.ymin && p.y <= b.ymax && PointInPolygon(p, ring))
                        return true;
                }
            }
        return false;
    }

private:
    // Points outside the frame go to its border cells; NaN to the first.
    int32_t Index(double v, double lo, double hi) const {
        const double t = hi > lo ? (v - lo) / (hi - lo) * FG : 0;
        if (!(t > 0)) return 0;
        return t >= FG - 1 ? FG - 1 : static_cast<int32_t>(t);
    }
    int32_t Col(double x) const { return Index(x, FFrame.xmin, FFrame.xmax); }
    int32_t Row(double y) const { return Index(y, FFrame.ymin, FFrame.ymax); }
    size_t Cell(const TFloatPoint& p) const {
        return static_cast<size_t>(Row(p.y)) * static_cast<size_t>(FG) + static_cast<size_t>(Col(p.x));
    }

    TFloatRect FFrame;
    int32_t FG = 1;
    std::vector<size_t> FStart;  // the points of cell c: FPoints[FStart[c] .. FStart[c + 1])
    std::vector<TFloatPoint> FPoints;
};

}  // namespace tarnex
