// Drawing helpers for the network folders of tests/support/network_folder.h.
#pragma once

#include <cstdint>

#include "support/network_folder.h"

namespace tarnex_test {

// A straight link between two points.
inline TTestLink Straight(double x1, double y1, double x2, double y2, uint16_t attribute = 0) {
    TTestLink l;
    l.Shape = {{x1, y1}, {x2, y2}};
    l.Attribute = attribute;
    return l;
}

}  // namespace tarnex_test
