// The neighbours of triangles across their sides, for a mesh of n points:
// header only, so that the alpha-shape library, which links nothing of the
// routing library, files them the same way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/tarnex_assignasking.h"

namespace tarnex {

// What LinkTriangleSides works in, for a caller that links meshes again
// and again to keep (the first touch of fresh memory costs about as much as
// the linking).
struct TTriangleSidesRoom {
    std::vector<uint32_t> start, fill;
    std::vector<std::pair<uint32_t, uint32_t>> filed;
    size_t Bytes() const { return (start.capacity() + fill.capacity()) * 4 + filed.capacity() * 8; }
};

// next[3 t + k]: the triangle across side k of triangle t (from corner k to
// corner k + 1), or -1. A side is linked when exactly two triangles have it
// (three or more link none). corner(t, k) gives corner k of t, an index
// below n. The sides are filed by their lesser corner, a handful each, and
// matched there by the other: linear in the triangles, no sort of them all.
// stop() is asked every AskEvery sides and points; false when it said so.
template <class Corner, class Stop>
bool LinkTriangleSides(size_t n, size_t triangles, Corner corner, std::vector<int32_t>& next, Stop stop,
                       TTriangleSidesRoom& room) {
    constexpr size_t AskEvery = 1 << 16;
    const size_t sides = 3 * triangles;
    const auto ends = [&](size_t side, uint32_t& lo, uint32_t& hi) {
        const uint32_t a = static_cast<uint32_t>(corner(side / 3, side % 3));
        const uint32_t b = static_cast<uint32_t>(corner(side / 3, (side % 3 + 1) % 3));
        lo = std::min(a, b);
        hi = std::max(a, b);
    };
    std::vector<uint32_t>& start = room.start;
    if (!AssignAsking(start, n + 1, 0u, stop)) return false;
    uint32_t lo = 0, hi = 0;
    for (size_t side = 0; side < sides; ++side) {
        if (side % AskEvery == 0 && stop()) return false;
        ends(side, lo, hi);
        ++start[lo + 1];
    }
    for (size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    std::vector<std::pair<uint32_t, uint32_t>>& filed = room.filed;  // (other corner, side)
    if (!AssignAsking(filed, sides, {}, stop)) return false;
    {
        std::vector<uint32_t>& fill = room.fill;
        fill.assign(start.begin(), start.end() - 1);
        for (size_t side = 0; side < sides; ++side) {
            if (side % AskEvery == 0 && stop()) return false;
            ends(side, lo, hi);
            filed[fill[lo]++] = {hi, static_cast<uint32_t>(side)};
        }
    }
    if (!AssignAsking(next, sides, -1, stop)) return false;
    for (size_t v = 0; v < n; ++v) {
        if (v % AskEvery == 0 && stop()) return false;
        const auto first = filed.begin() + start[v], last = filed.begin() + start[v + 1];
        std::sort(first, last);
        for (auto i = first; i != last;) {
            auto e = i + 1;
            while (e != last && e->first == i->first) ++e;
            if (e - i == 2) {
                next[i->second] = static_cast<int32_t>((i + 1)->second / 3);
                next[(i + 1)->second] = static_cast<int32_t>(i->second / 3);
            }
            i = e;
        }
    }
    return true;
}

template <class Corner, class Stop>
bool LinkTriangleSides(size_t n, size_t triangles, Corner corner, std::vector<int32_t>& next, Stop stop) {
    TTriangleSidesRoom room;
    return LinkTriangleSides(n, triangles, corner, next, stop, room);
}

}  // namespace tarnex
