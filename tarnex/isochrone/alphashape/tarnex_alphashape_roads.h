// The roads an alpha shape follows: points along every road, triangulated
// tile by tile where runs reach (TAlphaShapeTiling), the tiles kept with the
// network for all the runs on it; and a run's costs at the points it reaches.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/tarnex_types.h"
#include "gis/bindings/alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_boundary.h"
#include "isochrone/alphashape/tarnex_alphashape_runroom.h"
#include "isochrone/alphashape/tarnex_alphashape_strips.h"
#include "isochrone/alphashape/tarnex_alphashape_tilecache.h"
#include "isochrone/alphashape/tarnex_alphashape_tiles.h"

namespace tarnex {

class TCalc;
class TNetwork;
struct TPolyGeneration;

// Network coordinates to local metres and back: planar units scaled by the
// network's kilometres per unit; angular units as an equirectangular plane
// around the middle of the network's extent, east-west scaled by the cosine
// of its latitude. For sites that lie on no road (read from a file).
struct TAlphaShapeFrame {
    double x0 = 0, y0 = 0;  // the origin, in network coordinates
    double sx = 1, sy = 1;  // metres per network unit east-west and north-south

    TFloatPoint Metres(const TFloatPoint& p) const { return {(p.x - x0) * sx, (p.y - y0) * sy}; }
    TFloatPoint Network(const TFloatPoint& m) const { return {m.x / sx + x0, m.y / sy + y0}; }
};
TAlphaShapeFrame AlphaShapeFrameOf(const TNetwork& nw);

// What one run keeps for its bands: the sides where they end
// (TAlphaShapeBoundary), gathered part by part from the triangles whose
// corners are reached within the largest step.
struct TAlphaShapeRoadsRun {
    explicit TAlphaShapeRoadsRun(int32_t steps = 1) : Boundary(steps) {}

    bool Stopped = false;  // the run was cancelled
    // Its points in network coordinates, east-west the short way from the
    // run's first start.
    TAlphaShapeBoundary Boundary;
    // The road segments the kept triangles hold on both sides, and the
    // reached roads sampled for the steps' strips and holes
    // (tarnex_alphashape_strips.h); Roads reads the network and the tiles:
    // the run must not outlive them.
    TAlphaShapeRoadSides Sides;
    std::unique_ptr<TAlphaShapeStrips> Roads;
    // With KeepPlaces, per place: network coordinates (as the boundary's),
    // the plane about the run's origin, key, cost, bound.
    TFloatPointArray Points, Local;
    std::vector<uint64_t> Keys;
    std::vector<double> Costs, Bounds;
    int32_t Tiles = 0;      // tiles used
    int32_t Strips = 0;     // strips of columns the tiles were cut in
    int32_t Parts = 0;      // parts the strips were worked through in
    size_t Members = 0;     // road points read (those the run may reach)
    size_t Costed = 0;      // places given a cost
    size_t Triangles = 0;   // triangles reached within the largest step
};

// How a run is asked to work: KeepPlaces keeps every place it met (for
// checks); PartBytes bounds the tiles one part holds (0: half the cache's
// budget).
struct TAlphaShapeRunOptions {
    bool KeepPlaces = false;
    size_t PartBytes = 0;
};

// How a run asks whether to stop: making while tiles are made (with the
// share of the run's tiles done, for a progress bar), ask at any other
// moment.
struct TAlphaShapeRunPoll {
    std::function<bool(double done)> making;
    std::function<bool()> ask;
};

// How much of the network's roads the runs made (all runs together).
struct TAlphaShapeRoadsCounts {
    int64_t TilesMade = 0, PointsMade = 0, TrianglesKept = 0;
};

// The roads of one network. Each point has a bound (AlphaShapeLinkPointBound:
// the spacing of its road, raised to fill the block beside it and near
// junctions) and a run gives each a cost: a triangle is in a
// step's shape when its corners are reached within the step and its
// circumradius is below its corners' bounds. As every run sees the same
// triangles, more reach never takes a triangle away: a start's band lies
// in the band of more starts.
class TAlphaShapeRoads {
public:
    explicit TAlphaShapeRoads(const TNetwork& nw);

    // The network's, made on the first call and kept with it as long as its
    // geometry is (TNetwork::Derived): a change of one-ways, costs or signs
    // keeps the tiles.
    static std::shared_ptr<const TAlphaShapeRoads> Of(TNetwork& nw);

    const TAlphaShapeTiling& Tiling() const { return FTiling; }
    TAlphaShapeTileCache& Cache() const { return FCache; }
    TAlphaShapeRoadsCounts Counts() const;

    // A run of PG's sites (on calc's network) by steps (ascending, the
    // largest the most a point may cost; TAlphaShapeReach): the tiles within
    // reach of what it reached are taken from the cache or made (those of a
    // block of AlphaShapeTileBlock x AlphaShapeTileBlock tiles together) and
    // worked through in parts of rows of tiles (of strips of columns when a
    // row is wider than the cache holds), each holding about PartBytes of
    // tiles with the rows about it: a part reads its tiles only for the road points
    // the run may reach and the triangles among them, gives those points
    // costs, and keeps of its triangles only the sides where a band ends.
    // So a run holds its bands' edges and one part, never all the tiles it
    // passes. Each point takes the least cost of the points close by on its
    // own road or on roads joined to it at a node (AlphaShapePointsShare),
    // never of a road that is only near; a point in the ribbon of a road
    // reached that passes over or under takes that road's cost at its foot.
    // The corners of the triangle that holds a start (the least one under
    // its bounds, and the one across the side the start lies on) take the
    // start's cost, so that each start lies inside its smallest band.
    // Points not reached cost infinity. poll.making(done) is asked now and
    // then while tiles are made, with the share of the tiles done; poll.ask
    // at every other moment. When either answers true the run stops
    // (Stopped) and keeps no half-made tile.
    TAlphaShapeRoadsRun Run(TCalc& calc, const TPolyGeneration& PG, const std::vector<double>& steps,
                            const TAlphaShapeRunPoll& poll = {}, const TAlphaShapeRunOptions& options = {}) const;

private:
    TAlphaShapeTiling FTiling;
    mutable TAlphaShapeTileCache FCache;
    // The room a run works in, kept between runs while it takes at most a
    // third of the cache's budget. It is apart from the tiles' budget: the
    // tiles the run took (tileBytes) are not weighed against it.
    std::unique_ptr<TAlphaShapeRunRoom> TakeRoom() const;
    void GiveBackRoom(std::unique_ptr<TAlphaShapeRunRoom> room, size_t tileBytes) const;
    mutable std::mutex FRoomLock;
    mutable std::unique_ptr<TAlphaShapeRunRoom> FRoom;
    mutable std::atomic<size_t> FRoomBytes{0};
    mutable std::atomic<int64_t> FTilesMade{0}, FPointsMade{0}, FTrianglesKept{0};
};

// The side of the blocks of tiles a run makes together (tiles), at least:
// about the roads of a block the window read beyond its tiles is shared.
inline constexpr int32_t AlphaShapeTileBlock = 2;
// The most a run whose tiles fit the budget well makes together.
inline constexpr int32_t AlphaShapeTileBlockMost = 6;

// The memory the roads of one network may keep between runs (bytes): the
// tiles kept in the cache (AlphaShapeTilesShare of it) and what is kept per
// link, held to a seventh of the cache's budget (so an eighth of the whole).
// What a run holds while it runs (its reach, its bands, the room it works in)
// is apart from it: no tile goes to make room for a run's work.
//
// By default an eighth of the memory the process can have
// (PhysicalMemoryBytes: the machine's, or its control group's limit when that
// is smaller), at least 256 MB and at most 4 GB: a city's tiles stay kept
// between runs on any machine of 4 GB or more (the roads of Milan within 20
// minutes of its centre, 149 tiles, take 312 MB), while the network, the
// searches, a run's own room (at its largest about as much again as the
// tiles) and the rest of the machine keep the other seven eighths; beyond
// 4 GB a country's tiles would not fit either, and a desktop program keeps no
// more idle. SetAlphaShapeTileBudget sets another (the program's setting
// AlphaShapeTileMemoryMB); 0 is the default again. Read when a network's
// roads are made (its first alpha shape).
inline constexpr size_t AlphaShapeTileBudgetLeast = size_t{256} << 20;
inline constexpr size_t AlphaShapeTileBudgetMost = size_t{4} << 30;
size_t AlphaShapeDefaultTileBudget(uint64_t ProcessMemory);
size_t AlphaShapeTileBudgetBytes();
void SetAlphaShapeTileBudget(size_t Bytes);
inline constexpr size_t AlphaShapeTilesShare(size_t budget) { return budget - budget / 8; }
inline constexpr size_t AlphaShapeLinkKeptBudget(size_t cacheBudget) { return cacheBudget / 7; }

}  // namespace tarnex
