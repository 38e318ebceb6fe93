// The two polygon collectors of TVoronoi. TVP1 gathers the clipped corners of
// every reached site's Voronoi cell and writes the cells (vmSimple). TVP2
// gathers the Voronoi edges on the boundary of one isochrone band or service
// area and assembles them into rings, holes and polygons (vmIsochrone,
// vmServiceArea).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"
#include "isochrone/tarnex_pointnumbers.h"
#include "isochrone/tarnex_voronoi_vxytree.h"

namespace tarnex {

class TVoronoi;

class TVP1 {
public:
    explicit TVP1(TVoronoi& parent);
    TVP1(const TVP1&) = delete;
    TVP1& operator=(const TVP1&) = delete;

    // Adds (x, y) to the corners of site k (index in the sorted site list);
    // unreached sites collect nothing.
    void AddCorner(int32_t k, double x, double y);
    // Gives the frame corners to their nearest sites and writes one cell per
    // site with corners, in site order. Cells with fewer than three distinct
    // corners span no area and are skipped.
    void WriteCells();

    int32_t CornerLastMax = 0;
    double Zmax, Zmin;

private:
    void WriteCell(int32_t k);

    TVoronoi& Parent;
    TVXYtree XY;
    std::vector<std::vector<TVXYtree::TTreeNode*>> Corners;
};

// The work tables of TVP2's ring assembly, held by the builder and reused
// from one band or area to the next: a service-area run assembles one set of
// rings per start, most of a handful of segments.
struct TRingWork {
    TPointNumbers Points;
    std::vector<int32_t> Head, Next, Along, Firsts, Ends;
    std::vector<uint8_t> Used, Times;
    // Points off the frame where a ring may pass twice: more than two chain
    // ends, or several vertices, meet there.
    std::vector<TFloatPoint> Meets;
};

class TVP2 {
public:
    explicit TVP2(TVoronoi& parent) : Parent(parent) {}
    TVP2(const TVP2&) = delete;
    TVP2& operator=(const TVP2&) = delete;

    // A boundary segment; areaLeft: the band or area lies left of the way
    // from (x1, y1) to (x2, y2); k1, k2: the sweep's numbers of the vertices
    // at its ends, -1 for an end cut at the frame.
    void AddSegment(double x1, double y1, double x2, double y2, bool areaLeft, int32_t k1, int32_t k2) {
        line.push_back({{x1, y1}, {x2, y2}, areaLeft, k1, k2});
    }
    // Assembles the rings and writes one object; nothing when no segment was
    // collected. The segments are consumed.
    void BuildRings();

    int32_t StartPointIndex = 0;

private:
    struct TSeg {
        TFloatPoint P1, P2;
        bool Left;  // the band or area lies left of P1 -> P2
        int32_t K1, K2;  // the vertices at P1 and P2, -1 at the frame
    };
    // Removes the segments that two of the same ends give, in pairs
    // (smoothed bands, whose lines join by point).
    void DropDoubledSegments();
    // Chains the segments at their shared vertices (tarnex_voronoi_chains.cpp).
    void BuildChains();
    // Drops repeated points from the rings and cuts them at each point they
    // pass twice; the points more than one ring passes become pinches.
    void SplitAtPinches();
    // A point of the ring that no other ring passes: its corner farthest
    // from the pinch points it passes, else the middle of its first side.
    TFloatPoint InnerPoint(const TFloatPointArrayEx2& ring) const;
    void FramePosition(const TFloatPoint& p, double eps, uint8_t& side, double& z) const;
    void JoinOpenChains(int32_t size, int32_t pass);
    // Appends the corners passed going along the frame from an end on side
    // sa to the next end, on side sb, in direction dir: round the whole frame
    // when both lie on one side and the walk passes the frame's origin.
    void WalkFrame(TFloatPointArrayEx2& ring, uint8_t sa, uint8_t sb, int dir, bool pastOrigin) const;
    // Whether the band fills the frame around its closed rings.
    bool FrameNeeded() const;
    void CloseChains();

    TVoronoi& Parent;
    std::vector<TSeg> line;
    std::vector<TFloatPointArrayEx2> segments;  // the chains
    // Points two rings (or one ring twice) pass (sorted by x, then y).
    std::vector<TFloatPoint> pinches;
};

}  // namespace tarnex
