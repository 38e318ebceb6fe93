// Sign tests of the Voronoi sweep decided exactly: evaluated in doubles
// first, and again in exact arithmetic only where rounding could have
// changed the sign. Sites a rounding off a line or a circle, and near twins,
// then never get two answers from two tests that should agree.
#pragma once

#include <cmath>

#include "foundation/tarnex_types.h"

namespace tarnex {

namespace predicates_detail {

// Half an ulp of 1: the relative rounding error of one double operation.
inline constexpr double Eps = 0x1p-53;
// Below this size a product can lose bits to underflow, which the error
// bounds do not cover.
inline constexpr double Tiny = 1e-250;

inline int SignOf(double v) noexcept { return (v > 0) - (v < 0); }

int Orient2dSignExact(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept;
int NearerArcSignExact(const TFloatPoint& p, const TFloatPoint& r0, const TFloatPoint& r1) noexcept;
int InCircleSignExact(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c, const TFloatPoint& d) noexcept;
// InCircleSignExact in expansions throughout.
int InCircleSignExpansion(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c,
                          const TFloatPoint& d) noexcept;
int CircleTopBelowSignExact(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c,
                            const TFloatPoint& s) noexcept;
// CircleTopY in double-doubles throughout.
double CircleTopYDD(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept;
// CircleCentre in double-doubles throughout.
TFloatPoint CircleCentreDD(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept;

}  // namespace predicates_detail

// Sign of the turn a -> b -> c: +1 counter-clockwise, -1 clockwise, 0 on one
// line.
inline int Orient2dSign(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept {
    using namespace predicates_detail;
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double det = left - right;
    const double bound = (3 + 16 * Eps) * Eps * (std::fabs(left) + std::fabs(right));
    if (std::fabs(det) > bound && bound > Tiny) return SignOf(det);
    return Orient2dSignExact(a, b, c);
}

// The sweep line at p.y, both sites at or below it: +1 where p lies under
// r1's parabola rather than r0's (compared at p.x), -1 for r0's, 0 on their
// meeting point. Exactly the sign of |p-r0|^2 (p.y-r1.y) - |p-r1|^2 (p.y-r0.y).
inline int NearerArcSign(const TFloatPoint& p, const TFloatPoint& r0, const TFloatPoint& r1) noexcept {
    using namespace predicates_detail;
    const double ax = p.x - r0.x, ay = p.y - r0.y;
    const double bx = p.x - r1.x, by = p.y - r1.y;
    const double t1 = (bx * bx + by * by) * ay;
    const double t0 = (ax * ax + ay * ay) * by;
    const double det = t1 - t0;
    // Each term is a product of three rounded differences: well under 16
    // roundings of the terms' size.
    const double bound = 16 * Eps * (std::fabs(t1) + std::fabs(t0));
    if (std::fabs(det) > bound && bound > Tiny) return SignOf(-det);
    return NearerArcSignExact(p, r0, r1);
}

// +1 where d lies inside the circle through a, b and c (counter-clockwise),
// -1 outside, 0 on it.
inline int InCircleSign(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c,
                        const TFloatPoint& d) noexcept {
    using namespace predicates_detail;
    const double adx = a.x - d.x, ady = a.y - d.y, bdx = b.x - d.x, bdy = b.y - d.y;
    const double cdx = c.x - d.x, cdy = c.y - d.y;
    const double bc = bdx * cdy - cdx * bdy, ca = cdx * ady - adx * cdy, ab = adx * bdy - bdx * ady;
    const double alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
    const double det = alift * bc + blift * ca + clift * ab;
    const double permanent = (std::fabs(bdx * cdy) + std::fabs(cdx * bdy)) * alift +
                             (std::fabs(cdx * ady) + std::fabs(adx * cdy)) * blift +
                             (std::fabs(adx * bdy) + std::fabs(bdx * ady)) * clift;
    // Products of four rounded differences in a dozen operations.
    const double bound = 16 * Eps * permanent;
    if (std::fabs(det) > bound && bound > Tiny) return SignOf(det);
    return InCircleSignExact(a, b, c, d);
}

// The circle through a, b and c (counter-clockwise, the circle of a sweep
// event) and the sweep line at s.y: +1 where the circle's top lies below
// that line (the circle event comes before site s), -1 above, 0 on it.
int CircleTopBelowSign(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c,
                       const TFloatPoint& s) noexcept;

// The centre of the circle through a, b and c, rounded once from about 106
// bits: the circumcentres of sites on one circle, or a rounding off it,
// come out as the same point or neighbouring doubles, and those of sites
// nearly on one line keep their order along it. Not finite when the three
// lie on one line.
TFloatPoint CircleCentre(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept;

// The y of the top of the circle through a, b and c, NaN when they lie on
// one line. Not centre.y + radius: where the centre lies far below (sites
// nearly on one line), that sum loses every digit that tells two such
// circles, or such a circle and a site, apart.
double CircleTopY(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept;

}  // namespace tarnex
