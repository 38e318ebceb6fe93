/*
 * Runs a caller's function on the thread this object lives on and brings the outcome back. Call
 * publishes the function's address in FPending; RunPending takes it and leaves any exception in
 * FError.
 */
#include "Kelvane.UiCaller.h"

#include <QMetaObject>
#include <QThread>

#include <stdexcept>
#include <utility>

namespace kelvane {

TUiCaller::TUiCaller(QObject* AParent) : QObject(AParent) {}

bool TUiCaller::OnUiThread() const { return QThread::currentThread() == thread(); }

void TUiCaller::Call(const std::function<void()>& AProc) {
    if (OnUiThread()) {
        AProc();
        return;
    }
    std::lock_guard lock(FCallers);
    FPending.store(&AProc, std::memory_order_release);
    QMetaObject::invokeMethod(this, "RunPending", Qt::BlockingQueuedConnection);
    // Pairs with the release increment in RunPending, which comes after FError is written, so that
    // write is visible here.
    FRuns.load(std::memory_order_acquire);
    // Qt lets a blocking call go when the event is dropped (its receiver's
    // thread has ended): the call then never ran.
    if (FPending.exchange(nullptr, std::memory_order_acq_rel) != nullptr)
        throw std::runtime_error("The user interface ended before it could take the call");
    // The exchange empties FError, so one call's exception cannot reach the next caller.
    if (std::exception_ptr error = std::exchange(FError, nullptr)) std::rethrow_exception(error);
}

void TUiCaller::PostEnded() { QMetaObject::invokeMethod(this, "EmitEnded", Qt::QueuedConnection); }

void TUiCaller::RunPending() {
    const std::function<void()>* proc = FPending.exchange(nullptr, std::memory_order_acq_rel);
    if (proc) {
        try {
            (*proc)();
        } catch (...) {
            // Kept for Call to rethrow, since exceptions must not pass through Qt's event loop.
            FError = std::current_exception();
        }
    }
    FRuns.fetch_add(1, std::memory_order_release);
}

void TUiCaller::EmitEnded() { emit Ended(); }

}  // namespace kelvane
