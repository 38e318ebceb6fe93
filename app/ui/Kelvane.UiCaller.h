// TUiCaller: how a worker thread runs a piece of code on the UI thread and
// waits for it. The call travels as a blocking queued call to an object that
// lives on the UI thread; a caller that already is the UI thread runs the
// code directly, since a blocking queued call to its own thread would wait
// for itself forever.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

namespace kelvane {

class TUiCaller final : public QObject {
    Q_OBJECT

public:
    // Lives on the thread that creates it, which must be the UI thread.
    explicit TUiCaller(QObject* AParent = nullptr);

    // True on the thread this object lives on.
    bool OnUiThread() const;
    // Runs AProc on the UI thread and returns when it has run. An exception
    // of AProc is re-thrown here. Calls from several threads take turns.
    void Call(const std::function<void()>& AProc);
    // Tells the UI thread without waiting: Ended is emitted there. A worker's
    // last word, so the UI thread never has to wait for it while a blocking
    // call may be pending.
    void PostEnded();

signals:
    void Ended();

private slots:
    void RunPending();
    void EmitEnded();

private:
    // One blocking call at a time: the slot takes the call from FPending.
    std::mutex FCallers;
    // The hand-over of a call and its outcome. Qt's own queue orders the
    // call, but its locks are invisible to ThreadSanitizer; these atomics
    // carry the same order in a form it can check.
    std::atomic<const std::function<void()>*> FPending{nullptr};
    std::atomic<uint64_t> FRuns{0};
    std::exception_ptr FError;
};

}  // namespace kelvane
