// Alpha-shape polygons: the boundary edges the alpha-shape library returns
// for one step's sites are chained into rings, sorted into outer rings and
// holes, grouped, joined with the smaller steps' bands, and islands (pieces
// without a start) left out on request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_pairlist.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"

namespace tarnex {

class TCalc;
class TStepList;
struct TPolyGeneration;

// The radius of every alpha shape of a run (the library keeps a Delaunay
// triangle whose circumradius is below it; alpha = 1 / radius):
// AlphaShapeRadiusFactor x the median chord of the calculator's network
// (TCalc::MedianLinkChord: the straight distance between a link's end
// nodes, in network coordinates, so in degrees on a degree network, the
// metric the sites are triangulated in). It depends neither on the step nor
// on the starts: a kept triangle's empty circumcircle is smaller than the
// radius, so sites farther than twice the radius from a start's reach
// cannot change its shape, and a start far away added to the table leaves
// the others' shapes as they were. Why it fits road sites: sites lie along
// links; a block bounded by links of typical length has a circumradius of
// about that length, so the radius fills the blocks between reached roads
// and leaves clearly larger unreached areas open. The factor was measured
// on the Monaco roads (ten starts, each alone and all together, steps from
// half a minute to twenty minutes, link points every 0 and 0.05 km; factors
// from 1.5 to 6 tried): 4.5 is the smallest at which at least as many
// reached sites lie inside or on their band as under the earlier radius of
// three times the median Delaunay side of each call (4 fell short with node
// sites alone), and each start's own band lies in the band of all starts
// but for at most 0.5 % of its area (at 5, one band lay 2.5 % outside).
inline constexpr double AlphaShapeRadiusFactor = 4.5;
double AlphaShapeRadius(TCalc& calc);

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

// The bands of one run, built from the smallest step up. Each band is the
// step's alpha shape together with every smaller band (GEOS union), so that
// bands nest also where a shape of more sites loses a sliver a smaller one
// held (the triangulation changes there). Without IncludeIslands a piece of
// a band that holds no start (inside its outer ring or on it) is left out,
// after the union: every piece of a smaller band holds a start, so the piece
// of the larger band around it does too.
class TAlphaShapeBands {
public:
    TAlphaShapeBands(const TFloatPointArray& starts, bool IncludeIslands);
    ~TAlphaShapeBands();
    TAlphaShapeBands(const TAlphaShapeBands&) = delete;
    TAlphaShapeBands& operator=(const TAlphaShapeBands&) = delete;

    // Adds the next step's shape (every group, islands included) and returns
    // its band, every polygon valid by GEOS: groups of an outer ring and its
    // holes, outer rings clockwise and holes counter-clockwise with orient,
    // the other way round (as the library gives them) without.
    TAlphaShapeObject Add(const TAlphaShapeObject& shape, bool orient);

private:
    struct TState;
    std::unique_ptr<TState> S;
};

// The bands of a run: those of PG's sites by the steps of SL under alpha
// (TAlphaShapeBands), from First, the smallest step that reaches 3 sites
// (SL.Count() when none does), up. The library must be loaded.
struct TAlphaShapeRun {
    int32_t First = 0;
    std::vector<TAlphaShapeObject> Bands;
};
TAlphaShapeRun AlphaShapeRunBands(const TPolyGeneration& PG, const TStepList& SL, double alpha, bool IncludeIslands,
                                  bool orient);

// Writes the object of step k (0-based) with cost as its attributes: k + 1
// and the cost. An object of no parts is handed to the writer as well.
void WriteAlphaShapeObject(TGISWriter& W, const TAlphaShapeObject& obj, int32_t k, double cost);

// One region per step of SL, written from the largest down: the band of the
// sites of PG within the step (TAlphaShapeBands, alpha from
// AlphaShapeRadius); fields sequence (the 1-based step) and cost. A step
// with fewer than 3 sites is not written, nor any smaller one. Raises
// "AlphaShape dll is not loaded." before the writer when the library is
// missing or refuses.
// Returns the steps (0-based, ascending) whose band is empty: not written
// for want of 3 sites, or written with no parts.
std::vector<int32_t> AlphaShape(TCalc& calc, const std::string& filename, TGISFormat GF, const TPolyGeneration& PG,
                                const TStepList& SL, bool IncludeIslands);

}  // namespace tarnex
