// The alpha-shape library over GEOS's Delaunay triangulation; see alphashape.h.
#include "alphashape.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

struct PointKey {
    uint64_t x, y;
    bool operator==(const PointKey&) const = default;
};

struct PointKeyHash {
    size_t operator()(const PointKey& k) const {
        uint64_t h = k.x * 0x9E3779B97F4A7C15ull ^ (k.y + 0x632BE59BD9B4E019ull + (k.x << 6) + (k.x >> 2));
        h ^= h >> 31;
        return static_cast<size_t>(h * 0xBF58476D1CE4E5B9ull);
    }
};

// Bit pattern of a coordinate, with -0.0 taken as 0.0 so equal values meet.
PointKey KeyOf(double x, double y) {
    x += 0.0;
    y += 0.0;
    PointKey k;
    std::memcpy(&k.x, &x, 8);
    std::memcpy(&k.y, &y, 8);
    return k;
}

struct Triangle {
    int32_t v[3];     // counter-clockwise
    double radius;    // circumradius; infinite for a flat triangle
};

struct GeosContext {
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSGeometry* input = nullptr;
    GEOSGeometry* triangles = nullptr;
    ~GeosContext() {
        if (triangles) GEOSGeom_destroy_r(h, triangles);
        if (input) GEOSGeom_destroy_r(h, input);
        GEOS_finish_r(h);
    }
};

// The Delaunay triangles of the points, as indexes of the first of equal
// points (first, when given, gets that index for every point); false when
// GEOS fails.
bool Triangulate(const double* points, int32_t n, std::vector<Triangle>& out, std::vector<int32_t>* first = nullptr) {
    GeosContext g;
    // A line string through the points is the cheapest geometry holding them
    // all; the triangulation takes its distinct vertices.
    GEOSCoordSequence* seq = GEOSCoordSeq_copyFromBuffer_r(g.h, points, static_cast<unsigned>(n), 0, 0);
    if (!seq) return false;
    g.input = GEOSGeom_createLineString_r(g.h, seq);
    if (!g.input) return false;
    g.triangles = GEOSDelaunayTriangulation_r(g.h, g.input, 0.0, 0);
    if (!g.triangles) return false;

    std::unordered_map<PointKey, int32_t, PointKeyHash> index;
    index.reserve(static_cast<size_t>(n) * 2);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t at = index.emplace(KeyOf(points[2 * i], points[2 * i + 1]), i).first->second;
        if (first) first->push_back(at);
    }

    const int count = GEOSGetNumGeometries_r(g.h, g.triangles);
    if (count < 0) return false;
    out.reserve(count);
    double xy[8];
    for (int t = 0; t < count; ++t) {
        const GEOSGeometry* poly = GEOSGetGeometryN_r(g.h, g.triangles, t);
        const GEOSGeometry* ring = poly ? GEOSGetExteriorRing_r(g.h, poly) : nullptr;
        const GEOSCoordSequence* cs = ring ? GEOSGeom_getCoordSeq_r(g.h, ring) : nullptr;
        unsigned size = 0;
        if (!cs || !GEOSCoordSeq_getSize_r(g.h, cs, &size) || size != 4) return false;
        if (!GEOSCoordSeq_copyToBuffer_r(g.h, cs, xy, 0, 0)) return false;
        Triangle tri;
        for (int k = 0; k < 3; ++k) {
            auto it = index.find(KeyOf(xy[2 * k], xy[2 * k + 1]));
            if (it == index.end()) return false;
            tri.v[k] = it->second;
        }
        const double ax = xy[0], ay = xy[1], bx = xy[2], by = xy[3], cx = xy[4], cy = xy[5];
        const double cross = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        // The turn by GEOS's exact test: a nearly flat triangle keeps the
        // direction its neighbours see, so its sides cancel theirs.
        const int turn = GEOSOrientationIndex_r(g.h, ax, ay, bx, by, cx, cy);
        if (turn < 0) std::swap(tri.v[1], tri.v[2]);
        const double ab = std::hypot(bx - ax, by - ay);
        const double bc = std::hypot(cx - bx, cy - by);
        const double ca = std::hypot(ax - cx, ay - cy);
        const double area2 = std::fabs(cross);
        tri.radius = turn != 0 && turn != 2 && area2 > 0 ? ab * bc * ca / (2 * area2) : INFINITY;
        out.push_back(tri);
    }
    return true;
}

// The circumradius below which a triangle is kept: 1 / alpha, or no bound
// (every triangle that is not flat) when alpha gives none.
double RadiusOf(double alpha) { return alpha > 0 && std::isfinite(alpha) ? 1 / alpha : INFINITY; }

// A radius bound that keeps nothing: a bound that is not a number, or not
// above 0, keeps no triangle at its corner.
double BoundOf(double r) { return r > 0 ? r : 0; }

// The sides of the kept triangles that belong to one kept triangle only,
// directed as that triangle runs; -1 when they do not fit the capacity.
template <class Keep>
int32_t BoundaryEdges(const std::vector<Triangle>& tris, Keep keep, int32_t capacity, int32_t* edges) {
    // Every side of a kept triangle, keyed by its lower and higher index; the
    // lowest bit says whether the triangle runs it from high to low. A key
    // that occurs once is a boundary edge; a side of two kept triangles is
    // inside the shape and never returned.
    std::vector<uint64_t> keys;
    keys.reserve(tris.size() * 3);
    for (const Triangle& t : tris) {
        if (!keep(t)) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = static_cast<uint32_t>(t.v[k]);
            const uint32_t b = static_cast<uint32_t>(t.v[(k + 1) % 3]);
            const uint64_t lo = std::min(a, b), hi = std::max(a, b);
            keys.push_back((lo << 33) | (hi << 1) | (a > b ? 1u : 0u));
        }
    }
    std::sort(keys.begin(), keys.end());
    int32_t written = 0;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i + 1;
        while (j < keys.size() && (keys[j] >> 1) == (keys[i] >> 1)) ++j;
        if (j - i == 1) {
            if (written >= capacity) return -1;
            const int32_t lo = static_cast<int32_t>(keys[i] >> 33);
            const int32_t hi = static_cast<int32_t>((keys[i] >> 1) & 0xFFFFFFFFu);
            const bool reversed = keys[i] & 1u;
            edges[2 * written] = reversed ? hi : lo;
            edges[2 * written + 1] = reversed ? lo : hi;
            ++written;
        }
        i = j;
    }
    return written;
}

// Runs the edge search behind the C boundary: nothing may cross it, so an
// allocation failure returns no edges.
template <class Keep>
void WriteEdges(const double* points, int32_t n, Keep keep, int32_t* counts, int32_t* edges) {
    if (!counts) return;
    const int32_t capacity = counts[0] > 0 && edges ? counts[0] : 0;
    counts[1] = 0;
    try {
        std::vector<Triangle> tris;
        if (!points || n < 3 || !Triangulate(points, n, tris)) return;
        const int32_t written = BoundaryEdges(tris, keep, capacity, edges);
        counts[1] = written > 0 ? written : 0;
    } catch (...) {
        counts[1] = 0;
    }
}

}  // namespace

extern "C" {

// The tests build damaged copies of the library: one without Init, one whose
// Init refuses every caller.
#ifndef ALPHASHAPE_TEST_WITHOUT_INIT
int32_t Init(int32_t version) {
#ifdef ALPHASHAPE_TEST_INIT_ANSWER
    (void)version;
    return ALPHASHAPE_TEST_INIT_ANSWER;
#else
    return version == ALPHASHAPE_INTERFACE ? 1 : 0;
#endif
}
#endif

void CreateAlphaShape(const double* points, int32_t n, double alpha, double reserved, int32_t* counts,
                      int32_t* edges) {
    (void)reserved;
    const double radius = RadiusOf(alpha);
    WriteEdges(points, n, [radius](const Triangle& t) { return t.radius < radius; }, counts, edges);
}

int32_t CreateAlphaShapeSteps(const double* points, const double* radii, const double* costs, int32_t n,
                              const double* steps, int32_t nsteps, AlphaShapeStepEdges onStep, void* context) {
    if (!points || !radii || !costs || !onStep || nsteps < 0 || (nsteps > 0 && !steps)) return 0;
    if (nsteps == 0) return 1;
    try {
        std::vector<Triangle> tris;
        std::vector<int32_t> first;
        if (n >= 3 && !Triangulate(points, n, tris, &first)) return 0;
        if (n < 3)
            for (int32_t i = 0; i < n; ++i) first.push_back(i);
        // Equal points are one: reached with the first of them to be
        // reached, under the widest of their bounds.
        std::vector<double> cost(static_cast<size_t>(n), INFINITY), bound(static_cast<size_t>(n), 0);
        for (int32_t i = 0; i < n; ++i) {
            const size_t at = static_cast<size_t>(first[static_cast<size_t>(i)]);
            if (costs[i] < cost[at]) cost[at] = costs[i];
            bound[at] = std::max(bound[at], BoundOf(radii[i]));
        }
        // A triangle joins the shapes from the step that reaches its last
        // corner on, when it is under its corners' smallest bound at all.
        std::vector<Triangle> kept;
        std::vector<double> from;
        for (const Triangle& t : tris) {
            const double b = std::min({bound[t.v[0]], bound[t.v[1]], bound[t.v[2]]});
            if (!(t.radius < b)) continue;
            const double c = std::max({cost[t.v[0]], cost[t.v[1]], cost[t.v[2]]});
            if (!(c <= steps[nsteps - 1])) continue;
            kept.push_back(t);
            from.push_back(c);
        }
        std::vector<int32_t> edges(6 * kept.size() + 2);
        for (int32_t k = 0; k < nsteps; ++k) {
            size_t i = 0;
            const int32_t written = BoundaryEdges(
                kept, [&](const Triangle&) { return from[i++] <= steps[k]; }, static_cast<int32_t>(edges.size() / 2),
                edges.data());
            if (!onStep(context, k, edges.data(), written > 0 ? written : 0)) return 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
