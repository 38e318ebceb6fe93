/*
 * Computes angles, bearings and lengths on a sphere, and turn, containment and crossing tests on
 * planar coordinates. Functions for degrees and grads scale their points to radians and hand them
 * to a shared radian core, so the spherical formulas exist once. A turn angle is the difference of
 * two bearings, rounded and folded by NormaliseTurn. Functions that take a polyline or ring
 * structure and read its points call CheckLine first, since Last and Count are kept apart from the
 * size of Pnt. PolylineQuality combines the turn angles with a segment crossing test of its own.
 */
#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_functions_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/tarnex_format.h"

namespace tarnex {

namespace {

TFloatPoint Scaled(const TFloatPoint& p, double f) { return {p.x * f, p.y * f}; }

double Sqr(double v) { return v * v; }

}  // namespace

double CentralAngle(const TFloatPoint& P1, double Cos1, const TFloatPoint& P2, double Cos2) {
    // The x difference enters only through a squared sine, so the date line needs no special case:
    // longitudes 179 and -179 differ by 358 degrees, and the sine of half of that has the same
    // square as for 2 degrees.
    const double h = std::sqrt(Sqr(std::sin((P1.y - P2.y) / 2)) + Cos1 * Cos2 * Sqr(std::sin((P1.x - P2.x) / 2)));
    // For nearly opposite points rounding can lift h slightly above 1, where asin has no value,
    // hence the clamp.
    return 2 * std::asin(ClampUnit(h));
}

namespace {

// Central angle for radian coordinates.
double HaversineRad(const TFloatPoint& P1, const TFloatPoint& P2) {
    return CentralAngle(P1, std::cos(P1.y), P2, std::cos(P2.y));
}

// Bearing from north toward the west, [0, 2*pi), for radian coordinates.
double BearingFromRad(const TFloatPoint& P1, const TFloatPoint& P2) {
    // Start minus end makes west positive. From (0, 0) to a point due east, dl is negative, atan2
    // gives -pi/2 and the loop below turns it into 3*pi/2, that is 270 degrees.
    const double dl = P1.x - P2.x;
    // atan2 yields -pi to pi. Adding 2*pi to a tiny negative value can round to 2*pi itself, which
    // the second loop brings back to 0.
    double b = std::atan2(std::sin(dl) * std::cos(P2.y),
                          std::cos(P1.y) * std::sin(P2.y) - std::sin(P1.y) * std::cos(P2.y) * std::cos(dl));
    while (b < 0) b += TwoPi;
    while (b >= TwoPi) b -= TwoPi;
    return b;
}

// TurnAngleRad treats both faults alike; BearingRad needs them apart to choose its message.
enum class BearingFault { None, InvalidOp, ZeroDivide };

// BearingRad without raising: the arithmetic failures the turn angles swallow
// are reported instead.
BearingFault TryBearingRad(const TFloatPoint& P1, const TFloatPoint& P2, double& result) {
    if (!std::isfinite(P1.x) || !std::isfinite(P1.y) || !std::isfinite(P2.x) || !std::isfinite(P2.y))
        return BearingFault::InvalidOp;
    const double c1 = std::cos(P1.y);
    if (c1 < 1e-30) {  // at a pole every direction leads the same way
        result = P1.y > 0 ? 270 : 90;
        return BearingFault::None;
    }
    const double d = HaversineRad(P1, P2);
    // Spherical law of cosines: num / den is the cosine of the angle at P1 between north and the
    // way to P2.
    const double num = std::sin(P2.y) - std::sin(P1.y) * std::cos(d);
    const double den = std::sin(d) * c1;
    // Equal points give d = 0 and 0 / 0, an invalid operation; a nonzero num over 0 is a division
    // by zero. Both must leave before the quotient is formed.
    if (den == 0) return num == 0 || std::isnan(num) ? BearingFault::InvalidOp : BearingFault::ZeroDivide;
    const double a = std::acos(ClampUnit(num / den)) * RadToDeg;
    // acos covers only 0 to 180, so the sign of the x difference picks the side: west keeps a,
    // anything else takes 360 - a. Due east is 360 - 90 = 270; due north comes out as 360, not 0.
    result = std::sin(P2.x - P1.x) < 0 ? a : 360 - a;
    return BearingFault::None;
}

// Normalises a rounded angle difference to 0..359.
int32_t NormaliseTurn(double diff) {
    if (!std::isfinite(diff)) return 0;
    // Rounding comes before folding, so 359.6 becomes 360 and then 0. A difference of 10 - 350 =
    // -340 becomes 20.
    auto a = static_cast<int32_t>(RoundHalfEven(diff));
    while (a < 0) a += 360;
    while (a >= 360) a -= 360;
    return a;
}

// Points are read up to Last / Count; a polyline that claims more points
// than it holds is refused rather than read past its end.
void CheckLine(const TFloatPointArrayEx2& Line) {
    // Last is the index of the final point and must stay below the size; a negative Last means an
    // empty line and passes. The sign is tested first because the cast would make a negative value
    // huge.
    if (Line.Last >= 0 && static_cast<size_t>(Line.Last) >= Line.Pnt.size())
        throw EOutOfRange("Range check error");
}

void CheckLine(const TFloatPointArrayEx& Line) {
    // Count is a number of points, so here it may equal the size.
    if (Line.Count > 0 && static_cast<size_t>(Line.Count) > Line.Pnt.size())
        throw EOutOfRange("Range check error");
}

}  // namespace

double AngularDistanceDeg(const TFloatPoint& P1, const TFloatPoint& P2) {
    return HaversineRad(Scaled(P1, DegToRad), Scaled(P2, DegToRad));
}

double AngularDistanceGrad(const TFloatPoint& P1, const TFloatPoint& P2) {
    return HaversineRad(Scaled(P1, GradToRad), Scaled(P2, GradToRad));
}

double AngularPolylineLength(const TFloatPoint* P, size_t N, double ToRad) {
    double len = 0;
    // Leaves before P[0] is read, so P is not touched when N is 0. A single point also gives 0.
    if (N == 0) return len;
    // Each vertex ends one segment and starts the next: its cosine serves both.
    TFloatPoint a = Scaled(P[0], ToRad);
    double cosA = std::cos(a.y);
    for (size_t i = 1; i < N; ++i) {
        const TFloatPoint b = Scaled(P[i], ToRad);
        const double cosB = std::cos(b.y);
        len += CentralAngle(a, cosA, b, cosB);
        a = b;
        cosA = cosB;
    }
    return len;
}

double BearingDeg(const TFloatPoint& P1, const TFloatPoint& P2) {
    return BearingFromRad(Scaled(P1, DegToRad), Scaled(P2, DegToRad));
}

double BearingGrad(const TFloatPoint& P1, const TFloatPoint& P2) {
    return BearingFromRad(Scaled(P1, GradToRad), Scaled(P2, GradToRad));
}

double BearingRad(const TFloatPoint& P1, const TFloatPoint& P2) {
    double result = 0;
    switch (TryBearingRad(P1, P2, result)) {
        case BearingFault::None: return result;
        case BearingFault::ZeroDivide: throw Exception("Floating point division by zero");
        case BearingFault::InvalidOp: break;
    }
    throw Exception("Invalid floating point operation");
}

int32_t TurnAngleRad(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3) {
    double inBearing = 0, outBearing = 0;
    if (TryBearingRad(P2, P3, outBearing) != BearingFault::None) return 0;
    if (TryBearingRad(P1, P2, inBearing) != BearingFault::None) return 0;
    // Going east and then north, the bearings are 270 and 360, so the turn is 90, a left.
    return NormaliseTurn(outBearing - inBearing);
}

int32_t TurnAngleDeg(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3) {
    return TurnAngleRad(Scaled(P1, DegToRad), Scaled(P2, DegToRad), Scaled(P3, DegToRad));
}

int32_t TurnAngleGrad(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3) {
    return TurnAngleRad(Scaled(P1, GradToRad), Scaled(P2, GradToRad), Scaled(P3, GradToRad));
}

double PlanarBearing(double DX, double DY) {
    // Handled before any division; a zero vector counts as direction 0 instead of failing.
    if (DY == 0) return DX >= 0 ? 0 : 180;
    if (DY > 0) {
        if (DX == 0) return 90;
        const double a = std::atan(DY / DX) * RadToDeg;
        // atan covers only -90 to 90, so the signs of DX and DY restore the quadrant: (-1, 1)
        // gives -45 + 180 = 135, and below the axis (1, -1) gives -45 + 360 = 315.
        return DX > 0 ? a : a + 180;
    }
    if (DX == 0) return 270;
    const double a = std::atan(DY / DX) * RadToDeg;
    return DX > 0 ? a + 360 : a + 180;
}

int32_t TurnAnglePlanar(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3) {
    return NormaliseTurn(PlanarBearing(P3.x - P2.x, P3.y - P2.y) - PlanarBearing(P2.x - P1.x, P2.y - P1.y));
}

TFloatRect GrowRectPercent(const TFloatRect& Rect, double Percent) {
    // The margin goes on both sides: a width of 10 grown by 10 percent becomes 12.
    const double dx = (Rect.xmax - Rect.xmin) * Percent / 100;
    const double dy = (Rect.ymax - Rect.ymin) * Percent / 100;
    return {Rect.xmin - dx, Rect.ymin - dy, Rect.xmax + dx, Rect.ymax + dy};
}

TFloatRect GrowRectDistance(const TFloatRect& Rect, TCoordinateUnit Unit, double Factor, double DistKm) {
    double gx = 0, gy = 0;
    switch (Unit) {
        case cuRad:
            gy = DistKm / 40000 * TwoPi;
            gx = gy / std::cos(Rect.ymax);
            break;
        case cuDeg:
            // 100 km is 0.9 degrees of latitude; with ymax at 60 degrees the x margin doubles to
            // 1.8. Factor plays no part for angular units.
            gy = DistKm / 40000 * 360;
            gx = gy / std::cos(Rect.ymax * DegToRad);
            break;
        case cuGrad:
            gy = DistKm / 40000 * 400;
            gx = gy / std::cos(Rect.ymax * GradToRad);
            break;
        default:
            gx = gy = DistKm / Factor;
            break;
    }
    return {Rect.xmin - gx, Rect.ymin - gy, Rect.xmax + gx, Rect.ymax + gy};
}

void ExtendRect(TFloatRect& Rect, const TFloatPoint& P) {
    // The four tests are independent, not else branches, so a rectangle started with its minimum
    // above its maximum can take both limits from the first point.
    if (P.x < Rect.xmin) Rect.xmin = P.x;
    if (P.x > Rect.xmax) Rect.xmax = P.x;
    if (P.y < Rect.ymin) Rect.ymin = P.y;
    if (P.y > Rect.ymax) Rect.ymax = P.y;
}

bool PointInPolygon(const TFloatPoint& P, const TFloatPointArrayEx2& Ring) {
    CheckLine(Ring);
    bool inside = false;
    // j trails i and starts at Last, so the closing edge is tested too; if the ring repeats its
    // first point, that edge has no height and never counts. With Last = -1 the loop does not run
    // and the result is false.
    for (int32_t i = 0, j = Ring.Last; i <= Ring.Last; j = i++) {
        const TFloatPoint& a = Ring.Pnt[i];
        const TFloatPoint& b = Ring.Pnt[j];
        // Lower end inclusive, upper exclusive: a vertex on the ray counts once,
        // and horizontal edges never count (no division by zero).
        if (P.y >= std::min(a.y, b.y) && P.y < std::max(a.y, b.y) &&
            P.x < a.x + (b.x - a.x) * (P.y - a.y) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

bool SegmentCrossesPolyline(const TFloatPoint& A, const TFloatPoint& B, const TFloatPointArrayEx2& Line) {
    CheckLine(Line);
    for (int32_t j = 0; j < Line.Last; ++j) {
        const double x1 = Line.Pnt[j].x, y1 = Line.Pnt[j].y;
        const double x2 = Line.Pnt[j + 1].x, y2 = Line.Pnt[j + 1].y;
        // D is the cross product of the two directions, 0 for parallel segments and for any of
        // zero length. s and t are the fractions along A-B and along the line's segment where they
        // meet: (0,0)-(2,2) against (0,2)-(2,0) gives D = -8 and s = t = 0.5.
        const double D = (B.x - A.x) * (y2 - y1) - (B.y - A.y) * (x2 - x1);
        if (D == 0) continue;
        const double s = ((A.y - y1) * (x2 - x1) - (A.x - x1) * (y2 - y1)) / D;
        const double t = ((A.y - y1) * (B.x - A.x) - (A.x - x1) * (B.y - A.y)) / D;
        if (s >= 0 && s <= 1 && t >= 0 && t <= 1) return true;
    }
    return false;
}

bool IsClockwise(const TFloatPointArrayEx2& Ring) {
    CheckLine(Ring);
    const int32_t last = Ring.Last;
    if (last < 1) return true;  // no area: degenerate
    // The lowest (then rightmost) vertex is convex, so the turn there gives
    // the orientation of the whole ring.
    int32_t v = 0;
    for (int32_t i = 1; i <= last; ++i) {
        const TFloatPoint& c = Ring.Pnt[i];
        const TFloatPoint& best = Ring.Pnt[v];
        if (c.y < best.y || (c.y == best.y && c.x > best.x)) v = i;
    }
    // Indexes wrap modulo last, not last + 1, because point Last repeats point 0: in a closed
    // square with last = 4, the neighbours of vertex 0 are 3 and 1.
    const TFloatPoint& p = Ring.Pnt[(v + last - 1) % last];
    const TFloatPoint& n = Ring.Pnt[(v + 1) % last];
    const TFloatPoint& c = Ring.Pnt[v];
    const double cross = (c.x - p.x) * (n.y - p.y) - (c.y - p.y) * (n.x - p.x);
    // Written as a negation so that a cross product that is not a number also counts as clockwise.
    return !(cross > 0);
}

void ReversePolyline(TFloatPointArrayEx2& Line) {
    CheckLine(Line);
    if (Line.Last < 0) return;
    // Only points 0..Last move; spare slots behind them in Pnt stay where they are. The end values
    // must be swapped along with the points, as they belong to the ends.
    std::reverse(Line.Pnt.begin(), Line.Pnt.begin() + Line.Last + 1);
    std::swap(Line.Z1, Line.Z2);
    std::swap(Line.Side1, Line.Side2);
    std::swap(Line.Zi1, Line.Zi2);
}

bool IsPointRoute(const TRoute& Route) {
    return Route.percent1 == Route.percent2 && Route.links.size() == 1;
}

namespace {

// One segment of a polyline for the crossing test: vertical, or y = m x + b.
struct Segment {
    double x1, y1, x2, y2;
    // When this is set, m and b are just 0 and describe no line, so test it before using them.
    bool vertical;
    double m, b;
};

// Collinear segments overlap when an end of one lies strictly inside the
// other's y range (so horizontal ones never do).
bool Overlap(const Segment& i, const Segment& j) {
    return StrictlyBetween(j.y1, i.y1, i.y2) || StrictlyBetween(j.y2, i.y1, i.y2) ||
           StrictlyBetween(i.y1, j.y1, j.y2) || StrictlyBetween(i.y2, j.y1, j.y2);
}

bool VerticalMeets(const Segment& v, const Segment& o) {
    // The first argument must be the vertical segment and the second must not be, since its m and
    // b give the height at v.x1. Touching at an end does not count.
    return StrictlyBetween(v.x1, o.x1, o.x2) && StrictlyBetween(o.m * v.x1 + o.b, v.y1, v.y2);
}

bool Meet(const Segment& i, const Segment& j) {
    if (i.vertical && j.vertical) return i.x1 == j.x1 && Overlap(i, j);
    if (i.vertical) return VerticalMeets(i, j);
    if (j.vertical) return VerticalMeets(j, i);
    if (i.m != j.m) {
        // Where the lines y = m x + b are equal: y = x and y = -x + 2 give X = (0 - 2) / (-1 - 1)
        // = 1. X must lie inside both x ranges.
        const double X = (i.b - j.b) / (j.m - i.m);
        return StrictlyBetween(X, i.x1, i.x2) && StrictlyBetween(X, j.x1, j.x2);
    }
    return i.b == j.b && Overlap(i, j);
}

}  // namespace

int32_t PolylineQuality(const TFloatPointArrayEx& Line, TCoordinateUnit Unit, int32_t Tolerance) {
    CheckLine(Line);
    const int32_t n = Line.Count;
    if (n <= 1) return 0;
    const TFloatPointArray& p = Line.Pnt;

    // Compares every pair, so time grows with the square of n, and a closed line scores 1 through
    // its equal ends. Passing this loop also guarantees that no segment below has zero length.
    for (int32_t i = 0; i < n - 1; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            if (p[i].x == p[j].x && p[i].y == p[j].y) return 1;

    int32_t score = 0;
    for (int32_t i = 0; i + 2 < n; ++i) {
        int32_t a = 0;
        switch (Unit) {
            case cuDeg: a = TurnAngleDeg(p[i], p[i + 1], p[i + 2]); break;
            case cuRad: a = TurnAngleRad(p[i], p[i + 1], p[i + 2]); break;
            case cuGrad: a = TurnAngleGrad(p[i], p[i + 1], p[i + 2]); break;
            default: a = TurnAnglePlanar(p[i], p[i + 1], p[i + 2]); break;
        }
        // Both limits are exclusive: with Tolerance 10, a turn of 175 adds 500 and one of 170 adds
        // nothing. The 64-bit sums keep a very large Tolerance from overflowing.
        if (180 - int64_t(Tolerance) < a && a < 180 + int64_t(Tolerance)) {
            score += std::abs(180 - a) * 100;
            break;
        }
    }

    std::vector<Segment> seg(static_cast<size_t>(n - 1));
    for (int32_t k = 0; k < n - 1; ++k) {
        Segment& s = seg[k];
        s = {p[k].x, p[k].y, p[k + 1].x, p[k + 1].y, p[k].x == p[k + 1].x, 0, 0};
        if (!s.vertical) {
            s.m = (s.y2 - s.y1) / (s.x2 - s.x1);
            // The y value at x = 0, taken from both end points: (1,3)-(2,5) has m = 2 and b = (3*2
            // - 5*1) / 1 = 1.
            s.b = (s.y1 * s.x2 - s.y2 * s.x1) / (s.x2 - s.x1);
        }
    }
    // Starts at i + 2 because neighbouring segments share a vertex. The first crossing ends the
    // search, so 2 is added at most once.
    for (int32_t i = 0; i + 2 < n - 1; ++i)
        for (int32_t j = i + 2; j < n - 1; ++j)
            if (Meet(seg[i], seg[j])) return score + 2;
    return score;
}

bool StrictlyBetween(double A, double B, double C) { return (B < A && A < C) || (C < A && A < B); }

bool BetweenInclusive(int32_t A, int32_t B, int32_t C) { return (B <= A && A <= C) || (C <= A && A <= B); }

int32_t CeilLog2(int32_t N) {
    // Starting at 1 gives 1 for any N up to 2, negatives included; N = 5 gives 3. The shift is
    // 64-bit because the largest N needs k = 31, which a 32-bit signed value could not hold.
    int32_t k = 1;
    while ((int64_t(1) << k) < N) ++k;
    return k;
}

}  // namespace tarnex
