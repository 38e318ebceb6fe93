// The local rules by which an alpha shape follows the roads: which road
// points share their costs, and how far a triangle may reach at a point
// (its bound). Each answer comes from the roads within a few kilometres of
// the point (a link, the links at its ends, the blocks on its two sides), so
// a triangulation made piece by piece gets the same answers as one made of
// the whole network.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

class TNetwork;

// Whose a road point is: a node's own point (Node > 0), or a point of a
// link (Link > 0: its centre line or its ribbon's sides).
struct TAlphaShapePointOwner {
    int32_t Link = 0;
    int32_t Node = 0;
};

// How far apart two points of joined roads may lie and still share their
// costs (metres): the sides of the ribbons where roads meet at a node, so
// the corners between them fill with the junction, and no road is claimed
// further than this beyond where it is reached.
double AlphaShapeJoinShare();

// Whether points of a and b share their costs (each takes the least of the
// two) when they lie within AlphaShapeJoinShare: only along one road, and
// between roads that meet at a node. A road near by that meets neither (a
// river's far bank, the other carriageway, a bridge above or a tunnel
// below) never takes a cost by being near.
bool AlphaShapePointsShare(const TNetwork& nw, const TAlphaShapePointOwner& a, const TAlphaShapePointOwner& b);

// Whether segments a-b and c-d cross inside both (not at an end), and the
// fractions along each where they do.
bool AlphaShapeSegmentsCross(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c, const TFloatPoint& d,
                             double& t, double& u);
// A block of the roads: the face of the road graph as drawn on one side of
// a link, traced with the block on the left (at each node the walk turns
// onto the next link clockwise of the one it came along, and back along a
// dead end). Area and Perimeter in metres, the perimeter without the links
// the walk passes both ways (dead ends and stubs inside the block). Closed
// is false when the walk ran past AlphaShapeBlockWalkMost metres of road
// (open land, the sea, the outside of the network): such a face is no block.
struct TAlphaShapeBlock {
    bool Closed = false;
    double Area = 0;       // square metres, positive for a block on the left
    double Perimeter = 0;  // metres, links passed once
};
inline constexpr double AlphaShapeBlockWalkMost = 6000.0;  // metres of road
// Blocks larger than this (square metres) are open land, not filled.
inline constexpr double AlphaShapeBlockAreaMost = 150000.0;

// The block on the left (left) or right of link, drawn from its from-node to
// its to-node.
TAlphaShapeBlock AlphaShapeBlockOf(const TNetwork& nw, int32_t link, bool left);

// The radius a block's triangles need to fill it (metres), 0 for a face
// that is no block or is larger than AlphaShapeBlockAreaMost: the triangles
// of the road points around a block have circumcircles about as wide as the
// block (2 x area / perimeter is a square's side, a strip's width).
double AlphaShapeBlockBound(const TAlphaShapeBlock& b);

// The most a junction raises a link to (metres): four of the longest
// ribbon steps, as wide as the triangles of a narrow wedge between a short
// link and a longer road that forks from it need, and still about the
// junction.
inline constexpr double AlphaShapeJunctionBoundMost = 160.0;

// The bounds (radius, metres) of a link's points: those on its left side,
// its right side and its centre line. Each side keeps its road's own bound
// (AlphaShapeRadiusOf its spacing), raised to fill the block on that side;
// the centre line takes the larger side's. Near a junction with roads of
// wider spacing (within FromJunction metres of the from-node, ToJunction of
// the to-node) every point is raised to that much (the other roads' bound,
// within two of the shortest ribbon steps and AlphaShapeJunctionBoundMost),
// so a junction of short links with a longer road stays whole. A link at
// the node shorter than the raise at its far end carries that raise here
// too (through a node of two links, along a cluster of short links). chain:
// TNetwork::RoadChainLengths.
struct TAlphaShapeLinkBounds {
    double Left = 0, Right = 0, Centre = 0;
    double FromJunction = 0, ToJunction = 0;
};
TAlphaShapeLinkBounds AlphaShapeLinkBoundsOf(const TNetwork& nw, const std::vector<float>& chain, int32_t link);
// The same with the spacing of a link's road (metres) found by spacing, so
// that only the roads about the link are read.
using TAlphaShapeSpacing = std::function<double(int32_t link)>;
TAlphaShapeLinkBounds AlphaShapeLinkBoundsOf(const TNetwork& nw, const TAlphaShapeSpacing& spacing, int32_t link);
// The same with the bounds of the blocks on its left and right given
// (AlphaShapeSideBlockBound).
TAlphaShapeLinkBounds AlphaShapeLinkBoundsOf(const TNetwork& nw, const TAlphaShapeSpacing& spacing, int32_t link,
                                             double leftBlock, double rightBlock);
// AlphaShapeBlockBound of the block on the left of link walked forward (its
// left side) or back (its right side); sides gets the sides of the block
// walked, as (link, forward), which all lie on the same block.
double AlphaShapeSideBlockBound(const TNetwork& nw, int32_t link, bool forward,
                                std::vector<std::pair<int32_t, bool>>& sides);

// The same for every link (index by link; 0 unused), each block traced once.
std::vector<TAlphaShapeLinkBounds> AlphaShapeAllLinkBounds(const TNetwork& nw, const std::vector<float>& chain);

// The bound of a point of the link on its left side (side > 0), its right
// side (side < 0) or its centre line, fromEnd and toEnd metres along the
// link from its ends.
double AlphaShapeLinkPointBound(const TAlphaShapeLinkBounds& b, int side, double fromEnd, double toEnd);

// The bound of a node's point: the largest centre-line or junction bound of
// its links there, and the far end's junction bound of a link shorter than
// it (whose points all take it: the tip of a short dead end).
double AlphaShapeNodeBound(const TNetwork& nw, const std::vector<TAlphaShapeLinkBounds>& links, int32_t node);
// The same with each link's bounds found by links.
double AlphaShapeNodeBound(const TNetwork& nw, const std::function<TAlphaShapeLinkBounds(int32_t)>& links, int32_t node);

}  // namespace tarnex
