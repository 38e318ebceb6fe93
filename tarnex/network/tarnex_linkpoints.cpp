#include "network/tarnex_linkpoints.h"

#include <algorithm>

#include "network/tarnex_network.h"
#include "network/tarnex_sectionwalker.h"

namespace tarnex {

namespace {

// Dropped points are let pile up to this many before the store starts anew.
constexpr size_t MinDroppedToReset = size_t{1} << 20;

TFloatRect BoxOf(const TFloatPointArrayEx& section) {
    TFloatRect r{section.Pnt[0].x, section.Pnt[0].y, section.Pnt[0].x, section.Pnt[0].y};
    for (int32_t i = 1; i < section.Count; ++i) {
        const TFloatPoint& p = section.Pnt[static_cast<size_t>(i)];
        r.xmin = std::min(r.xmin, p.x);
        r.xmax = std::max(r.xmax, p.x);
        r.ymin = std::min(r.ymin, p.y);
        r.ymax = std::max(r.ymax, p.y);
    }
    return r;
}

}  // namespace

void TLinkPointStore::Reset(size_t links) {
    FEntries.assign(links, TEntry{});
    FPoints.clear();
    FLive = 0;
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
    if (FEntries.size() != links) Reset(links);
    const float length = nw.FLength[static_cast<size_t>(link)];
    {
        const TEntry& e = FEntries[static_cast<size_t>(link)];
        if (e.Pieces == pieces && e.Length == length)
            return {{FPoints.data() + e.Offset, static_cast<size_t>(pieces)}, &e.Box, false};
    }
    nw.GetGISSection_raw(link, section);
    TEntry& old = FEntries[static_cast<size_t>(link)];
    FLive -= static_cast<size_t>(old.Pieces);
    old.Pieces = 0;
    const size_t dropped = FPoints.size() - FLive;
    if (dropped > FLive && dropped >= MinDroppedToReset) Reset(links);

    if (FPoints.size() + static_cast<size_t>(pieces) > MaxKeptPoints) {
        FScratch.resize(static_cast<size_t>(pieces));
        Place(nw, link, pieces, section, FScratch.data());
        FScratchBox = BoxOf(section);
        return {FScratch, &FScratchBox, true};
    }
    TEntry& e = FEntries[static_cast<size_t>(link)];
    e.Offset = FPoints.size();
    FPoints.resize(e.Offset + static_cast<size_t>(pieces));
    Place(nw, link, pieces, section, FPoints.data() + e.Offset);
    e.Pieces = pieces;
    e.Length = length;
    e.Box = BoxOf(section);
    FLive += static_cast<size_t>(pieces);
    return {{FPoints.data() + e.Offset, static_cast<size_t>(pieces)}, &e.Box, true};
}

}  // namespace tarnex
