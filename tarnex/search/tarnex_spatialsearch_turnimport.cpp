// Lets the network's text turn import find the node nearest to a point
// (type 2 lines) through the spatial search, which sits above the network.
// The lookup is registered for every network when the program starts; the
// library's link options keep this file in every program that links the
// library, so no caller has to remember a start-up call.
#include "network/tarnex_network.h"
#include "search/tarnex_spatialsearch.h"

namespace tarnex {

namespace {

int32_t SpatialNearestNode(const TNetwork& Sender, const TFloatPoint& P) {
    // The search only reads the network; it takes a plain reference
    // because one search object also serves callers that change skip sets.
    TSpatialSearch search(const_cast<TNetwork&>(Sender));
    int32_t node = 0;
    double distance = 0;
    search.NearestNode(P, node, distance);
    return node;
}

}  // namespace

void InstallSpatialTurnImport(TNetwork& NW) { NW.TurnImportNearestNode = SpatialNearestNode; }

}  // namespace tarnex

// Named in the library's link options (tarnex/CMakeLists.txt) so that a
// static link always takes this file and its registration below.
extern "C" const bool tarnex_spatial_turn_import_registered =
    (tarnex::TNetwork::SetTurnImportNearestNodeDefault(tarnex::SpatialNearestNode), true);
