#include "isochrone/alphashape/tarnex_alphashape_union.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

namespace tarnex {

namespace {

// How often the caller asks while the sweep runs.
constexpr std::chrono::milliseconds AskEvery{40};

// What the sweep's thread and its caller share; the thread holds it until
// it has ended, whether the caller still waits or not.
struct TSweep {
    ClipperLib::Paths subject, clip;
    ClipperLib::PolyTree tree;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;

    void Run() {
        try {
            ClipperLib::Clipper c;
            c.StrictlySimple(false);
            c.AddPaths(subject, ClipperLib::ptSubject, true);
            c.AddPaths(clip, ClipperLib::ptClip, true);
            c.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftNonZero);
        } catch (...) {
            failure = std::current_exception();
        }
        subject = {};
        clip = {};
    }
};

// The sweeps left to end alone. The process waits for them as it ends, so
// that none still runs while its statics are destroyed (a sweep takes
// seconds at most). A child forked while sweeps ran has none of them, and
// counts its own.
class TLeftSweeps {
public:
    static TLeftSweeps& Here() {
        const std::lock_guard guard(Guard());
        TLeftSweeps*& here = Current();
        if (!here || here->FOwner != ::getpid()) {
            // Never destroyed: a sweep may end after the statics are gone.
            here = new TLeftSweeps;
            static const bool waits = std::atexit(WaitAtExit) == 0;
            (void)waits;
        }
        return *here;
    }
    void Begin() {
        const std::lock_guard guard(FLock);
        ++FRunning;
    }
    void End() {
        {
            const std::lock_guard guard(FLock);
            --FRunning;
        }
        FEnded.notify_all();
    }

private:
    static std::mutex& Guard() {
        static std::mutex guard;
        return guard;
    }
    static TLeftSweeps*& Current() {
        static TLeftSweeps* current = nullptr;
        return current;
    }
    static void WaitAtExit() {
        TLeftSweeps* here = nullptr;
        {
            const std::lock_guard guard(Guard());
            here = Current();
        }
        if (!here || here->FOwner != ::getpid()) return;
        std::unique_lock lock(here->FLock);
        here->FEnded.wait(lock, [&] { return here->FRunning == 0; });
    }

    const pid_t FOwner = ::getpid();
    std::mutex FLock;
    std::condition_variable FEnded;
    size_t FRunning = 0;
};

size_t PointsOf(const ClipperLib::Paths& paths) {
    size_t n = 0;
    for (const ClipperLib::Path& p : paths) n += p.size();
    return n;
}

}  // namespace

std::shared_ptr<const ClipperLib::PolyTree> AlphaShapeUnionAsking(ClipperLib::Paths subject, ClipperLib::Paths clip,
                                                                  const std::function<bool()>& stop) {
    const auto sweep = std::make_shared<TSweep>();
    const size_t questions = std::max<size_t>(1, (PointsOf(subject) + PointsOf(clip)) / AlphaShapeUnionPointsPerQuestion);
    sweep->subject = std::move(subject);
    sweep->clip = std::move(clip);
    const auto result = [&]() -> std::shared_ptr<const ClipperLib::PolyTree> {
        if (sweep->failure) std::rethrow_exception(sweep->failure);
        return {sweep, &sweep->tree};
    };
    if (!stop) {
        sweep->Run();
        return result();
    }
    bool apart = true;
    TLeftSweeps& left = TLeftSweeps::Here();
    left.Begin();
    try {
        std::thread([sweep = std::shared_ptr<TSweep>(sweep), &left]() mutable {
            sweep->Run();
            {
                const std::lock_guard guard(sweep->lock);
                sweep->done = true;
            }
            sweep->ended.notify_all();
            // What this thread holds is let go before the process may end.
            sweep.reset();
            left.End();
        }).detach();
    } catch (const std::system_error&) {
        left.End();
        apart = false;  // no thread to be had: swept here, asked after
    }
    size_t asked = 0;
    if (apart) {
        std::unique_lock guard(sweep->lock);
        // The last question is kept for the end.
        while (!sweep->done && asked + 1 < questions) {
            if (sweep->ended.wait_for(guard, AskEvery, [&] { return sweep->done; })) break;
            guard.unlock();
            ++asked;
            const bool halt = stop();
            guard.lock();
            if (halt) return nullptr;
        }
        sweep->ended.wait(guard, [&] { return sweep->done; });
    } else {
        sweep->Run();
    }
    for (; asked < questions; ++asked)
        if (stop()) return nullptr;
    return result();
}

}  // namespace tarnex
