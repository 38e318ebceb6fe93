/* The alpha-shape library: the boundary of the alpha shape of a point set,
 * as index pairs that chain into closed rings. Loaded at run time from the
 * program's folder by the routing library.
 *
 * How the shape is made: the points are triangulated (Delaunay, by the
 * library's own sweep with exact orientation and in-circle tests; points on
 * one circle are told apart by a symbolic perturbation of the points alone,
 * so the triangulation is unique and does not depend on their order); a
 * triangle is kept when its circumradius is below 1 / alpha, the classic
 * meaning of alpha. An alpha that is not above 0, or not finite, sets no
 * bound: every triangle is kept whose circumradius the doubles can size (the
 * convex hull of the points, less slivers too thin for that). The `reserved` argument is accepted for the
 * caller's contract and not used.
 *
 * CreateAlphaShape bounds every triangle by one radius. The routing library
 * uses the calls that take a bound per point and a cost per point
 * (CreateAlphaShapeSteps, and the kept triangulation AlphaShapeMesh): it
 * triangulates the points of a network's roads once, and each run keeps the
 * triangles whose corners its starts reach within a step and whose
 * circumradius is below the bound of each corner (the spacing of the roads
 * there). A kept triangle's circumcircle is empty, so only points within
 * twice the largest bound decide whether it is kept.
 *
 * No triangle is flat: the exact orientation test finds every one's corners
 * counter-clockwise. The returned edges are the sides of exactly one kept
 * triangle, directed as that triangle runs counter-clockwise, so the shape lies on the left of every edge: outer rings come
 * out counter-clockwise and holes clockwise, and each point has as many
 * edges leaving it as entering. Where the shape touches itself at a point,
 * that point has more than two edges. Indexes are 0-based into the caller's
 * points; equal points all map to the first of them. At most 3n - 6 edges
 * can be returned, so a capacity of 3n pairs is always enough. */
#ifndef ALPHASHAPE_H
#define ALPHASHAPE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

/* Receives the boundary edges of one step's shape (count pairs of point
 * indexes, directed as CreateAlphaShape's); returns 0 to stop the call. */
typedef int32_t (*AlphaShapeStepEdges)(void* context, int32_t step, const int32_t* edges, int32_t count);

/* The shapes of several steps over one triangulation of all the points.
 * points: n pairs (x, y); radii: n bounds; costs: n values; steps: nsteps
 * ascending values. The shape of step k holds the Delaunay triangles whose
 * three corners cost at most steps[k] and whose circumradius is below the
 * smallest bound of their corners (a bound not above 0 keeps nothing);
 * equal points count as one, reached at the smallest of their costs and
 * bound by the largest of their bounds. So each step's shape holds the
 * smaller steps' shapes whole.
 * Calls onStep once for each step in order. Returns 1 when every step was
 * given, 0 when the points could not be triangulated, an argument is
 * missing or onStep stopped the call. */
int32_t CreateAlphaShapeSteps(const double* points, const double* radii, const double* costs, int32_t n,
                              const double* steps, int32_t nsteps, AlphaShapeStepEdges onStep, void* context);

/* A triangulation of points kept for many calls, each with other costs (the
 * roads of a network, triangulated once for all the runs on it). Built as
 * CreateAlphaShapeSteps triangulates; read-only afterwards, so several
 * threads may use one mesh at a time. */
typedef struct AlphaShapeMesh AlphaShapeMesh;

/* points: n pairs (x, y); radii: n bounds. NULL when the points cannot be
 * triangulated or an argument is missing. */
AlphaShapeMesh* CreateAlphaShapeMesh(const double* points, const double* radii, int32_t n);
void FreeAlphaShapeMesh(AlphaShapeMesh* mesh);

/* The corners (indexes of the first of equal points) of a triangle under
 * its corners' bounds that holds (x, y), inside or on a side or corner, the
 * one of least circumradius where several do; when (x, y) lies on one of
 * its sides (within a billionth of the side's length), also those of the
 * triangle under its bounds across that side, so that the point lies inside
 * the two. corners has room for 6. Returns the triangles given: 0, 1 or 2. */
int32_t AlphaShapeMeshTriangleAt(const AlphaShapeMesh* mesh, double x, double y, int32_t* corners);

/* CreateAlphaShapeSteps on the mesh's points with costs (n values, one per
 * point the mesh was made of). */
int32_t AlphaShapeMeshSteps(const AlphaShapeMesh* mesh, const double* costs, const double* steps, int32_t nsteps,
                            AlphaShapeStepEdges onStep, void* context);

/* The Delaunay triangles of points (n pairs x, y), as triples of indexes (the
 * first of equal points), each counter-clockwise by the exact test, none
 * flat; they cover the convex hull of the points. triangles has room for
 * capacity triples (2n is always enough). Returns the triangles written, or
 * -1 when the points cannot be triangulated (a coordinate is not finite) or
 * the capacity is too small. */
int32_t AlphaShapeDelaunay(const double* points, int32_t n, int32_t capacity, int32_t* triangles);

/* A mesh of triangles found elsewhere (the pieces of a triangulation made
 * tile by tile): points n pairs (x, y), each point distinct; radii n bounds;
 * triangles ntri triples of point indexes; triangleRadii the circumradius of
 * each (a triangle is under its bounds when that is below every corner's
 * bound). The triangles need not cover their hull: a point in a gap lies in
 * none. NULL when an argument is missing or an index is out of range. */
AlphaShapeMesh* CreateAlphaShapeMeshOfTriangles(const double* points, const double* radii, int32_t n,
                                                const int32_t* triangles, const double* triangleRadii,
                                                int32_t ntri);

#ifdef __cplusplus
}
#endif

#endif
