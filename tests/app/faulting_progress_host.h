// A progress host that runs the task on the calling thread, as the
// synchronous host does, and fails it with an error thrown from the first
// report at which a condition holds: a fault in the middle of a run,
// wherever the run reports.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Kelvane.ProgressHost.h"
#include "Kelvane.StagedOutput.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane_test {

inline constexpr const char* FaultMessage = "The disk went away";

class TFaultingHost final : public kelvane::ProgressHost {
public:
    // Asked at each report until it says yes; the report then throws.
    std::function<bool()> FailWhen;
    bool Failed = false;
    int32_t Reports = 0;

    void RunModal(const kelvane::TProgressTask& ATask, const kelvane::TProgressOptions& = {}) override { Run(ATask); }
    void RunHere(const kelvane::TProgressTask& ATask) override { Run(ATask); }

private:
    class TReporter final : public kelvane::TProgressReporter {
    public:
        explicit TReporter(TFaultingHost& AHost) : FHost(AHost) {}
        bool Report(int32_t) override {
            ++FHost.Reports;
            if (!FHost.Failed && FHost.FailWhen && FHost.FailWhen()) {
                FHost.Failed = true;
                throw tarnex::Exception(FaultMessage);
            }
            return false;
        }
        void SetMax(int32_t) override {}
        void StartRemainingTime() override {}
        void SetText(const std::string&) override {}
        void Close() override {}
        void Synchronize(const std::function<void()>& AProc) override { AProc(); }

    private:
        TFaultingHost& FHost;
    };

    void Run(const kelvane::TProgressTask& ATask) {
        Failed = false;
        Reports = 0;
        TReporter r(*this);
        ATask(r);
    }
};

// True when a run's hidden folder in AFolder holds a file of output AStem:
// the run's writer has begun that output.
inline bool OutputBegun(const std::string& AFolder, const std::string& AStem) {
    namespace fs = std::filesystem;
    for (const auto& d : fs::directory_iterator(AFolder)) {
        if (d.path().filename().string().rfind(kelvane::StagingFolderPrefix, 0) != 0) continue;
        for (const auto& f : fs::directory_iterator(d.path()))
            if (f.path().filename().string().rfind(AStem + ".", 0) == 0) return true;
    }
    return false;
}

}  // namespace kelvane_test
