// Alpha-shape isochrones: the bands of a run drawn over the roads it reaches.
//
// How it flows. A network's roads are points (every node and every shape
// point) cut into square tiles; a tile is the Delaunay triangles of its
// points that may ever be kept (under their corners' bounds), made when a
// run first needs it and kept in a cache of the network within a memory
// budget (tarnex_alphashape_tiles.h, tarnex_alphashape_tilecache.h). A run
// (tarnex_alphashape_roads.h) takes the reach of its starts' searches
// (tarnex_alphashape_reach.h), reads the tiles near that reach in parts of
// whole rows, reading each only for the points it may reach and the
// triangles among them; it gives those points costs, and of the triangles
// whose corners are all reached within the largest step keeps only the
// sides where a band ends (tarnex_alphashape_boundary.h) and which road
// segments they hold on both sides; it samples the reached roads for their
// strips (tarnex_alphashape_strips.h). A band (below) is the union of a
// step's triangles, traced from those sides, joined with the strips of the
// reached roads the triangles do not hold and with the band before
// (tarnex_alphashape_join.h), its pinholes filled and, on request, its
// islands left out; each band holds the smaller ones.
//
// This header: chaining the library's boundary edges into rings, assembling
// rings into polygons, the bands of a run, and writing them.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_pairlist.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"
#include "isochrone/alphashape/tarnex_alphashape_strips.h"

namespace tarnex {

class TCalc;
class TStepList;
struct TPolyGeneration;

// How the shapes follow the roads. The points of a network's roads are
// triangulated tile by tile where runs reach (TAlphaShapeRoads): every node
// and every shape point between them. A run gives each point the cost at
// which its starts reach it; the shape of a step keeps the Delaunay
// triangles whose three corners are reached within the step and whose
// circumradius, in local metres, is below the bound of every corner: the
// spacing of the roads there (the length of the road between junctions it
// lies on, within a floor and a cap) times the factor, raised where a block
// beside needs more to fill (tarnex_alphashape_rules.h). Why this fits
// roads: a block bounded by roads of length L has a circumradius of about
// 0.7 L, so the blocks between reached roads fill wherever the roads run; a
// triangle never spans a point that is not reached, so the shape claims no
// road beyond the reach; the bound comes from the roads around each point,
// not from how they are cut into links nor from roads elsewhere (a kept
// triangle's circumcircle is empty and under the cap, so only points within
// twice the cap decide it). A reached road that the triangles do not hold
// (one that runs alone, a bridge, a dead end, one beside a road not
// reached) keeps a strip along it (tarnex_alphashape_strips.h).
inline constexpr double AlphaShapeSpacingFactor = 1.0;
inline constexpr double AlphaShapeSpacingCap = 1000.0;  // metres
// The least bound: the triangles where the shortest roads meet stay whole.
inline constexpr double AlphaShapeSpacingFloor = 20.0;  // metres
// The radius bound at a point whose roads are spacing metres apart.
inline double AlphaShapeRadiusOf(double spacing) {
    const double d = spacing < AlphaShapeSpacingFloor ? AlphaShapeSpacingFloor
                     : spacing > AlphaShapeSpacingCap ? AlphaShapeSpacingCap
                                                      : spacing;
    return d * AlphaShapeSpacingFactor;
}
// The bounds near a junction are at least twice the step of a road's bound
// (a quarter of it, from AlphaShapeRoadStep to AlphaShapeRoadStepMost
// metres), and points within AlphaShapeJoinShare (about a road's half width,
// AlphaShapeRoadHalfWidth) of a junction share its cost.
inline constexpr double AlphaShapeRoadStep = 20.0;
inline constexpr double AlphaShapeRoadStepMost = 40.0;
inline constexpr double AlphaShapeRoadHalfWidth = 5.0;
inline double AlphaShapeRoadStepOf(double bound) {
    const double s = bound / 4;
    return s < AlphaShapeRoadStep ? AlphaShapeRoadStep : s > AlphaShapeRoadStepMost ? AlphaShapeRoadStepMost : s;
}
// Which road points share costs, and the bounds that fill the blocks
// between reached roads: tarnex_alphashape_rules.h.
// Road points closer than this are one (metres): near twins, and the points
// beside a shape point that hardly bends.
inline constexpr double AlphaShapeWeld = 0.01;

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

// The bands of one run, built from the smallest step up. The shapes of a
// run come from one triangulation, a step's triangles from more corners
// reached, so each shape holds the smaller ones whole and the bands nest.
// Without IncludeIslands a piece of a band that holds no start (inside its
// outer ring or on it) is left out: every piece of a smaller band holds a
// start, so the piece of the larger band around it does too.
class TAlphaShapeBands {
public:
    TAlphaShapeBands(const TFloatPointArray& starts, bool IncludeIslands);
    ~TAlphaShapeBands();
    TAlphaShapeBands(const TAlphaShapeBands&) = delete;
    TAlphaShapeBands& operator=(const TAlphaShapeBands&) = delete;

    // Adds the next step's shape (every group, islands included) and returns
    // its band, every polygon valid by GEOS (a shape GEOS finds invalid is
    // repaired): groups of an outer ring and its holes, outer rings
    // clockwise and holes counter-clockwise with orient, the other way
    // round (as the library gives them) without.
    TAlphaShapeObject Add(const TAlphaShapeObject& shape, bool orient);

    // How a point is taken between the bands' coordinates and the strips'
    // plane: the bands to come are joined with their strips there
    // (tarnex_alphashape_join.h).
    void SetStrips(std::function<TFloatPoint(const TFloatPoint&)> toLocal,
                   std::function<TFloatPoint(const TFloatPoint&)> toBands);
    // The same as Add, with the step's strips joined to its shape and only
    // the holes kept that keepsHole (given a ring) says to keep. stop, when
    // given, is asked between the parts of the join; when it answers true
    // the band is empty (and the bands to come are not to be asked for).
    TAlphaShapeObject Add(const TAlphaShapeObject& shape, const TAlphaShapeStripLines& strips,
                          const std::function<bool(const TFloatPointArray&)>& keepsHole, bool orient,
                          const std::function<bool()>& stop = {});

private:
    struct TState;
    std::unique_ptr<TState> S;
};

// The bands of a run: those of PG's sites by the steps of SL
// (TAlphaShapeBands) over the roads of calc's network (TAlphaShapeRoads),
// from First, the smallest step that reaches 3 sites (SL.Count() when none
// does), up. Sites that lie on no node or link of the network (read from a
// file) are triangulated themselves, each bound by the network's median
// road. The library must be loaded.
// Cancelled through calc's progress while the roads' tiles were made, the
// run has no bands.
struct TAlphaShapeRun {
    bool Cancelled = false;
    int32_t First = 0;
    std::vector<TAlphaShapeObject> Bands;
};
TAlphaShapeRun AlphaShapeRunBands(TCalc& calc, const TPolyGeneration& PG, const TStepList& SL, bool IncludeIslands,
                                  bool orient);
// Points to triangulate: in network coordinates and in metres, with their
// costs and radius bounds (metres).
struct TAlphaShapePoints {
    TFloatPointArray Points, Metres;
    std::vector<double> Costs, Radii;
};
// The same with the points given.
TAlphaShapeRun AlphaShapeRunBands(const TPolyGeneration& PG, const TStepList& SL, const TAlphaShapePoints& P,
                                  bool IncludeIslands, bool orient);

// Writes the object of step k (0-based) with cost as its attributes: k + 1
// and the cost. An object of no parts is handed to the writer as well.
void WriteAlphaShapeObject(TGISWriter& W, const TAlphaShapeObject& obj, int32_t k, double cost);

// One region per step of SL, written from the largest down: the band of the
// sites of PG within the step (AlphaShapeRunBands); fields sequence (the
// 1-based step) and cost. A step with fewer than 3 sites is not written,
// nor any smaller one. A run makes the tiles of the roads it reaches that
// are not kept yet (TAlphaShapeRoads), reporting through calc's progress; a
// cancel there writes nothing (calc.Cancelled() then says so). Raises
// "AlphaShape dll is not loaded." before the writer when the library is
// missing or refuses.
// Returns the steps (0-based, ascending) whose band is empty: not written
// for want of 3 sites, or written with no parts.
std::vector<int32_t> AlphaShape(TCalc& calc, const std::string& filename, TGISFormat GF, const TPolyGeneration& PG,
                                const TStepList& SL, bool IncludeIslands);

}  // namespace tarnex
