/*
 * Runs a task directly on the caller's thread and writes down each call it makes, and keeps the
 * pointer to the installed host. RunModal and RunHere both go through Run, which starts a fresh
 * record in Last and lends it to a reporter that lives as long as the task.
 */
#include "Kelvane.ProgressHost.h"

#include <atomic>

namespace kelvane {

namespace {

class TRecordingReporter final : public TProgressReporter {
public:
    TRecordingReporter(TSynchronousProgressHost::TRecord& ARecord, int32_t ACancelAt)
        : FRecord(ARecord), FCancelAt(ACancelAt) {}

    bool Report(int32_t Progress) override {
        Call();
        ++FRecord.Reports;
        // The record starts with one step and steps are only added, so back() has an element even
        // before the first SetText.
        ++FRecord.Steps.back().Reports;
        FRecord.LastProgress = Progress;
        // With FCancelAt 3, reports 1 and 2 answer false and report 3 sets the flag; nothing
        // clears it, so later reports answer true too.
        if (FCancelAt > 0 && FRecord.Reports >= FCancelAt) FCancelled = true;
        return FCancelled;
    }
    void SetMax(int32_t AMax) override {
        Call();
        FRecord.Max = AMax;
    }
    void StartRemainingTime() override {
        Call();
        FRecord.RemainingTimeStarted = true;
    }
    void SetText(const std::string& AText) override {
        Call();
        FRecord.Text = AText;
        FRecord.Steps.push_back({AText});
    }
    void StartUncancellable(const std::string& AText) override {
        Call();
        FRecord.Text = AText;
        FRecord.Steps.push_back({AText, true});
    }
    void Close() override {
        Call();
        FRecord.Closed = true;
    }
    void Synchronize(const std::function<void()>& AProc) override {
        Call();
        AProc();
    }

private:
    void Call() {
        // Close calls this before it sets the flag, so the first Close is not counted but a second
        // one is.
        if (FRecord.Closed) ++FRecord.CallsAfterClose;
    }

    TSynchronousProgressHost::TRecord& FRecord;
    int32_t FCancelAt;
    bool FCancelled = false;
};

TSynchronousProgressHost& DefaultHost() {
    static TSynchronousProgressHost h;
    return h;
}
std::atomic<ProgressHost*> Installed{nullptr};

}  // namespace

void TSynchronousProgressHost::Run(const TProgressTask& ATask, bool AModal, bool AShowCancel) {
    ++Runs;
    // The record is replaced whole, while CancelAtReport and Runs lie outside it and carry over to
    // the next run.
    Last = TRecord{};
    Last.Modal = AModal;
    Last.ShowCancel = AShowCancel;
    // Without the Cancel button a user cannot cancel.
    TRecordingReporter reporter(Last, AShowCancel ? CancelAtReport : 0);
    try {
        ATask(reporter);
    } catch (...) {
        // Marked closed here too, so the record of a failed task ends like that of a finished one
        // before the exception goes on.
        Last.Closed = true;
        throw;
    }
    Last.Closed = true;
}

void TSynchronousProgressHost::RunModal(const TProgressTask& ATask, const TProgressOptions& AOptions) {
    Run(ATask, true, AOptions.ShowCancel);
}

void TSynchronousProgressHost::RunHere(const TProgressTask& ATask) { Run(ATask, false, false); }

ProgressHost& GetProgressHost() {
    ProgressHost* h = Installed.load();
    return h ? *h : DefaultHost();
}

void SetProgressHost(ProgressHost* AHost) { Installed.store(AHost); }

}  // namespace kelvane
