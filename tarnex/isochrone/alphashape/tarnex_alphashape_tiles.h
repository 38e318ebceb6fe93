// The roads an alpha shape follows, cut into square tiles that are
// triangulated one by one when a run first reaches them.
//
// Why tiles give the triangulation of the whole network: a kept triangle's
// circumradius is at most R (AlphaShapeSpacingCap). A Delaunay triangle whose
// circumcentre lies in a tile and whose circumradius is at most R has an
// empty circumcircle that lies inside the tile grown by R. So the Delaunay
// triangles of the road points within R around a tile, kept when their
// circumcentre lies in the tile and their circumradius is at most R, are
// exactly the triangles of the whole network's triangulation that can ever
// be kept, each owned by one tile. R may be the widest bound of the roads
// within the cap of the tile (a kept triangle lies under its corners'
// bounds), so a tile of dense roads reads little beyond its sides. Two
// tiles must then agree on every
// triangle near their common border: the points are nudged apart by a tenth
// of a millimetre hashed from their coordinates (a grid's four cocircular
// corners would otherwise be cut along either diagonal), and the owner's
// test takes the corners in the order of their keys, so every tile computes
// the same circumcentre to the bit.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "foundation/tarnex_types.h"
#include "isochrone/alphashape/tarnex_alphashape_rules.h"

namespace tarnex {

class TNetwork;

// The plane the tiles are triangulated in, one for the whole network so
// that every tile sees the same points: planar units scaled to metres;
// angular units in the Mercator projection, in metres at the equator. The
// Mercator plane is conformal, so a circle in it is round on the ground, and
// its metres at a point are the plane's times Scale there (the cosine of the
// latitude): each triangle is measured at its own latitude. Longitudes
// differ the short way round the 180th meridian.
struct TAlphaShapePlane {
    bool Angular = false;
    double Radians = 0;  // radians per network unit (angular)
    double Earth = 1;    // metres per radian (angular) or per unit (planar)
    double World = 0;    // the plane's width round the globe (0: planar)

    TFloatPoint Plane(const TFloatPoint& p) const;
    TFloatPoint Network(const TFloatPoint& q) const;
    // An east-west difference the short way round.
    double Wrap(double dx) const;
    // Ground metres per plane unit at plane height y.
    double Scale(double y) const;
};
TAlphaShapePlane AlphaShapePlaneOf(const TNetwork& nw);

// A point's key: node n is n; the k-th point made along link l is
// (l << 32) | k. Keys are the same whatever tile makes the point.
inline uint64_t AlphaShapeNodeKey(int32_t node) { return static_cast<uint64_t>(node); }
inline uint64_t AlphaShapeLinkKey(int32_t link, uint32_t k) { return (static_cast<uint64_t>(link) << 32) | k; }

// The circumcircle of a triangle of plane points taken in canonical order
// (the caller sorts them by key): the centre in the plane and the radius in
// ground metres, measured at the centre's latitude.
struct TAlphaShapeCircle {
    TFloatPoint Centre;
    double RadiusM = 0;
};
TAlphaShapeCircle AlphaShapeCircle(const TAlphaShapePlane& plane, const TFloatPoint& a, const TFloatPoint& b,
                                   const TFloatPoint& c);

// One road point as a tile keeps it. Points closer than AlphaShapeWeld are
// one (welded onto the point of the least key within the weld): Rep is that
// point's key, and Q its place in the plane, nudged; the triangles use the
// Reps.
struct TAlphaShapeRoadPoint {
    uint64_t Key = 0, Rep = 0;
    TFloatPoint P;  // network coordinates (the Rep's)
    TFloatPoint Q;  // plane, nudged, east-west within the world
    double Bound = 0;             // metres
    double PlaceBound = 0;        // the widest Bound of the points of its place
    int32_t Node = 0, Link = 0;   // a node's point, or a point along a link
    float Fraction = 0;           // along the link
    uint32_t RepAt = 0;           // in a tile: the index of its Rep's point
};

// A tile: its triangles under their corners' bounds, the only ones ever
// kept (corners as Rep keys, the least first; circumradius in metres), and
// the points they need, with every point that lies in it. A run reads only
// what it reaches: the points are in the order of their node, then of their
// link and key, and the triangles in the order of their first corner; the
// triangles are also filed in square cells (about TriangleCellSide on the
// ground) by their boxes, about the tile's middle, to find those that may
// hold a place.
struct TAlphaShapeTile {
    std::vector<TAlphaShapeRoadPoint> Points;
    // Three per triangle: the indexes of their Rep points in Points, which
    // take half the room of their keys.
    std::vector<uint32_t> Corners;
    std::vector<double> Radii;      // per triangle, metres
    // Cells of the triangles: (cell key, triangle), ascending; the key packs
    // the cell's column and row about the middle (AlphaShapeTileCellKey).
    std::vector<std::pair<uint32_t, uint32_t>> TriangleCells;
    TFloatPoint Middle;    // plane
    double CellSide = 1;   // plane units

    // The points of a node (link 0) or of a link (node 0).
    std::pair<const TAlphaShapeRoadPoint*, const TAlphaShapeRoadPoint*> PointsOf(int32_t link, int32_t node) const;
    // The key of corner k (0-2) of triangle t.
    uint64_t CornerKey(size_t t, size_t k) const { return Points[Corners[3 * t + k]].Key; }
    // The point of a key, or null.
    const TAlphaShapeRoadPoint* PointOf(uint64_t key) const;
    // The triangles whose least corner is key: [first, last).
    std::pair<uint32_t, uint32_t> TrianglesFrom(uint64_t key) const;
    // The triangles whose box may hold the plane point (local to Middle,
    // east-west the short way), each once.
    void TrianglesNear(const TFloatPoint& local, std::vector<uint32_t>& out) const;

    size_t Bytes() const {
        return sizeof(*this) + Points.capacity() * sizeof(TAlphaShapeRoadPoint) + Corners.capacity() * 4 +
               Radii.capacity() * 8 +
               TriangleCells.capacity() * sizeof(std::pair<uint32_t, uint32_t>);
    }
};

// A tile's triangle cell by its column and row about the tile's middle;
// false when they lie beyond what a key holds (no triangle is filed there).
inline bool AlphaShapeTileCellKey(int64_t i, int64_t j, uint32_t& key) {
    constexpr int64_t Half = 1 << 15;
    if (i < -Half || i >= Half || j < -Half || j >= Half) return false;
    key = (static_cast<uint32_t>(i + Half) << 16) | static_cast<uint32_t>(j + Half);
    return true;
}
// The ground side of a tile's triangle cells (metres).
inline constexpr double AlphaShapeTriangleCellSide = 200.0;

// Column and row of a tile.
struct TAlphaShapeTileId {
    int32_t i = 0, j = 0;
    friend bool operator==(const TAlphaShapeTileId&, const TAlphaShapeTileId&) = default;
    friend bool operator<(const TAlphaShapeTileId& a, const TAlphaShapeTileId& b) {
        return a.j < b.j || (a.j == b.j && a.i < b.i);
    }
};

// How the network is cut and read: the plane, the tiles' side (about
// AlphaShapeTileSide on the ground in the middle of the network, in plane
// units, the borders off round numbers), and how the links near a place are
// found (the network's spatial index, or a grid of its own when there is
// none).
class TAlphaShapeTiling {
public:
    explicit TAlphaShapeTiling(const TNetwork& nw);
    ~TAlphaShapeTiling();
    TAlphaShapeTiling(const TAlphaShapeTiling&) = delete;
    TAlphaShapeTiling& operator=(const TAlphaShapeTiling&) = delete;

    const TAlphaShapePlane& Plane() const { return FPlane; }
    TAlphaShapeTileId TileOf(const TFloatPoint& q) const;
    // The plane point of the middle of the network's extent.
    TFloatPoint Middle() const { return FMiddle; }
    // The tile's square in the plane (its east side may pass the world's).
    TFloatRect Rect(const TAlphaShapeTileId& t) const;
    // The least ground metres per plane unit over the plane rows ymin..ymax.
    double LeastScale(double ymin, double ymax) const;
    // The tiles within margin metres of the plane segment a-b.
    void TilesNear(const TFloatPoint& a, const TFloatPoint& b, double margin, std::vector<TAlphaShapeTileId>& out) const;

    // Makes a tile. stop is asked now and then; when it answers true the
    // making ends and returns null.
    std::shared_ptr<const TAlphaShapeTile> Make(const TAlphaShapeTileId& t, const std::function<bool()>& stop) const;
    // Makes several tiles over one triangulation of the roads about them all
    // (each the same as made alone), in the order of ids; empty when
    // stopped.
    std::vector<std::shared_ptr<const TAlphaShapeTile>> MakeMany(const std::vector<TAlphaShapeTileId>& ids,
                                                                 const std::function<bool()>& stop) const;

    // The spacing of the road a link lies on (metres): the road between
    // junctions (links joined through nodes where exactly two links meet),
    // walked no further than past the cap, where the bound stops growing.
    double LinkSpacing(int32_t link) const;
    // The bounds of a link's points and of a node's (the local rules of
    // tarnex_alphashape_rules.h), found when first asked and kept.
    TAlphaShapeLinkBounds LinkBounds(int32_t link) const;
    double NodeBound(int32_t node) const;
    // The memory of what is kept per link (bounds, blocks, ribbons;
    // bytes, about), and letting it all go when it is over most.
    size_t KeptBytes() const;
    void TrimKept(size_t most) const;
    // The widest bound (AlphaShapeRadiusOf the spacing) of the roads that
    // may pass through the plane rectangle, at least the floor's.
    double WidestBound(const TFloatRect& r) const;
    // The same, asking stop now and then (the bounds of roads first read
    // trace their blocks); false when it answered true.
    bool WidestBound(const TFloatRect& r, const std::function<bool()>& stop, double& widest) const;
    // The same for the roads that may pass through tile t or within the
    // farthest a point takes a cost from a road of it (the shares of
    // tarnex_alphashape_rules.h), found when first asked and kept with the
    // bounds: a run's margin from what it reaches, tile by tile.
    double WidestNear(const TAlphaShapeTileId& t) const;

    // The links whose geometry may meet the plane rectangle r.
    void LinksNear(const TFloatRect& r, std::vector<int32_t>& links) const;

    // Every point of the network's roads (for checks against one
    // triangulation of them all): reads every link.
    std::vector<TAlphaShapeRoadPoint> AllPoints() const;

private:
    struct TIndex;
    // The links and nodes whose geometry may meet the plane rectangle.
    void Near(const TFloatRect& r, std::vector<int32_t>& links, std::vector<int32_t>& nodes) const;
    // The points of the window (links and nodes near it), welded and nudged;
    // false when stopped.
    struct TShapes;
    bool PointsIn(const TFloatRect& window, std::vector<TAlphaShapeRoadPoint>& out, TShapes& shapes,
                  const std::function<bool()>& stop) const;

    const TNetwork& FNw;
    TAlphaShapePlane FPlane;
    double FSide = 2000, FX0 = 0, FY0 = 0;
    TFloatPoint FMiddle;
    std::unique_ptr<TIndex> FIndex;
    // What is kept per link and tile, in shards by link (by tile for
    // Widest), so that the threads making tiles at once seldom wait for each
    // other: tiles ask for the bounds of every link and node they hold.
    struct TKeptShard {
        std::mutex Lock;
        std::unordered_map<int32_t, TAlphaShapeLinkBounds> Bounds;
        std::unordered_map<uint64_t, double> Blocks;  // per side of a link: its block's bound
        std::unordered_map<uint64_t, double> Widest;  // per tile
        size_t Bytes = 0;
    };
    static constexpr size_t KeptShards = 64;
    TKeptShard& ShardOf(uint64_t key) const { return FKept[(key * 0x9E3779B97F4A7C15ull) >> 58]; }
    mutable std::array<TKeptShard, KeptShards> FKept;
    mutable std::atomic<size_t> FKeptBytes{0};
    // What one entry of each holds with its hash node and bucket (bytes).
    static constexpr size_t BoundsBytes = sizeof(std::pair<int32_t, TAlphaShapeLinkBounds>) + 24;
    static constexpr size_t BlockBytes = sizeof(std::pair<uint64_t, double>) + 24;
    static constexpr size_t WidestBytes = sizeof(std::pair<uint64_t, double>) + 24;
};

// The ground side of a tile (metres) in the middle of the network.
inline constexpr double AlphaShapeTileSide = 2000.0;

}  // namespace tarnex
