// Exact orientation and in-circle tests on doubles: a floating-point filter
// with a proven error bound answers almost every call; the rest are decided
// on the coordinates taken as integers (all scaled by one power of two).
#pragma once

namespace alphashape {

// +1 when a, b, c turn counter-clockwise, -1 clockwise, 0 on one line.
int Orient(double ax, double ay, double bx, double by, double cx, double cy);

// +1 when d lies inside the circle through a, b, c (counter-clockwise), -1
// outside, 0 on it. With a, b, c clockwise the sign is the other way.
int InCircle(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);

// InCircle with the points' lifts to the paraboloid raised by infinitesimals,
// larger for a point earlier in (x, y) order: four points on one circle get
// a sign too, the same whatever other points there are. Only when all four
// lie on one line is the answer 0.
int InCirclePerturbed(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);

}  // namespace alphashape
