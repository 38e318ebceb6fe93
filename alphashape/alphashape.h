/* The alpha-shape library: the boundary of the alpha shape of a point set,
 * as index pairs that chain into closed rings. Loaded at run time from the
 * program's folder by the routing library.
 *
 * How the shape is made: the points are triangulated (Delaunay, by GEOS);
 * a triangle is kept when its circumradius is below
 *     ALPHASHAPE_RADIUS_FACTOR x the median side length,
 * the median taken over the three sides of every triangle of the
 * triangulation (the element at position floor(m / 2) of the m = 3 x
 * triangle count lengths in ascending order). On sites spread along roads
 * this fills the blocks between reached roads and leaves open what is clearly
 * wider than the site spacing. The shape depends on the points alone: the
 * `alpha` and `reserved` arguments are accepted for the caller's contract and
 * not used.
 *
 * A triangle is flat (never kept) when GEOS's exact orientation test finds
 * its corners on one line. The returned edges are the sides of exactly one
 * kept triangle, directed as that triangle runs counter-clockwise (by the
 * same test), so the shape lies on the left of every edge: outer rings come
 * out counter-clockwise and holes clockwise, and each point has as many
 * edges leaving it as entering. Where the shape touches itself at a point,
 * that point has more than two edges. Indexes are 0-based into the caller's points; equal points all
 * map to the first of them. At most 3n - 6 edges can be returned, so a
 * capacity of 3n pairs is always enough. */
#ifndef ALPHASHAPE_H
#define ALPHASHAPE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ALPHASHAPE_RADIUS_FACTOR 3.0
/* The interface version the caller passes to Init. */
#define ALPHASHAPE_INTERFACE 100

/* 1 when the library is usable by a caller of this interface version
 * (ALPHASHAPE_INTERFACE), else 0. */
int32_t Init(int32_t version);

/* points: n pairs of doubles (x, y).
 * counts: in: counts[0] the capacity of `edges` in pairs (counts[1] ignored);
 *         out: counts[1] the number of pairs written, never above counts[0].
 *         When the boundary has more edges than the capacity, none are
 *         written and counts[1] is 0.
 * edges:  pairs of 32-bit point indexes (from, to). */
void CreateAlphaShape(const double* points, int32_t n, double alpha, double reserved, int32_t* counts,
                      int32_t* edges);

#ifdef __cplusplus
}
#endif

#endif
