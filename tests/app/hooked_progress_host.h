// A progress host that runs the task on the caller's thread, every report
// going to OnReport first: a test can watch a run's reports, or fail the run
// with an error thrown from one (a fault in the middle of a run, wherever
// the run reports). Its Cancel can be pressed at any moment (CancelPressed),
// and the run reads it at its next report, as from a window; the step texts
// are kept.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Kelvane.ProgressHost.h"
#include "foundation/tarnex_exceptions.h"
#include "output/Kelvane.StagedOutput.h"

namespace kelvane_test {

class HookedProgressHost final : public kelvane::ProgressHost, private kelvane::TProgressReporter {
public:
    std::function<void(int32_t Report)> OnReport;
    bool CancelPressed = false;
    // Every step text in order, and the text each report came under.
    std::vector<std::string> Texts;
    std::vector<std::string> ReportTexts;

    void RunModal(const kelvane::TProgressTask& ATask, const kelvane::TProgressOptions&) override { ATask(*this); }
    void RunHere(const kelvane::TProgressTask& ATask) override { ATask(*this); }

private:
    bool Report(int32_t) override {
        ReportTexts.push_back(Texts.empty() ? kelvane::ExecutingText : Texts.back());
        if (OnReport) OnReport(++fReports);
        return CancelPressed;
    }
    void SetMax(int32_t) override {}
    void StartRemainingTime() override {}
    void SetText(const std::string& AText) override { Texts.push_back(AText); }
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
