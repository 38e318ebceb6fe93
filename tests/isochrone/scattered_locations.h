// Starts drawn over a network's extent for whole-table checks: a seeded
// generator (the same starts on every machine) and each point placed on its
// nearest link.
#pragma once

#include <cstdint>

#include "network/tarnex_network.h"
#include "search/tarnex_spatialsearch.h"

namespace tarnex_test {

// count locations of nw, the generator seeded by count.
inline tarnex::TLocationList ScatteredLocations(tarnex::TNetwork& nw, tarnex::TSpatialSearch& ss, int count) {
    const tarnex::TFloatRect& box = nw.MBR();
    uint64_t seed = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(count);
    const auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
    };
    tarnex::TLocationList at;
    while (at.Count() < count) {
        const tarnex::TFloatPoint p{box.xmin + next() * (box.xmax - box.xmin), box.ymin + next() * (box.ymax - box.ymin)};
        const tarnex::TLocation loc = ss.NearestLocationSimple(p);
        if (loc.link >= 1) at.Add4(loc, nw.Location2Coordinate(loc, 0));
    }
    return at;
}

}  // namespace tarnex_test
