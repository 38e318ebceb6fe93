/*
 * Exercises a thread object that is created suspended, runs a function with a data pointer once
 * started, and hands a worker's exception to whoever waits. Start launches the worker, WaitFor
 * joins it and rethrows, and destroying the object also joins but lets no exception out. Job
 * carries what the worker saw back to the test thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_threads.h"

using namespace tarnex;

namespace {

struct Job {
    // Only this counter is atomic; the two fields below are plain, so a test may read them only
    // after WaitFor has returned.
    std::atomic<int> calls{0};
    void* seen = nullptr;
    std::thread::id where;
};

void CountCall(void* data) {
    auto* job = static_cast<Job*>(data);
    job->seen = data;
    job->where = std::this_thread::get_id();
    job->calls.fetch_add(1);
}

// E is named by the caller and F deduced. An exception that is neither E nor derived from it
// passes through and fails the test in gtest.
template <class E, class F>
void ExpectMessage(F f, const char* text) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

}  // namespace

TEST(SimpleThread, RunsTheMethodOnceWithItsDataAfterStart) {
    Job job;
    auto t = TSimpleThread::RunInThread(CountCall, &job);
    EXPECT_FALSE(t->Started());
    EXPECT_FALSE(t->Finished());
    EXPECT_EQ(job.calls.load(), 0);  // created suspended
    t->Start();
    t->WaitFor();
    EXPECT_TRUE(t->Finished());
    EXPECT_EQ(job.calls.load(), 1);
    EXPECT_EQ(job.seen, &job);
    EXPECT_NE(job.where, std::this_thread::get_id());
    t->WaitFor();  // waiting again is harmless
    EXPECT_EQ(job.calls.load(), 1);
}

TEST(SimpleThread, AWorkersExceptionReachesTheWaiter) {
    auto t = TSimpleThread::RunInThread([](void*) { throw EOutOfRange("Range check error"); }, nullptr);
    t->Start();
    ExpectMessage<EOutOfRange>([&] { t->WaitFor(); }, "Range check error");
    EXPECT_TRUE(t->Finished());
    ExpectMessage<EOutOfRange>([&] { t->WaitFor(); }, "Range check error");  // kept, not consumed

    TSimpleThread empty(nullptr, nullptr);  // no method: the call itself fails
    empty.Start();
    EXPECT_THROW(empty.WaitFor(), std::bad_function_call);
}

TEST(SimpleThread, MisuseIsRefused) {
    Job job;
    TSimpleThread t(CountCall, &job);
    ExpectMessage<Exception>([&] { t.WaitFor(); }, "Cannot wait for a thread that was not started");
    t.Start();
    // CountCall may already have returned here, so the refusal must not depend on the worker still
    // running.
    ExpectMessage<Exception>([&] { t.Start(); }, "Cannot call Start on a running or suspended thread");
    t.WaitFor();
    EXPECT_EQ(job.calls.load(), 1);
}

TEST(SimpleThread, DroppingAStartedThreadWaitsForItAndNeverThrows) {
    std::latch go(1);
    std::atomic<bool> done{false};
    auto t = TSimpleThread::RunInThread([&](void*) { go.wait(); done = true; }, nullptr);
    t->Start();
    // The latch has to open before reset, or the join would wait for a worker that itself waits
    // for go.
    go.count_down();
    t.reset();  // joins
    EXPECT_TRUE(done.load());

    auto failing = TSimpleThread::RunInThread([](void*) { throw Exception("lost"); }, nullptr);
    failing->Start();
    EXPECT_NO_THROW(failing.reset());
    // CountCall would write through the null pointer, so dropping the object must not run the
    // method.
    auto neverStarted = TSimpleThread::RunInThread(CountCall, nullptr);
    EXPECT_NO_THROW(neverStarted.reset());
}

TEST(SimpleThread, WaitForAllCollectsEveryWorkerThenRethrowsTheFirstFailure) {
    constexpr int N = 4;
    std::latch running(N), go(1);
    std::atomic<int> finished{0};
    std::vector<std::unique_ptr<TSimpleThread>> group;
    for (int k = 0; k < N; ++k)
        group.push_back(TSimpleThread::RunInThread(
            [&, k](void*) {
                running.count_down();
                go.wait();  // all workers are alive at once
                finished.fetch_add(1);
                if (k == 1) throw EWrongPercent("worker 1");
                if (k == 3) throw EWrongPercent("worker 3");
            },
            nullptr));
    group.push_back(nullptr);
    group.push_back(TSimpleThread::RunInThread(CountCall, nullptr));  // never started: skipped
    for (int k = 0; k < N; ++k) group[k]->Start();
    // Returns once all four workers are inside their function; workers run one after another would
    // hang here.
    running.wait();
    go.count_down();
    // Workers 1 and 3 fail in an unpredictable order, so "first" means first in the group, not in
    // time.
    ExpectMessage<EWrongPercent>([&] { TSimpleThread::WaitForAll(group); }, "worker 1");
    // Shows that the failure at index 1 did not end the wait before workers 2 and 3 were
    // collected.
    EXPECT_EQ(finished.load(), N);
    for (int k = 0; k < N; ++k) EXPECT_TRUE(group[k]->Finished());
}
