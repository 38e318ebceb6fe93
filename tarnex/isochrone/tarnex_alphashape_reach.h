// What an alpha-shape run knows of the roads behind its sites: a frame in
// local metres, the spacing of the roads around each point, the points it
// triangulates with their costs, and the parts of the links reached within a
// step.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

class TCalc;
class TNetwork;
struct TPolyGeneration;

// Network coordinates to local metres and back: planar units scaled by the
// network's kilometres per unit; angular units as an equirectangular plane
// around the sites' middle, east-west scaled by the cosine of its latitude,
// so that a circle in the frame is round on the ground.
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

// A reached part of a link: its points in network coordinates and in the
// frame's metres (two; a start reached only at cost s is one point,
// repeated).
struct TAlphaShapeRoad {
    TFloatPointArray Points, Metres;
    // The way the link runs there (a unit vector in metres), for a piece of
    // no length.
    TFloatPoint Along{1, 0};
};

// The points of a run and what it reaches along the roads. Every site is a
// point of known cost on its links (a node on every link there, a link site
// or a start location on its own), and from there a link is reached
// onwards, in the directions its one-way code lets a car travel, for as
// long as the link's cost allows; so every shape point of a link has a cost
// too. The points a run triangulates are the sites and shape points reached
// within MaxStep, and the sites and shape points within Near metres of one
// of them, reached or not, so that a kept triangle (its circumcircle under
// Near / 2) sees every point of the network that could lie in it.
class TAlphaShapeReach {
public:
    TAlphaShapeReach(TCalc& calc, const TPolyGeneration& PG, const TAlphaShapeFrame& frame, double MaxStep,
                     double Near);

    // The points, each in network coordinates and in metres, with its cost
    // (above MaxStep when not reached in time) and the spacing of its roads
    // in metres (the road between junctions it lies on; AlphaShapeNodeSpacing
    // at a node; the median road of the network for a site whose road is not
    // known, as a site read from a text file).
    const TFloatPointArray& Points() const { return FPoints; }
    const TFloatPointArray& Metres() const { return FMetres; }
    const std::vector<double>& Costs() const { return FCosts; }
    const std::vector<double>& Spacing() const { return FSpacing; }

    // The pieces of the reached links between two of the points, as pairs
    // of point indexes (for CreateAlphaShapeSteps).
    const std::vector<int32_t>& Segments() const { return FSegments; }

    // What of the links reached within s (at most MaxStep) a shape whose
    // open segments (indexes into Segments) are open leaves out: the open
    // segments and the parts of segments reached only in part, as pieces of
    // two points. A segment drawn at a smaller step is drawn again (so the
    // strips of the steps nest): drawn holds a flag per segment, kept by the
    // caller from step to step.
    std::vector<TAlphaShapeRoad> Strips(double s, const int32_t* open, int32_t nopen, std::vector<char>& drawn) const;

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
        std::vector<int32_t> index;  // each shape point's point, -1 for none
        // The points along the link in order: its shape points and the
        // sites on it; the piece from each to the next is a segment (-1 when
        // one of its ends is no point of the run).
        struct TAlong {
            double f;
            TFloatPoint p, m;
            int32_t point;
            int32_t segment = -1;
        };
        std::vector<TAlong> along;
        double CostAt(double f) const;
        // The fractions of the link reached within s, in order, apart.
        std::vector<std::pair<double, double>> Spans(double s) const;
    };
    void Add(const TFloatPoint& p, const TFloatPoint& m, double cost, double spacing);

    TAlphaShapeFrame FFrame;
    std::vector<TLink> FReached;  // the links reached within MaxStep
    TFloatPointArray FPoints, FMetres;
    std::vector<double> FCosts, FSpacing;
    std::vector<int32_t> FSegments;
};

}  // namespace tarnex
