// The strips along the reached roads, and the small holes a band fills.
//
// The triangles of a step fill the blocks between its reached roads. A
// reached road keeps a strip of AlphaShapeStripHalfWidth to either side in
// its band: a road that runs alone, a bridge, a carriageway beside one not
// reached, the last stretch of a road the step reaches only in part, and
// any road within that width of the band's edge. Only a road whose strip
// the step's kept triangles hold whole draws none. So a band is the kept
// triangles joined with the strips of every reached road: more starts or a
// larger step reach more and keep more triangles, and the band only grows.
//
// A run notes which road segments its kept triangles hold on both sides
// (TAlphaShapeRoadSides) and samples the stretches of the links it reached
// (TAlphaShapeStrips); each step then draws its strips from the band's edges
// and asks which of its holes to keep.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/tarnex_keyindex.h"
#include "foundation/tarnex_types.h"
#include "isochrone/alphashape/tarnex_alphashape_reach.h"
#include "isochrone/alphashape/tarnex_alphashape_tiles.h"

namespace tarnex {

class TNetwork;

// Half the width of a reached road's strip (metres).
inline constexpr double AlphaShapeStripHalfWidth = 5.0;
// How far apart the reach along a road is sampled where it may end
// (metres).
inline constexpr double AlphaShapeStripSample = 8.0;
// A band's hole smaller than this (square metres, 0.1 ha) with no road
// within AlphaShapeHoleRoadClear that the step does not reach is filled: a
// pinhole between the triangles and strips, not land the step leaves out.
inline constexpr double AlphaShapeHoleLeast = 1000.0;
inline constexpr double AlphaShapeHoleRoadClear = 3.0;

// Which road segments the kept triangles of a run hold on both sides, and
// from which step. Corners are the tiles' place keys (a point welded onto
// another takes that one's key: Weld).
class TAlphaShapeRoadSides {
public:
    static constexpr int32_t Never = std::numeric_limits<int32_t>::max();

    // A side of a kept triangle: its corners' keys and the step it joins
    // the bands at.
    struct TCover {
        uint64_t a, b;
        int32_t level;
    };

    // A kept triangle that joins the bands at level has the side a-b.
    void Cover(uint64_t a, uint64_t b, int32_t level);
    // Cover for each of many sides, on several threads; collect(first,
    // last, add) calls add for the sides of the items [first, last) of
    // count, runs of items side by side. False when stop said so (some
    // sides may be covered then).
    bool CoverMany(size_t count, const std::function<void(size_t, size_t, const std::function<void(const TCover&)>&)>& collect,
                   const std::function<bool()>& stop);
    // The road point key lies at the place of rep.
    void Weld(uint64_t key, uint64_t rep);
    // The step from which the road segment between the points of keys a
    // and b has a kept triangle on either side; Never when it never has.
    int32_t InsideFrom(uint64_t a, uint64_t b) const;
    size_t Bytes() const;

private:
    uint64_t RepOf(uint64_t key) const;
    // The sides in flat tables (open addressing), one per shard of their
    // hash, so that threads fill them side by side: a city's run covers
    // hundreds of thousands. A slot of a == 0 is empty (no key is 0).
    struct TSlot {
        uint64_t a = 0, b = 0;
        int32_t level = 0;
        int32_t sides = 0;
    };
    struct TShard {
        std::vector<TSlot> slots;
        size_t count = 0;
        int shift = 64;
        void Cover(uint64_t hash, uint64_t lo, uint64_t hi, int32_t level);
        void Grow();
    };
    static constexpr unsigned ShardBits = 6;
    static uint64_t Hash(uint64_t lo, uint64_t hi) {
        return ((lo * 0x9E3779B97F4A7C15ull) ^ (hi + 0x632BE59BD9B4E019ull + (lo << 6))) * 0xBF58476D1CE4E5B9ull;
    }
    // The shard from bits the slots within it do not use first.
    static size_t ShardOf(uint64_t hash) { return static_cast<size_t>(hash >> 20) & ((size_t{1} << ShardBits) - 1); }
    std::array<TShard, size_t{1} << ShardBits> FShards;
    // The point each welded key lies at: its index among the reps.
    TKeyIndexOf<uint64_t> FWeldAt;
    std::vector<uint64_t> FWeldRep;
};

// Whether a triangle side between the place keys a and b may be a road
// segment: two nodes, a node and a link's point, or two points next to each
// other along one link.
inline bool AlphaShapeMayBeRoadSide(uint64_t a, uint64_t b) {
    const uint64_t la = a >> 32, lb = b >> 32;
    if (la == 0 || lb == 0) return true;
    const uint32_t ka = static_cast<uint32_t>(a), kb = static_cast<uint32_t>(b);
    return la == lb && (ka + 1 == kb || kb + 1 == ka);
}

// The strips' plane: the network's coordinates scaled about the network's
// middle into about metres (exactly so north-south and east-west at the
// middle), taken round the world to the run's side. It is linear, so the
// straight edges of the triangles' rings stay straight in it, and what is
// joined there maps back without edges that cross.
struct TAlphaShapeStripPlane {
    TFloatPoint Anchor;      // the network's middle, network coordinates
    double Kx = 1, Ky = 1;   // plane units per network unit
    double Radians = 0;      // radians per network unit (angular), or 0
    double World = 0;        // the network units round the globe (0: planar)
    double Side = 0;         // the network x of the run's side of the world

    TAlphaShapeStripPlane() = default;
    // middle and origin (the run's side) are plane points.
    TAlphaShapeStripPlane(const TAlphaShapePlane& plane, const TFloatPoint& middle, const TFloatPoint& origin);
    TFloatPoint Of(const TFloatPoint& p) const;
    TFloatPoint Back(const TFloatPoint& q) const;
    // Ground metres per plane unit east-west at plane height y (north-south
    // it is 1).
    double MetresX(double y) const;
};

// A step's strips: polylines in the strips' plane and the half width of
// each there: the strip's metres at its link's from-node (at the start, for
// a start's dot), the same in every run.
struct TAlphaShapeStripLines {
    std::vector<std::vector<TFloatPoint>> Lines;
    std::vector<double> HalfWidths;
};

// The reached roads of one run, sampled for its strips, with the reach that
// prices any point of a link (for the holes).
class TAlphaShapeStrips {
public:
    // origin: the run's plane point, which side of the world it lies on.
    TAlphaShapeStrips(const TNetwork& nw, const TAlphaShapeTiling& tiling, const TFloatPoint& origin,
                      std::vector<double> steps, TAlphaShapeReach reach);

    // Samples the links reached within the largest step; stop is asked now
    // and then (false when it answered true).
    bool Sample(const TAlphaShapeRoadSides& sides, const std::function<bool()>& stop);
    // A start (network coordinates) reached at cost: a dot of the strips' width
    // about it, so that it lies in its band also off the roads.
    void AddStart(const TFloatPoint& plane, double cost);

    // The strips of step k: the stretches it reaches of every road but
    // those whose strip its kept triangles hold whole (a segment with a kept
    // triangle on either side, farther than the half width from the band's
    // edges: pairs of indexes into points, in the bands' coordinates), and
    // but those step k - 1 reached whole: they are to be joined with the
    // band of step k - 1, which holds their strips. Empty when stop answered
    // true.
    TAlphaShapeStripLines LinesAt(int32_t k, const TFloatPointArray& points, const std::vector<int32_t>& edges,
                                  const std::function<bool()>& stop) const;
    // Whether the band of step k keeps a hole (a ring in the bands'
    // coordinates): one of AlphaShapeHoleLeast or more, or one that a road
    // the step does not reach passes within AlphaShapeHoleRoadClear of.
    bool KeepsHole(int32_t k, const TFloatPointArray& ring) const;

    // The bands' coordinates of a point of the strips' plane, and back.
    TFloatPoint ToBands(const TFloatPoint& local) const { return FLocal.Back(local); }
    TFloatPoint Local(const TFloatPoint& bands) const { return FLocal.Of(bands); }

private:
    const TNetwork& FNw;
    const TAlphaShapeTiling& FTiling;
    TAlphaShapeStripPlane FLocal;
    std::vector<double> FSteps;
    TAlphaShapeReach FReach;
    // The half width of a strip about plane height y (plane units).
    double HalfWidthAt(double y) const;
    // The samples, link by link ([FFirst[i], FFirst[i + 1])): points of
    // the strips' plane, their costs; per sample but a link's last, the step
    // from which the piece to the next lies on a segment with a kept
    // triangle on either side, and that segment's number (pieces of one
    // segment lie on one line).
    std::vector<TFloatPoint> FAt;
    std::vector<double> FCost;
    std::vector<int32_t> FInside;
    std::vector<uint32_t> FSegment;
    std::vector<uint32_t> FFirst;
    std::vector<std::pair<TFloatPoint, double>> FStarts;
};

}  // namespace tarnex
