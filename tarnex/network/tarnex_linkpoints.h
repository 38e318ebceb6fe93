// The points placed at even fractions along links, kept with the open network.
//
// Isochrone sites put p points on a link at fractions j / (p + 1), and the
// same spacing gives the same p run after run. Placing them walks the link's
// polyline and, on a sphere, measures every segment with trigonometry: on a
// city network of many-vertex links that is most of a run's site work. The
// store places a link's points once and hands them out again while the link
// asks for as many points and its stored length is the same; the points are
// bit for bit those TSectionWalker gives. It also keeps the bounding box of
// the link's polyline, so that a caller that tests the polyline against an
// area need not read it when the box lies inside.
//
// Several threads may read one open network at once, each with a calculator
// of its own, and each job makes a new calculator: the store lives with the
// network so that later jobs find the points, and it is read through passes.
// A pass (one run over the links) holds the store's shared lock from its
// start to its end, taken once rather than per link; the points it finds
// kept cannot move or go while it lasts. A link the store does not hold has
// its points placed into the pass's own buffer, and Keep, once the pass is
// over, files them in the store under the exclusive lock. So readers never
// wait for each other, and a writer only for the passes under way. Worker
// clones of a network start with stores of their own. Nothing here is
// written to the network's files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

#include "foundation/tarnex_hugepages.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

class TNetwork;

class TLinkPointStore {
public:
    // Points kept at most, and the most links a network may have for its
    // points to be kept at all (each link takes a 28-byte entry): past
    // either, points are placed and handed out without being kept.
    static constexpr size_t DefaultMaxPoints = size_t{1} << 24;
    static constexpr size_t DefaultMaxLinks = size_t{1} << 22;
    explicit TLinkPointStore(size_t MaxPoints = DefaultMaxPoints, size_t MaxLinks = DefaultMaxLinks)
        : FMaxPoints(std::min<size_t>(MaxPoints, UINT32_MAX)), FMaxLinks(MaxLinks) {}
    TLinkPointStore(const TLinkPointStore&) = delete;
    TLinkPointStore& operator=(const TLinkPointStore&) = delete;

    struct TLinkPoints {
        std::span<const TFloatPoint> Points;
        // A box around the polyline: its bounding box rounded outwards to
        // single precision, so that a rectangle holding the box holds every
        // vertex.
        TFloatRect Box;
        bool SectionRead;  // section holds the link's polyline
    };

    class TPass;

    // Points handed out for links as they are now, and points held in all,
    // those of links since re-placed included. Not from a thread inside a
    // pass of this store.
    size_t KeptPoints() const;
    size_t HeldPoints() const;
    // Drops every point, as when the network closes; no pass may be under way.
    void Clear() noexcept;

private:
    struct TBox {
        float xmin, ymin, xmax, ymax;
    };
    struct TEntry {
        uint32_t Offset = 0;
        int32_t Pieces = 0;  // 0: nothing kept
        float Length = 0;    // the stored length the points were placed for
        TBox Box{};
    };
    // Points a pass placed for one link, at Offset in the pass's buffer.
    struct TPlaced {
        int32_t Link;
        int32_t Pieces;
        float Length;
        uint32_t Offset;
        TBox Box;
    };
    using TPointArray = std::vector<TFloatPoint, THugePageAllocator<TFloatPoint>>;

    // The polyline's bounding box rounded outwards to single precision, and
    // back in the caller's terms.
    static TBox BoxOf(const TFloatPointArrayEx& section);
    static TFloatRect Rect(const TBox& b) { return {b.xmin, b.ymin, b.xmax, b.ymax}; }
    static void Place(const TNetwork& nw, int32_t link, int32_t pieces, const TFloatPointArrayEx& section,
                      TFloatPoint* out);
    // Under the exclusive lock.
    void Reset(size_t links);
    // Files a pass's points for a network of `links` (LinkCount + 1) entries.
    void Keep(size_t links, const std::vector<TPlaced>& placed, const TPointArray& points);

    size_t FMaxPoints, FMaxLinks;
    // Shared by the passes, exclusive for Keep and Clear: guards all below.
    mutable std::shared_mutex FLock;
    // One entry per link, in memory the system hands out zeroed (calloc):
    // the pages of links never asked for are never touched.
    struct TFree {
        void operator()(void* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<TEntry[], TFree> FEntries;
    size_t FLinks = 0;
    TPointArray FPoints;
    size_t FLive = 0;  // points of FPoints that an entry still refers to
};

// One thread's run over links, reading the store under its shared lock:
//
//   TLinkPointStore::TPass pass(nw.LinkPoints(), nw);
//   for (each link k) { auto on = pass.Get(k, pieces, section); ... }
//   pass.Keep();   // after the loop: files the points placed
//
// A thread runs one pass of a store at a time. A pass that ends without
// Keep (an exception) keeps nothing.
class TLinkPointStore::TPass {
public:
    TPass(TLinkPointStore& store, const TNetwork& nw);
    TPass(const TPass&) = delete;
    TPass& operator=(const TPass&) = delete;

    // The `pieces` (>= 1) points of `link` at fractions j / (pieces + 1),
    // j = 1 .. pieces. Kept points come from the store; on a miss the link's
    // polyline is read into section and the points placed. They stay valid
    // until the next call or the end of the pass.
    TLinkPoints Get(int32_t link, int32_t pieces, TFloatPointArrayEx& section) {
        if (FEntries) {
            const TEntry& e = FEntries[static_cast<size_t>(link)];
            if (e.Pieces == pieces && e.Length == FLength[static_cast<size_t>(link)])
                return {{FPoints + e.Offset, static_cast<size_t>(pieces)}, Rect(e.Box), false};
        }
        return Miss(link, pieces, section);
    }

    // Ends the reading and keeps in the store what this pass placed. Get
    // still hands out points afterwards, but keeps none.
    void Keep();

private:
    TLinkPoints Miss(int32_t link, int32_t pieces, TFloatPointArrayEx& section);

    TLinkPointStore& FStore;
    const TNetwork& FNW;
    std::shared_lock<std::shared_mutex> FReading;
    size_t FLinks;                       // LinkCount + 1
    const float* FLength;                // the network's stored lengths
    const TEntry* FEntries = nullptr;    // null: the store holds nothing to read
    const TFloatPoint* FPoints = nullptr;
    bool FKeeping;                       // whether misses are kept
    std::vector<TPlaced> FPlaced;
    TPointArray FPlacedPoints;
    std::vector<TFloatPoint> FScratch;   // points of a miss not to be kept
};

}  // namespace tarnex
