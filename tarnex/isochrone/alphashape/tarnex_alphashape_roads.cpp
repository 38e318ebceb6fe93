/*
 * Sets up what the runs on one network share: the plane in local metres, the memory budget, and a
 * spare work room handed from run to run. The budget is a process-wide atomic, read when a
 * network's roads are constructed to size their tile cache. A run takes the room and gives it back
 * under one lock, and both steps tell the cache how much memory is held besides its tiles.
 */
#include "isochrone/alphashape/tarnex_alphashape_roads.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_machinememory.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_rules.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch_geometry.h"

namespace tarnex {


TAlphaShapeFrame AlphaShapeFrameOf(const TNetwork& nw) {
    TAlphaShapeFrame frame;
    const TFloatRect& r = nw.MBR();
    // An empty or non-finite extent leaves the origin at 0, 0.
    if (r.xmax >= r.xmin && r.ymax >= r.ymin && std::isfinite(r.xmin) && std::isfinite(r.xmax) &&
        std::isfinite(r.ymin) && std::isfinite(r.ymax)) {
        frame.x0 = (r.xmin + r.xmax) / 2;
        frame.y0 = (r.ymin + r.ymax) / 2;
    }
    const double metresPerUnit = nw.DistFactor() * 1000;
    const double rad = IsAngularUnit(nw.CoordinateUnit()) ? RadiansPerUnit(nw.CoordinateUnit()) : 0;
    if (rad > 0) {
        frame.sy = metresPerUnit > 0 ? metresPerUnit * rad : 1;
        // At latitude 60 degrees sx is half of sy. The floor keeps sx above zero at the poles,
        // since Network() divides by it.
        frame.sx = frame.sy * std::max(std::cos(frame.y0 * rad), 1e-6);
    } else {
        frame.sx = frame.sy = metresPerUnit > 0 ? metresPerUnit : 1;
    }
    return frame;
}

namespace {

// 0: the default share of the machine.
std::atomic<size_t> TileBudgetSet{0};

}  // namespace

size_t AlphaShapeDefaultTileBudget(uint64_t ProcessMemory) {
    const uint64_t share = ProcessMemory / 8;
    // 16 GB gives 2 GB; 1 GB gives 128 MB, raised to 256 MB.
    return static_cast<size_t>(std::clamp<uint64_t>(share, AlphaShapeTileBudgetLeast, AlphaShapeTileBudgetMost));
}

size_t AlphaShapeTileBudgetBytes() {
    const size_t set = TileBudgetSet.load();
    return set > 0 ? set : AlphaShapeDefaultTileBudget(PhysicalMemoryBytes());
}

void SetAlphaShapeTileBudget(size_t Bytes) { TileBudgetSet.store(Bytes); }

// The budget is read once here, so a later SetAlphaShapeTileBudget leaves this cache's size as it
// is.
TAlphaShapeRoads::TAlphaShapeRoads(const TNetwork& nw)
    : FTiling(nw), FCache(AlphaShapeTilesShare(AlphaShapeTileBudgetBytes())) {}

std::unique_ptr<TAlphaShapeRunRoom> TAlphaShapeRoads::TakeRoom() const {
    std::unique_ptr<TAlphaShapeRunRoom> room;
    {
        // Told under the lock: a room given back meanwhile is counted after.
        std::lock_guard guard(FRoomLock);
        // The move leaves FRoom null, so a run starting meanwhile gets a fresh room of its own.
        room = std::move(FRoom);
        FRoomBytes = 0;
        FCache.SetKeptBesides(FTiling.KeptBytes());
    }
    return room ? std::move(room) : std::make_unique<TAlphaShapeRunRoom>();
}

void TAlphaShapeRoads::GiveBackRoom(std::unique_ptr<TAlphaShapeRunRoom> room, size_t) const {
    if (!room) return;
    const size_t bytes = room->Bytes();
    if (bytes > FCache.Budget() / 3) return;  // a run over a wide reach: let go
    {
        std::lock_guard guard(FRoomLock);
        // The room passed in is then freed on return.
        if (FRoom) return;  // another run's is kept
        FRoom = std::move(room);
        FRoomBytes = bytes;
        FCache.SetKeptBesides(FTiling.KeptBytes() + bytes);
    }
}

std::shared_ptr<const TAlphaShapeRoads> TAlphaShapeRoads::Of(TNetwork& nw) {
    return nw.Derived<TAlphaShapeRoads>([&] { return new TAlphaShapeRoads(nw); }, true);
}

TAlphaShapeRoadsCounts TAlphaShapeRoads::Counts() const {
    // Three separate loads: while runs are working, the counts may not belong to one moment.
    return {FTilesMade.load(), FPointsMade.load(), FTrianglesKept.load()};
}

}  // namespace tarnex
