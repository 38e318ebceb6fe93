#include "isochrone/alphashape/tarnex_alphashape_steps.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/tarnex_assignasking.h"
#include "foundation/tarnex_trianglesides.h"

namespace tarnex {

namespace {

// How often the loops over every triangle ask whether to stop.
constexpr size_t AskEvery = 1 << 16;

bool Asked(const std::function<bool()>& stop, size_t i) { return i % AskEvery == 0 && stop && stop(); }

// Which side of the line a to b p lies: above 0 on the left.
double Side(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

}  // namespace

bool TAlphaShapeStepMesh::Build(const TFloatPointArray& local, const std::vector<double>& bounds,
                                std::vector<int32_t> corners, std::vector<double> radii,
                                const std::function<bool()>& stop) {
    const size_t n = local.size(), count = radii.size();
    FCorners = std::move(corners);
    FRadii = std::move(radii);
    const auto asked = [&] { return stop && stop(); };
    if (!AssignAsking(FKept, count, uint8_t{0}, asked)) return false;
    const auto bound = [&](int32_t v) { return bounds[static_cast<size_t>(v)] > 0 ? bounds[static_cast<size_t>(v)] : 0; };
    for (size_t t = 0; t < count; ++t) {
        if (Asked(stop, t)) return false;
        int32_t* v = &FCorners[3 * t];
        const TFloatPoint &a = local[static_cast<size_t>(v[0])], &b = local[static_cast<size_t>(v[1])],
                          &c = local[static_cast<size_t>(v[2])];
        if (Side(a, b, c) < 0) std::swap(v[1], v[2]);
        FKept[t] = FRadii[t] < std::min({bound(v[0]), bound(v[1]), bound(v[2])}) ? 1 : 0;
    }
    return LinkTriangleSides(n, count, [&](size_t t, size_t k) { return FCorners[3 * t + k]; }, FNext, asked);
}

bool TAlphaShapeStepMesh::Steps(const std::vector<double>& costs, const std::vector<double>& steps,
                                const std::function<bool(int32_t, const std::vector<int32_t>&)>& onStep,
                                const std::function<bool()>& stop) const {
    const int32_t nsteps = static_cast<int32_t>(steps.size());
    if (nsteps == 0) return true;
    // A triangle joins the shapes from the step that reaches its last corner
    // on: from[t] is that step, nsteps for none.
    const size_t count = FRadii.size();
    std::vector<int32_t> from;
    if (!AssignAsking(from, count, nsteps, [&] { return stop && stop(); })) return false;
    std::vector<uint32_t> joined;
    for (size_t t = 0; t < count; ++t) {
        if (Asked(stop, t)) return false;
        if (!FKept[t]) continue;
        const int32_t* v = &FCorners[3 * t];
        const double c = std::max({costs[static_cast<size_t>(v[0])], costs[static_cast<size_t>(v[1])],
                                   costs[static_cast<size_t>(v[2])]});
        if (!(c <= steps.back())) continue;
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
                if (across >= 0 && from[static_cast<size_t>(across)] <= k) continue;
                edges.push_back(v[j]);
                edges.push_back(v[(j + 1) % 3]);
            }
        }
        if (!onStep(k, edges)) return false;
    }
    return true;
}

}  // namespace tarnex
