// Trips between two points with a traffic volume, filled by the caller of a
// traffic assignment and written out by the network's export.
#pragma once

#include <tuple>

#include "foundation/tarnex_baselist.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

struct TTraffic {
    TFloatPoint P1;  // origin
    TFloatPoint P2;  // destination
    float Volume = 0;
};

class TTrafficList final : public TBaseList<TTraffic> {};

// The volume a trip puts on part of a link: from Loc toward the link's end
// in the travel direction (Start) or up to Loc (not Start). Loc's link is
// signed by the direction of travel, its percent measured from the from-node.
struct TLocationVolume {
    TLocation Loc;
    float Volume = 0;
    bool Start = false;
};

// Ordered by absolute link, then percent, then the negative link first,
// then Start false first; equal: same signed link, percent and Start.
class TLocationVolumeList final : public TBaseListSort<TLocationVolume, TLocationVolumeList> {
public:
    static bool Equal(const TLocationVolume& a, const TLocationVolume& b) noexcept {
        return a.Loc.link == b.Loc.link && a.Loc.percent == b.Loc.percent && a.Start == b.Start;
    }
    static bool Less(const TLocationVolume& a, const TLocationVolume& b) noexcept { return Key(a) < Key(b); }
    static bool Greater(const TLocationVolume& a, const TLocationVolume& b) noexcept { return Key(b) < Key(a); }
    // On a sorted list: equal neighbours become one item with their summed
    // volume.
    void merge() {
        for (int32_t i = Count() - 1; i >= 1; --i)
            if (Equal((*this)[i], (*this)[i - 1])) {
                TLocationVolume v = (*this)[i - 1];
                v.Volume += (*this)[i].Volume;
                SetItem(i - 1, v);
                Delete(i);
            }
    }

private:
    static std::tuple<int32_t, double, bool, bool> Key(const TLocationVolume& v) noexcept {
        // The packed percent goes in by value: the tuple would bind a misaligned reference.
        return {v.Loc.link < 0 ? -v.Loc.link : v.Loc.link, double{v.Loc.percent}, v.Loc.link > 0, v.Start};
    }
};

}  // namespace tarnex
