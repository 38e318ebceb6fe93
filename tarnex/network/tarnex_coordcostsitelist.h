// The sites an iso-polygon is built from: the start points of a calculation
// and the coordinate-cost sites it reached. The isochrone layer fills them;
// the network's export writes them out as two point layers.
#pragma once

#include <cstdint>

#include "foundation/tarnex_baselist.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

// infotype names which position field is meaningful: 0 Node, 1 Location,
// 2 P. A finished polygon generation holds points only (infotype 2).
struct TCoordCostSite {
    float Cost = 0;
    int32_t Site = 0;
    uint16_t infotype = 2;
    int32_t Node = 0;
    TLocation Location;
    TFloatPoint P;
};

// Sorted bottom to top, then left to right; cost and site take no part.
class TCoordCostSiteList final : public TBaseListSort<TCoordCostSite, TCoordCostSiteList> {
public:
    static bool Equal(const TCoordCostSite& a, const TCoordCostSite& b) noexcept {
        return a.P.x == b.P.x && a.P.y == b.P.y;
    }
    static bool Less(const TCoordCostSite& a, const TCoordCostSite& b) noexcept {
        return a.P.y < b.P.y || (a.P.y == b.P.y && a.P.x < b.P.x);
    }
    static bool Greater(const TCoordCostSite& a, const TCoordCostSite& b) noexcept {
        return a.P.y > b.P.y || (a.P.y == b.P.y && a.P.x > b.P.x);
    }
};

struct TPolyGeneration {
    TCoordCostSiteList CoordCostSiteList;
    TFloatPointArray StartPoints;  // in the numbering of TCoordCostSite::Site
};

}  // namespace tarnex
