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
// Like the network's other lookups that change state, one store serves one
// thread at a time: worker clones of a network start with stores of their
// own. Nothing here is written to the network's files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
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

    struct TLinkPoints {
        std::span<const TFloatPoint> Points;
        // A box around the polyline: its bounding box rounded outwards to
        // single precision, so that a rectangle holding the box holds every
        // vertex.
        TFloatRect Box;
        bool SectionRead;  // section holds the link's polyline
    };

    // The `pieces` (>= 1) points of `link` at fractions j / (pieces + 1),
    // j = 1 .. pieces. On a miss the link's polyline is read into section
    // and the points placed; they stay valid until the next call.
    TLinkPoints Get(const TNetwork& nw, int32_t link, int32_t pieces, TFloatPointArrayEx& section);

    // Points handed out for links as they are now, and points held in all,
    // those of links since re-placed included.
    size_t KeptPoints() const noexcept { return FLive; }
    size_t HeldPoints() const noexcept { return FPoints.size(); }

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
    // The polyline's bounding box rounded outwards to single precision, and
    // back in the caller's terms.
    static TBox BoxOf(const TFloatPointArrayEx& section);
    static TFloatRect Rect(const TBox& b) { return {b.xmin, b.ymin, b.xmax, b.ymax}; }
    void Place(const TNetwork& nw, int32_t link, int32_t pieces, const TFloatPointArrayEx& section,
               TFloatPoint* out) const;
    void Reset(size_t links);

    size_t FMaxPoints, FMaxLinks;
    // One entry per link, in memory the system hands out zeroed (calloc):
    // the pages of links never asked for are never touched.
    struct TFree {
        void operator()(void* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<TEntry[], TFree> FEntries;
    size_t FLinks = 0;
    std::vector<TFloatPoint, THugePageAllocator<TFloatPoint>> FPoints;
    std::vector<TFloatPoint> FScratch;
    size_t FLive = 0;  // points of FPoints that an entry still refers to
};

}  // namespace tarnex
