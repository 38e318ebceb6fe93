// A progress host that runs the task on the caller's thread, every report
// going to OnReport first: a test can watch a run's reports, or fail the run
// with an error thrown from one (a fault in the middle of a run, wherever
// the run reports).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Kelvane.ProgressHost.h"
#include "Kelvane.StagedOutput.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane_test {

class HookedProgressHost final : public kelvane::ProgressHost, private kelvane::TProgressReporter {
public:
    std::function<void(int32_t Report)> OnReport;
    void RunModal(const kelvane::TProgressTask& ATask, const kelvane::TProgressOptions&) override { ATask(*this); }
    void RunHere(const kelvane::TProgressTask& ATask) override { ATask(*this); }

private:
    bool Report(int32_t) override {
        if (OnReport) OnReport(++fReports);
        return false;
    }
    void SetMax(int32_t) override {}
    void StartRemainingTime() override {}
    void SetText(const std::string&) override {}
    void Close() override {}
    void Synchronize(const std::function<void()>& AProc) override { AProc(); }
    int32_t fReports = 0;
};

inline constexpr const char* FaultMessage = "The disk went away";

// A report hook that throws FaultMessage from the first report at which
// AWhen holds, and sets AFailed then.
inline std::function<void(int32_t)> FailOnceWhen(std::function<bool()> AWhen, bool& AFailed) {
    AFailed = false;
    return [AWhen = std::move(AWhen), &AFailed](int32_t) {
        if (AFailed || !AWhen()) return;
        AFailed = true;
        throw tarnex::Exception(FaultMessage);
    };
}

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
