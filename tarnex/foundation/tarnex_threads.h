// The smallest worker thread: calls one method once with one object, then ends.
//
// The owner keeps the thread object and collects the outcome with WaitFor
// (or WaitForAll for a group): an exception that escapes the method is kept
// and re-thrown there, so a waiting caller learns of a failed worker instead
// of waiting for a signal that never comes. An object that is dropped waits
// for its thread first, so no thread outlives the data it was given.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tarnex {

// A method bound to its object, called with one data object.
using TThreadMethod = std::function<void(void* Data)>;

class TSimpleThread {
public:
    // Created suspended: nothing runs until Start.
    TSimpleThread(TThreadMethod aAction, void* aData);
    // Creates a suspended thread for Handler(Data); the caller starts it.
    static std::unique_ptr<TSimpleThread> RunInThread(TThreadMethod Handler, void* Data);

    // Waits for a started thread; a failure nobody collected is dropped.
    ~TSimpleThread();
    TSimpleThread(const TSimpleThread&) = delete;
    TSimpleThread& operator=(const TSimpleThread&) = delete;

    // Runs the method on a new thread. Raises Exception when already started.
    void Start();
    // Blocks until the method has returned, then re-throws what escaped it
    // (every time it is called). Raises Exception when not started.
    void WaitFor();
    bool Started() const noexcept { return FStarted; }
    // True once the method has returned or thrown.
    bool Finished() const noexcept { return FFinished.load(std::memory_order_acquire); }

    // Waits for every started thread of the group, then re-throws the first
    // failure in list order. Threads not started and empty slots are skipped.
    static void WaitForAll(const std::vector<std::unique_ptr<TSimpleThread>>& Threads);

protected:
    // The thread body: calls ThreadMethod(Data) once.
    void Execute() noexcept;

private:
    std::exception_ptr Join();

    TThreadMethod ThreadMethod;
    void* Data;
    bool FStarted = false;
    std::atomic<bool> FFinished{false};
    std::exception_ptr FError;  // written by the worker, read after the join
    std::thread FThread;
};

}  // namespace tarnex
