// What the runs on a network left of its alpha-shape roads (the tiles), for
// benchmarks that set a run beside the triangulation of the points it made.
// Only for a library whose alpha shapes follow tiled roads
// (TAlphaShapeRoads).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "network/tarnex_network.h"

namespace tarnex_bench {

// Tiles made by every run on the network so far.
inline int64_t AlphaShapeTilesMade(tarnex::TNetwork& nw) {
    return tarnex::TAlphaShapeRoads::Of(nw)->Counts().TilesMade;
}

// Memory of the tiles the network keeps (MB).
inline double AlphaShapeTileCacheMB(tarnex::TNetwork& nw) {
    return static_cast<double>(tarnex::TAlphaShapeRoads::Of(nw)->Cache().Bytes()) / (1 << 20);
}

// Lets the network keep every tile made from now on (past the budget).
inline void AlphaShapeKeepEveryTile(tarnex::TNetwork& nw) {
    tarnex::TAlphaShapeRoads::Of(nw)->Cache().SetBudget(SIZE_MAX);
}

// The places (welded road points, each once) of every tile the network
// keeps, in the tiles' plane: x, y pairs. Tiles counts the tiles. Each
// tile of the network's extent is asked of the cache with a maker that
// makes nothing, so no tile is made and none is kept that was not.
inline std::vector<double> AlphaShapeKeptTilePlaces(tarnex::TNetwork& nw, int32_t& tiles) {
    using namespace tarnex;
    const auto roads = TAlphaShapeRoads::Of(nw);
    const TAlphaShapeTiling& tiling = roads->Tiling();
    const TFloatRect& box = nw.MBR();
    const TAlphaShapeTileId a = tiling.TileOf(tiling.Plane().Plane({box.xmin, box.ymin}));
    const TAlphaShapeTileId b = tiling.TileOf(tiling.Plane().Plane({box.xmax, box.ymax}));
    std::unordered_set<uint64_t> seen;
    std::vector<double> out;
    tiles = 0;
    for (int32_t j = std::min(a.j, b.j) - 1; j <= std::max(a.j, b.j) + 1; ++j)
        for (int32_t i = std::min(a.i, b.i) - 1; i <= std::max(a.i, b.i) + 1; ++i) {
            const auto tile =
                roads->Cache().Get({i, j}, [] { return std::shared_ptr<const TAlphaShapeTile>(); });
            if (!tile) continue;
            ++tiles;
            for (const TAlphaShapeRoadPoint& p : tile->Points)
                if (seen.insert(p.Rep).second) {
                    out.push_back(p.Q.x);
                    out.push_back(p.Q.y);
                }
        }
    return out;
}

}  // namespace tarnex_bench
