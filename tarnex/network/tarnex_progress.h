// Progress reporting and cancelling, the base of every long-running object of
// the library. A caller reports its position in units of ProgressMaxValue; the
// handler sees a percent inside the window ProgressStart..ProgressStop, at each
// change of the rounded percent and at least every 2000 ms while it stands
// still. A cancel-capable handler sets Cancel to ask the work to stop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/tarnex_types.h"

namespace tarnex {

// Milliseconds of a monotonic counter; wraps at 2^32.
using TTickSource = std::function<uint32_t()>;

// The library's tick counter (steady clock, milliseconds, low 32 bits).
uint32_t DefaultTickCount();

// What long work is doing, for a window to say beside its bar: the stage
// ("Making the road tiles"), and where the work goes through a list of
// steps, the step in hand (its 0-based position in the list given to the
// work, -1 for none) and its value in the list's units. No stage: all empty.
struct TProgressStage {
    std::string Text;
    int32_t Step = -1;
    double StepValue = 0;

    bool operator==(const TProgressStage&) const = default;
};
using TProgressStageEvent = std::function<void(void* Sender, const TProgressStage& Stage)>;

class TProgress {
public:
    TProgress() = default;
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;
    virtual ~TProgress() = default;

    double ProgressMaxValue() const { return FMaxValue; }
    void SetProgressMaxValue(double Value) { FMaxValue = Value; }
    int32_t ProgressStart() const { return FProgressStart; }
    void SetProgressStart(int32_t Value) { FProgressStart = Value; }
    int32_t ProgressStop() const { return FProgressStop; }
    void SetProgressStop(int32_t Value) { FProgressStop = Value; }
    // Tick count of the last report that read the clock.
    uint32_t Time() const { return Ftime; }
    uint32_t Timelimit() const { return FTimelimit; }
    // Milliseconds; 0 = none. Starts the limit's clock now.
    void SetTimelimit(uint32_t Value);

    const TProgressEvent& OnProgress() const { return eProgress; }
    void SetOnProgress(TProgressEvent Handler) { eProgress = std::move(Handler); }

    // The stage handler, told each time the work enters another stage; it
    // moves no bar and reads no cancel (the progress handler does both).
    const TProgressStageEvent& OnStage() const { return eStage; }
    void SetOnStage(TProgressStageEvent Handler) { eStage = std::move(Handler); }
    const TProgressStage& Stage() const { return FStage; }
    // The work enters AStage: the stage handler hears of it when it differs
    // from the stage in hand, so work that passes the same point often may
    // say it every time. An empty stage ends the last one.
    void ProgressStage(const TProgressStage& AStage);

    // Replaces the clock (tests); an empty source restores DefaultTickCount.
    void SetTickSource(TTickSource Source) { FTickSource = std::move(Source); }

    virtual bool EventAssigned() const { return static_cast<bool>(eProgress); }
    // Reports that the work reached Value (units of ProgressMaxValue).
    virtual void ProgressExecute(double Value);
    // Fires percent 0 whatever was reported before; reads no clock.
    virtual void ProgressExecuteZero();

    // Whether the time limit had run out at the last report.
    bool TimeHasPassed() const;

protected:
    // Steps shared by both report kinds: reads the clock and decides whether
    // an event is due, giving its percent. Clamp lowers Value to the maximum.
    bool ProgressDue(double Value, bool Clamp, int32_t& Percent);
    // Remembers a fired event.
    void ProgressFired(int32_t Percent) {
        Fprogress_previous = Percent;
        Ftime_previous = Ftime;
    }
    void ZeroFired() { Fprogress_previous = 0; }
    // Whether a heartbeat is due (an event assigned, ProgressHeartbeatMs
    // since the last one); reads the clock.
    bool HeartbeatDue();
    // The percent last fired, the window's start when none was.
    int32_t LastPercent() const { return Fprogress_previous >= 0 ? Fprogress_previous : FProgressStart; }
    uint32_t Now() const { return FTickSource ? FTickSource() : DefaultTickCount(); }

private:
    TProgressEvent eProgress;
    TProgressStageEvent eStage;
    TProgressStage FStage;
    uint32_t FStarttime = 0;
    uint32_t Ftime = 0;
    double FMaxValue = 100.0;
    uint32_t FTimelimit = 0;
    int32_t FProgressStart = 0;
    int32_t FProgressStop = 100;
    int32_t Fprogress_previous = -1;
    uint32_t Ftime_previous = 0;
    // Ftime was read after the time limit was set: only then does it say
    // how much of the limit has gone.
    bool FTimeSinceLimit = false;
    TTickSource FTickSource;
};

// Adds the cancel flag. Only the cancel-capable handler is used from here on:
// SetOnProgress hides the plain one.
inline constexpr uint32_t ProgressHeartbeatMs = 200;

class TProgressCancel : public TProgress {
public:
    TProgressCancel() = default;

    bool Cancelled() const { return FCancelled; }

    const TProgressCancelEvent& OnProgress() const { return eProgress; }
    void SetOnProgress(TProgressCancelEvent Handler) { eProgress = std::move(Handler); }

    bool EventAssigned() const override { return static_cast<bool>(eProgress); }
    // As TProgress, but a Value beyond ProgressMaxValue counts as the maximum,
    // so the percent never passes ProgressStop.
    void ProgressExecute(double Value) override;
    void ProgressExecuteZero() override;
    // For long work whose position stands still: fires the event again with
    // the percent last shown once ProgressHeartbeatMs have passed since the
    // last event, so that a cancel is seen within that time; answers
    // Cancelled().
    bool ProgressHeartbeat();

protected:
    // Descendants clear the flag when they start a new operation.
    void ResetCancelled() { FCancelled = false; }

private:
    TProgressCancelEvent eProgress;
    bool FCancelled = false;
};

// Reports progress while records are read or written: the records done,
// every 1/1024 of Total and at the last one. The rounded percent still
// changes at each of its values, without a clock read per record.
class TProgressStride {
public:
    TProgressStride(TProgress* Progress, double Max, int64_t Total)
        : fProgress(Progress), fTotal(Total), fStep(std::max<int64_t>(1, Total / 1024)) {
        if (fProgress) fProgress->SetProgressMaxValue(Max);
    }
    void operator()(int64_t Done) {
        if (fProgress && (Done % fStep == 0 || Done == fTotal)) fProgress->ProgressExecute(static_cast<double>(Done));
    }

private:
    TProgress* fProgress;
    int64_t fTotal;
    int64_t fStep;
};

}  // namespace tarnex
