#include "isochrone/tarnex_alphashape_tilecache.h"

namespace tarnex {

std::shared_ptr<const TAlphaShapeTile> TAlphaShapeTileCache::Get(const TAlphaShapeTileId& id, const TMake& make) {
    std::unique_lock lock(FLock);
    for (;;) {
        const auto it = FTiles.find(id);
        if (it == FTiles.end()) break;
        if (it->second.tile) {
            FUsed.splice(FUsed.begin(), FUsed, it->second.used);
            return it->second.tile;
        }
        FMade.wait(lock);
    }
    FTiles.emplace(id, TEntry{});
    lock.unlock();
    std::shared_ptr<const TAlphaShapeTile> tile;
    try {
        tile = make();
    } catch (...) {
        lock.lock();
        FTiles.erase(id);
        FMade.notify_all();
        throw;
    }
    lock.lock();
    if (!tile) {
        FTiles.erase(id);
    } else {
        TEntry& e = FTiles[id];
        e.tile = tile;
        e.bytes = tile->Bytes();
        FUsed.push_front(id);
        e.used = FUsed.begin();
        FBytes += e.bytes;
        Trim(id);
    }
    FMade.notify_all();
    return tile;
}

void TAlphaShapeTileCache::Trim(const TAlphaShapeTileId& keep) {
    while (FBytes > FBudget && !FUsed.empty() && !(FUsed.back() == keep)) {
        const auto it = FTiles.find(FUsed.back());
        FBytes -= it->second.bytes;
        FTiles.erase(it);
        FUsed.pop_back();
    }
}

size_t TAlphaShapeTileCache::Bytes() const {
    std::lock_guard guard(FLock);
    return FBytes;
}

size_t TAlphaShapeTileCache::Count() const {
    std::lock_guard guard(FLock);
    return FUsed.size();
}

void TAlphaShapeTileCache::SetBudget(size_t budget) {
    std::lock_guard guard(FLock);
    FBudget = budget;
    if (!FUsed.empty()) Trim(FUsed.front());
}

}  // namespace tarnex
