// The matches of a GPS position on the links around it: per link and
// direction of travel the distance, the difference between the GPS heading
// and the link's direction, and whether the link's one-way rule forbids that
// direction. A sorted list holds first the matches that keep the one-way
// rule, then the rest, each part by score = Distance x 1000 + DifBearing (one
// metre weighs as much as one degree).
#pragma once

#include <cstdint>

#include "foundation/tarnex_baselist.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

// Naturally aligned (the fields are read through references; nothing
// stores the record).
struct TGPSMatch {
    TLocation Loc;           // the link and the percent of the matched point
    double Distance = 0;     // km from the GPS position
    double DifBearing = 0;   // degrees 0..180 between heading and travel direction
    bool Reverse = false;    // travel against the link's digitised direction
    bool OneWayMisMatch = false;
};

class TGPSMatchList final : public TBaseListSort<TGPSMatch, TGPSMatchList> {
public:
    static double Score(const TGPSMatch& m) noexcept { return m.Distance * 1000 + m.DifBearing; }
    static bool Equal(const TGPSMatch& a, const TGPSMatch& b) noexcept {
        return a.Distance == b.Distance && a.DifBearing == b.DifBearing && a.OneWayMisMatch == b.OneWayMisMatch;
    }
    static bool Less(const TGPSMatch& a, const TGPSMatch& b) noexcept {
        if (a.OneWayMisMatch != b.OneWayMisMatch) return !a.OneWayMisMatch;
        return Score(a) < Score(b);
    }
    static bool Greater(const TGPSMatch& a, const TGPSMatch& b) noexcept {
        if (a.OneWayMisMatch != b.OneWayMisMatch) return a.OneWayMisMatch;
        return Score(a) > Score(b);
    }
};

}  // namespace tarnex
