// The quadtree walks of TSpatialSearch, shared by its source files.
#pragma once

#include <algorithm>

#include "network/tarnex_network.h"
#include "network/tarnex_quadtree.h"
#include "search/tarnex_spatialsearch.h"

namespace tarnex {

template <class F>
void TSpatialSearch::Walk(const TQuadTreeCell* cell, bool useVisited, F&& Leaf) {
    if (!cell) return;
    if (useVisited && !cell->Divided && static_cast<size_t>(cell->ID) < fVisited.size() &&
        fVisited[static_cast<size_t>(cell->ID)])
        return;
    if (!RectsMeet(fRect, cell->Rect, fHalfTurn)) return;
    if (cell->Divided) {
        for (int i = 1; i <= 4; ++i) Walk(cell->Child(i), useVisited, Leaf);
    } else {
        Leaf(*cell);
    }
}

template <class F, class G>
void TSpatialSearch::Widen(const TFloatPoint& P, const TQuadTreeCell& start, F&& Leaf, G&& found) {
    const double cover = CoveringRadius(P);
    double a = FirstWideningRadius(start);
    for (;;) {
        fRect = RadiusRect(P, a);
        Walk(FNW->QuadTree()->MainCell(), true, Leaf);
        // (Written so that a point that is not a number ends here too.)
        if (found() || !(a < cover)) return;
        a *= 1.5;
    }
}

template <class F>
void TSpatialSearch::ForEachSegment(const TFloatPoint& P, const TLinkPoints& pts, int32_t sub1, int32_t last,
                                    const double& limit, F&& Seg) {
    if (!fAngular) {
        TFloatPoint a = pts[sub1];
        for (int32_t j = sub1 + 1; j <= last; ++j) {
            const TFloatPoint b = pts[j];
            const double dx = std::max({std::min(a.x, b.x) - P.x, P.x - std::max(a.x, b.x), 0.0});
            const double dy = std::max({std::min(a.y, b.y) - P.y, P.y - std::max(a.y, b.y), 0.0});
            // The margin keeps rounding from passing over a segment at the limit.
            if (!(dx * dx + dy * dy > limit * limit * (1 + 1e-9)) && Seg(j, PointSegmentDistancePlanar(P, a, b)))
                return;
            a = b;
        }
        return;
    }
    if (sub1 >= last) return;
    // Unit vectors (two sine-cosine pairs a point) only for the segments the
    // cheap bound does not rule out.
    const auto rad = [&](const TFloatPoint& q) { return TFloatPoint{q.x * fPerUnit, q.y * fPerUnit}; };
    TFloatPoint pa = rad(pts[sub1]);
    TVec3 a;
    bool haveA = false;
    for (int32_t j = sub1 + 1; j <= last; ++j) {
        const TFloatPoint pb = rad(pts[j]);
        if (SphereSegmentLowerBound(fPR, pa, pb) > limit * (1 + 1e-9)) {
            pa = pb;
            haveA = false;
            continue;
        }
        if (!haveA) a = UnitVector(pa);
        const TVec3 b = UnitVector(pb);
        if (Seg(j, PointSegmentDistanceSphere(fPV, a, b))) return;
        pa = pb;
        a = b;
        haveA = true;
    }
}

// Runs F when the scope ends, however it ends (the visited set of a nearest
// search is cleared even when a skip array raises).
template <class F>
struct TScopeExit {
    F f;
    ~TScopeExit() { f(); }
};
template <class F>
TScopeExit(F) -> TScopeExit<F>;

}  // namespace tarnex
