#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "network/tarnex_progress.h"

using namespace tarnex;

namespace {

// A clock the test moves by hand.
struct FakeClock {
    uint32_t now = 100000;
    TTickSource Source() {
        return [this] { return now; };
    }
};

struct Recorder {
    std::vector<int32_t> events;
    TProgressEvent Handler() {
        return [this](void*, int32_t p) { events.push_back(p); };
    }
    TProgressCancelEvent CancelHandler(bool cancel = false) {
        return [this, cancel](void*, int32_t p, bool& c) {
            events.push_back(p);
            if (cancel) c = true;
        };
    }
};

}  // namespace

TEST(Progress, CreateDefaults) {
    TProgress p;
    EXPECT_EQ(p.ProgressMaxValue(), 100.0);
    EXPECT_EQ(p.ProgressStart(), 0);
    EXPECT_EQ(p.ProgressStop(), 100);
    EXPECT_EQ(p.Time(), 0u);
    EXPECT_EQ(p.Timelimit(), 0u);
    EXPECT_FALSE(p.EventAssigned());
    EXPECT_FALSE(p.TimeHasPassed());
}

TEST(Progress, WithoutHandlerOrLimitNothingChanges) {
    FakeClock clock;
    TProgress p;
    p.SetTickSource(clock.Source());
    p.ProgressExecute(50);
    EXPECT_EQ(p.Time(), 0u);
}

TEST(Progress, WithoutHandlerTheTimeLimitStillReadsTheClock) {
    FakeClock clock;
    TProgress p;
    p.SetTickSource(clock.Source());
    p.SetTimelimit(1000);
    clock.now += 1001;
    p.ProgressExecute(1);
    EXPECT_EQ(p.Time(), clock.now);
    EXPECT_TRUE(p.TimeHasPassed());
}

TEST(Progress, FiresOnEveryChangeOfTheRoundedPercentHalvesToEven) {
    FakeClock clock;
    Recorder rec;
    TProgress p;
    p.SetTickSource(clock.Source());
    p.SetOnProgress(rec.Handler());
    for (double v : {10.0, 10.2, 10.4, 10.5, 11.5, 12.4, 0.5, 1.5}) p.ProgressExecute(v);
    // 10.5 rounds to 10 (no event), 11.5 and 12.4 to 12 (one event), 0.5 to 0, 1.5 to 2.
    EXPECT_EQ(rec.events, (std::vector<int32_t>{10, 12, 0, 2}));
}

TEST(Progress, StandingPercentFiresAgainOnlyAfterMoreThan2000Ms) {
    FakeClock clock;
    Recorder rec;
    TProgress p;
    p.SetTickSource(clock.Source());
    p.SetOnProgress(rec.Handler());
    p.ProgressExecute(40);
    clock.now += 2000;
    p.ProgressExecute(40);
    EXPECT_EQ(rec.events.size(), 1u);
    clock.now += 1;
    p.ProgressExecute(40);
    EXPECT_EQ(rec.events, (std::vector<int32_t>{40, 40}));
    // The 2000 ms count from the last event, not the last call.
    clock.now += 1500;
    p.ProgressExecute(40);
    EXPECT_EQ(rec.events.size(), 2u);
}

TEST(Progress, TwoThousandMsRuleSurvivesTheCounterWrapping) {
    FakeClock clock;
    clock.now = 0xFFFFFF00u;
    Recorder rec;
    TProgress p;
    p.SetTickSource(clock.Source());
    p.SetOnProgress(rec.Handler());
    p.ProgressExecute(5);
    clock.now += 1000;  // wraps past 0
    p.ProgressExecute(5);
    EXPECT_EQ(rec.events.size(), 1u);
    clock.now += 1001;
    p.ProgressExecute(5);
    EXPECT_EQ(rec.events.size(), 2u);
}

TEST(Progress, WindowMapsTheValue) {
    struct Case {
        int32_t start, stop;
        double max, value;
        int32_t expected;
    };
    for (const Case& c : {Case{26, 38, 1000, 500, 32}, Case{0, 8, 10, 5, 4}, Case{47, 60, 200, 200, 60},
                          Case{60, 100, 3, 1, 73}}) {
        Recorder rec;
        TProgress p;
        p.SetProgressStart(c.start);
        p.SetProgressStop(c.stop);
        p.SetProgressMaxValue(c.max);
        p.SetOnProgress(rec.Handler());
        p.ProgressExecute(c.value);
        ASSERT_EQ(rec.events.size(), 1u);
        EXPECT_EQ(rec.events[0], c.expected) << c.start << ".." << c.stop << " " << c.value << "/" << c.max;
    }
}

TEST(Progress, CancelClampsToTheMaximumPlainDoesNot) {
    Recorder plain, cancel;
    TProgress p;
    p.SetOnProgress(plain.Handler());
    p.ProgressExecute(150);
    TProgressCancel c;
    c.SetOnProgress(cancel.CancelHandler());
    c.ProgressExecute(150);
    EXPECT_EQ(plain.events, (std::vector<int32_t>{150}));
    EXPECT_EQ(cancel.events, (std::vector<int32_t>{100}));
}

TEST(Progress, HandlerSetsTheCancelFlag) {
    Recorder rec;
    TProgressCancel c;
    EXPECT_FALSE(c.Cancelled());
    c.SetOnProgress(rec.CancelHandler(true));
    c.ProgressExecute(3);
    EXPECT_TRUE(c.Cancelled());
}

TEST(Progress, CancelObjectUsesOnlyItsOwnHandler) {
    Recorder plain;
    TProgressCancel c;
    static_cast<TProgress&>(c).SetOnProgress(plain.Handler());
    EXPECT_FALSE(c.EventAssigned());
    c.ProgressExecute(50);
    c.ProgressExecuteZero();
    EXPECT_TRUE(plain.events.empty());
}

TEST(Progress, ZeroFiresEvenAfterZero) {
    FakeClock clock;
    Recorder rec;
    TProgressCancel c;
    c.SetTickSource(clock.Source());
    c.SetOnProgress(rec.CancelHandler());
    c.ProgressExecute(0);
    c.ProgressExecuteZero();
    c.ProgressExecuteZero();
    EXPECT_EQ(rec.events, (std::vector<int32_t>{0, 0, 0}));
    // Zero reads no clock: the time of the last report stays.
    const uint32_t t = c.Time();
    clock.now += 5;
    c.ProgressExecuteZero();
    EXPECT_EQ(c.Time(), t);
    // ...and the percent remembered is 0, so 0 again does not fire.
    c.ProgressExecute(0);
    EXPECT_EQ(rec.events.size(), 4u);
}

TEST(Progress, TimeLimitMovesTheBarWithElapsedTime) {
    FakeClock clock;
    Recorder rec;
    TProgress p;
    p.SetTickSource(clock.Source());
    p.SetOnProgress(rec.Handler());
    p.SetTimelimit(10000);
    clock.now += 5000;
    p.ProgressExecute(10);
    p.ProgressExecute(70);  // work ahead of the clock wins
    EXPECT_EQ(rec.events, (std::vector<int32_t>{50, 70}));
    EXPECT_FALSE(p.TimeHasPassed());
    clock.now += 5000;
    p.ProgressExecute(70);
    EXPECT_FALSE(p.TimeHasPassed());  // exactly the limit has not passed it
    clock.now += 1;
    p.ProgressExecute(70);
    EXPECT_TRUE(p.TimeHasPassed());
}

TEST(Progress, TimeHasPassedConcernsTheLastReportOnly) {
    FakeClock clock;
    TProgress p;
    p.SetTickSource(clock.Source());
    p.SetTimelimit(100);
    clock.now += 500;
    EXPECT_FALSE(p.TimeHasPassed());  // no report since the limit was set
}

// The tick counter runs past 2^31 ms after some 25 days of uptime and wraps
// at 2^32: neither may make a limit run out early or a report go missing.
TEST(Progress, TimeLimitHoldsAtEveryCounterValue) {
    for (uint32_t start : {100000u, 0x80000000u, 0xB2D05E00u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(start);
        FakeClock clock;
        clock.now = start;
        TProgress p;
        p.SetTickSource(clock.Source());
        p.SetTimelimit(100);
        EXPECT_FALSE(p.TimeHasPassed());  // no report yet
        clock.now += 50;
        p.ProgressExecute(1);
        EXPECT_FALSE(p.TimeHasPassed());
        clock.now += 50;
        p.ProgressExecute(1);
        EXPECT_FALSE(p.TimeHasPassed());  // exactly the limit
        clock.now += 1;
        p.ProgressExecute(1);
        EXPECT_TRUE(p.TimeHasPassed());
        // A new limit starts afresh: the old report says nothing about it.
        p.SetTimelimit(10);
        EXPECT_FALSE(p.TimeHasPassed());
    }
}

TEST(Progress, StandingPercentAfterAZeroEventFiresAtAnyCounterValue) {
    for (uint32_t start : {100000u, 0xB2D05E00u}) {
        SCOPED_TRACE(start);
        FakeClock clock;
        clock.now = start;
        Recorder rec;
        TProgress p;
        p.SetTickSource(clock.Source());
        p.SetOnProgress(rec.Handler());
        // The zero event keeps the time of the last timed event (none yet),
        // which lies more than 2000 ms back.
        p.ProgressExecuteZero();
        p.ProgressExecute(0);
        EXPECT_EQ(rec.events, (std::vector<int32_t>{0, 0}));
        clock.now += 2000;
        p.ProgressExecute(0);
        EXPECT_EQ(rec.events.size(), 2u);
    }
}

TEST(Progress, HandlerExceptionLeavesTheReportUnchanged) {
    int calls = 0;
    TProgress p;
    p.SetOnProgress([&](void*, int32_t) {
        if (++calls == 1) throw std::runtime_error("boom");
    });
    EXPECT_THROW(p.ProgressExecute(20), std::runtime_error);
    p.ProgressExecute(20);  // not remembered, so it fires again
    EXPECT_EQ(calls, 2);
}

TEST(Progress, ZeroMaximumGivesNoUndefinedPercent) {
    Recorder rec;
    TProgress p;
    p.SetProgressMaxValue(0);
    p.SetOnProgress(rec.Handler());
    p.ProgressExecute(0);  // 0/0
    p.ProgressExecute(1);  // 1/0
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0], 0);
    EXPECT_EQ(rec.events[1], INT32_MAX);
}

TEST(Progress, SenderIsTheReportingObject) {
    TProgressCancel c;
    void* sender = nullptr;
    c.SetOnProgress([&](void* s, int32_t, bool&) { sender = s; });
    c.ProgressExecute(1);
    EXPECT_EQ(sender, static_cast<void*>(&c));
}

// A stage is told to the stage handler when it differs from the one in
// hand (work may say it at every turn), with the reporting object; it moves
// no bar. An empty stage ends the last one.
TEST(Progress, AStageIsToldOnceWhenItChanges) {
    TProgressCancel c;
    Recorder rec;
    c.SetOnProgress(rec.CancelHandler());
    std::vector<TProgressStage> told;
    void* sender = nullptr;
    c.SetOnStage([&](void* s, const TProgressStage& stage) {
        sender = s;
        told.push_back(stage);
    });
    c.ProgressStage({"Making the road tiles"});
    c.ProgressStage({"Making the road tiles"});
    c.ProgressStage({"Tracing the band of", 0, 5});
    c.ProgressStage({"Tracing the band of", 1, 10});
    c.ProgressStage({"Tracing the band of", 1, 10});
    EXPECT_EQ(c.Stage(), (TProgressStage{"Tracing the band of", 1, 10}));
    c.ProgressStage({});
    const std::vector<TProgressStage> expected = {
        {"Making the road tiles"}, {"Tracing the band of", 0, 5}, {"Tracing the band of", 1, 10}, {}};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(sender, static_cast<void*>(&c));
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(c.Stage(), TProgressStage{});
    // Without a handler the stage is still kept.
    TProgress p;
    p.ProgressStage({"Writing the bands"});
    EXPECT_EQ(p.Stage().Text, "Writing the bands");
}
