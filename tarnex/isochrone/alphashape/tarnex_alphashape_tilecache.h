// The tiles of a network's roads made so far, kept within a memory budget
// and shared by every thread that runs an alpha shape on the network.
//
// What goes first when the budget is full: the least recently used tile of
// no running run. The tiles a running run took stay until it releases them
// (a run that works through its tiles a part at a time lets each go when no
// later part reads it) or ends; when they alone fill the budget, the tiles
// the run makes from then on are handed to it and not kept. So the cache
// holds what running runs still need; a tile released goes before the
// others (the run is done with it, the others may be those it takes next),
// so after a run that needs more than the budget the cache holds some of
// its tiles, which the same run again finds (working from the end that
// holds more). What running runs hold besides their tiles counts against
// the budget too.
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
        // The run needs the tile no more: it goes first when room is
        // needed, and the run may keep tiles again.
        void Release(const TAlphaShapeTileId& id);
        // The memory the run holds besides its tiles (what it reached, its
        // bands so far): the tiles kept make room for it, down to a quarter
        // of the budget.
        void HoldsBesides(size_t bytes);
        // The room for tiles while the runs hold what they said.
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
    void SetBudget(size_t budget);    // What the network keeps for its tiles besides them (per link): the
    // tiles kept make room for it as for a run's.
    void SetKeptBesides(size_t bytes);

private:
    struct TEntry {
        std::shared_ptr<const TAlphaShapeTile> tile;  // null while being made
        std::list<TAlphaShapeTileId>::iterator used;
        size_t bytes = 0;
        uint64_t run = 0;  // the last run that took it
    };
    // Keeps a tile made (the lock held).
    void Keep(const TAlphaShapeTileId& id, const std::shared_ptr<const TAlphaShapeTile>& tile, uint64_t run);
    // Marks a kept tile used by run (the lock held).
    void Touch(TEntry& e, uint64_t run);
    // Back within the budget (the lock held): the least recently used tiles
    // of no running run go first, then those of fresh (just made by run),
    // newest first; a run whose fresh tiles had to go keeps no more.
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
    // The budget less what running runs hold besides (the lock held).
    size_t RoomLocked() const;
    uint64_t FNextRun = 1;
    size_t FBytes = 0, FBudget;
};

}  // namespace tarnex
