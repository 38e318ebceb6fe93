#include "Kelvane.OutputFolder.h"

#include <unistd.h>

#include <cstdlib>

#include <filesystem>

#include "Kelvane.Log.h"
#include "Kelvane.LostText.h"
#include "Kelvane.OutputReplace.h"
#include "Kelvane.Network.h"
#include "Kelvane.OutputWait.h"
#include "Kelvane.ProgressHost.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// A tool's failure with the note of what the outputs it put in place before
// it lost; logged under the failure's own class.
class ENotedFailure : public tarnex::Exception {
public:
    ENotedFailure(const std::exception& AFailure, const std::string& ANote)
        : tarnex::Exception(WithNote(AFailure.what(), ANote)), FClass(TLog::ExceptionClassName(AFailure)) {}
    const char* ClassName() const noexcept override { return FClass.c_str(); }

private:
    std::string FClass;
};

}  // namespace

void CheckOutputFolder(const std::string& AFolder) {
    if (AFolder.empty()) throw tarnex::Exception(NoOutputFolder);
    std::error_code ec;
    if (!fs::is_directory(AFolder, ec)) throw tarnex::Exception(OutputFolderMissing + AFolder);
    // mkstemp picks a name no other file has, so nothing of the user's is
    // touched.
    std::string probe = (fs::path(AFolder) / ".kelvane-write-test-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) throw tarnex::Exception(OutputFolderNotWritable + AFolder);
    ::close(fd);
    ::unlink(probe.c_str());
}

namespace {

// The window of a network tool as the tool sees it, keeping its step text:
// a wait for another program's put-in-place says so there (the tools have
// no Cancel) and then says again what the tool said.
class TToolReporter final : public TProgressReporter {
public:
    explicit TToolReporter(TProgressReporter& AWindow) : FWindow(AWindow) {}

    TOutputWaitCalls WaitCalls() {
        return {[this] {
                    FWindow.SetText(MsgWaitingForOtherMove);
                    return false;
                },
                {},
                [this] { FWindow.SetText(FText); }};
    }

    bool Report(int32_t Progress) override { return FWindow.Report(Progress); }
    void SetMax(int32_t AMax) override { FWindow.SetMax(AMax); }
    void StartRemainingTime() override { FWindow.StartRemainingTime(); }
    void SetText(const std::string& AText) override {
        FText = AText;
        FWindow.SetText(AText);
    }
    void StartUncancellable(const std::string& AText) override {
        FText = AText;
        FWindow.StartUncancellable(AText);
    }
    void Close() override { FWindow.Close(); }
    void Synchronize(const std::function<void()>& AProc) override { FWindow.Synchronize(AProc); }

private:
    TProgressReporter& FWindow;
    std::string FText = ExecutingText;
};

}  // namespace

std::string RunNetworkTool(TKelvaneNetwork& ANetwork, const std::string& AFolder, const TNetworkTool& ATool) {
    if (!ANetwork.Active()) throw tarnex::ENetworkIsClosed("Network is not open");
    CheckOutputFolder(AFolder);
    const tarnex::TGISFormat format = ANetwork.OutputFormat();
    tarnex::TNetwork& nw = ANetwork.Network();
    std::string note;
    try {
        GetProgressHost().RunModal([&](TProgressReporter& AReporter) {
            // The outputs are put in place on this worker; a failing tool
            // may have put some (a layer before, or the records written
            // before the failure), and what they lost is said with it.
            const TLostText lost;
            const TReplacedOfOthers replaced;
            TToolReporter reporter(AReporter);
            const TOutputWaitScope waits(reporter.WaitCalls());
            const auto noted = [&] {
                note = lost.Note();
                if (!replaced.Files().empty()) note += (note.empty() ? "" : "\n") + replaced.Note();
            };
            try {
                ATool(nw, format, reporter);
            } catch (...) {
                noted();
                throw;
            }
            noted();
        });
    } catch (const std::exception& e) {
        if (note.empty()) throw;
        GetLog().LogWarning(note);
        throw ENotedFailure(e, note);
    }
    if (!note.empty()) GetLog().LogWarning(note);
    return note;
}

}  // namespace kelvane
