// The Voronoi vertices the output writes as one point: vertices a rounding
// apart joined by an edge (sites on one circle, or a rounding off it), and
// every vertex joined to one of them. Kept by vertex number, not by point:
// the vertices come in the sweep's order, and so do the look-ups.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

class TVertexJoins {
public:
    bool Any() const noexcept { return !FUp.empty(); }

    // Vertex kb (and its group) is written where vertex ka, at a, or its
    // group is.
    void Join(const TFloatPoint& a, int32_t ka, int32_t kb) {
        const size_t need = static_cast<size_t>(std::max(ka, kb)) + 1;
        if (FUp.size() < need) FUp.resize(std::max({need, 2 * FUp.size(), size_t{4096}}), NotJoined);
        const int32_t ra = Root(ka), rb = Root(kb);
        if (ra == rb) return;
        if (Up(ra) == NotJoined) {
            Up(ra) = -2 - static_cast<int32_t>(FAt.size());
            FAt.push_back(a);
        }
        Up(rb) = ra;
    }

    // Where vertex k, at p, is written: p unless k was joined; p for an end
    // at the frame (k < 0).
    TFloatPoint At(const TFloatPoint& p, int32_t k) const noexcept {
        if (k < 0 || static_cast<size_t>(k) >= FUp.size() || FUp[static_cast<size_t>(k)] == NotJoined) return p;
        while (FUp[static_cast<size_t>(k)] >= 0) k = FUp[static_cast<size_t>(k)];
        return FAt[static_cast<size_t>(-2 - FUp[static_cast<size_t>(k)])];
    }

    void Clear() noexcept {
        std::vector<int32_t>().swap(FUp);
        std::vector<TFloatPoint>().swap(FAt);
    }

private:
    // FUp[k]: the vertex k stands for; NotJoined; or, for the first vertex
    // of a group, -2 - the index of the group's point in FAt.
    static constexpr int32_t NotJoined = -1;

    int32_t& Up(int32_t k) noexcept { return FUp[static_cast<size_t>(k)]; }

    // The group's first vertex, its links halved on the way.
    int32_t Root(int32_t k) noexcept {
        while (Up(k) >= 0) {
            const int32_t up = Up(k);
            if (Up(up) >= 0) Up(k) = Up(up);
            k = up;
        }
        return k;
    }

    std::vector<int32_t> FUp;
    std::vector<TFloatPoint> FAt;
};

}  // namespace tarnex
