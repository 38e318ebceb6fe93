/*
 * Places points along links and files them in one shared array for later passes. A request the
 * store cannot answer goes to Miss, which computes the points into the pass's own buffer; the
 * pass's Keep then gives up its shared lock and hands that batch to the store's Keep, which
 * appends it under the exclusive lock and points each link's entry at its run. Replaced runs stay
 * in the array uncounted by FLive until Reset empties everything, so FEntries, FPoints and FLive
 * must change together.
 */
#include "network/tarnex_linkpoints.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

#include "network/tarnex_network.h"
#include "network/tarnex_sectionwalker.h"

namespace tarnex {

namespace {

// Dropped points are let pile up to this many before the store starts anew.
constexpr size_t MinDroppedToReset = size_t{1} << 20;

}  // namespace

// The section needs at least one vertex, as Pnt[0] seeds all four bounds.
TLinkPointStore::TBox TLinkPointStore::BoxOf(const TFloatPointArrayEx& section) {
    double xmin = section.Pnt[0].x, ymin = section.Pnt[0].y, xmax = xmin, ymax = ymin;
    for (int32_t i = 1; i < section.Count; ++i) {
        const TFloatPoint& p = section.Pnt[static_cast<size_t>(i)];
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    // A cast to float rounds to nearest, which may shrink the box. For 0.1 the float is about
    // 0.1000000015, above the value, so down steps to 0.099999994 while up keeps it.
    const auto down = [](double v) {
        float f = static_cast<float>(v);
        return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
    };
    const auto up = [](double v) {
        float f = static_cast<float>(v);
        return double(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
    };
    return {down(xmin), down(ymin), up(xmax), up(ymax)};
}

void TLinkPointStore::Reset(size_t links) {
    static_assert(std::is_trivially_copyable_v<TEntry> && sizeof(TEntry) == 28, "entries are zeroed bytes");
    FPoints.clear();
    FLive = 0;
    FLinks = 0;
    // Zeroed bytes read as Pieces 0, an empty entry. If this fails, FLinks is still 0, so the next
    // Keep calls Reset again.
    FEntries.reset(static_cast<TEntry*>(std::calloc(links, sizeof(TEntry))));
    if (!FEntries) throw std::bad_alloc();
    FLinks = links;
}

void TLinkPointStore::Place(const TNetwork& nw, int32_t link, int32_t pieces, const TFloatPointArrayEx& section,
                            TFloatPoint* out) {
    TSectionWalker walk(nw, section, link);
    // Carried from call to call as the fractions rise: 3 pieces give 0.25, 0.5, 0.75.
    int32_t segment = 0;
    for (int32_t j = 1; j <= pieces; ++j) out[j - 1] = walk.At(double(j) / double(pieces + 1), segment);
}

size_t TLinkPointStore::KeptPoints() const {
    std::shared_lock<std::shared_mutex> reading(FLock);
    return FLive;
}

size_t TLinkPointStore::HeldPoints() const {
    std::shared_lock<std::shared_mutex> reading(FLock);
    return FPoints.size();
}

void TLinkPointStore::Clear() noexcept {
    std::unique_lock<std::shared_mutex> writing(FLock);
    FEntries.reset();
    FLinks = 0;
    // The swap frees the memory; clear() would keep the capacity.
    TPointArray().swap(FPoints);
    FLive = 0;
}

void TLinkPointStore::Keep(size_t links, const std::vector<TPlaced>& placed, const TPointArray& points) {
    std::unique_lock<std::shared_mutex> writing(FLock);
    // A store that cannot grow keeps what it has: the points not kept are
    // placed again when asked for.
    try {
        if (FLinks != links) Reset(links);
        for (const TPlaced& p : placed) {
            const size_t link = static_cast<size_t>(p.Link);
            {
                // Another pass may have kept the same points meanwhile.
                const TEntry& e = FEntries[link];
                if (e.Pieces == p.Pieces && e.Length == p.Length) continue;
            }
            TEntry& old = FEntries[link];
            // The old run is given up before anything can throw, so a failed insert leaves an
            // empty entry and a correct FLive.
            FLive -= static_cast<size_t>(old.Pieces);
            old.Pieces = 0;
            const size_t dropped = FPoints.size() - FLive;
            // With 600,000 live of 1,700,000 held, 1,100,000 are dropped and the store restarts,
            // losing the live points too, even those filed earlier in this loop.
            if (dropped > FLive && dropped >= MinDroppedToReset) Reset(links);
            if (FPoints.size() + static_cast<size_t>(p.Pieces) > FMaxPoints) continue;
            const auto from = points.begin() + static_cast<std::ptrdiff_t>(p.Offset);
            const size_t offset = FPoints.size();
            FPoints.insert(FPoints.end(), from, from + p.Pieces);
            // Looked up again because Reset may have replaced the array that old refers to.
            TEntry& e = FEntries[link];
            e.Offset = static_cast<uint32_t>(offset);
            e.Pieces = p.Pieces;
            e.Length = p.Length;
            e.Box = p.Box;
            FLive += static_cast<size_t>(p.Pieces);
        }
    } catch (const std::bad_alloc&) {
    }
}

TLinkPointStore::TPass::TPass(TLinkPointStore& store, const TNetwork& nw)
    : FStore(store),
      FNW(nw),
      FReading(store.FLock),
      FLinks(static_cast<size_t>(nw.LinkCount()) + 1),
      FLength(nw.FLength.data()),
      FKeeping(FLinks <= store.FMaxLinks) {
    // Entries sized for another link count are no one's: they are made
    // anew when this pass keeps its points.
    if (FKeeping && store.FLinks == FLinks) {
        // These raw pointers hold only while FReading is locked.
        FEntries = store.FEntries.get();
        FPoints = store.FPoints.data();
    }
}

TLinkPointStore::TLinkPoints TLinkPointStore::TPass::Miss(int32_t link, int32_t pieces, TFloatPointArrayEx& section) {
    FNW.GetGISSection_raw(link, section);
    const TBox box = BoxOf(section);
    const size_t n = static_cast<size_t>(pieces);
    // Past the store's room nothing more of this pass could be kept.
    if (!FKeeping || FPlacedPoints.size() + n > FStore.FMaxPoints) {
        FScratch.resize(n);
        Place(FNW, link, pieces, section, FScratch.data());
        return {FScratch, Rect(box), true};
    }
    const size_t offset = FPlacedPoints.size();
    // Growing may move the buffer, so out is taken afterwards and spans from earlier misses become
    // invalid.
    FPlacedPoints.resize(offset + n);
    TFloatPoint* out = FPlacedPoints.data() + offset;
    Place(FNW, link, pieces, section, out);
    FPlaced.push_back({link, pieces, FLength[static_cast<size_t>(link)], static_cast<uint32_t>(offset), box});
    return {{out, n}, Rect(box), true};
}

void TLinkPointStore::TPass::Keep() {
    if (!FReading.owns_lock()) return;
    // Must come before FStore.Keep, which would otherwise wait forever for this pass's own shared
    // lock.
    FReading.unlock();
    FEntries = nullptr;
    FPoints = nullptr;
    FKeeping = false;
    if (!FPlaced.empty()) FStore.Keep(FLinks, FPlaced, FPlacedPoints);
    FPlaced.clear();
    FPlacedPoints.clear();
}

}  // namespace tarnex
