// The alpha-shape library over its own Delaunay triangulation; see alphashape.h.
#include "alphashape.h"

#include "delaunay.h"
#include "foundation/tarnex_trianglesides.h"  // header only, shared with the routing library

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

struct Triangle {
    int32_t v[3];     // counter-clockwise
    double radius;    // circumradius; infinite when too thin for the doubles to size
};

// A side's length: the square root of the sum of squares where that is
// exact enough, else hypot (far slower) to keep clear of overflow and
// underflow.
double Length(double dx, double dy) {
    const double s = dx * dx + dy * dy;
    return s > 1e-280 && s < 1e280 ? std::sqrt(s) : std::hypot(dx, dy);
}

// The Delaunay triangles of the points, as indexes of the first of equal
// points (first, when given, gets that index for every point); false when a
// coordinate is not finite.
bool Triangulate(const double* points, int32_t n, std::vector<Triangle>& out, std::vector<int32_t>* first = nullptr) {
    std::vector<int32_t> corners;
    if (!alphashape::DelaunayTriangles(points, n, corners, first)) return false;
    out.resize(corners.size() / 3);
    for (size_t t = 0; t < out.size(); ++t) {
        Triangle& tri = out[t];
        for (size_t k = 0; k < 3; ++k) tri.v[k] = corners[3 * t + k];
        const double ax = points[2 * static_cast<size_t>(tri.v[0])], ay = points[2 * static_cast<size_t>(tri.v[0]) + 1];
        const double bx = points[2 * static_cast<size_t>(tri.v[1])], by = points[2 * static_cast<size_t>(tri.v[1]) + 1];
        const double cx = points[2 * static_cast<size_t>(tri.v[2])], cy = points[2 * static_cast<size_t>(tri.v[2]) + 1];
        const double ab = Length(bx - ax, by - ay);
        const double bc = Length(cx - bx, cy - by);
        const double ca = Length(ax - cx, ay - cy);
        // Counter-clockwise and never flat by the exact test; a triangle too
        // thin for the rounded area has no finite radius.
        const double area2 = std::fabs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
        tri.radius = area2 > 0 ? ab * bc * ca / (2 * area2) : INFINITY;
    }
    return true;
}

// The circumradius below which a triangle is kept: 1 / alpha, or no bound
// (every triangle the doubles can size) when alpha gives none.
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

}  // namespace

// A triangulation kept for many calls: the Delaunay triangles with their
// neighbours, and whether each is under its corners' smallest bound.
struct AlphaShapeMesh {
    int32_t n = 0;
    std::vector<double> xy;        // the points
    std::vector<int32_t> first;    // per point, the first point equal to it
    std::vector<Triangle> tris;    // corners counter-clockwise, as first points
    std::vector<int32_t> next;     // per triangle side k (v[k] to v[k+1]), the triangle across; -1 none
    std::vector<uint8_t> small;    // circumradius below every corner's bound
    bool gaps = false;             // the triangles may leave gaps inside their hull

    bool BuildOf(const double* points, const double* radii, int32_t count, const int32_t* given,
                 const double* givenRadii, int32_t ntri) {
        n = count;
        gaps = true;
        xy.assign(points, points + 2 * static_cast<size_t>(count));
        first.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) first[static_cast<size_t>(i)] = i;
        tris.resize(static_cast<size_t>(ntri));
        small.resize(static_cast<size_t>(ntri));
        for (int32_t t = 0; t < ntri; ++t) {
            Triangle& tri = tris[static_cast<size_t>(t)];
            for (int k = 0; k < 3; ++k) {
                const int32_t v = given[3 * static_cast<size_t>(t) + static_cast<size_t>(k)];
                if (v < 0 || v >= count) return false;
                tri.v[k] = v;
            }
            if (Side(tri.v[0], tri.v[1], X(tri.v[2]), Y(tri.v[2])) < 0) std::swap(tri.v[1], tri.v[2]);
            tri.radius = givenRadii[t];
            const double b = std::min({BoundOf(radii[tri.v[0]]), BoundOf(radii[tri.v[1]]), BoundOf(radii[tri.v[2]])});
            small[static_cast<size_t>(t)] = tri.radius < b ? 1 : 0;
        }
        Link();
        return true;
    }

    bool Build(const double* points, const double* radii, int32_t count) {
        n = count;
        xy.assign(points, points + 2 * static_cast<size_t>(count));
        if (count >= 3 && !Triangulate(points, count, tris, &first)) return false;
        if (count < 3)
            for (int32_t i = 0; i < count; ++i) first.push_back(i);
        // Equal points are one, bound by the widest of their bounds.
        std::vector<double> bound(static_cast<size_t>(count), 0);
        for (int32_t i = 0; i < count; ++i) {
            double& b = bound[static_cast<size_t>(first[static_cast<size_t>(i)])];
            b = std::max(b, BoundOf(radii[i]));
        }
        small.resize(tris.size());
        for (size_t t = 0; t < tris.size(); ++t) {
            const Triangle& tri = tris[t];
            const double b = std::min({bound[static_cast<size_t>(tri.v[0])], bound[static_cast<size_t>(tri.v[1])],
                                       bound[static_cast<size_t>(tri.v[2])]});
            small[t] = tri.radius < b ? 1 : 0;
        }
        Link();
        return true;
    }

    // Neighbours: the two triangles that share a side, and only two.
    void Link() {
        tarnex::LinkTriangleSides(
            static_cast<size_t>(n), tris.size(), [&](size_t t, size_t k) { return tris[t].v[k]; }, next,
            [] { return false; });
    }

    double X(int32_t v) const { return xy[2 * static_cast<size_t>(v)]; }
    double Y(int32_t v) const { return xy[2 * static_cast<size_t>(v) + 1]; }
    // Which side of the line a to b (x, y) lies: above 0 on the left.
    double Side(int32_t a, int32_t b, double x, double y) const {
        return (X(b) - X(a)) * (y - Y(a)) - (Y(b) - Y(a)) * (x - X(a));
    }

    // A triangle under its corners' bounds that holds (x, y), inside or on
    // its sides, the one of least circumradius where several do; -1 when
    // none does. A walk across the triangles towards the point finds one that
    // holds it; those that share the side or corner it lies on are looked at
    // too.
    int32_t TriangleAt(double x, double y) const {
        if (tris.empty()) return -1;
        int32_t t = 0;
        size_t steps = 0;
        for (bool moved = true; moved;) {
            moved = false;
            if (++steps > 4 * tris.size() + 16) return Scan(x, y);
            const Triangle& tri = tris[static_cast<size_t>(t)];
            // Sides in a turning order, so that a walk on a flat triangle
            // cannot run back and forth.
            for (int j = 0; j < 3 && !moved; ++j) {
                const int k = static_cast<int>((static_cast<size_t>(j) + steps) % 3);
                if (Side(tri.v[k], tri.v[(k + 1) % 3], x, y) < 0) {
                    const int32_t across = next[3 * static_cast<size_t>(t) + static_cast<size_t>(k)];
                    if (across < 0) return gaps ? Scan(x, y) : -1;  // beyond the hull, or a gap
                    t = across;
                    moved = true;
                }
            }
        }
        return Best(t, x, y);
    }

    // Of t and the triangles around a corner or across a side of t where
    // (x, y) lies, the smallest one under its bounds.
    int32_t Best(int32_t t, double x, double y) const {
        int32_t best = -1;
        const auto consider = [&](int32_t c) {
            if (c >= 0 && small[static_cast<size_t>(c)] &&
                (best < 0 || tris[static_cast<size_t>(c)].radius < tris[static_cast<size_t>(best)].radius))
                best = c;
        };
        consider(t);
        const Triangle& tri = tris[static_cast<size_t>(t)];
        for (int k = 0; k < 3; ++k) {
            const int32_t v = tri.v[k];
            if (X(v) == x && Y(v) == y) {
                Around(t, v, consider);
                return best;
            }
        }
        for (int k = 0; k < 3; ++k)
            if (Side(tri.v[k], tri.v[(k + 1) % 3], x, y) == 0) consider(next[3 * static_cast<size_t>(t) + k]);
        return best;
    }

    // The triangle under its bounds across the side of t that (x, y) lies on
    // or within a rounding of (a billionth of the side's length), so that
    // the point lies inside the two, not on an edge that may fall either
    // way; -1 when there is none, or the point is a corner of t.
    int32_t AcrossNearSide(int32_t t, double x, double y) const {
        const Triangle& tri = tris[static_cast<size_t>(t)];
        for (int k = 0; k < 3; ++k)
            if (X(tri.v[k]) == x && Y(tri.v[k]) == y) return -1;
        for (int k = 0; k < 3; ++k) {
            const int32_t a = tri.v[k], b = tri.v[(k + 1) % 3];
            const double len2 = (X(b) - X(a)) * (X(b) - X(a)) + (Y(b) - Y(a)) * (Y(b) - Y(a));
            if (!(std::fabs(Side(a, b, x, y)) <= 1e-9 * len2)) continue;
            const int32_t across = next[3 * static_cast<size_t>(t) + static_cast<size_t>(k)];
            if (across >= 0 && small[static_cast<size_t>(across)]) return across;
        }
        return -1;
    }

    // Calls f for every triangle that has corner v, from t (which has it)
    // both ways round.
    template <class F>
    void Around(int32_t t, int32_t v, F&& f) const {
        for (int dir = 0; dir < 2; ++dir) {
            int32_t c = t;
            for (size_t guard = 0; guard < tris.size(); ++guard) {
                if (dir == 0 || c != t) f(c);
                const Triangle& tri = tris[static_cast<size_t>(c)];
                int k = 0;
                while (k < 3 && tri.v[k] != v) ++k;
                if (k == 3) break;
                // The side leaving v (dir 0), or the side arriving at it.
                const int side = dir == 0 ? k : (k + 2) % 3;
                c = next[3 * static_cast<size_t>(c) + static_cast<size_t>(side)];
                if (c < 0 || c == t) break;
            }
            if (c == t) break;  // all the way round
        }
    }

    // The walk's fallback: every triangle looked at.
    int32_t Scan(double x, double y) const {
        for (size_t t = 0; t < tris.size(); ++t) {
            const Triangle& tri = tris[t];
            if (Side(tri.v[0], tri.v[1], x, y) >= 0 && Side(tri.v[1], tri.v[2], x, y) >= 0 &&
                Side(tri.v[2], tri.v[0], x, y) >= 0)
                return Best(static_cast<int32_t>(t), x, y);
        }
        return -1;
    }

    // Each step's boundary: the sides of its triangles (under their bounds,
    // every corner reached within the step) whose triangle across is not
    // one of them.
    bool Steps(const double* costs, const double* steps, int32_t nsteps, AlphaShapeStepEdges onStep,
               void* context) const {
        if (nsteps == 0) return true;
        // Equal points are reached with the first of them to be reached.
        std::vector<double> cost(static_cast<size_t>(n), INFINITY);
        for (int32_t i = 0; i < n; ++i) {
            double& c = cost[static_cast<size_t>(first[static_cast<size_t>(i)])];
            if (costs[i] < c) c = costs[i];
        }
        // A triangle joins the shapes from the step that reaches its last
        // corner on: from[t] is that step, nsteps for none.
        std::vector<int32_t> from(tris.size(), nsteps);
        size_t joined = 0;
        for (size_t t = 0; t < tris.size(); ++t) {
            if (!small[t]) continue;
            const Triangle& tri = tris[t];
            const double c = std::max({cost[static_cast<size_t>(tri.v[0])], cost[static_cast<size_t>(tri.v[1])],
                                       cost[static_cast<size_t>(tri.v[2])]});
            if (!(c <= steps[nsteps - 1])) continue;
            from[t] = static_cast<int32_t>(std::lower_bound(steps, steps + nsteps, c) - steps);
            ++joined;
        }
        std::vector<int32_t> edges;
        edges.reserve(6 * joined + 2);
        for (int32_t k = 0; k < nsteps; ++k) {
            edges.clear();
            for (size_t t = 0; t < tris.size(); ++t) {
                if (from[t] > k) continue;
                const Triangle& tri = tris[t];
                for (size_t j = 0; j < 3; ++j) {
                    const int32_t across = next[3 * t + j];
                    if (across >= 0 && from[static_cast<size_t>(across)] <= k) continue;
                    edges.push_back(tri.v[j]);
                    edges.push_back(tri.v[(j + 1) % 3]);
                }
            }
            if (!onStep(context, k, edges.data(), static_cast<int32_t>(edges.size() / 2))) return false;
        }
        return true;
    }
};

namespace {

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

AlphaShapeMesh* CreateAlphaShapeMesh(const double* points, const double* radii, int32_t n) {
    if (!points || !radii || n < 0) return nullptr;
    try {
        auto mesh = std::make_unique<AlphaShapeMesh>();
        if (!mesh->Build(points, radii, n)) return nullptr;
        return mesh.release();
    } catch (...) {
        return nullptr;
    }
}

void FreeAlphaShapeMesh(AlphaShapeMesh* mesh) { delete mesh; }

int32_t AlphaShapeMeshTriangleAt(const AlphaShapeMesh* mesh, double x, double y, int32_t* corners) {
    if (!mesh || !corners || !std::isfinite(x) || !std::isfinite(y)) return 0;
    const int32_t t = mesh->TriangleAt(x, y);
    if (t < 0) return 0;
    const int32_t across = mesh->AcrossNearSide(t, x, y);
    int32_t count = 0;
    for (const int32_t c : {t, across}) {
        if (c < 0) continue;
        for (int k = 0; k < 3; ++k) corners[3 * count + k] = mesh->tris[static_cast<size_t>(c)].v[k];
        ++count;
    }
    return count;
}

int32_t AlphaShapeMeshSteps(const AlphaShapeMesh* mesh, const double* costs, const double* steps, int32_t nsteps,
                            AlphaShapeStepEdges onStep, void* context) {
    if (!mesh || !costs || !onStep || nsteps < 0 || (nsteps > 0 && !steps)) return 0;
    try {
        return mesh->Steps(costs, steps, nsteps, onStep, context) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t AlphaShapeDelaunay(const double* points, int32_t n, int32_t capacity, int32_t* triangles) {
    if (!points || n < 0 || capacity < 0 || (capacity > 0 && !triangles)) return -1;
    if (n < 3) return 0;
    try {
        std::vector<int32_t> corners;
        if (!alphashape::DelaunayTriangles(points, n, corners)) return -1;
        if (corners.size() / 3 > static_cast<size_t>(capacity)) return -1;
        std::copy(corners.begin(), corners.end(), triangles);
        return static_cast<int32_t>(corners.size() / 3);
    } catch (...) {
        return -1;
    }
}

AlphaShapeMesh* CreateAlphaShapeMeshOfTriangles(const double* points, const double* radii, int32_t n,
                                                const int32_t* triangles, const double* triangleRadii,
                                                int32_t ntri) {
    if (!points || !radii || n < 0 || ntri < 0 || (ntri > 0 && (!triangles || !triangleRadii))) return nullptr;
    try {
        auto mesh = std::make_unique<AlphaShapeMesh>();
        if (!mesh->BuildOf(points, radii, n, triangles, triangleRadii, ntri)) return nullptr;
        return mesh.release();
    } catch (...) {
        return nullptr;
    }
}

int32_t CreateAlphaShapeSteps(const double* points, const double* radii, const double* costs, int32_t n,
                              const double* steps, int32_t nsteps, AlphaShapeStepEdges onStep, void* context) {
    if (!points || !radii || !costs || !onStep || nsteps < 0 || (nsteps > 0 && !steps)) return 0;
    if (nsteps == 0) return 1;
    try {
        AlphaShapeMesh mesh;
        return mesh.Build(points, radii, n) && mesh.Steps(costs, steps, nsteps, onStep, context) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
