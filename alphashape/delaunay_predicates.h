// Exact orientation and in-circle tests on doubles: a floating-point filter
// with a proven error bound answers almost every call; the rest are decided
// on the coordinates taken as integers (all scaled by one power of two).
// The filters are inline: the triangulation calls them millions of times.
#pragma once

#include <cmath>

namespace alphashape {

namespace detail {

int OrientExact(double ax, double ay, double bx, double by, double cx, double cy);
int InCircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);
int InCircleTie(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);

// The filters' bounds are those of the classic adaptive predicates: the
// rounded determinant is off by less than the bound times its permanent,
// provided no step overflows or falls to subnormal numbers. Differences of
// coordinates are kept well inside the range where that holds (zero, or
// between lo and hi); anything outside it goes to the exact test.
constexpr double Eps = 0x1p-53;
constexpr double OrientBound = (3 + 16 * Eps) * Eps;
constexpr double InCircleBound = (10 + 96 * Eps) * Eps;

inline bool Safe(double d, double lo, double hi) {
    const double a = std::fabs(d);
    return a == 0 || (a >= lo && a <= hi);
}

}  // namespace detail

// +1 when a, b, c turn counter-clockwise, -1 clockwise, 0 on one line.
inline int Orient(double ax, double ay, double bx, double by, double cx, double cy) {
    using namespace detail;
    const double acx = ax - cx, bcx = bx - cx, acy = ay - cy, bcy = by - cy;
    constexpr double lo = 0x1p-500, hi = 0x1p500;
    if (Safe(acx, lo, hi) && Safe(bcx, lo, hi) && Safe(acy, lo, hi) && Safe(bcy, lo, hi)) {
        const double l = acx * bcy, r = acy * bcx;
        const double det = l - r;
        const double bound = OrientBound * (std::fabs(l) + std::fabs(r));
        if (det > bound) return 1;
        if (-det > bound) return -1;
    }
    return OrientExact(ax, ay, bx, by, cx, cy);
}

// +1 when d lies inside the circle through a, b, c (counter-clockwise), -1
// outside, 0 on it. With a, b, c clockwise the sign is the other way.
inline int InCircle(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    using namespace detail;
    const double adx = ax - dx, bdx = bx - dx, cdx = cx - dx;
    const double ady = ay - dy, bdy = by - dy, cdy = cy - dy;
    constexpr double lo = 0x1p-240, hi = 0x1p240;
    if (Safe(adx, lo, hi) && Safe(bdx, lo, hi) && Safe(cdx, lo, hi) && Safe(ady, lo, hi) && Safe(bdy, lo, hi) &&
        Safe(cdy, lo, hi)) {
        const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
        const double cdxady = cdx * ady, adxcdy = adx * cdy;
        const double adxbdy = adx * bdy, bdxady = bdx * ady;
        const double alift = adx * adx + ady * ady;
        const double blift = bdx * bdx + bdy * bdy;
        const double clift = cdx * cdx + cdy * cdy;
        const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
        const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                                 (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                                 (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
        const double bound = InCircleBound * permanent;
        if (det > bound) return 1;
        if (-det > bound) return -1;
    }
    return InCircleExact(ax, ay, bx, by, cx, cy, dx, dy);
}

// InCircle with the points' lifts to the paraboloid raised by infinitesimals,
// larger for a point earlier in (x, y) order: four points on one circle get
// a sign too, the same whatever other points there are. Only when all four
// lie on one line is the answer 0.
inline int InCirclePerturbed(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    const int s = InCircle(ax, ay, bx, by, cx, cy, dx, dy);
    return s != 0 ? s : detail::InCircleTie(ax, ay, bx, by, cx, cy, dx, dy);
}

}  // namespace alphashape
