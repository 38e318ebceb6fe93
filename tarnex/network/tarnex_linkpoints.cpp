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

TLinkPointStore::TBox TLinkPointStore::BoxOf(const TFloatPointArrayEx& section) {
    double xmin = section.Pnt[0].x, ymin = section.Pnt[0].y, xmax = xmin, ymax = ymin;
    for (int32_t i = 1; i < section.Count; ++i) {
        const TFloatPoint& p = section.Pnt[static_cast<size_t>(i)];
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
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
    FEntries.reset(static_cast<TEntry*>(std::calloc(links, sizeof(TEntry))));
    if (!FEntries) throw std::bad_alloc();
    FLinks = links;
}

void TLinkPointStore::Place(const TNetwork& nw, int32_t link, int32_t pieces, const TFloatPointArrayEx& section,
                            TFloatPoint* out) const {
    TSectionWalker walk(nw, section, link);
    int32_t segment = 0;
    for (int32_t j = 1; j <= pieces; ++j) out[j - 1] = walk.At(double(j) / double(pieces + 1), segment);
}

TLinkPointStore::TLinkPoints TLinkPointStore::Get(const TNetwork& nw, int32_t link, int32_t pieces,
                                                  TFloatPointArrayEx& section) {
    const size_t links = static_cast<size_t>(nw.LinkCount()) + 1;
    const auto unkept = [&] {
        nw.GetGISSection_raw(link, section);
        FScratch.resize(static_cast<size_t>(pieces));
        Place(nw, link, pieces, section, FScratch.data());
        return TLinkPoints{FScratch, Rect(BoxOf(section)), true};
    };
    if (links > FMaxLinks) return unkept();
    if (FLinks != links) Reset(links);
    const float length = nw.FLength[static_cast<size_t>(link)];
    {
        const TEntry& e = FEntries[static_cast<size_t>(link)];
        if (e.Pieces == pieces && e.Length == length)
            return {{FPoints.data() + e.Offset, static_cast<size_t>(pieces)}, Rect(e.Box), false};
    }
    TEntry& old = FEntries[static_cast<size_t>(link)];
    FLive -= static_cast<size_t>(old.Pieces);
    old.Pieces = 0;
    const size_t dropped = FPoints.size() - FLive;
    if (dropped > FLive && dropped >= MinDroppedToReset) Reset(links);
    if (FPoints.size() + static_cast<size_t>(pieces) > FMaxPoints) return unkept();

    nw.GetGISSection_raw(link, section);
    TEntry& e = FEntries[static_cast<size_t>(link)];
    e.Offset = static_cast<uint32_t>(FPoints.size());
    FPoints.resize(FPoints.size() + static_cast<size_t>(pieces));
    Place(nw, link, pieces, section, FPoints.data() + e.Offset);
    e.Pieces = pieces;
    e.Length = length;
    e.Box = BoxOf(section);
    FLive += static_cast<size_t>(pieces);
    return {{FPoints.data() + e.Offset, static_cast<size_t>(pieces)}, Rect(e.Box), true};
}

}  // namespace tarnex
