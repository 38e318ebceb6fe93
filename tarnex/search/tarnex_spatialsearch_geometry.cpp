#include "search/tarnex_spatialsearch_geometry.h"

#include <algorithm>
#include <cmath>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_functions_geometry.h"

namespace tarnex {

double PointSegmentDistancePlanar(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B) {
    const double h = (P.x - A.x) * (P.x - A.x) + (P.y - A.y) * (P.y - A.y);
    if (h == 0) return 0;
    const double l = (B.x - A.x) * (B.x - A.x) + (B.y - A.y) * (B.y - A.y);
    if (l == 0) return std::sqrt(h);
    const double m = (P.x - B.x) * (P.x - B.x) + (P.y - B.y) * (P.y - B.y);
    if (m == 0) return 0;
    if (m > l + h) return std::sqrt(h);  // behind A
    if (h > l + m) return std::sqrt(m);  // beyond B
    return std::fabs((A.y - B.y) * P.x + (B.x - A.x) * P.y + (A.x * B.y - B.x * A.y)) / std::sqrt(l);
}

namespace {

// Where the foot of P on the great circle through A and B falls, judged by
// the angles at A and at B between the segment and the way to P. The
// tangent at A towards X is (X - A) + A |X - A|^2 / 2, which needs only
// differences of nearby vectors and so stays exact for short segments.
enum class TFoot { BehindA, BeyondB, Inside };

TFoot FootOf(const TVec3& A, const TVec3& B, const TVec3& dAB, double t2, const TVec3& dAP, double e2,
             const TVec3& dBP, double u2) {
    if (Dot(dAB + A * (t2 / 2), dAP + A * (e2 / 2)) <= 0) return TFoot::BehindA;
    if (Dot(B * (t2 / 2) - dAB, dBP + B * (u2 / 2)) <= 0) return TFoot::BeyondB;
    return TFoot::Inside;
}

double AngleOfChord2(double c2) {
    const double c = std::sqrt(c2) / 2;
    return 2 * std::asin(c < 1 ? c : 1);
}

}  // namespace

double PointSegmentDistanceSphere(const TVec3& P, const TVec3& A, const TVec3& B) {
    const TVec3 dAP = P - A;
    const double e2 = Dot(dAP, dAP);
    if (e2 == 0) return 0;
    const TVec3 dAB = B - A;
    const double t2 = Dot(dAB, dAB);
    if (t2 == 0) return AngleOfChord2(e2);
    const TVec3 dBP = P - B;
    const double u2 = Dot(dBP, dBP);
    if (u2 == 0) return 0;
    switch (FootOf(A, B, dAB, t2, dAP, e2, dBP, u2)) {
        case TFoot::BehindA: return AngleOfChord2(e2);
        case TFoot::BeyondB: return AngleOfChord2(u2);
        case TFoot::Inside: break;
    }
    // The sine of the cross-track angle is P's component along the circle's
    // normal A x B (= A x (B - A)).
    const TVec3 n = Cross(A, dAB);
    const double s = std::fabs(Dot(dAP, n)) / Norm(n);
    return std::asin(s < 1 ? s : 1);
}

double SphereSegmentLowerBound(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B) {
    const double dlon = std::fabs(A.x - B.x);
    if (dlon > Pi / 2) return 0;
    // Every point X of the arc lies within half its length of an end, and
    // the length is at most |dlat| + |dlon| (along a meridian, then a
    // parallel), so X's latitude lies in [latLo, latHi].
    const double half = (std::fabs(A.y - B.y) + dlon) / 2;
    const double latLo = std::min(A.y, B.y) - half, latHi = std::max(A.y, B.y) + half;
    double bound = std::max({latLo - P.y, P.y - latHi, 0.0});
    // Along an arc of less than half a turn the longitude runs monotonically
    // between the ends. X lies at least asin(cos lat_X sin dlon_X) from P's
    // meridian; sin x >= x - x^3 / 6 bounds both factors from below.
    const double lonGap = std::max({std::min(A.x, B.x) - P.x, P.x - std::max(A.x, B.x), 0.0});
    if (lonGap > 0 && lonGap <= Pi / 2) {
        const double c = Pi / 2 - std::min(Pi / 2, std::max(std::fabs(latLo), std::fabs(latHi)));
        bound = std::max(bound, c * (1 - c * c / 6) * lonGap * (1 - lonGap * lonGap / 6));
    }
    return bound;
}

TSegmentProjection ProjectOnSegmentPlanar(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B) {
    TSegmentProjection r;
    r.len = std::hypot(B.x - A.x, B.y - A.y);
    const double v = (A.y - B.y) * P.x + (B.x - A.x) * P.y + (A.x * B.y - B.x * A.y);  // > 0: left
    r.side = v > 0 ? -1 : 1;
    const double f = (B.x - A.x) * (B.x - A.x) + (B.y - A.y) * (B.y - A.y);
    const double g = (P.x - A.x) * (P.x - A.x) + (P.y - A.y) * (P.y - A.y);
    if (f == 0 || g == 0) {
        r.Q = A;
        r.at = 1;
        r.cross = std::sqrt(g);
        return r;
    }
    const double m = (P.x - B.x) * (P.x - B.x) + (P.y - B.y) * (P.y - B.y);
    if (m == 0) {
        r.Q = B;
        r.at = 2;
        r.along = r.len;
        return r;
    }
    if (m > f + g) {
        r.Q = A;
        r.at = 1;
        r.cross = std::sqrt(g);
        return r;
    }
    if (g > f + m) {
        r.Q = B;
        r.at = 2;
        r.cross = std::sqrt(m);
        r.along = r.len;
        return r;
    }
    const double k = ((P.x - A.x) * (B.x - A.x) + (P.y - A.y) * (B.y - A.y)) / f;
    r.Q = {A.x + k * (B.x - A.x), A.y + k * (B.y - A.y)};
    r.cross = std::fabs(v) / r.len;
    r.along = r.len * k;
    return r;
}

TSegmentProjection ProjectOnSegmentSphere(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B) {
    TSegmentProjection r;
    const TVec3 a = UnitVector(A), b = UnitVector(B), p = UnitVector(P);
    const TVec3 dAB = b - a, dAP = p - a, dBP = p - b;
    const double t2 = Dot(dAB, dAB), e2 = Dot(dAP, dAP), u2 = Dot(dBP, dBP);
    const TVec3 n = Cross(a, dAB);
    r.len = AngleOfChord2(t2);
    // Travelling A->B, the normal A x B points to the left.
    r.side = Dot(dAP, n) > 0 ? -1 : 1;
    const double e = AngleOfChord2(e2);
    if (t2 == 0 || e2 == 0) {
        r.Q = A;
        r.at = 1;
        r.cross = e;
        return r;
    }
    if (u2 == 0) {
        r.Q = B;
        r.at = 2;
        r.along = r.len;
        return r;
    }
    switch (FootOf(a, b, dAB, t2, dAP, e2, dBP, u2)) {
        case TFoot::BehindA:
            r.Q = A;
            r.at = 1;
            r.cross = e;
            return r;
        case TFoot::BeyondB:
            r.Q = B;
            r.at = 2;
            r.cross = AngleOfChord2(u2);
            r.along = r.len;
            return r;
        case TFoot::Inside: break;
    }
    const TVec3 nh = n * (1 / Norm(n));
    const double s = Dot(dAP, nh);
    r.cross = std::asin(std::min(1.0, std::fabs(s)));
    TVec3 q = p - nh * s;  // the foot, pulled back onto the sphere
    q = q * (1 / Norm(q));
    r.along = ChordAngle(a, q);
    r.Q.x = std::atan2(q.y, q.x);
    if (r.Q.x >= Pi) r.Q.x -= TwoPi;
    r.Q.y = std::atan2(q.z, std::hypot(q.x, q.y));
    return r;
}

double SegmentDirection(const TFloatPoint& A, const TFloatPoint& B, TCoordinateUnit Unit) {
    double d;
    switch (Unit) {
        case cuDeg: d = BearingDeg(A, B) * RadToDeg; break;
        case cuGrad: d = BearingGrad(A, B) * RadToDeg; break;
        case cuRad:
            d = BearingDeg({A.x * RadToDeg, A.y * RadToDeg}, {B.x * RadToDeg, B.y * RadToDeg}) * RadToDeg;
            break;
        default:
            if (B.x == A.x) return B.y < A.y ? 180 : 0;
            d = std::atan2(B.y - A.y, B.x - A.x) * RadToDeg + 270;
            break;
    }
    if (d >= 360) d -= 360;
    return d;
}

double RadiansPerUnit(TCoordinateUnit Unit) {
    switch (Unit) {
        case cuDeg: return DegToRad;
        case cuGrad: return GradToRad;
        default: return 1;
    }
}

double HalfTurn(TCoordinateUnit Unit) {
    switch (Unit) {
        case cuRad: return Pi;
        case cuDeg: return 180;
        case cuGrad: return 200;
        default: return 0;
    }
}

TFloatRect RadiusRect(const TFloatPoint& P, double r, TCoordinateUnit Unit) {
    if (!IsAngularUnit(Unit)) return {P.x - r, P.y - r, P.x + r, P.y + r};
    const double perUnit = RadiansPerUnit(Unit);
    const double rU = r / perUnit;
    TFloatRect R{0, P.y - rU, 0, P.y + rU};
    // Circles of latitude shrink towards the pole, so the band's widest
    // longitude span is at its edge nearer the pole.
    const double polar = std::max(std::fabs(R.ymin), std::fabs(R.ymax)) * perUnit;
    const double half = HalfTurn(Unit);
    double w = half;
    if (polar < Pi / 2) w = std::min(half, rU / std::cos(polar));
    R.xmin = P.x - w;
    R.xmax = P.x + w;
    return R;
}

bool RectsMeet(const TFloatRect& S, const TFloatRect& C, double halfTurn) {
    if (!(S.ymin <= C.ymax && C.ymin <= S.ymax)) return false;
    const auto meetsX = [&](double shift) { return S.xmin + shift <= C.xmax && C.xmin <= S.xmax + shift; };
    if (meetsX(0)) return true;
    if (halfTurn == 0) return false;
    return (S.xmin < -halfTurn && meetsX(2 * halfTurn)) || (S.xmax > halfTurn && meetsX(-2 * halfTurn));
}

}  // namespace tarnex
