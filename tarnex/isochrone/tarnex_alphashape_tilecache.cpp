/*
 * Hands out shared tiles by id, building a missing one outside the lock so that other threads can
 * use the cache meanwhile. A map entry with a null tile marks a build in progress; threads that
 * want it sleep until it is filled or erased. Finished tiles also stand in a recency list, which
 * eviction takes from the back.
 */
#include "isochrone/tarnex_alphashape_tilecache.h"

#include <algorithm>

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
        // The lookup starts afresh after each wake, as the entry may have been erased by a failed
        // build or by eviction; this thread then builds the tile.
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
        Keep(id, tile);
        Trim(id);
    }
    FMade.notify_all();
    return tile;
}

// Expects an entry whose tile is not yet set: a second call for the same id would count its bytes
// twice and list it twice.
void TAlphaShapeTileCache::Keep(const TAlphaShapeTileId& id, const std::shared_ptr<const TAlphaShapeTile>& tile) {
    TEntry& e = FTiles[id];
    e.tile = tile;
    e.bytes = tile->Bytes();
    FUsed.push_front(id);
    e.used = FUsed.begin();
    FBytes += e.bytes;
}

std::vector<std::shared_ptr<const TAlphaShapeTile>> TAlphaShapeTileCache::GetMany(
    const std::vector<TAlphaShapeTileId>& ids, const TMakeMany& make) {
    std::vector<std::shared_ptr<const TAlphaShapeTile>> out(ids.size());
    std::vector<TAlphaShapeTileId> mine;
    std::vector<size_t> mineAt, others;
    std::unique_lock lock(FLock);
    for (size_t k = 0; k < ids.size(); ++k) {
        const auto it = FTiles.find(ids[k]);
        if (it == FTiles.end()) {
            FTiles.emplace(ids[k], TEntry{});
            mine.push_back(ids[k]);
            mineAt.push_back(k);
        } else if (it->second.tile) {
            FUsed.splice(FUsed.begin(), FUsed, it->second.used);
            out[k] = it->second.tile;
        } else {
            // Also takes a repeated id, whose first occurrence has just put in the placeholder.
            // Waiting is left until this thread's own tiles are done, so two callers with
            // overlapping ids cannot block each other.
            others.push_back(k);
        }
    }
    if (!mine.empty()) {
        const auto drop = [&] {
            for (const TAlphaShapeTileId& id : mine) FTiles.erase(id);
            FMade.notify_all();
        };
        lock.unlock();
        std::vector<std::shared_ptr<const TAlphaShapeTile>> made;
        try {
            made = make(mine);
        } catch (...) {
            lock.lock();
            drop();
            throw;
        }
        lock.lock();
        if (made.size() != mine.size() ||
            std::any_of(made.begin(), made.end(), [](const auto& t) { return !t; })) {
            drop();
            return {};
        }
        for (size_t k = 0; k < mine.size(); ++k) {
            Keep(mine[k], made[k]);
            out[mineAt[k]] = made[k];
        }
        Trim(mine.back());
        FMade.notify_all();
    }
    lock.unlock();
    for (const size_t k : others) {
        out[k] = Get(ids[k], [&] {
            const auto made = make({ids[k]});
            return made.size() == 1 ? made.front() : nullptr;
        });
        if (!out[k]) return {};
    }
    return out;
}

void TAlphaShapeTileCache::Trim(const TAlphaShapeTileId& keep) {
    // With budget 100 and sizes 60 (front), 30 and 40 (back), dropping the 40 leaves 90. A lone
    // tile of 150 stays. Callers' pointers outlive eviction.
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
    // The map would also count tiles still being made.
    return FUsed.size();
}

void TAlphaShapeTileCache::SetBudget(size_t budget) {
    std::lock_guard guard(FLock);
    FBudget = budget;
    // Even a budget of 0 leaves the most recent tile.
    if (!FUsed.empty()) Trim(FUsed.front());
}

}  // namespace tarnex
