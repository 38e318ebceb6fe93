#include "gis/tarnex_epsg_coordsys.h"

namespace tarnex {

namespace {

TEPSG_CoordsysList BuildEPSGCoordsysList() {
    TEPSG_CoordsysList list;
    list.SetCapacity(EPSGCoordsysRowCount);
    for (const TEPSGCoordsysRow& r : EPSGCoordsysRows) list.Add(TEPSG_CoordSys{r.EPSG, r.coordsys});
    return list;
}

}  // namespace

std::string TEPSG_CoordsysList::EPSG2Coordsys(int32_t EPSG) const {
    for (const TEPSG_CoordSys& r : *this) {
        if (r.EPSG != EPSG) continue;
        // A code whose system MapInfo cannot express gives no clause, as an
        // unknown code does, rather than a bare "Coordsys Earth Projection ".
        return r.coordsys.empty() ? std::string() : "Coordsys Earth Projection " + r.coordsys;
    }
    return {};
}

// Built on first use (thread-safe), so a lookup before Initialize still works.
const TEPSG_CoordsysList& EPSGCoordsysList() {
    static const TEPSG_CoordsysList list = BuildEPSGCoordsysList();
    return list;
}

void InitializeEPSGCoordsys() { EPSGCoordsysList(); }

}  // namespace tarnex
