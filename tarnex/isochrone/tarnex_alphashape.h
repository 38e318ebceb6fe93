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

// Chains edges (pairs of point indexes) into closed rings of indexes, the
// first repeated at the end. Each ring starts with the first remaining edge
// and grows by the first remaining edge (in edge order) that touches its last
// point. When the chain comes back to a point it already holds, the loop from
// that point is closed off as a ring of its own, so rings that touch at a
// vertex come out as separate simple rings; a chain that no edge continues is
// dropped. Rings of fewer than three distinct points are dropped. Linear in
// the edge count: each point keeps its edges in order.
std::vector<TIntegerArray> AlphaShapeChainRings(const TPairList& edges, int32_t nPoints);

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
// when no start lies inside its outer ring; islands are left out unless
// IncludeIslands.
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
