#include "isochrone/tarnex_smooth.h"

#include <utility>

#include "foundation/tarnex_functions_geometry.h"

namespace tarnex {

int32_t SmoothedPointCount(int32_t n, uint8_t passes, bool open) {
    // Doubling stops as soon as the cap is passed, so 255 passes cannot overflow.
    int64_t count = open ? n : n - 1;
    for (int i = 0; i < passes; ++i) {
        count *= 2;
        if (count > MaxSmoothedPoints) return 0;
    }
    if (!open) count += 1;
    return count > MaxSmoothedPoints ? 0 : static_cast<int32_t>(count);
}

void CutCorners(TFloatPointArray& Pnt, int32_t& Count, uint8_t passes, uint8_t r, bool open) {
    if (passes == 0 || r == 0 || Count < 2) return;
    const double w1 = (r - 1.0) / r;
    const double w2 = 1.0 / r;
    TFloatPointArray out;
    for (int pass = 0; pass < passes; ++pass) {
        out.clear();
        out.reserve(open ? 2 * static_cast<size_t>(Count) : 2 * static_cast<size_t>(Count - 1) + 1);
        if (open) out.push_back(Pnt[0]);
        for (int32_t k = 0; k + 1 < Count; ++k) {
            const TFloatPoint& a = Pnt[k];
            const TFloatPoint& b = Pnt[k + 1];
            out.push_back({w1 * a.x + w2 * b.x, w1 * a.y + w2 * b.y});
            out.push_back({w2 * a.x + w1 * b.x, w2 * a.y + w1 * b.y});
        }
        out.push_back(open ? Pnt[Count - 1] : out.front());
        Count = static_cast<int32_t>(out.size());
        if (Pnt.size() < out.size()) Pnt.resize(out.size());
        std::copy(out.begin(), out.end(), Pnt.begin());
    }
}

namespace {

using TurnAngleFn = int32_t (*)(const TFloatPoint&, const TFloatPoint&, const TFloatPoint&);

TurnAngleFn TurnAngleFor(TCoordinateUnit unit) {
    switch (unit) {
        case cuRad: return TurnAngleRad;
        case cuDeg: return TurnAngleDeg;
        case cuGrad: return TurnAngleGrad;
        default: return TurnAnglePlanar;
    }
}

}  // namespace

void ThinPolyline(TFloatPointArray& Pnt, int32_t& Count, TCoordinateUnit unit, uint8_t deviation) {
    int32_t n = 0;
    for (int32_t i = 0; i < Count; ++i) {
        if (i + 1 < Count && Pnt[i] == Pnt[i + 1]) continue;
        Pnt[n++] = Pnt[i];
    }
    Count = n;
    if (Count <= 2 || deviation == 0) return;

    const TurnAngleFn turn = TurnAngleFor(unit);
    const int32_t last = Count - 1;
    TFloatPointArray kept;
    kept.push_back(Pnt[0]);
    int32_t a = 0, b = 1;
    for (;;) {
        const int32_t end = a + b;
        bool straight = true;
        for (int32_t k = a + 1; k < end && straight; ++k) {
            const int32_t t = turn(Pnt[a], Pnt[k], Pnt[end]);
            straight = t <= deviation || t >= 360 - deviation;
        }
        if (straight) {
            ++b;
        } else {
            kept.push_back(Pnt[end - 1]);
            a = end - 1;
            b = 1;
        }
        if (end == last) {
            kept.push_back(Pnt[last]);
            break;
        }
    }
    Count = static_cast<int32_t>(kept.size());
    std::copy(kept.begin(), kept.end(), Pnt.begin());
}

void SmoothPolyline(TFloatPointArrayEx2& Line, uint8_t passes, uint8_t rounded, uint8_t deviation,
                    TCoordinateUnit unit, bool open) {
    if ((passes == 0 && deviation == 0) || Line.Last <= 1) return;
    const int32_t n = Line.Last + 1;
    const int32_t N = SmoothedPointCount(n, passes, open);
    if (N == 0) return;
    if (static_cast<int32_t>(Line.Pnt.size()) < N) Line.Pnt.resize(N);
    int32_t count = n;
    CutCorners(Line.Pnt, count, passes, rounded, open);
    ThinPolyline(Line.Pnt, count, unit, deviation);
    Line.Last = count - 1;
}

}  // namespace tarnex
