// What a run keeps of its triangles for the bands: only the sides where a
// band ends. A triangle joins the bands from the step that reaches its last
// corner (its level); a side between triangles of levels a < b bounds the
// steps a to b - 1 (with the triangle of level a on its left), a side of
// the outline every step from its triangle's on. So a run that works
// through its tiles a part at a time keeps the bands' edges, not their
// triangles: the sides within a part are matched there, those on its edge
// by the keys of their corners with the parts met later.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/tarnex_keyindex.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

class TAlphaShapeBoundary {
public:
    explicit TAlphaShapeBoundary(int32_t steps) : FSteps(steps) {}

    int32_t Steps() const { return FSteps; }

    // The index of the place key among the boundary's points, p added when
    // it is new.
    int32_t PointOf(uint64_t key, const TFloatPoint& p);

    // The side a to b (point indexes, the shape on its left) bounds the
    // steps from to to - 1.
    void Add(int32_t a, int32_t b, int32_t from, int32_t to);

    // The side a to b of a triangle of level, whose neighbour across is not
    // among the triangles at hand: matched with the side b to a that another
    // part gives, else a side of the outline (at Close).
    void AddOpen(uint64_t ka, uint64_t kb, int32_t a, int32_t b, int32_t level);

    // No part is to come: the open sides left are the outline's.
    void Close();

    // Each step's edges, from the smallest up: pairs of point indexes with
    // the shape on their left. onStep false, or stop true (asked before each
    // step and now and then), ends it: false is returned.
    bool EachStep(const std::function<bool(int32_t, const std::vector<int32_t>&)>& onStep,
                  const std::function<bool()>& stop = {}) const;

    const TFloatPointArray& Points() const { return FPoints; }
    size_t Sides() const { return FSides.size(); }
    size_t Open() const { return FOpen.size(); }
    // Memory held (bytes, about).
    size_t Bytes() const;

private:
    struct TSide {
        int32_t a, b, from, to;
    };
    struct TOpen {
        int32_t a, b, level;
    };
    struct TPairHash {
        size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
            return static_cast<size_t>((k.first * 0x9E3779B97F4A7C15ull) ^ (k.second + 0x632BE59BD9B4E019ull + (k.first << 6)));
        }
    };

    int32_t FSteps;
    TFloatPointArray FPoints;
    TKeyIndex FPointOf;
    std::vector<TSide> FSides;
    std::unordered_map<std::pair<uint64_t, uint64_t>, TOpen, TPairHash> FOpen;
};

}  // namespace tarnex
