// Independent pieces of work spread over the machine's cores, while the
// calling thread answers their questions whether to stop: callbacks that
// report progress or ask for a cancel stay on the caller's thread, and are
// called as often as the same work done on one thread would call them.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace tarnex {

// The most threads one call uses: past that the pieces a run splits into
// are too few, and a machine runs other runs besides.
inline constexpr unsigned ParallelMostThreads = 8;

// How many threads ParallelEach uses for count pieces.
unsigned ParallelThreadsFor(size_t count);

// A piece's question whether to stop (true once the caller was told to).
using TParallelAsk = std::function<bool()>;

// Calls work(i, ask) once for every i in [0, count), on up to
// ParallelThreadsFor(count) threads (on the calling thread alone for one).
// The calling thread calls stop() once for every question a piece asks
// through ask and once after every piece: as many times, whatever the
// threads, as the same pieces done one after the other would. Once stop
// answers true, every ask answers true, no piece is started any more and
// stop is not called again; the pieces running are waited for. Returns false
// when stopped. An exception thrown by work (or by stop) halts the pieces
// and is re-thrown here once all have ended (the first one).
bool ParallelEach(size_t count, const std::function<void(size_t, const TParallelAsk& ask)>& work,
                  const std::function<bool()>& stop);

// ParallelEach over [0, count) cut into runs of at most run: work(first,
// last, ask) for each run [first, last), the runs in order of first.
bool ParallelRuns(size_t count, size_t run, const std::function<void(size_t, size_t, const TParallelAsk& ask)>& work,
                  const std::function<bool()>& stop);

// ParallelRuns where each run gathers items of its own (work(first, last,
// mine)): appended to out in the runs' order, as one thread would have.
template <class T>
bool ParallelGather(size_t count, size_t run,
                    const std::function<void(size_t, size_t, std::vector<T>& mine)>& work, std::vector<T>& out,
                    const std::function<bool()>& stop) {
    run = run > 0 ? run : 1;
    std::vector<std::vector<T>> gathered((count + run - 1) / run);
    if (!ParallelRuns(
            count, run, [&](size_t first, size_t last, const TParallelAsk&) { work(first, last, gathered[first / run]); },
            stop))
        return false;
    for (std::vector<T>& g : gathered) out.insert(out.end(), g.begin(), g.end());
    return true;
}

}  // namespace tarnex
