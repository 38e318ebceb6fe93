/*
 * Turns the boundary edges of an alpha shape into polygon groups and passes them to a GIS writer.
 * A step calls the library for edges, has them chained into index rings, and assembles those into
 * outer rings with their holes. Which rings hold which others decides everything in the assembly:
 * what is a hole, which group it joins and which way it runs.
 */
#include "isochrone/alphashape/tarnex_alphashape.h"

#include <algorithm>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions_geometry.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_giswriter.h"

namespace tarnex {

namespace {

// A cheap test ahead of the costlier PointInPolygon. Its limits are inclusive, so a point on the
// border still reaches the exact test.
struct RingBox {
    double xmin, ymin, xmax, ymax;
    bool Holds(const TFloatPoint& p) const { return p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax; }
};

RingBox BoxOf(const TFloatPointArrayEx2& ring) {
    RingBox b{ring.Pnt[0].x, ring.Pnt[0].y, ring.Pnt[0].x, ring.Pnt[0].y};
    for (const TFloatPoint& p : ring.Pnt) {
        b.xmin = std::min(b.xmin, p.x);
        b.ymin = std::min(b.ymin, p.y);
        b.xmax = std::max(b.xmax, p.x);
        b.ymax = std::max(b.ymax, p.y);
    }
    return b;
}

}  // namespace

std::vector<TIntegerArray> AlphaShapeRingContainers(const TFloatPointArrayEx2Array& rings) {
    const size_t R = rings.size();
    std::vector<RingBox> box(R);
    std::vector<TFloatPoint> probe(R);
    for (size_t r = 0; r < R; ++r) {
        box[r] = BoxOf(rings[r]);
        const TFloatPoint& a = rings[r].Pnt[0];
        const TFloatPoint& b = rings[r].Pnt[1];
        // Each ring must have at least two points, since the probe is the middle of its first
        // edge.
        probe[r] = {a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2};
    }
    std::vector<TIntegerArray> containers(R);
    // Every ordered pair of rings is tested, and as j rises in the outer loop each container list
    // comes out ascending.
    for (size_t j = 0; j < R; ++j)
        for (size_t i = 0; i < R; ++i)
            if (i != j && box[j].Holds(probe[i]) && PointInPolygon(probe[i], rings[j]))
                containers[i].push_back(static_cast<int32_t>(j));
    return containers;
}

TAlphaShapeObject AlphaShapeAssemble(const TFloatPointArray& points, const std::vector<TIntegerArray>& rings,
                                     const TFloatPointArray& starts, bool IncludeIslands, bool orient) {
    const int32_t R = static_cast<int32_t>(rings.size());
    TFloatPointArrayEx2Array pr(static_cast<size_t>(R));
    std::vector<RingBox> box(static_cast<size_t>(R));
    for (int32_t r = 0; r < R; ++r) {
        TFloatPointArrayEx2& ring = pr[r];
        for (int32_t idx : rings[r]) ring.Pnt.push_back(points[idx]);
        ring.Last = static_cast<int32_t>(ring.Pnt.size()) - 1;
        box[r] = BoxOf(ring);
    }

    const std::vector<TIntegerArray> containers = AlphaShapeRingContainers(pr);

    std::vector<bool> hole(static_cast<size_t>(R));
    // A ring held by none is an outer ring, by one a hole, by two an outer ring again, standing
    // inside that hole.
    for (int32_t r = 0; r < R; ++r) hole[r] = containers[r].size() % 2 == 1;

    if (orient)
        for (int32_t r = 0; r < R; ++r)
            if (IsClockwise(pr[r]) == hole[r]) ReversePolyline(pr[r]);

    // Groups: every outer ring in ring order, each hole with the innermost
    // ring holding it (the one inside the most others).
    std::vector<TIntegerArray> holesOf(static_cast<size_t>(R));
    for (int32_t r = 0; r < R; ++r) {
        if (!hole[r]) continue;
        int32_t parent = -1;
        // For rings 0, 1 and 2 nested in that order around r, their own container counts are 0, 1
        // and 2, so ring 2 becomes the parent.
        for (int32_t c : containers[r])
            if (parent < 0 || containers[c].size() > containers[parent].size()) parent = c;
        if (parent >= 0 && !hole[parent]) holesOf[parent].push_back(r);
    }

    TAlphaShapeObject obj;
    for (int32_t r = 0; r < R; ++r) {
        if (hole[r]) continue;
        if (!IncludeIslands) {
            // A start on the ring (a site on the shape's edge) is in the
            // piece too, where the ray test may say either.
            const TFloatPointArray& ring = pr[r].Pnt;
            const auto holds = [&](const TFloatPoint& s) {
                return box[r].Holds(s) &&
                       (PointInPolygon(s, pr[r]) || std::find(ring.begin(), ring.end(), s) != ring.end());
            };
            // Skipping the outer ring drops its holes too, because they are only added below it.
            if (std::none_of(starts.begin(), starts.end(), holds)) continue;
        }
        // An outer ring with one hole followed by a lone outer ring gives the sections 0, 1, -2.
        obj.sections.push_back(-static_cast<int32_t>(obj.parts.size()));
        obj.parts.push_back(pr[r]);
        for (int32_t h : holesOf[r]) {
            obj.sections.push_back(static_cast<int32_t>(obj.parts.size()));
            obj.parts.push_back(pr[h]);
        }
        ++obj.groups;
    }
    return obj;
}

TAlphaShapeObject AlphaShapeStepObject(const TFloatPointArray& points, double alpha,
                                       const TFloatPointArray& starts, bool IncludeIslands, bool orient) {
    const TCreateAlphaShapeProc create = AlphaShapeCreateProc();
    if (!create) throw Exception("AlphaShape dll is not loaded.");
    const int32_t n = static_cast<int32_t>(points.size());
    const int64_t capacity = 3 * static_cast<int64_t>(n);
    // The buffer takes two integers per pair, so halving the limit keeps the index 2 * e + 1
    // within int32_t.
    if (capacity > INT32_MAX / 2) throw Exception("Too many sites for an alpha shape");
    std::vector<int32_t> buffer(2 * static_cast<size_t>(capacity));
    int32_t counts[2] = {static_cast<int32_t>(capacity), 0};
    static_assert(sizeof(TFloatPoint) == 2 * sizeof(double));
    create(reinterpret_cast<const double*>(points.data()), n, alpha, 0.0, counts, buffer.data());
    // The library reports its pair count in counts[1]; the clamp keeps the loop inside the buffer
    // whatever number comes back.
    const int32_t written = std::clamp(counts[1], 0, counts[0]);
    TPairList edges;
    edges.SetCapacity(written);
    for (int32_t e = 0; e < written; ++e) edges.Add(buffer[2 * e], buffer[2 * e + 1]);
    return AlphaShapeAssemble(points, AlphaShapeChainRings(edges, points), starts, IncludeIslands, orient);
}

void WriteAlphaShapeObject(TGISWriter& W, const TAlphaShapeObject& obj, int32_t k, double cost) {
    W.AddObject(static_cast<int32_t>(obj.parts.size()), obj.groups > 1,
                std::to_string(k + 1) + "," + FloatToStrInvariant(cost));
    for (size_t i = 0; i < obj.parts.size(); ++i) W.AddSection1(obj.sections[i], obj.parts[i], false);
}

}  // namespace tarnex
