/*
 * Runs one callback on its own thread and carries an exception that escapes it back to whoever
 * waits. Start launches Execute, which keeps the exception in FError; WaitFor and WaitForAll read
 * it through Join, after the worker has ended.
 */
#include "foundation/tarnex_threads.h"

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

TSimpleThread::TSimpleThread(TThreadMethod aAction, void* aData)
    : ThreadMethod(std::move(aAction)), Data(aData) {}

std::unique_ptr<TSimpleThread> TSimpleThread::RunInThread(TThreadMethod Handler, void* Data) {
    return std::make_unique<TSimpleThread>(std::move(Handler), Data);
}

TSimpleThread::~TSimpleThread() {
    if (FThread.joinable()) FThread.join();
}

void TSimpleThread::Start() {
    if (FStarted) throw Exception("Cannot call Start on a running or suspended thread");
    FThread = std::thread([this] { Execute(); });  // may throw std::system_error; then not started
    // Set only once the thread exists, so Start can be called again after a failed launch.
    FStarted = true;
}

void TSimpleThread::Execute() noexcept {
    try {
        ThreadMethod(Data);
    } catch (...) {
        FError = std::current_exception();
    }
    // Pairs with the acquire load in Finished: a caller that sees true also sees what the method
    // wrote.
    FFinished.store(true, std::memory_order_release);
}

std::exception_ptr TSimpleThread::Join() {
    if (FThread.joinable()) FThread.join();
    return FError;
}

void TSimpleThread::WaitFor() {
    if (!FStarted) throw Exception("Cannot wait for a thread that was not started");
    if (std::exception_ptr error = Join()) std::rethrow_exception(error);
}

void TSimpleThread::WaitForAll(const std::vector<std::unique_ptr<TSimpleThread>>& Threads) {
    std::exception_ptr first;
    for (const auto& t : Threads) {
        if (!t || !t->FStarted) continue;
        std::exception_ptr error = t->Join();
        // Keeps joining after a failure, so no started worker is still running when the error is
        // thrown.
        if (error && !first) first = error;
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace tarnex
