// The polygons of a union as GEOS counts them valid. Clipper's union (not
// strictly simple, which costs a sweep more) gives rings that may pass a
// point twice, or whose point lies on another of its edges: a ring that
// touches itself. GEOS wants each ring simple, so
// such a ring is cut into its loops there: loops turning as the ring does
// are rings of its kind, the others of the other kind (an outer ring's
// loop the other way round is a hole touching it, a hole's is an island in
// it).
#pragma once

#include <clipper.hpp>

#include <vector>

namespace tarnex {

struct TAlphaShapeLoopPolygon {
    ClipperLib::Path Outer;
    std::vector<ClipperLib::Path> Holes;
};

// The polygons of a union (outer rings with their holes, turning the other
// way, as Clipper gives them) with every ring simple and touching another
// only at a point both have: spikes cleaned, a point put in an edge where
// another ring's point lies on it, each ring cut into its loops where it
// passes a point twice, each hole given to the outer loop that holds it and
// a hole's loops that turn as an outer ring made islands of their own;
// outer rings turn positive (counter-clockwise, y up) and holes negative.
//
// The polygons come out on a grid AlphaShapeLoopFine times finer than they
// went in: where a small ring's edges cross (Clipper's rounding now and
// then puts a point a fraction of a unit past an edge), the ring is taken
// as the area it winds round, its crossings rounded to that finer grid.
//
// Where the rings are still not valid then (Clipper's rounding leaves edges
// that cross by a fraction of a unit, within a ring or between two), the
// polygons in question are joined again on the finer grid. Valid says
// whether AlphaShapeLoopsValid holds for them all in the end.
inline constexpr ClipperLib::cInt AlphaShapeLoopFine = 1024;
struct TAlphaShapeLoopBand {
    std::vector<TAlphaShapeLoopPolygon> Polygons;
    bool Valid = false;
};
TAlphaShapeLoopBand AlphaShapeValidPolygons(std::vector<TAlphaShapeLoopPolygon> polygons);

// Whether polygons such as AlphaShapeValidPolygons makes are valid as GEOS
// counts it, taken exactly on the grid and strictly so that mapping them by
// a rounding cannot make them otherwise: every ring of three points or more
// with an area, passing each point once; no two edges crossing, overlapping
// or meeting but at a point of both; the rings of a polygon touching in no
// cycle (which would cut its inside in two). Holes are taken to lie in
// their outer ring, as they are made. False asks for GEOS's repair.
bool AlphaShapeLoopsValid(const std::vector<TAlphaShapeLoopPolygon>& polygons);
// Whether the simple loop lies inside one of the simple rings (touching it
// at points at most).
bool AlphaShapeLoopInAny(const ClipperLib::Path& loop, const std::vector<ClipperLib::Path>& rings);
// The polygons for which it does not hold (both of two that meet wrongly).
std::vector<uint32_t> AlphaShapeInvalidPolygons(const std::vector<TAlphaShapeLoopPolygon>& polygons);

}  // namespace tarnex
