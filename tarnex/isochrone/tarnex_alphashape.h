// Alpha-shape polygons: the boundary edges the alpha-shape library returns
// for one step's sites are chained into rings, sorted into outer rings and
// holes, grouped, and islands (pieces without a start) left out on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tarnex_pairlist.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"

namespace tarnex {

class TCalc;
class TStepList;
struct TPolyGeneration;

// Chains the boundary edges (pairs of indexes into points) into closed
// rings of indexes, the first repeated at the end, that are simple and
// never cross one another, so that the rings sorted by containment make
// valid polygons also where the shape touches itself at a point.
// The edges are taken as directed with the shape on their left, as the
// alpha-shape library gives them (all reversed when they enclose a
// negative area). Each face of the shape is traced from its first
// remaining edge; at a point with more than two boundary edges the walk
// takes the edge that keeps the wedge it came along (the first one
// clockwise). A face that passes a point more than once is then cut there
// into an outline and the holes that touch it, by linking each arrival to
// the face's first departure counter-clockwise. Edges that do not balance
// (some point with more edges in than out) are chained regardless of
// direction with the same turn, cut where a chain comes back to a point,
// and directed by containment parity before the tracing. Indexes outside
// the points are ignored, equal points are one, an edge given twice counts
// once, an edge given both ways is none, a chain that does not close is
// dropped, and so are rings of fewer than three distinct points.
std::vector<TIntegerArray> AlphaShapeChainRings(const TPairList& edges, const TFloatPointArray& points);

// For each ring (closed, not crossing the others, sharing no edge), the
// rings that hold it: tested with the midpoint of its first edge, which no
// other ring passes through (rings may share vertices).
std::vector<TIntegerArray> AlphaShapeRingContainers(const TFloatPointArrayEx2Array& rings);

// One step's object: its rings group by group (outer ring first, then its
// holes) and the section index of each (the count of rings before it, negated
// for the first ring of a group).
struct TAlphaShapeObject {
    TFloatPointArrayEx2Array parts;
    TIntegerArray sections;
    int32_t groups = 0;  // groups kept: a multi-polygon when more than one
};

// Containment parity makes holes (a ring inside an odd number of others);
// each hole joins the group of the innermost ring holding it, and one that
// fits no group is dropped. With orient (shapefile and in-memory output)
// outer rings run clockwise and holes counter-clockwise. A group is an island
// when no start lies inside its outer ring or on one of its points; islands
// are left out unless IncludeIslands.
TAlphaShapeObject AlphaShapeAssemble(const TFloatPointArray& points, const std::vector<TIntegerArray>& rings,
                                     const TFloatPointArray& starts, bool IncludeIslands, bool orient);

// The object of one step's sites through the loaded alpha-shape library
// (the binding must be loaded; the caller checks AlphaShapeInit). The edge
// buffer holds 3n pairs, the most a triangulation of n points can have.
TAlphaShapeObject AlphaShapeStepObject(const TFloatPointArray& points, double alpha,
                                       const TFloatPointArray& starts, bool IncludeIslands, bool orient);

// Writes the object of step k (0-based) with cost as its attributes: k + 1
// and the cost. An object of no parts is handed to the writer as well.
void WriteAlphaShapeObject(TGISWriter& W, const TAlphaShapeObject& obj, int32_t k, double cost);

// One region per step of SL, from the largest down, around the sites of PG
// within the step: fields sequence (the 1-based step) and cost. Stops at the
// first step with fewer than 3 sites. Raises "AlphaShape dll is not
// loaded." before the writer when the library is missing or refuses.
void AlphaShape(TCalc& calc, const std::string& filename, TGISFormat GF, const TPolyGeneration& PG,
                const TStepList& SL, bool IncludeIslands);

}  // namespace tarnex
