// Drawing helpers for the network folders of tests/support/network_folder.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "network/tarnex_network.h"
#include "support/network_folder.h"

namespace tarnex_test {

// A straight link between two points.
inline TTestLink Straight(double x1, double y1, double x2, double y2, uint16_t attribute = 0) {
    TTestLink l;
    l.Shape = {{x1, y1}, {x2, y2}};
    l.Attribute = attribute;
    return l;
}

// The node at a coordinate of a drawn network; 0 when none.
inline int32_t NodeAt(const tarnex::TNetwork& nw, double x, double y) {
    for (int32_t n = 1; n <= nw.NodeCount(); ++n)
        if (nw.FX[static_cast<size_t>(n)] == x && nw.FY[static_cast<size_t>(n)] == y) return n;
    return 0;
}

// The node at (x, y); fails the test when there is none.
inline int32_t ExpectNodeAt(const tarnex::TNetwork& nw, double x, double y) {
    const int32_t n = NodeAt(nw, x, y);
    if (n == 0) ADD_FAILURE() << "no node at (" << x << ", " << y << ")";
    return n;
}

}  // namespace tarnex_test
