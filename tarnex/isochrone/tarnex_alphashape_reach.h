// What an alpha-shape run knows of the roads behind its sites: a frame in
// local metres, the spacing of the roads around each point, and the points
// it triangulates with their costs.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

class TCalc;
class TNetwork;
struct TPolyGeneration;

// Network coordinates to local metres and back: planar units scaled by the
// network's kilometres per unit; angular units as an equirectangular plane
// around the network's middle, east-west scaled by the cosine of its
// latitude, so that a circle in the frame is round on the ground. Every run
// on a network uses the same frame.
struct TAlphaShapeFrame {
    double x0 = 0, y0 = 0;  // the origin, in network coordinates
    double sx = 1, sy = 1;  // metres per network unit east-west and north-south

    TFloatPoint Metres(const TFloatPoint& p) const { return {(p.x - x0) * sx, (p.y - y0) * sy}; }
    TFloatPoint Network(const TFloatPoint& m) const { return {m.x / sx + x0, m.y / sy + y0}; }
};
TAlphaShapeFrame AlphaShapeFrameOf(const TNetwork& nw, const TPolyGeneration& PG);

// The spacing of the roads at a node, in metres: the longest road between
// junctions (TNetwork::RoadChainLengths) that meets there, so that a
// junction of a long road with short ones keeps the long road's blocks.
double AlphaShapeNodeSpacing(TCalc& calc, int32_t node);

// The points of a run, from what it reaches along the roads. Every site is
// a point of known cost on its links (a node on every link there, a link
// site or a start location on its own), and from there a link is reached
// onwards, in the directions its one-way code lets a car travel, for as long
// as the link's cost allows; so every point of a road has a cost too. The
// points a run triangulates are the sites and the road points (the shape
// points and points at most AlphaShapeRoadStep apart between them, each
// with two points AlphaShapeRoadHalfWidth to its sides, so that the
// triangles between them lay a ribbon along every road: a road that runs
// alone keeps its area, and each start lies in its band) reached within
// MaxStep, and the sites and road points within Near metres of one of them,
// reached or not: a kept triangle (its circumcircle under Near / 2) sees
// every point of the network that could lie in it, and a triangle never
// spans a point that is not reached.
class TAlphaShapeReach {
public:
    TAlphaShapeReach(TCalc& calc, const TPolyGeneration& PG, const TAlphaShapeFrame& frame, double MaxStep,
                     double Near);
    TAlphaShapeReach(const TAlphaShapeReach&) = delete;
    TAlphaShapeReach& operator=(const TAlphaShapeReach&) = delete;

    // The points, each in network coordinates and in metres, with its cost
    // (above MaxStep when not reached in time) and the spacing of its roads
    // in metres (the road between junctions it lies on; AlphaShapeNodeSpacing
    // at a node; the median road of the network for a site whose road is not
    // known, as a site read from a text file).
    const TFloatPointArray& Points() const { return FPoints; }
    const TFloatPointArray& Metres() const { return FMetres; }
    const std::vector<double>& Costs() const { return FCosts; }
    const std::vector<double>& Spacing() const { return FSpacing; }

private:
    struct TKnown {
        double f;     // fraction along the link from its from-node
        double cost;  // the cost there
    };
    struct TLink {
        int32_t link = 0;
        bool forward = false, backward = false;  // directions a car may travel it
        double costFT = 0, costTF = 0;            // the link's whole cost each way
        std::vector<TKnown> known;
        TFloatPointArray points;  // the shape in network coordinates
        TFloatPointArray shape;   // the same in metres
        std::vector<double> at;   // running length of the shape, metres
        double CostAt(double f) const;
    };
    void Add(const TFloatPoint& p, const TFloatPoint& m, double cost, double spacing);

    TFloatPointArray FPoints, FMetres;
    std::vector<double> FCosts, FSpacing;
};

}  // namespace tarnex
