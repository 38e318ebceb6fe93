// A progress host that runs the task on a worker thread and serves every
// call of the task on the thread that called RunModal, one blocking
// hand-over per call, as the window's host does with the UI thread. It
// answers "cancel" from report CancelAtReport on (0: never) and counts the
// calls it served.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "Kelvane.ProgressHost.h"

namespace kelvane_test {

class THandOverHost final : public kelvane::ProgressHost {
public:
    void RunModal(const kelvane::TProgressTask& ATask, const kelvane::TProgressOptions& AOptions) override {
        struct TReporter final : kelvane::TProgressReporter {
            THandOverHost& H;
            bool Cancel;
            TReporter(THandOverHost& AH, bool ACancel) : H(AH), Cancel(ACancel) {}
            bool Report(int32_t) override {
                bool cancelled = false;
                H.Call([&] {
                    ++H.Reports;
                    cancelled = Cancel && H.CancelAtReport > 0 && H.Reports >= H.CancelAtReport;
                });
                return cancelled;
            }
            void SetMax(int32_t) override { H.Call([] {}); }
            void StartRemainingTime() override { H.Call([] {}); }
            void SetText(const std::string&) override { H.Call([] {}); }
            void StartUncancellable(const std::string&) override { H.Call([] {}); }
            void Close() override { H.Call([] {}); }
            void Synchronize(const std::function<void()>& P) override {
                H.Call([&] {
                    ++H.Synchronized;
                    P();
                });
            }
        } reporter(*this, AOptions.ShowCancel);
        std::exception_ptr error;
        std::thread worker([&] {
            try {
                ATask(reporter);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> g(FLock);
            FDone = true;
            FWake.notify_all();
        });
        {
            std::unique_lock<std::mutex> g(FLock);
            for (;;) {
                FWake.wait(g, [&] { return FDone || FPending; });
                if (!FPending) break;
                (*FPending)();
                FPending = nullptr;
                FWake.notify_all();
            }
            FDone = false;
        }
        worker.join();
        if (error) std::rethrow_exception(error);
    }
    void RunHere(const kelvane::TProgressTask& ATask) override { kelvane::TSynchronousProgressHost().RunHere(ATask); }

    int32_t CancelAtReport = 0;
    // Served on the calling thread; read them after RunModal.
    int32_t Reports = 0;
    int32_t Synchronized = 0;

private:
    void Call(const std::function<void()>& AProc) {
        std::unique_lock<std::mutex> g(FLock);
        FPending = &AProc;
        FWake.notify_all();
        FWake.wait(g, [&] { return FPending == nullptr; });
    }
    std::mutex FLock;
    std::condition_variable FWake;
    const std::function<void()>* FPending = nullptr;
    bool FDone = false;
};

}  // namespace kelvane_test
