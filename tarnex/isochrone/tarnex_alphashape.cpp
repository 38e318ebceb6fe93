/*
 * Turns the boundary edges of one step's alpha shape into a polygon object and hands it to a
 * writer. AlphaShapeStepObject asks the loaded library for edges as index pairs,
 * AlphaShapeChainRings links them into closed index rings, and AlphaShapeAssemble looks up the
 * coordinates, finds holes by nesting, drops islands on request and numbers the sections. Rings
 * stay lists of indexes into the same points array until the assembly, which uses those indexes to
 * recognise shared vertices. WriteAlphaShapeObject then passes the finished parts on in their
 * stored order.
 */
#include "isochrone/tarnex_alphashape.h"

#include <algorithm>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions_geometry.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_giswriter.h"

namespace tarnex {

// Walks unused edges from point to point and cuts off a ring whenever the walk meets its own
// chain, so no ring repeats a point except to close. Edges 0-1, 1-2, 2-3, 3-1, 1-4, 4-0 give chain
// 0,1,2,3, then ring 1,2,3,1; the chain shrinks to 0,1, goes on to 4 and closes as 0,1,4,0.
std::vector<TIntegerArray> AlphaShapeChainRings(const TPairList& edges, int32_t nPoints) {
    const int32_t m = edges.Count();
    std::vector<TIntegerArray> rings;
    if (m == 0 || nPoints <= 0) return rings;

    // The edges of each point in edge order (compressed rows), with a cursor
    // past those already used.
    std::vector<int32_t> first(static_cast<size_t>(nPoints) + 1, 0);
    auto valid = [&](int32_t p) { return p >= 0 && p < nPoints; };
    for (int32_t e = 0; e < m; ++e) {
        const TPair& pr = edges[e];
        if (!valid(pr.i) || !valid(pr.j)) continue;
        ++first[static_cast<size_t>(pr.i) + 1];
        // A self-loop is counted once, and the fill below must apply the same test, or the rows
        // would overrun their ranges.
        if (pr.j != pr.i) ++first[static_cast<size_t>(pr.j) + 1];
    }
    for (int32_t p = 0; p < nPoints; ++p) first[p + 1] += first[p];
    std::vector<int32_t> incident(static_cast<size_t>(first[nPoints]));
    std::vector<int32_t> fill(first.begin(), first.end() - 1);
    for (int32_t e = 0; e < m; ++e) {
        const TPair& pr = edges[e];
        if (!valid(pr.i) || !valid(pr.j)) continue;
        incident[fill[pr.i]++] = e;
        if (pr.j != pr.i) incident[fill[pr.j]++] = e;
    }
    std::vector<int32_t> cursor(first.begin(), first.end() - 1);
    std::vector<bool> used(static_cast<size_t>(m), false);
    // Index of a point in the current chain, or -1 when it is not on it.
    std::vector<int32_t> pos(static_cast<size_t>(nPoints), -1);

    auto nextEdge = [&](int32_t p) {
        // The cursor moves forward alone, because a used edge stays used; all scans together are
        // thus linear in the number of edges.
        int32_t& c = cursor[p];
        while (c < first[p + 1] && used[incident[c]]) ++c;
        return c < first[p + 1] ? incident[c] : -1;
    };

    TIntegerArray chain;
    for (int32_t g = 0; g < m; ++g) {
        if (used[g]) continue;
        used[g] = true;
        const TPair& start = edges[g];
        if (!valid(start.i) || !valid(start.j) || start.i == start.j) continue;
        chain.assign({start.i, start.j});
        pos[start.i] = 0;
        pos[start.j] = 1;
        for (;;) {
            const int32_t last = chain.back();
            const int32_t e = nextEdge(last);
            if (e < 0) break;  // the chain does not close: drop it
            used[e] = true;
            const int32_t x = edges[e].i == last ? edges[e].j : edges[e].i;
            if (pos[x] < 0) {
                pos[x] = static_cast<int32_t>(chain.size());
                chain.push_back(x);
                continue;
            }
            // Back at a point of the chain: the loop from there is a ring.
            const int32_t p = pos[x];
            TIntegerArray ring(chain.begin() + p, chain.end());
            ring.push_back(x);
            // Point x stays on the chain at p and keeps its position; the points after it leave
            // with the ring and may be visited again.
            for (size_t q = static_cast<size_t>(p) + 1; q < chain.size(); ++q) pos[chain[q]] = -1;
            chain.resize(static_cast<size_t>(p) + 1);
            // Four entries mean three distinct points plus the repeated first. An edge given twice
            // yields 0,1,0 and is dropped here.
            if (ring.size() >= 4) rings.push_back(std::move(ring));
            if (p == 0) break;
        }
        // Clears what is left after either way out of the walk, so the next chain starts with
        // every position at -1.
        for (int32_t q : chain) pos[q] = -1;
    }
    return rings;
}

namespace {

struct RingBox {
    double xmin, ymin, xmax, ymax;
    bool Holds(const TFloatPoint& p) const { return p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax; }
};

}  // namespace

// Expects non-empty closed rings whose indexes lie within points.
TAlphaShapeObject AlphaShapeAssemble(const TFloatPointArray& points, const std::vector<TIntegerArray>& rings,
                                     const TFloatPointArray& starts, bool IncludeIslands, bool orient) {
    const int32_t R = static_cast<int32_t>(rings.size());
    TFloatPointArrayEx2Array pr(static_cast<size_t>(R));
    std::vector<RingBox> box(static_cast<size_t>(R));
    for (int32_t r = 0; r < R; ++r) {
        TFloatPointArrayEx2& ring = pr[r];
        for (int32_t idx : rings[r]) ring.Pnt.push_back(points[idx]);
        ring.Last = static_cast<int32_t>(ring.Pnt.size()) - 1;
        RingBox b{ring.Pnt[0].x, ring.Pnt[0].y, ring.Pnt[0].x, ring.Pnt[0].y};
        for (const TFloatPoint& p : ring.Pnt) {
            b.xmin = std::min(b.xmin, p.x);
            b.ymin = std::min(b.ymin, p.y);
            b.xmax = std::max(b.xmax, p.x);
            b.ymax = std::max(b.ymax, p.y);
        }
        box[r] = b;
    }

    // Containment. Rings of one shape never cross but may share vertices, so
    // ring i is tested with its first vertex that is not a vertex of ring j:
    // a shared vertex lies on j's boundary and would answer at random.
    std::vector<TIntegerArray> containers(static_cast<size_t>(R));
    // Holds the last ring j that marked each point. As j grows, older marks differ from it by
    // themselves and need no clearing between rings.
    std::vector<int32_t> stamp(points.size(), -1);
    for (int32_t j = 0; j < R; ++j) {
        for (int32_t idx : rings[j]) stamp[idx] = j;
        for (int32_t i = 0; i < R; ++i) {
            if (i == j) continue;
            int32_t probe = -1;
            for (int32_t idx : rings[i])
                if (stamp[idx] != j) {
                    probe = idx;
                    break;
                }
            // Without a probe, every vertex of ring i is also one of ring j, and i counts as not
            // inside j.
            if (probe < 0 || !box[j].Holds(points[probe])) continue;
            if (PointInPolygon(points[probe], pr[j])) containers[i].push_back(j);
        }
    }

    std::vector<bool> hole(static_cast<size_t>(R));
    // With A around B around C, the counts are 0, 1 and 2, so B is a hole and C an outer ring
    // again.
    for (int32_t r = 0; r < R; ++r) hole[r] = containers[r].size() % 2 == 1;

    // Comes after the containment tests; reversing changes neither the nesting nor the boxes.
    if (orient)
        for (int32_t r = 0; r < R; ++r)
            if (IsClockwise(pr[r]) == hole[r]) ReversePolyline(pr[r]);

    // Groups: every outer ring in ring order, each hole with the innermost
    // ring holding it (the one inside the most others).
    std::vector<TIntegerArray> holesOf(static_cast<size_t>(R));
    for (int32_t r = 0; r < R; ++r) {
        if (!hole[r]) continue;
        int32_t parent = -1;
        for (int32_t c : containers[r])
            if (parent < 0 || containers[c].size() > containers[parent].size()) parent = c;
        if (parent >= 0 && !hole[parent]) holesOf[parent].push_back(r);
    }

    TAlphaShapeObject obj;
    for (int32_t r = 0; r < R; ++r) {
        if (hole[r]) continue;
        if (!IncludeIslands) {
            // Just the outer ring is tested, so a start inside one of its holes also keeps the
            // group. With no starts, every group is left out.
            bool island = true;
            for (const TFloatPoint& s : starts)
                if (box[r].Holds(s) && PointInPolygon(s, pr[r])) {
                    island = false;
                    break;
                }
            if (island) continue;
        }
        // The index is taken before the part is added. An outer ring with two holes followed by a
        // second group gives 0, 1, 2, -3; the very first ring has 0, which negation leaves
        // unchanged.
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
    // Keeps 2 * e + 1 below within int32_t, since the buffer holds two integers per pair.
    if (capacity > INT32_MAX / 2) throw Exception("Too many sites for an alpha shape");
    std::vector<int32_t> buffer(2 * static_cast<size_t>(capacity));
    // The first entry tells the library how many pairs fit, and the second is read back as the
    // number written.
    int32_t counts[2] = {static_cast<int32_t>(capacity), 0};
    static_assert(sizeof(TFloatPoint) == 2 * sizeof(double));
    create(reinterpret_cast<const double*>(points.data()), n, alpha, 0.0, counts, buffer.data());
    const int32_t written = std::clamp(counts[1], 0, counts[0]);
    TPairList edges;
    edges.SetCapacity(written);
    for (int32_t e = 0; e < written; ++e) edges.Add(buffer[2 * e], buffer[2 * e + 1]);
    return AlphaShapeAssemble(points, AlphaShapeChainRings(edges, n), starts, IncludeIslands, orient);
}

void WriteAlphaShapeObject(TGISWriter& W, const TAlphaShapeObject& obj, int32_t k, double cost) {
    W.AddObject(static_cast<int32_t>(obj.parts.size()), obj.groups > 1,
                std::to_string(k + 1) + "," + FloatToStrInvariant(cost));
    for (size_t i = 0; i < obj.parts.size(); ++i) W.AddSection1(obj.sections[i], obj.parts[i], false);
}

}  // namespace tarnex
