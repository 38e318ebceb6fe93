#include "isochrone/alphashape/tarnex_alphashape_union.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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
    try {
        std::thread([sweep] {
            sweep->Run();
            {
                const std::lock_guard guard(sweep->lock);
                sweep->done = true;
            }
            sweep->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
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
