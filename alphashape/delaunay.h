// The Delaunay triangulation of a point set, built by a sweep from the middle
// outwards with exact predicates.
#pragma once

#include <cstdint>
#include <vector>

namespace alphashape {

// The Delaunay triangles of n points (xy holds x, y pairs) as triples of
// point indexes, each counter-clockwise and none flat; together they cover
// the convex hull of the points. Equal points (equal x and y, -0 equal to 0)
// count as one, the first of them; first, when given, gets for every point
// the index of the first point equal to it. Fewer than three distinct points,
// or all on one line, give no triangles. Where four or more points lie on one
// empty circle a symbolic perturbation of the points alone picks their
// triangles: the same whatever the order of the points, and the same in any
// other point set where that circle stays empty. False when a coordinate is
// not finite.
bool DelaunayTriangles(const double* xy, int32_t n, std::vector<int32_t>& triangles,
                       std::vector<int32_t>* first = nullptr);

}  // namespace alphashape
