// Ring smoothing written out step by step, as the plain reference the
// library's smoothing must match point for point: corner cutting one pass at
// a time into a fresh array, then duplicate removal and the greedy span
// thinning with the library's turn angle of the coordinate unit, testing
// every point of the span each time it grows.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_functions_geometry.h"
#include "foundation/tarnex_types.h"

namespace tarnex::smoothtest {

inline int32_t ReferenceTurn(TCoordinateUnit unit, const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) {
    switch (unit) {
        case cuRad: return TurnAngleRad(a, b, c);
        case cuDeg: return TurnAngleDeg(a, b, c);
        case cuGrad: return TurnAngleGrad(a, b, c);
        default: return TurnAnglePlanar(a, b, c);
    }
}

// The points 0..Last smoothed; the input itself when nothing is to be done or
// the result would pass a million points.
inline std::vector<TFloatPoint> ReferenceSmooth(const TFloatPointArrayEx2& line, int passes, int r, int deviation,
                                                TCoordinateUnit unit, bool open) {
    std::vector<TFloatPoint> p(line.Pnt.begin(), line.Pnt.begin() + (line.Last + 1));
    if ((passes == 0 && deviation == 0) || line.Last <= 1) return p;
    int64_t total = open ? static_cast<int64_t>(p.size()) : static_cast<int64_t>(p.size()) - 1;
    for (int i = 0; i < passes; ++i) total *= 2;
    if (!open) total += 1;
    if (total > 1000000) return p;
    for (int pass = 0; pass < passes && r > 0; ++pass) {
        const double w1 = (r - 1.0) / r, w2 = 1.0 / r;
        std::vector<TFloatPoint> q;
        if (open) q.push_back(p.front());
        for (size_t k = 0; k + 1 < p.size(); ++k) {
            q.push_back({w1 * p[k].x + w2 * p[k + 1].x, w1 * p[k].y + w2 * p[k + 1].y});
            q.push_back({w2 * p[k].x + w1 * p[k + 1].x, w2 * p[k].y + w1 * p[k + 1].y});
        }
        q.push_back(open ? p.back() : q.front());
        p = q;
    }
    std::vector<TFloatPoint> d;
    for (size_t i = 0; i < p.size(); ++i)
        if (i + 1 == p.size() || !(p[i] == p[i + 1])) d.push_back(p[i]);
    if (d.size() <= 2 || deviation == 0) return d;
    std::vector<TFloatPoint> kept = {d.front()};
    const size_t last = d.size() - 1;
    size_t a = 0, b = 1;
    for (;;) {
        const size_t end = a + b;
        bool straight = true;
        for (size_t k = a + 1; k < end; ++k) {
            const int32_t t = ReferenceTurn(unit, d[a], d[k], d[end]);
            if (t > deviation && t < 360 - deviation) straight = false;
        }
        if (straight) {
            ++b;
        } else {
            kept.push_back(d[end - 1]);
            a = end - 1;
            b = 1;
        }
        if (end == last) {
            kept.push_back(d[last]);
            return kept;
        }
    }
}

}  // namespace tarnex::smoothtest
