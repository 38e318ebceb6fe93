#include "isochrone/tarnex_smooth.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/tarnex_angles.h"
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
    // Passes alternate between two buffers sized once for the last pass, so
    // nothing is allocated or zero-filled per pass.
    const int32_t total = SmoothedPointCount(Count, passes, open);
    TFloatPointArray src, dst;
    if (total > 0) {
        src.reserve(static_cast<size_t>(total));
        dst.reserve(static_cast<size_t>(total));
    }
    src.assign(Pnt.begin(), Pnt.begin() + Count);
    for (int pass = 0; pass < passes; ++pass) {
        dst.clear();
        const size_t n = src.size();
        if (open) dst.push_back(src[0]);
        for (size_t k = 0; k + 1 < n; ++k) {
            const TFloatPoint& a = src[k];
            const TFloatPoint& b = src[k + 1];
            dst.push_back({w1 * a.x + w2 * b.x, w1 * a.y + w2 * b.y});
            dst.push_back({w2 * a.x + w1 * b.x, w2 * a.y + w1 * b.y});
        }
        dst.push_back(open ? src[n - 1] : dst.front());
        src.swap(dst);
    }
    Count = static_cast<int32_t>(src.size());
    // A short array takes the result buffer as it is rather than growing
    // (and zero-filling) to be overwritten.
    if (Pnt.size() < src.size())
        Pnt.swap(src);
    else
        std::copy(src.begin(), src.end(), Pnt.begin());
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

enum class TStraight { No, Yes, Unsure };

// The span test re-checks every point of a growing span, so it runs about
// span-length times per point, and the turn angle behind it takes two
// arctangents (in the plane) or a dozen trigonometric calls (on the sphere).
// The turn of u = P2 - P1 into v = P3 - P2 rounds to at most `deviation`
// degrees either way exactly when |angle(u, v)| < deviation + 0.5; the cross
// and dot products of u and v decide that without trigonometry whenever the
// angle is clear of the limit by a margin. Otherwise, and for degenerate
// vectors, the answer is Unsure and the exact turn angle decides (it also
// settles the rounding of a half degree).
//
// In the plane u and v are the very differences the exact angle takes, so a
// hair of margin covers its rounding errors. On the sphere u and v are taken
// in the plane tangent at P1 (longitudes shrunk by the cosine of P1's
// latitude); with every point within 75 degrees of the equator and both
// vectors between 2e-9 and 1e-4 radians long (a centimetre to 640 m), this
// plane and the rounding of the exact bearings (arccosines of near-unit
// ratios) stay within a tenth of a degree of the exact angle (a hundredth
// in random trials at 75 degrees), and the margin is 0.3 degrees.
class TQuickStraightTest {
public:
    TQuickStraightTest(TCoordinateUnit unit, uint8_t deviation) {
        double margin = 1e-6;
        switch (unit) {
            case cuRad: sphere = 1; break;
            case cuDeg: sphere = DegToRad; break;
            case cuGrad: sphere = GradToRad; break;
            default: break;
        }
        if (sphere > 0) margin = 0.3;
        // Near 90 degrees a turn of 90 (dot product 0) could still count as
        // straight; the exact test is left to decide such spans.
        on = deviation > 0 && deviation + 0.5 + margin < 89;
        inside = std::tan((deviation + 0.5 - margin) * DegToRad);
        outside = std::tan((deviation + 0.5 + margin) * DegToRad);
    }

    TStraight operator()(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3) {
        if (!on) return TStraight::Unsure;
        double ux = P2.x - P1.x, uy = P2.y - P1.y;
        double vx = P3.x - P2.x, vy = P3.y - P2.y;
        double uu, vv;
        if (sphere > 0) {
            constexpr double maxLat = 75 * DegToRad;
            const double y1 = P1.y * sphere, y2 = P2.y * sphere, y3 = P3.y * sphere;
            if (!(std::fabs(y1) <= maxLat && std::fabs(y2) <= maxLat && std::fabs(y3) <= maxLat))
                return TStraight::Unsure;
            if (&P1 != anchor) {  // a span keeps its first point while it grows
                anchor = &P1;
                shrink = std::cos(y1) * sphere;
            }
            ux *= shrink, vx *= shrink, uy *= sphere, vy *= sphere;
            uu = ux * ux + uy * uy, vv = vx * vx + vy * vy;
            if (!(uu > 4e-18 && uu < 1e-8 && vv > 4e-18 && vv < 1e-8)) return TStraight::Unsure;
        } else {
            uu = ux * ux + uy * uy, vv = vx * vx + vy * vy;
            // A zero vector has a bearing of 0 there, not a direction; tiny or
            // huge ones could lose the products to underflow or overflow.
            if (!(uu > 1e-200 && uu < 1e200 && vv > 1e-200 && vv < 1e200)) return TStraight::Unsure;
        }
        const double cross = std::fabs(ux * vy - uy * vx);
        const double dot = ux * vx + uy * vy;
        if (dot <= 0 || cross > dot * outside) return TStraight::No;
        if (cross < dot * inside) return TStraight::Yes;
        return TStraight::Unsure;
    }

private:
    bool on = false;
    double sphere = 0;  // radians per coordinate unit; 0 in the plane
    double inside = 0, outside = 0;
    const TFloatPoint* anchor = nullptr;
    double shrink = 0;
};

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
    TQuickStraightTest quick(unit, deviation);
    const int32_t last = Count - 1;
    TFloatPointArray kept;
    kept.push_back(Pnt[0]);
    int32_t a = 0, b = 1;
    for (;;) {
        const int32_t end = a + b;
        bool straight = true;
        for (int32_t k = a + 1; k < end && straight; ++k) {
            const TStraight q = quick(Pnt[a], Pnt[k], Pnt[end]);
            if (q != TStraight::Unsure) {
                straight = q == TStraight::Yes;
                continue;
            }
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
    if (SmoothedPointCount(n, passes, open) == 0) return;
    // A line claiming more points than it holds reads the missing ones as 0.
    if (Line.Pnt.size() < static_cast<size_t>(n)) Line.Pnt.resize(static_cast<size_t>(n));
    int32_t count = n;
    CutCorners(Line.Pnt, count, passes, rounded, open);
    ThinPolyline(Line.Pnt, count, unit, deviation);
    Line.Last = count - 1;
}

}  // namespace tarnex
