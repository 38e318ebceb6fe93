// Lets the network's text turn import find the node nearest to a point
// (type 2 lines) through the spatial search, which sits above the network.
#include "network/tarnex_network.h"
#include "search/tarnex_spatialsearch.h"

namespace tarnex {

void InstallSpatialTurnImport(TNetwork& NW) {
    NW.TurnImportNearestNode = [](const TNetwork& Sender, const TFloatPoint& P) {
        // The search only reads the network; it takes a plain reference
        // because one search object also serves callers that change skip sets.
        TSpatialSearch search(const_cast<TNetwork&>(Sender));
        int32_t node = 0;
        double distance = 0;
        search.NearestNode(P, node, distance);
        return node;
    };
}

}  // namespace tarnex
