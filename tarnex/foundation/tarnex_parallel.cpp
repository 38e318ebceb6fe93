/*
 * Spreads numbered pieces over worker threads that draw the next index from an atomic counter.
 * Workers only count their questions under a mutex; the calling thread wakes, calls stop for each
 * and sets a halt flag that workers read. With one thread or no pieces, everything runs inline
 * instead.
 */
#include "foundation/tarnex_parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tarnex {

unsigned ParallelThreadsFor(size_t count) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<size_t>({count, cores, ParallelMostThreads}));
}

bool ParallelEach(size_t count, const std::function<void(size_t, const TParallelAsk& ask)>& work,
                  const std::function<bool()>& stop) {
    const unsigned threads = ParallelThreadsFor(count);
    if (threads <= 1) {
        bool stopped = false;
        const TParallelAsk ask = [&] { return stopped = stopped || (stop && stop()); };
        for (size_t i = 0; i < count && !stopped; ++i) {
            work(i, ask);
            ask();
        }
        return !stopped;
    }
    std::atomic<bool> halt{false};
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable told;  // a question, or a worker's end
    size_t questions = 0;
    unsigned running = threads;
    std::exception_ptr failure;
    const TParallelAsk ask = [&] {
        {
            const std::lock_guard guard(lock);
            ++questions;
        }
        told.notify_one();
        // Does not wait for the answer to this question, so a stop may show only at a later ask.
        return halt.load();
    };
    const auto worker = [&] {
        try {
            for (size_t i; !halt.load() && (i = next.fetch_add(1)) < count;) {
                work(i, ask);
                ask();
            }
        } catch (...) {
            halt = true;
            const std::lock_guard guard(lock);
            if (!failure) failure = std::current_exception();
        }
        {
            const std::lock_guard guard(lock);
            // Counted down after the last question is posted, so zero means no more questions can
            // come.
            --running;
        }
        told.notify_one();
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    try {
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    } catch (...) {
        // Fewer threads than asked: those started do the work.
        const std::lock_guard guard(lock);
        // Subtracts rather than assigns, since started workers may already have ended: with 3 of 8
        // started, 5 are taken off.
        running -= threads - static_cast<unsigned>(pool.size());
        if (pool.empty()) throw;
    }
    // The questions are answered here, one call of stop each, until it
    // says stop (or fails).
    bool stopped = false;
    std::exception_ptr asking;
    {
        std::unique_lock guard(lock);
        for (;;) {
            told.wait(guard, [&] { return running == 0 || questions > 0; });
            // Tested before running, so questions left by the last worker are still answered.
            if (questions == 0) break;  // all ended
            // Takes the whole batch, so that stop runs unlocked and workers can go on posting.
            size_t n = std::exchange(questions, 0);
            if (stopped || asking) continue;
            guard.unlock();
            try {
                while (n-- > 0 && !stopped) stopped = stop && stop();
            } catch (...) {
                asking = std::current_exception();
            }
            if (stopped || asking) halt = true;
            guard.lock();
        }
    }
    // Workers use this function's locals by reference, so all must end before it returns or
    // throws.
    for (std::thread& t : pool) t.join();
    if (asking) std::rethrow_exception(asking);
    if (failure) std::rethrow_exception(failure);
    return !stopped;
}

bool ParallelRuns(size_t count, size_t run, const std::function<void(size_t, size_t, const TParallelAsk& ask)>& work,
                  const std::function<bool()>& stop) {
    run = std::max<size_t>(run, 1);
    // Rounds up: 10 items in runs of 4 give 3 runs, the last being [8, 10).
    return ParallelEach(
        (count + run - 1) / run,
        [&](size_t r, const TParallelAsk& ask) { work(r * run, std::min(count, (r + 1) * run), ask); }, stop);
}

}  // namespace tarnex
