// The triangles a run keeps, linked across their sides, and each step's
// boundary: the sides of the triangles reached within the step whose
// neighbour across is not. The same rule as the alpha-shape library's mesh,
// kept on this side so that a run over many roads answers a cancel while it
// links them and between its steps, and hands nothing across twice.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

class TAlphaShapeStepMesh {
public:
    // The triangles kept: three corners each, counter-clockwise (indexes of
    // the n points). A side is linked to the triangle across when exactly
    // two triangles have it. False when stop said so.
    bool Build(size_t n, std::vector<int32_t> corners, const std::function<bool()>& stop = {});

    // Each step's boundary (steps ascending; costs: one per point), from the
    // smallest up: the sides, as pairs of point indexes with the shape on
    // their left, of the kept triangles whose last corner is reached within
    // the step and whose neighbour across is not one of them. onStep(k,
    // edges) false, or stop true (asked before each step and while the
    // triangles are read), ends it: false is returned.
    bool Steps(const std::vector<double>& costs, const std::vector<double>& steps,
               const std::function<bool(int32_t, const std::vector<int32_t>&)>& onStep,
               const std::function<bool()>& stop = {}) const;

    size_t Triangles() const { return FCorners.size() / 3; }

private:
    std::vector<int32_t> FCorners;  // three per triangle, counter-clockwise
    std::vector<int32_t> FNext;     // per side k (corner k to k + 1), the triangle across; -1 none
};

}  // namespace tarnex
