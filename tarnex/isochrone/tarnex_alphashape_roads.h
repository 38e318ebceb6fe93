// The roads an alpha shape follows: a frame in local metres, the spacing of
// the roads, and one triangulation of points along every road of a
// network, kept with the network for all the runs on it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/tarnex_types.h"
#include "gis/bindings/alphashape.h"
#include "isochrone/tarnex_alphashape_rules.h"

namespace tarnex {

class TCalc;
class TNetwork;
struct TPolyGeneration;

// Network coordinates to local metres and back: planar units scaled by the
// network's kilometres per unit; angular units as an equirectangular plane
// around the middle of the network's extent, east-west scaled by the cosine
// of its latitude, so that a circle in the frame is round on the ground.
struct TAlphaShapeFrame {
    double x0 = 0, y0 = 0;  // the origin, in network coordinates
    double sx = 1, sy = 1;  // metres per network unit east-west and north-south

    TFloatPoint Metres(const TFloatPoint& p) const { return {(p.x - x0) * sx, (p.y - y0) * sy}; }
    TFloatPoint Network(const TFloatPoint& m) const { return {m.x / sx + x0, m.y / sy + y0}; }
};
TAlphaShapeFrame AlphaShapeFrameOf(const TNetwork& nw);

// The spacing of the roads at a node, in metres: the longest road between
// junctions (chain: TNetwork::RoadChainLengths) that meets there, so that a
// junction of a long road with short ones keeps the long road's blocks.
double AlphaShapeNodeSpacing(const TNetwork& nw, const std::vector<float>& chain, int32_t node);

// The points of a network's roads, triangulated once by the alpha-shape
// library: every node, and along every link points at most
// AlphaShapeRoadStep apart between and at its shape points, each with two
// points AlphaShapeRoadHalfWidth to its sides (a shape point with those of
// both its segments), so that the triangles between them
// lay a ribbon along every road: a road that runs alone, a bridge or a dead
// end keeps its area. The points are placed by the segments of the links'
// shapes, so a road cut into links at its shape points, or joined through
// nodes where two links meet, gives the same points.
// Each point has a bound (AlphaShapeLinkPointBound: the spacing of its
// road, raised to fill the block beside it and near junctions), and
// a run gives each a cost (Costs): a triangle is in a step's shape when its
// corners are reached within the step and its circumradius is below its
// corners' bounds. As every run triangulates the same points, more reach
// never takes a triangle away: a start's band lies in the band of more
// starts.
// Made once and read-only after, so several threads may share one.
class TAlphaShapeRoads {
public:
    // Reads every link; raises when the library is not loaded or cannot
    // triangulate the points.
    explicit TAlphaShapeRoads(const TNetwork& nw);
    ~TAlphaShapeRoads();
    TAlphaShapeRoads(const TAlphaShapeRoads&) = delete;
    TAlphaShapeRoads& operator=(const TAlphaShapeRoads&) = delete;

    // The network's, made on the first call and kept with it
    // (TNetwork::Derived).
    static std::shared_ptr<const TAlphaShapeRoads> Of(TNetwork& nw);

    const TAlphaShapeFrame& Frame() const { return FFrame; }
    // The points in network coordinates and in metres, and their bounds.
    const TFloatPointArray& Points() const { return FPoints; }
    const TFloatPointArray& Metres() const { return FMetres; }
    const std::vector<double>& Bounds() const { return FBounds; }
    const TAlphaShapeMeshOpaque* Mesh() const { return FMesh; }

    // What a run's sites (PG's, on calc's network) cost at each point. A
    // site is a point of known cost on its links: a node on every link
    // there, a link site or a start's location on its own link; from there
    // a link is reached onwards, in the directions its one-way code lets a
    // car travel, at the link's cost. Each point then takes the least cost
    // of the points close by on its own road or on roads joined to it at a
    // node (AlphaShapePointsShare), never of a road that is only near. The corners of the triangle
    // that holds a start (the least one under its bounds, and the one across
    // the side the start lies on) take the start's cost, so that each start
    // lies inside its smallest band. Points not reached cost infinity.
    // A run that recorded what its search reached of each link
    // (PG.HasLinkReach) gives its own costs only along those links; the
    // sharing and the ribbon feet then visit only what those links touch.
    std::vector<double> Costs(TCalc& calc, const TPolyGeneration& PG) const;

private:
    // Costs's own costs of a run that recorded its reach: along the links
    // reached, at their ends, and at the ends of the other links there
    // within the road's half width; touched lists the points given one.
    void ReachCosts(const TNetwork& nw, const TPolyGeneration& PG, std::vector<double>& own,
                    std::vector<int32_t>& touched) const;

    TAlphaShapeFrame FFrame;
    TFloatPointArray FPoints, FMetres;
    std::vector<double> FBounds;
    // Point n - 1 is node n's; the points of link l are
    // [FLinkFirst[l], FLinkFirst[l + 1]), each at FFraction along the link.
    std::vector<int32_t> FLinkFirst;
    std::vector<float> FFraction;
    // The points each point takes the cost of:
    // [FPartnerFirst[i], FPartnerFirst[i + 1]) in FPartners.
    std::vector<int32_t> FPartnerFirst, FPartners;
    // Points inside the ribbon of a road that passes over or under theirs.
    // sorted by link; link l's are [FFeetFirst[l], FFeetFirst[l + 1]).
    std::vector<TAlphaShapeRibbonFoot> FFeet;
    std::vector<int32_t> FFeetFirst;
    TAlphaShapeMeshProcs FProcs;
    TAlphaShapeMeshOpaque* FMesh = nullptr;
};

}  // namespace tarnex
