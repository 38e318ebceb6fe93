/*
 * Keeps made tiles in a map and evicts them by recent use, by which runs still need them and by a
 * byte budget, all under one lock. Get and GetMany put an entry with a null tile in the map as a
 * claim, make the tile with the lock released, then pass it through Keep and Trim and wake the
 * waiters. A run scope's id, passed to them, ties tiles to that run; ending the scope undoes all
 * its claims. Callers own what they get through shared pointers, so eviction never takes a tile
 * from them.
 */
#include "isochrone/alphashape/tarnex_alphashape_tilecache.h"

#include <algorithm>

namespace tarnex {

TAlphaShapeTileCache::TRunScope::TRunScope(TAlphaShapeTileCache& cache) : FCache(cache) {
    std::lock_guard guard(FCache.FLock);
    FId = FCache.FNextRun++;
    FCache.FRunning.insert(FId);
}

// The run's tiles keep its id, but once that id has left FRunning they count as held by nobody, so
// the closing Trim can drop them if the cache is over budget.
TAlphaShapeTileCache::TRunScope::~TRunScope() {
    std::lock_guard guard(FCache.FLock);
    FCache.FRunning.erase(FCache.FRunning.find(FId));
    FCache.FFull.erase(FId);
    if (const auto it = FCache.FBesides.find(FId); it != FCache.FBesides.end()) {
        FCache.FBesidesBytes -= it->second;
        FCache.FBesides.erase(it);
    }
    if (const auto it = FCache.FWanted.find(FId); it != FCache.FWanted.end()) {
        for (const TAlphaShapeTileId& id : it->second)
            if (const auto w = FCache.FWantedBy.find(id); w != FCache.FWantedBy.end() && --w->second == 0)
                FCache.FWantedBy.erase(w);
        FCache.FWanted.erase(it);
    }
    FCache.Trim({}, 0);
}

void TAlphaShapeTileCache::TRunScope::Wants(const std::vector<TAlphaShapeTileId>& ids) {
    std::lock_guard guard(FCache.FLock);
    std::set<TAlphaShapeTileId>& mine = FCache.FWanted[FId];
    for (const TAlphaShapeTileId& id : ids) {
        const auto it = FCache.FTiles.find(id);
        if (it != FCache.FTiles.end() && it->second.tile && it->second.run == FId) continue;  // held already
        // Counted only on first insertion, so asking twice for a tile leaves one count per run,
        // matching the single decrement in Taken or the destructor.
        if (mine.insert(id).second) ++FCache.FWantedBy[id];
    }
}

void TAlphaShapeTileCache::TRunScope::Release(const TAlphaShapeTileId& id) {
    std::lock_guard guard(FCache.FLock);
    const auto it = FCache.FTiles.find(id);
    // A tile has one holder, the last run that took it; a release by an earlier taker changes
    // nothing.
    if (it == FCache.FTiles.end() || !it->second.tile || it->second.run != FId) return;
    // Before the tiles kept that a running run is still to take.
    it->second.run = 0;
    it->second.released = FId;
    FCache.FFull.erase(FId);
}

void TAlphaShapeTileCache::TRunScope::HoldsBesides(size_t bytes) {
    std::lock_guard guard(FCache.FLock);
    size_t& held = FCache.FBesides[FId];
    // The new figure replaces the run's old one: with a total of 100 and 30 held before, 50 gives
    // 100 - 30 + 50 = 120.
    FCache.FBesidesBytes = FCache.FBesidesBytes - held + bytes;
    held = bytes;
}

size_t TAlphaShapeTileCache::TRunScope::Room() const {
    std::lock_guard guard(FCache.FLock);
    return FCache.FBudget;
}

void TAlphaShapeTileCache::Taken(const TAlphaShapeTileId& id, TEntry& e, uint64_t run) {
    e.run = run;
    e.released = 0;
    const auto mine = FWanted.find(run);
    // A run that did not want the tile must not lower the count other runs have in FWantedBy.
    if (mine == FWanted.end() || mine->second.erase(id) == 0) return;
    if (const auto w = FWantedBy.find(id); w != FWantedBy.end() && --w->second == 0) FWantedBy.erase(w);
}

void TAlphaShapeTileCache::Touch(const TAlphaShapeTileId& id, TEntry& e, uint64_t run) {
    // Splicing moves the list node itself, so e.used stays valid.
    FUsed.splice(FUsed.begin(), FUsed, e.used);
    if (run != 0) Taken(id, e, run);
}

std::shared_ptr<const TAlphaShapeTile> TAlphaShapeTileCache::Get(const TAlphaShapeTileId& id, const TMake& make,
                                                                 uint64_t run) {
    std::unique_lock lock(FLock);
    for (;;) {
        const auto it = FTiles.find(id);
        if (it == FTiles.end()) break;
        if (it->second.tile) {
            Touch(id, it->second, run);
            return it->second.tile;
        }
        // Look the tile up again after waking: the make may have failed or Trim may have dropped
        // the result, and then this thread makes it.
        FMade.wait(lock);
    }
    // The claim goes in before the lock is released, so others wait rather than make the tile too.
    // make() must not ask for the same id, as it would wait for itself.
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
    // The size is stored so that Drop subtracts exactly what was added here.
    e.bytes = tile->Bytes();
    FUsed.push_front(id);
    e.used = FUsed.begin();
    FBytes += e.bytes;
    e.run = 0;
    if (run != 0) Taken(id, e, run);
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
            Touch(ids[k], it->second, run);
            out[k] = it->second.tile;
        } else {
            // Also reached by an id repeated in ids: for {A, A} the first A is claimed and the
            // second lands here, to be read through Get below.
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
    // Others' tiles are awaited only after our own claims are settled, so two calls that each
    // claimed what the other needs cannot block each other. Get locks FLock itself.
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

// Only for made tiles: a claim has no place in FUsed to erase.
void TAlphaShapeTileCache::Drop(std::map<TAlphaShapeTileId, TEntry>::iterator it) {
    FBytes -= it->second.bytes;
    FUsed.erase(it->second.used);
    FTiles.erase(it);
}

void TAlphaShapeTileCache::Trim(const std::vector<TAlphaShapeTileId>& fresh, uint64_t run) {
    const size_t room = FBudget;
    // fresh, newest first: all, or until the rest fits.
    const auto dropFresh = [&](bool all) {
        for (auto f = fresh.rbegin(); f != fresh.rend() && (all || FBytes > room); ++f) {
            const auto it = FTiles.find(*f);
            // With run 0 nothing protects the fresh tiles from the passes below, so they may be
            // gone already.
            if (it != FTiles.end() && it->second.tile) Drop(it);
        }
    };
    // A run that filled the budget keeps no more: the tiles it keeps are
    // those it took first, which the same run again takes first.
    if (run != 0 && FFull.count(run)) return dropFresh(true);
    if (FBytes <= room) return;
    // Oldest first, skipping the tiles of running runs: those no running run
    // wants or let go, then those let go, then those wanted.
    const auto order = [&](const std::map<TAlphaShapeTileId, TEntry>::iterator& it) {
        // Being wanted outranks being released, and a release by a run that has ended no longer
        // counts.
        if (FWantedBy.count(it->first)) return 2;
        return it->second.released != 0 && FRunning.count(it->second.released) ? 1 : 0;
    };
    // With a budget of 100 and three tiles of 40, one held, one released, one wanted, pass 0 drops
    // nothing and pass 1 drops the released one, leaving 80, even if the wanted one is older.
    for (int pass = 0; pass <= 2 && FBytes > room; ++pass) {
        auto u = FUsed.end();
        while (u != FUsed.begin() && FBytes > room) {
            const auto older = std::prev(u);
            // Every id in FUsed has an entry in FTiles, so the lookup needs no check.
            const auto it = FTiles.find(*older);
            if (FRunning.count(it->second.run) || order(it) != pass) {
                u = older;
            } else {
                Drop(it);  // u, the tile after it, stays
            }
        }
    }
    if (FBytes <= room) return;
    // Only held tiles are left now. If they total 105 of 100 and the run just made X (15) then Y
    // (10), Y goes and X stays; the run is then marked full until it releases a tile.
    dropFresh(false);
    if (run != 0) FFull.insert(run);
}

size_t TAlphaShapeTileCache::Bytes() const {
    std::lock_guard guard(FLock);
    return FBytes;
}

size_t TAlphaShapeTileCache::Count() const {
    std::lock_guard guard(FLock);
    // FUsed rather than FTiles, which also has the claims of tiles still being made.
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
}

size_t TAlphaShapeTileCache::BesidesBytes() const {
    std::lock_guard guard(FLock);
    return FBesidesBytes + FKeptBesides;
}

// Held tiles survive a lower budget, so Bytes() can stay above it until a later Trim finds them
// released or their run ended.
void TAlphaShapeTileCache::SetBudget(size_t budget) {
    std::lock_guard guard(FLock);
    FBudget = budget;
    Trim({}, 0);
}

}  // namespace tarnex
