#include "network/tarnex_progress.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "foundation/tarnex_format.h"

namespace tarnex {

uint32_t DefaultTickCount() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

namespace {

// Rounded half to even and kept inside the integer range: a zero maximum or a
// wild value must not turn into an undefined conversion.
int32_t PercentOf(double p, int32_t Fallback) {
    if (std::isnan(p)) return Fallback;
    const double r = RoundHalfEven(p);
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

}  // namespace

void TProgress::SetTimelimit(uint32_t Value) {
    FTimelimit = Value;
    FStarttime = Now();
    FTimeSinceLimit = false;
}

bool TProgress::ProgressDue(double Value, bool Clamp, int32_t& Percent) {
    if (!EventAssigned()) {
        if (FTimelimit != 0) {
            Ftime = Now();
            FTimeSinceLimit = true;
        }
        return false;
    }
    Ftime = Now();
    FTimeSinceLimit = true;
    if (Clamp && Value > FMaxValue) Value = FMaxValue;
    const double start = FProgressStart;
    const double span = static_cast<double>(FProgressStop) - start;
    double p;
    if (FTimelimit == 0) {
        p = start + (span * Value) / FMaxValue;
    } else {
        const double work = Value / FMaxValue;
        const double elapsed = static_cast<double>(static_cast<uint32_t>(Ftime - FStarttime)) / FTimelimit;
        p = start + span * std::max(work, elapsed);
    }
    Percent = PercentOf(p, FProgressStart);
    // The unsigned tick difference stays right when the counter wraps; the
    // last event can only lie before now.
    const bool stale = static_cast<uint32_t>(Ftime - Ftime_previous) > 2000;
    return Percent != Fprogress_previous || stale;
}

bool TProgress::HeartbeatDue() {
    if (!EventAssigned()) return false;
    Ftime = Now();
    FTimeSinceLimit = true;
    return Fprogress_previous < 0 || static_cast<uint32_t>(Ftime - Ftime_previous) >= ProgressHeartbeatMs;
}

void TProgress::ProgressStage(const TProgressStage& AStage) {
    if (AStage == FStage) return;
    FStage = AStage;
    if (eStage) eStage(this, FStage);
}

void TProgress::ProgressExecute(double Value) {
    int32_t percent;
    if (!ProgressDue(Value, false, percent)) return;
    eProgress(this, percent);
    ProgressFired(percent);
}

void TProgress::ProgressExecuteZero() {
    if (!EventAssigned()) return;
    eProgress(this, 0);
    ZeroFired();
}

bool TProgress::TimeHasPassed() const {
    // A report older than the limit's start has not passed it, however far
    // the counter has run; a newer one is measured from the start, so the
    // counter may wrap in between.
    if (FTimelimit == 0 || !FTimeSinceLimit) return false;
    return static_cast<uint32_t>(Ftime - FStarttime) > FTimelimit;
}

void TProgressCancel::ProgressExecute(double Value) {
    int32_t percent;
    if (!ProgressDue(Value, true, percent)) return;
    eProgress(this, percent, FCancelled);
    ProgressFired(percent);
}

bool TProgressCancel::ProgressHeartbeat() {
    if (!FCancelled && HeartbeatDue()) {
        const int32_t percent = LastPercent();
        eProgress(this, percent, FCancelled);
        ProgressFired(percent);
    }
    return FCancelled;
}

void TProgressCancel::ProgressExecuteZero() {
    if (!EventAssigned()) return;
    eProgress(this, 0, FCancelled);
    ZeroFired();
}

}  // namespace tarnex
