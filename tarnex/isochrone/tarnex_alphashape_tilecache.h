// The tiles of a network's roads made so far, kept within a memory budget
// (least recently used first out) and shared by every thread that runs an
// alpha shape on the network.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "isochrone/tarnex_alphashape_tiles.h"

namespace tarnex {

class TAlphaShapeTileCache {
public:
    using TMake = std::function<std::shared_ptr<const TAlphaShapeTile>()>;

    explicit TAlphaShapeTileCache(size_t budget) : FBudget(budget) {}

    // The tile, made by make() when it is not kept: once, however many
    // threads ask for it at a time (the others wait for it). A make that
    // returns null (stopped) or raises keeps nothing; a thread that waited
    // for it then makes the tile itself.
    std::shared_ptr<const TAlphaShapeTile> Get(const TAlphaShapeTileId& id, const TMake& make);

    // Several tiles are made at once cheaper than one by one.
    using TMakeMany =
        std::function<std::vector<std::shared_ptr<const TAlphaShapeTile>>(const std::vector<TAlphaShapeTileId>&)>;
    // The tiles of ids, in their order: those kept, those no thread is
    // making made together by make() (which returns them in the order asked,
    // or nothing when stopped), and those another thread is making waited
    // for. Empty when a make was stopped; nothing half made is kept.
    std::vector<std::shared_ptr<const TAlphaShapeTile>> GetMany(const std::vector<TAlphaShapeTileId>& ids,
                                                                const TMakeMany& make);

    // Memory of the tiles kept (bytes), and how many.
    size_t Bytes() const;
    size_t Count() const;
    void SetBudget(size_t budget);

private:
    struct TEntry {
        std::shared_ptr<const TAlphaShapeTile> tile;  // null while being made
        std::list<TAlphaShapeTileId>::iterator used;
        size_t bytes = 0;
    };
    // Keeps a tile made (the lock held).
    void Keep(const TAlphaShapeTileId& id, const std::shared_ptr<const TAlphaShapeTile>& tile);
    // Drops the least recently used tiles beyond the budget (not keep).
    void Trim(const TAlphaShapeTileId& keep);

    mutable std::mutex FLock;
    std::condition_variable FMade;
    std::map<TAlphaShapeTileId, TEntry> FTiles;
    std::list<TAlphaShapeTileId> FUsed;  // most recent first; tiles made only
    size_t FBytes = 0, FBudget;
};

}  // namespace tarnex
