#include "isochrone/alphashape/tarnex_alphashape_tilecache.h"

#include <algorithm>

namespace tarnex {

TAlphaShapeTileCache::TRunScope::TRunScope(TAlphaShapeTileCache& cache) : FCache(cache) {
    std::lock_guard guard(FCache.FLock);
    FId = FCache.FNextRun++;
    FCache.FRunning.insert(FId);
}

TAlphaShapeTileCache::TRunScope::~TRunScope() {
    std::lock_guard guard(FCache.FLock);
    FCache.FRunning.erase(FCache.FRunning.find(FId));
    FCache.FFull.erase(FId);
    if (const auto it = FCache.FBesides.find(FId); it != FCache.FBesides.end()) {
        FCache.FBesidesBytes -= it->second;
        FCache.FBesides.erase(it);
    }
    FCache.Trim({}, 0);
}

void TAlphaShapeTileCache::TRunScope::Release(const TAlphaShapeTileId& id) {
    std::lock_guard guard(FCache.FLock);
    const auto it = FCache.FTiles.find(id);
    if (it == FCache.FTiles.end() || !it->second.tile || it->second.run != FId) return;
    // First to go: the run is done with it, while the tiles kept before it
    // may be those it takes next.
    it->second.run = 0;
    FCache.FUsed.splice(FCache.FUsed.end(), FCache.FUsed, it->second.used);
    FCache.FFull.erase(FId);
}

void TAlphaShapeTileCache::TRunScope::HoldsBesides(size_t bytes) {
    std::lock_guard guard(FCache.FLock);
    size_t& held = FCache.FBesides[FId];
    FCache.FBesidesBytes = FCache.FBesidesBytes - held + bytes;
    held = bytes;
    FCache.Trim({}, 0);
}

size_t TAlphaShapeTileCache::TRunScope::Room() const {
    std::lock_guard guard(FCache.FLock);
    return FCache.RoomLocked();
}

size_t TAlphaShapeTileCache::RoomLocked() const {
    return FBudget - std::min(FBesidesBytes + FKeptBesides, FBudget - FBudget / 4);
}

void TAlphaShapeTileCache::Touch(TEntry& e, uint64_t run) {
    FUsed.splice(FUsed.begin(), FUsed, e.used);
    if (run != 0) e.run = run;
}

std::shared_ptr<const TAlphaShapeTile> TAlphaShapeTileCache::Get(const TAlphaShapeTileId& id, const TMake& make,
                                                                 uint64_t run) {
    std::unique_lock lock(FLock);
    for (;;) {
        const auto it = FTiles.find(id);
        if (it == FTiles.end()) break;
        if (it->second.tile) {
            Touch(it->second, run);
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
        Keep(id, tile, run);
        Trim({id}, run);
    }
    FMade.notify_all();
    return tile;
}

void TAlphaShapeTileCache::Keep(const TAlphaShapeTileId& id, const std::shared_ptr<const TAlphaShapeTile>& tile,
                                uint64_t run) {
    TEntry& e = FTiles[id];
    e.tile = tile;
    e.bytes = tile->Bytes();
    e.run = run;
    FUsed.push_front(id);
    e.used = FUsed.begin();
    FBytes += e.bytes;
}

std::vector<std::shared_ptr<const TAlphaShapeTile>> TAlphaShapeTileCache::GetMany(
    const std::vector<TAlphaShapeTileId>& ids, const TMakeMany& make, uint64_t run) {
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
            Touch(it->second, run);
            out[k] = it->second.tile;
        } else {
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
            Keep(mine[k], made[k], run);
            out[mineAt[k]] = made[k];
        }
        Trim(mine, run);
        FMade.notify_all();
    }
    lock.unlock();
    for (const size_t k : others) {
        out[k] = Get(
            ids[k],
            [&] {
                const auto made = make({ids[k]});
                return made.size() == 1 ? made.front() : nullptr;
            },
            run);
        if (!out[k]) return {};
    }
    return out;
}

void TAlphaShapeTileCache::Drop(std::map<TAlphaShapeTileId, TEntry>::iterator it) {
    FBytes -= it->second.bytes;
    FUsed.erase(it->second.used);
    FTiles.erase(it);
}

void TAlphaShapeTileCache::Trim(const std::vector<TAlphaShapeTileId>& fresh, uint64_t run) {
    const size_t room = RoomLocked();
    // fresh, newest first: all, or until the rest fits.
    const auto dropFresh = [&](bool all) {
        for (auto f = fresh.rbegin(); f != fresh.rend() && (all || FBytes > room); ++f) {
            const auto it = FTiles.find(*f);
            if (it != FTiles.end() && it->second.tile) Drop(it);
        }
    };
    // A run that filled the budget keeps no more: the tiles it keeps are
    // those it took first, which the same run again takes first.
    if (run != 0 && FFull.count(run)) return dropFresh(true);
    if (FBytes <= room) return;
    // Oldest first, skipping the tiles of running runs.
    auto u = FUsed.end();
    while (u != FUsed.begin() && FBytes > room) {
        const auto older = std::prev(u);
        const auto it = FTiles.find(*older);
        if (FRunning.count(it->second.run)) {
            u = older;
        } else {
            Drop(it);  // u, the tile after it, stays
        }
    }
    if (FBytes <= room) return;
    dropFresh(false);
    if (run != 0) FFull.insert(run);
}

size_t TAlphaShapeTileCache::Bytes() const {
    std::lock_guard guard(FLock);
    return FBytes;
}

size_t TAlphaShapeTileCache::Count() const {
    std::lock_guard guard(FLock);
    return FUsed.size();
}

bool TAlphaShapeTileCache::Has(const TAlphaShapeTileId& id) const {
    std::lock_guard guard(FLock);
    const auto it = FTiles.find(id);
    return it != FTiles.end() && it->second.tile != nullptr;
}

size_t TAlphaShapeTileCache::Budget() const {
    std::lock_guard guard(FLock);
    return FBudget;
}

void TAlphaShapeTileCache::SetKeptBesides(size_t bytes) {
    std::lock_guard guard(FLock);
    FKeptBesides = bytes;
    Trim({}, 0);
}

void TAlphaShapeTileCache::SetBudget(size_t budget) {
    std::lock_guard guard(FLock);
    FBudget = budget;
    Trim({}, 0);
}

}  // namespace tarnex
