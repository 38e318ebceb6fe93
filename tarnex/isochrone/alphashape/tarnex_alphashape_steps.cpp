/*
 * Turns a triangle mesh and a cost per point into the outline edges of the shape at each step.
 * Build must run first: it stores the corners and links each triangle to those across its sides,
 * and Steps only reads both. Steps finds once the step at which each triangle joins, then walks
 * the joined triangles per step and hands their open sides to onStep. A stop request makes it
 * return false, perhaps after some steps were delivered.
 */
#include "isochrone/alphashape/tarnex_alphashape_steps.h"

#include <algorithm>
#include <utility>

#include "foundation/tarnex_assignasking.h"
#include "foundation/tarnex_trianglesides.h"

namespace tarnex {

namespace {

// How often the loops over every triangle ask whether to stop.
constexpr size_t AskEvery = 1 << 16;

bool Asked(const std::function<bool()>& stop, size_t i) { return i % AskEvery == 0 && stop && stop(); }

}  // namespace

bool TAlphaShapeStepMesh::Build(size_t n, std::vector<int32_t> corners, const std::function<bool()>& stop) {
    FCorners = std::move(corners);
    return LinkTriangleSides(
        n, FCorners.size() / 3, [&](size_t t, size_t k) { return FCorners[3 * t + k]; }, FNext,
        [&] { return stop && stop(); });
}

bool TAlphaShapeStepMesh::Steps(const std::vector<double>& costs, const std::vector<double>& steps,
                                const std::function<bool(int32_t, const std::vector<int32_t>&)>& onStep,
                                const std::function<bool()>& stop) const {
    const int32_t nsteps = static_cast<int32_t>(steps.size());
    // Also keeps steps.back() below off an empty list.
    if (nsteps == 0) return true;
    // A triangle joins the shapes from the step that reaches its last corner
    // on: from[t] is that step, nsteps for none.
    const size_t count = FCorners.size() / 3;
    std::vector<int32_t> from;
    if (!AssignAsking(from, count, nsteps, [&] { return stop && stop(); })) return false;
    std::vector<uint32_t> joined;
    for (size_t t = 0; t < count; ++t) {
        if (Asked(stop, t)) return false;
        const int32_t* v = &FCorners[3 * t];
        const double c = std::max({costs[static_cast<size_t>(v[0])], costs[static_cast<size_t>(v[1])],
                                   costs[static_cast<size_t>(v[2])]});
        if (!(c <= steps.back())) continue;
        // Needs steps in rising order. With steps 300, 600, 900 and corner costs 120, 600, 450, c
        // is 600 and from is 1.
        from[t] = static_cast<int32_t>(std::lower_bound(steps.begin(), steps.end(), c) - steps.begin());
        joined.push_back(static_cast<uint32_t>(t));
    }
    std::vector<int32_t> edges;
    for (int32_t k = 0; k < nsteps; ++k) {
        if (stop && stop()) return false;
        edges.clear();
        size_t i = 0;
        for (const uint32_t t : joined) {
            if (Asked(stop, ++i)) return false;
            if (from[t] > k) continue;
            const int32_t* v = &FCorners[3 * static_cast<size_t>(t)];
            for (size_t j = 0; j < 3; ++j) {
                const int32_t across = FNext[3 * static_cast<size_t>(t) + j];
                // A side shared by two joined triangles is inner and dropped. If A joins at step 0
                // and its neighbour B at 1, step 0 gives A's three sides, step 1 the four outer
                // ones.
                if (across >= 0 && from[static_cast<size_t>(across)] <= k) continue;
                edges.push_back(v[j]);
                edges.push_back(v[(j + 1) % 3]);
            }
        }
        // The next step reuses edges, so a receiver that keeps them must copy.
        if (!onStep(k, edges)) return false;
    }
    return true;
}

}  // namespace tarnex
