// Sign tests of the Voronoi sweep decided exactly: evaluated in doubles
// first, and again in exact arithmetic only where rounding could have
// changed the sign. Sites a rounding off a line or a circle, and near twins,
// then never get two answers from two tests that should agree.
#pragma once

#include "foundation/tarnex_types.h"

namespace tarnex {

// Sign of the turn a -> b -> c: +1 counter-clockwise, -1 clockwise, 0 on one
// line.
int Orient2dSign(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept;

// The sweep line at p.y, both sites at or below it: +1 where p lies under
// r1's parabola rather than r0's (compared at p.x), -1 for r0's, 0 on their
// meeting point. Exactly the sign of |p-r0|^2 (p.y-r1.y) - |p-r1|^2 (p.y-r0.y).
int NearerArcSign(const TFloatPoint& p, const TFloatPoint& r0, const TFloatPoint& r1) noexcept;

// The circle through a, b and c (counter-clockwise, the circle of a sweep
// event) and the sweep line at s.y: +1 where the circle's top lies below
// that line (the circle event comes before site s), -1 above, 0 on it.
int CircleTopBelowSign(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c,
                       const TFloatPoint& s) noexcept;

// The same where the double evaluation is certain of its sign, else 0
// without the exact evaluation: on lattices a site often lies exactly on an
// event's circle, and the exact sign there costs more than the sweep.
int CircleTopBelowSignFiltered(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c,
                               const TFloatPoint& s) noexcept;

}  // namespace tarnex
