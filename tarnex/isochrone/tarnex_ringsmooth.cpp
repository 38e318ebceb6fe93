/*
 * Smooths the rings listed in members together, all or none. Smoothed copies must keep their
 * turning direction, meet nowhere and lie in each other as before; only then do they replace the
 * originals, so an early return leaves the caller's rings untouched.
 */
#include "isochrone/tarnex_ringsmooth.h"

#include <algorithm>
#include <utility>

#include "isochrone/tarnex_ringcross.h"
#include "isochrone/tarnex_smooth.h"
#include "isochrone/tarnex_voronoi_ringindex.h"

namespace tarnex {

namespace {

// A zero area on either side counts as a different turn, so a ring that collapsed fails too.
bool SameTurn(const TFloatPointArrayEx2& a, const TFloatPointArrayEx2& b) {
    const double sa = RingArea2(a), sb = RingArea2(b);
    return (sa > 0 && sb > 0) || (sa < 0 && sb < 0);
}

}  // namespace

void SmoothRecordRings(std::vector<TFloatPointArrayEx2>& rings, const std::vector<size_t>& members,
                       const std::vector<std::vector<uint32_t>>& inside, const TFloatRect& frame, uint8_t passes,
                       uint8_t rounded, uint8_t deviation, TCoordinateUnit unit) {
    if ((passes == 0 && deviation == 0) || members.empty()) return;
    const size_t n = members.size();
    std::vector<TFloatPointArrayEx2> smooth(n);
    for (size_t k = 0; k < n; ++k) {
        smooth[k] = rings[members[k]];
        SmoothPolyline(smooth[k], passes, rounded, deviation, unit, false);
        smooth[k].Pnt.resize(static_cast<size_t>(smooth[k].Last + 1));
        if (!SameTurn(smooth[k], rings[members[k]])) return;
    }
    if (RingsMeet(smooth)) return;
    // Rings that meet nowhere lie in each other as any one of their points
    // does.
    std::vector<TFloatPoint> first(n);
    for (size_t k = 0; k < n; ++k) first[k] = smooth[k].Pnt[0];
    const std::vector<std::vector<uint32_t>> holds = RingsHolding(smooth, first, frame);
    // Maps ring indices to places in members, -1 for rings not listed: with members {4, 7},
    // inside[7] = {2, 4} gives expected {0}.
    std::vector<int32_t> position(rings.size(), -1);
    for (size_t k = 0; k < n; ++k) position[members[k]] = static_cast<int32_t>(k);
    std::vector<uint32_t> expected;
    for (size_t k = 0; k < n; ++k) {
        expected.clear();
        for (uint32_t j : inside[members[k]])
            if (position[j] >= 0) expected.push_back(static_cast<uint32_t>(position[j]));
        // The vectors are compared element by element, and members may be in any order, so the
        // mapped places need sorting.
        std::sort(expected.begin(), expected.end());
        if (holds[k] != expected) return;
    }
    for (size_t k = 0; k < n; ++k) rings[members[k]] = std::move(smooth[k]);
}

}  // namespace tarnex
