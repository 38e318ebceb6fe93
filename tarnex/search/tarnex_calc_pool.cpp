// TCalc: the worker pool and the clone each worker searches on.
//
// One std::thread per worker, joined at the end of the run, so there is no
// limit on how many are waited for (Threads() admits 255). Item numbers come
// from one counter under its own lock; the output lock is separate, and the
// pool never holds both.
#include <condition_variable>
#include <exception>
#include <thread>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_calc_pool.h"

namespace tarnex {

std::atomic<bool> ReportItemsInTurn{false};

struct TCalc::TWorkerPool {
    std::mutex TC1;  // guards NextItem, Stop, Error, Done, Ended and Reported
    std::mutex TC2;  // guards the shared output
    int32_t NextItem = 0;
    bool Stop = false;
    std::exception_ptr Error;  // the first failure of a worker
    std::vector<std::thread> Workers;
    // A reporting run (RunItemsReporting): the items finished and the
    // workers ended so far; Changed wakes the reporting caller. Reported:
    // the items the caller has reported (under ReportItemsInTurn), which
    // Acknowledged announces to the waiting workers.
    int32_t Done = 0;
    int32_t Ended = 0;
    int32_t Reported = 0;
    std::condition_variable Changed;
    std::condition_variable Acknowledged;
};

void TCalc::TWorkerPoolDeleter::operator()(TWorkerPool* p) const { delete p; }

// ---- the clone ------------------------------------------------------------------

void TCalc::CopySettingsTo(TCalc& c) const {
    c.FRouteCriteria = FRouteCriteria;
    c.FTurnCosts = FTurnCosts;
    c.FTimeFT = FTimeFT;
    c.FTimeTF = FTimeTF;
    c.FTurn = FTurn;
    c.FCostFT = FCostFT;
    c.FCostTF = FCostTF;
    c.FStarttime = FStarttime;
    c.FMaxSpeed = FMaxSpeed;
    c.FRelativeSpeed = FRelativeSpeed;
    c.FIgnoreOneWay = FIgnoreOneWay;
    c.FUTurnAllowed = FUTurnAllowed;
    c.FNoDriveThrough = FNoDriveThrough;
    c.FSkipLinkList = FSkipLinkList;
    c.fIncludeNodes = fIncludeNodes;
    c.FMaxCost = FMaxCost;
    c.FMaxCostExt = FMaxCostExt;
    c.fMatrixBuffer = fMatrixBuffer;
    c.FThreads = FThreads;
    c.Flimit = Flimit;
    c.Fanylimit = Fanylimit;
    c.FHierarchy = FHierarchy;
    c.FLevelLimit = FLevelLimit;
    c.FSkipCulDeSacOptimization = FSkipCulDeSacOptimization;
    c.fDecimalsDist = fDecimalsDist;
    c.fDecimalsTime = fDecimalsTime;
    c.fMIPen = fMIPen;
    c.FDistanceUnit = FDistanceUnit;
    c.FTimeFormatAsString = FTimeFormatAsString;
    c.Frounded = Frounded;
    c.Fpasses = Fpasses;
    c.Fdeviation = Fdeviation;
    c.FIsopolyRandomnization = FIsopolyRandomnization;
    c.CheckSlots();
    // The clone searches on this calculator's graph and edge costs (the
    // settings that price them are the same), read-only: it copies them
    // only if it must change them.
    if (FGraph) {
        FGraphLent.store(true, std::memory_order_relaxed);
        c.SetGraph(FGraph, nullptr);
        c.FCostsDirty = FCostsDirty;
    } else {
        c.InvalidateCosts();
    }
    // The largest link cost is a setting of the location searches' margin.
    c.FMaxICost = FMaxICost;
    c.FMaxICostList = FMaxICostList;
    c.SetSmartInit(FSmartInit);
    c.FLazyReset = true;
    c.PrepareSearch(true);
}

std::unique_ptr<TCalc> TCalc::CloneForThread() const {
    auto c = std::make_unique<TCalc>(*FNW, FTurnMode);
    CopySettingsTo(*c);
    return c;
}

// ---- the pool --------------------------------------------------------------------

// The pool object lives as long as the calculator, so OutputLock() stays
// valid across runs; a run only resets its counters.
void TCalc::InitWorkers() {
    if (!FPool) FPool.reset(new TWorkerPool);
    if (!FPool->Workers.empty()) throw Exception("Workers are still running");
    FPool->NextItem = 0;
    FPool->Stop = false;
    FPool->Error = nullptr;
    // The workers' route searches read the network's A* factors; they are
    // brought up to date here, once, rather than by racing workers. So are
    // the search graph and its costs, which every worker's clone shares.
    if (FNW->IsOpen()) {
        FNW->UpdateAlphas();
        EnsureGraph();
        EnsureCosts();
        EnsureSigns();
    }
}

void TCalc::StartWorker(int32_t i, std::function<void()> worker) {
    if (!FPool) InitWorkers();
    if (i < 0 || i >= FThreads) throw EOutOfRange(Format("Worker index must be 0 to %d (is %d)", {FThreads - 1, i}));
    TWorkerPool* pool = FPool.get();
    pool->Workers.emplace_back([pool, w = std::move(worker)] {
        try {
            w();
        } catch (...) {
            // Kept for the caller; the others stop after their current item.
            std::lock_guard<std::mutex> g(pool->TC1);
            if (!pool->Error) pool->Error = std::current_exception();
            pool->Stop = true;
        }
    });
}

bool TCalc::NextWorkItem(int32_t& item) {
    TWorkerPool* pool = FPool.get();
    if (!pool) return false;
    std::lock_guard<std::mutex> g(pool->TC1);
    if (pool->Stop || pool->NextItem >= nItems) return false;
    item = pool->NextItem++;
    return true;
}

void TCalc::StopWorkers() {
    if (!FPool) return;
    {
        std::lock_guard<std::mutex> g(FPool->TC1);
        FPool->Stop = true;
    }
    FPool->Acknowledged.notify_all();
}

std::exception_ptr TCalc::JoinWorkers() {
    if (!FPool) return nullptr;
    for (std::thread& t : FPool->Workers)
        if (t.joinable()) t.join();
    std::exception_ptr error = FPool->Error;
    FPool->Workers.clear();
    FPool->Error = nullptr;
    FPool->Stop = false;
    return error;
}

void TCalc::WaitForWorkers() {
    if (!FPool) return;
    const std::exception_ptr error = JoinWorkers();
    ProgressExecuteZero();
    if (error) std::rethrow_exception(error);
}

std::mutex& TCalc::OutputLock() {
    if (!FPool) FPool.reset(new TWorkerPool);
    return FPool->TC2;
}

void TCalc::RunWorkers(int32_t Items, const std::function<void(TCalc& clone, int32_t item)>& body) {
    nItems = Items < 0 ? 0 : Items;
    // Workers read link shapes and ids through the network's shared file
    // readers (when they are not cached in memory); those read at positions
    // and need no lock.
    InitWorkers();
    try {
        for (int32_t i = 0; i < FThreads; ++i)
            StartWorker(i, [this, &body] {
                // The clone is made on the worker's own thread, as each
                // worker sizes its own labels.
                const std::unique_ptr<TCalc> clone = CloneForThread();
                for (int32_t item; NextWorkItem(item);) body(*clone, item);
            });
    } catch (...) {
        // A thread that could not be started: end the run with what started.
        StopWorkers();
        try {
            WaitForWorkers();
        } catch (...) {
        }
        throw;
    }
    WaitForWorkers();
}

int32_t TCalc::RunItemsReporting(int32_t Items, int32_t ABase,
                                 const std::function<void(TCalc& c, int32_t item)>& body) {
    if (Items <= 0 || Cancelled()) return 0;
    if (FThreads < 2) {
        int32_t done = 0;
        while (done < Items) {
            body(*this, done);
            ++done;
            ProgressExecute(ABase + done);
            if (Cancelled()) break;
        }
        return done;
    }

    nItems = Items;
    InitWorkers();
    TWorkerPool* pool = FPool.get();
    pool->Done = 0;
    pool->Ended = 0;
    pool->Reported = 0;
    const bool inTurn = ReportItemsInTurn.load();
    // Counts a finished item or an ended worker and wakes the reporter;
    // the new count.
    const auto count = [pool](int32_t TWorkerPool::*field) {
        int32_t now;
        {
            std::lock_guard<std::mutex> g(pool->TC1);
            now = ++(pool->*field);
        }
        pool->Changed.notify_one();
        return now;
    };
    int32_t reported = 0;
    try {
        for (int32_t i = 0; i < FThreads; ++i)
            StartWorker(i, [this, &body, &count, pool, inTurn] {
                // Counted however the worker ends, so the reporter's wait
                // always ends.
                struct TEnded {
                    const decltype(count)& Count;
                    ~TEnded() { Count(&TWorkerPool::Ended); }
                } ended{count};
                const std::unique_ptr<TCalc> clone = CloneForThread();
                for (int32_t item; NextWorkItem(item);) {
                    body(*clone, item);
                    const int32_t done = count(&TWorkerPool::Done);
                    if (inTurn) {
                        std::unique_lock<std::mutex> g(pool->TC1);
                        pool->Acknowledged.wait(g, [&] { return pool->Reported >= done || pool->Stop; });
                    }
                }
            });
        const int32_t started = static_cast<int32_t>(pool->Workers.size());
        std::unique_lock<std::mutex> lock(pool->TC1);
        for (;;) {
            pool->Changed.wait(lock, [&] { return pool->Done != reported || pool->Ended == started; });
            if (pool->Done == reported) break;  // every worker has ended, all reported
            reported = pool->Done;
            // The handler may block (a window on another thread): the
            // workers go on meanwhile.
            lock.unlock();
            ProgressExecute(ABase + reported);
            if (Cancelled()) StopWorkers();
            lock.lock();
            pool->Reported = reported;
            pool->Acknowledged.notify_all();
        }
    } catch (...) {
        // A thread that could not be started, or a handler that failed: end
        // the run with what started.
        StopWorkers();
        JoinWorkers();
        throw;
    }
    if (const std::exception_ptr error = JoinWorkers()) std::rethrow_exception(error);
    return reported;
}

}  // namespace tarnex
