// The tiles of a network's roads made so far, kept within a memory budget
// and shared by every thread that runs an alpha shape on the network.
//
// The budget is the tiles' alone: what a run holds besides its tiles (its
// reach, its bands, the room it works in) and what the network keeps per
// link have shares of their own, so no tile goes to make room for them.
//
// What goes first when the budget is full: the least recently used tile no
// running run holds or wants; then the tiles a running run is done with
// (released: no later part of it reads them); last the tiles a running run
// wants and has not taken yet (TRunScope::Wants). The tiles a running run
// holds stay until it releases them or ends; when they alone fill the budget,
// the tiles the run makes from then on are handed to it and not kept. So the
// cache holds what running runs still need; after a run whose tiles fit the
// budget it holds them all (older tiles of other runs went first), and after
// a run that needs more than the budget it holds some of its tiles, which the
// same run again finds (working from the end that holds more).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "isochrone/alphashape/tarnex_alphashape_tiles.h"

namespace tarnex {

class TAlphaShapeTileCache {
public:
    using TMake = std::function<std::shared_ptr<const TAlphaShapeTile>()>;

    explicit TAlphaShapeTileCache(size_t budget) : FBudget(budget) {}

    // A running run: its tiles are not let go for others while it lives.
    class TRunScope {
    public:
        explicit TRunScope(TAlphaShapeTileCache& cache);
        ~TRunScope();
        TRunScope(const TRunScope&) = delete;
        TRunScope& operator=(const TRunScope&) = delete;
        uint64_t Id() const { return FId; }
        // The tiles the run is going to take: they go after the others
        // while it runs (until it has taken each).
        void Wants(const std::vector<TAlphaShapeTileId>& ids);
        // The run needs the tile no more: it goes before the tiles a running
        // run wants, and the run may keep tiles again.
        void Release(const TAlphaShapeTileId& id);
        // The memory the run holds besides its tiles (what it reached, its
        // bands so far, the room it works in), for BesidesBytes: it has a
        // share of its own, and no tile goes for it.
        void HoldsBesides(size_t bytes);
        // The room for tiles: the budget.
        size_t Room() const;

    private:
        TAlphaShapeTileCache& FCache;
        uint64_t FId;
    };

    // The tile, made by make() when it is not kept: once, however many
    // threads ask for it at a time (the others wait for it). A make that
    // returns null (stopped) or raises keeps nothing; a thread that waited
    // for it then makes the tile itself. run: the TRunScope's id, 0 for none.
    std::shared_ptr<const TAlphaShapeTile> Get(const TAlphaShapeTileId& id, const TMake& make, uint64_t run = 0);

    // Several tiles are made at once cheaper than one by one.
    using TMakeMany =
        std::function<std::vector<std::shared_ptr<const TAlphaShapeTile>>(const std::vector<TAlphaShapeTileId>&)>;
    // The tiles of ids, in their order: those kept, those no thread is
    // making made together by make() (which returns them in the order asked,
    // or nothing when stopped), and those another thread is making waited
    // for. Empty when a make was stopped; nothing half made is kept.
    std::vector<std::shared_ptr<const TAlphaShapeTile>> GetMany(const std::vector<TAlphaShapeTileId>& ids,
                                                                const TMakeMany& make, uint64_t run = 0);

    // Memory of the tiles kept (bytes), and how many.
    size_t Bytes() const;
    size_t Count() const;
    // Whether the tile is kept (made and not let go).
    bool Has(const TAlphaShapeTileId& id) const;
    size_t Budget() const;
    void SetBudget(size_t budget);
    // What the network keeps for its tiles besides them (per link, and a
    // run's room kept for the next run), for BesidesBytes: no tile goes for
    // it either.
    void SetKeptBesides(size_t bytes);
    // What the running runs and the network said they hold besides the tiles.
    size_t BesidesBytes() const;

private:
    struct TEntry {
        std::shared_ptr<const TAlphaShapeTile> tile;  // null while being made
        std::list<TAlphaShapeTileId>::iterator used;
        size_t bytes = 0;
        uint64_t run = 0;       // the last run that took it
        uint64_t released = 0;  // the run that let it go (done with it)
    };
    // Keeps a tile made (the lock held).
    void Keep(const TAlphaShapeTileId& id, const std::shared_ptr<const TAlphaShapeTile>& tile, uint64_t run);
    // Marks a kept tile used by run (the lock held).
    void Touch(const TAlphaShapeTileId& id, TEntry& e, uint64_t run);
    // run has taken the tile: it wants it no more (the lock held).
    void Taken(const TAlphaShapeTileId& id, TEntry& e, uint64_t run);
    // Back within the budget (the lock held): the least recently used tiles
    // no running run holds go first, those neither wanted nor released by a
    // running run before those released, and those before those wanted;
    // then those of fresh (just made by run), newest first; a run whose fresh
    // tiles had to go keeps no more.
    void Trim(const std::vector<TAlphaShapeTileId>& fresh, uint64_t run);
    void Drop(std::map<TAlphaShapeTileId, TEntry>::iterator it);

    mutable std::mutex FLock;
    std::condition_variable FMade;
    std::map<TAlphaShapeTileId, TEntry> FTiles;
    std::list<TAlphaShapeTileId> FUsed;  // most recent first; tiles made only
    std::multiset<uint64_t> FRunning;
    std::set<uint64_t> FFull;  // running runs that filled the budget
    std::map<uint64_t, size_t> FBesides;  // running runs' memory besides their tiles
    size_t FBesidesBytes = 0, FKeptBesides = 0;
    // Per running run the tiles it wants and has not taken; per tile how many
    // running runs want it so.
    std::map<uint64_t, std::set<TAlphaShapeTileId>> FWanted;
    std::map<TAlphaShapeTileId, int32_t> FWantedBy;
    uint64_t FNextRun = 1;
    size_t FBytes = 0, FBudget;
};

}  // namespace tarnex
