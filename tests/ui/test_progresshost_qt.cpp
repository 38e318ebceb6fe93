// The Qt progress host with its real dialog and real worker threads: every
// worker call is a blocking call into the UI thread, the UI thread waits in
// an event loop, Cancel answers at once and the windows take no input until
// the worker has ended.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Kelvane.Dialogs.ExecuteThread.h"
#include "Kelvane.ProgressHost.Qt.h"
#include "app/recording_prompts.h"

namespace {

using namespace kelvane;

// The main window's stand-in: a window with one button that counts clicks.
class ProgressHostQt : public testing::Test {
protected:
    void SetUp() override {
        owner_.setGeometry(100, 100, 800, 600);
        auto* layout = new QVBoxLayout(&owner_);
        button_ = new QPushButton("Open", &owner_);
        layout->addWidget(button_);
        QObject::connect(button_, &QPushButton::clicked, [this] { ++clicks_; });
        owner_.show();
    }

    // The dialog of the run in progress (on the UI thread).
    TDialogExecuteThread& Dialog() {
        const auto dialogs = owner_.findChildren<TDialogExecuteThread*>();
        if (dialogs.size() != 1) throw std::runtime_error("expected one progress dialog");
        return *dialogs.front();
    }
    template <class T>
    T& Control(const char* AName) {
        T* control = Dialog().findChild<T*>(AName);
        if (!control) throw std::runtime_error(std::string("no control ") + AName);
        return *control;
    }
    int DialogsLeft() const { return static_cast<int>(owner_.findChildren<TDialogExecuteThread*>().size()); }
    // A click on the main window's button; true when the button took it.
    bool ClickOwner() {
        const int before = clicks_;
        QTest::mouseClick(button_, Qt::LeftButton);
        return clicks_ > before;
    }

    QWidget owner_;
    QPushButton* button_ = nullptr;
    int clicks_ = 0;
    TQtProgressHost host_{&owner_};
    const std::thread::id ui_ = std::this_thread::get_id();
};

TEST_F(ProgressHostQt, WorkerReportsMoveTheBarOfAModalDialog) {
    std::vector<int> seen;
    std::vector<int> expected;
    bool modal = false;
    bool onUi = false;
    std::thread::id worker;
    host_.RunModal([&](TProgressReporter& r) {
        worker = std::this_thread::get_id();
        r.SetMax(200);
        for (int i = 1; i <= 200; ++i) {
            EXPECT_FALSE(r.Report(i));
            expected.push_back(i);
            r.Synchronize([&] { seen.push_back(Control<QProgressBar>("ProgressBar").value()); });
        }
        r.Synchronize([&] {
            modal = Dialog().isVisible() && Dialog().windowModality() == Qt::ApplicationModal;
            onUi = std::this_thread::get_id() == ui_;
        });
    });
    EXPECT_NE(worker, ui_);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(onUi);
    EXPECT_EQ(DialogsLeft(), 0);
}

TEST_F(ProgressHostQt, WorkerSetsTextMaximumAndEstimate) {
    QDateTime now(QDate(2026, 3, 2), QTime(10, 0));
    host_.SetClock([&] { return now; });
    QString text, remaining;
    int max = 0;
    bool cancelShown = true;
    host_.RunModal([&](TProgressReporter& r) {
        r.SetText("Reading links");
        r.SetMax(1000);
        r.StartRemainingTime();
        r.Synchronize([&] { now = now.addSecs(6); });
        r.Report(60);
        r.Synchronize([&] {
            text = Control<QLabel>("LabelText").text();
            max = Control<QProgressBar>("ProgressBar").maximum();
            remaining = Control<QLabel>("LabelTimeRemaining").text();
            cancelShown = !Control<QPushButton>("ButtonCancel").isHidden();
        });
    });
    EXPECT_EQ(text, "Reading links");
    EXPECT_EQ(max, 1000);
    EXPECT_EQ(remaining, "Time Remaining: 94 seconds");
    EXPECT_FALSE(cancelShown);
}

TEST_F(ProgressHostQt, CancelKeepsTheDialogAndTheWindowTakesNoInputUntilTheWorkerEnds) {
    bool before = true, shownAfterCancel = false, ownerTookClick = true, eventCancel = false;
    std::vector<bool> afterwards;
    TProgressOptions options;
    options.ShowCancel = true;
    host_.RunModal(
        [&](TProgressReporter& r) {
            before = r.Report(1);
            r.Synchronize([&] {
                QTest::mouseClick(&Control<QPushButton>("ButtonCancel"), Qt::LeftButton);
                shownAfterCancel = Dialog().isVisible();
            });
            afterwards.push_back(r.Report(2));
            afterwards.push_back(r.Report(3));
            // The same place on the bar again: answered without the dialog.
            afterwards.push_back(r.Report(3));
            bool cancel = false;
            r.AsProgressEvent()(nullptr, 4, cancel);
            eventCancel = cancel;
            // The worker still runs: the main window repaints but takes no
            // click.
            r.Synchronize([&] { ownerTookClick = ClickOwner(); });
        },
        options);
    EXPECT_FALSE(before);
    EXPECT_TRUE(shownAfterCancel);
    EXPECT_EQ(afterwards, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(eventCancel);
    EXPECT_FALSE(ownerTookClick);
    EXPECT_EQ(DialogsLeft(), 0);
    EXPECT_TRUE(ClickOwner());
}

// After Cancel the worker may have work left that cannot stop (writing what
// it has): it says so, and the dialog shows that, with a busy bar and Cancel
// disabled, while the worker works without a call to the UI thread, and is
// gone only once the worker has ended.
TEST_F(ProgressHostQt, AfterCancelTheDialogShowsTheWorkThatCannotStopUntilTheWorkerEnds) {
    const std::string writing = "Writing the finished part; this cannot be stopped";
    bool cancelled = false, shownWhileWorking = false, busy = false, cancelEnabled = true, cancelledAgain = false;
    QString textWhileWorking;
    std::promise<void> seen;
    TProgressOptions options;
    options.ShowCancel = true;
    host_.RunModal(
        [&](TProgressReporter& r) {
            r.SetMax(10);
            r.Report(1);
            r.Synchronize([&] { QTest::mouseClick(&Control<QPushButton>("ButtonCancel"), Qt::LeftButton); });
            cancelled = r.Report(2);
            r.StartUncancellable(writing);
            // The worker now works without calling the UI thread; the UI
            // thread, waiting for it, looks at the dialog meanwhile.
            r.Synchronize([&] {
                QTimer::singleShot(0, &owner_, [&] {
                    shownWhileWorking = Dialog().isVisible();
                    textWhileWorking = Control<QLabel>("LabelText").text();
                    busy = Control<QProgressBar>("ProgressBar").maximum() == 0;
                    cancelEnabled = Control<QPushButton>("ButtonCancel").isEnabled();
                    QTest::keyClick(&Dialog(), Qt::Key_Escape);
                    cancelledAgain = !Dialog().isVisible();
                    seen.set_value();
                });
            });
            seen.get_future().wait();
        },
        options);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(shownWhileWorking);
    EXPECT_EQ(textWhileWorking.toStdString(), writing);
    EXPECT_TRUE(busy);
    EXPECT_FALSE(cancelEnabled);
    EXPECT_FALSE(cancelledAgain);
    EXPECT_EQ(DialogsLeft(), 0);
    EXPECT_TRUE(ClickOwner());
}

TEST_F(ProgressHostQt, WithoutCancelButtonReportsNeverCancel) {
    bool cancelled = true;
    host_.RunModal([&](TProgressReporter& r) {
        r.Synchronize([&] { QTest::keyClick(&Dialog(), Qt::Key_Escape); });
        cancelled = r.Report(1);
    });
    EXPECT_FALSE(cancelled);
}

TEST_F(ProgressHostQt, AThrowingWorkerClosesTheDialogAndTheCallerGetsTheException) {
    std::string fromUi;
    try {
        host_.RunModal([&](TProgressReporter& r) {
            r.Report(5);
            try {
                r.Synchronize([] { throw std::invalid_argument("bad value"); });
            } catch (const std::invalid_argument& e) {
                fromUi = e.what();
            }
            throw std::runtime_error("disk full");
        });
        ADD_FAILURE() << "RunModal returned normally";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_EQ(fromUi, "bad value");
    EXPECT_EQ(DialogsLeft(), 0);
    EXPECT_TRUE(ClickOwner());
}

// Holds the dialog's showing until the task has returned.
class HoldShow : public QObject {
public:
    explicit HoldShow(std::shared_future<void> ADone) : FDone(std::move(ADone)) {
        qApp->installEventFilter(this);
    }
    ~HoldShow() override { qApp->removeEventFilter(this); }
    bool held = false;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Show && qobject_cast<TDialogExecuteThread*>(AWatched)) {
            FDone.wait();
            held = true;
        }
        return false;
    }

private:
    std::shared_future<void> FDone;
};

TEST_F(ProgressHostQt, AWorkerDoneBeforeTheDialogShows) {
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "task closes the dialog" : "task returns at once");
        std::promise<void> done;
        HoldShow hold(done.get_future().share());
        host_.RunModal([&](TProgressReporter&) { done.set_value(); });
        EXPECT_TRUE(hold.held);
        EXPECT_EQ(DialogsLeft(), 0);
        EXPECT_TRUE(ClickOwner());
        if (closes) {
            // Close before anything was shown: the showing still ends.
            host_.RunModal([](TProgressReporter& r) {
                r.Close();
                r.SetText("after close");
            });
            EXPECT_EQ(DialogsLeft(), 0);
        }
    }
}

// The resident memory of this process (KiB).
long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What a job freed goes back to the system when it ends, the room between
// blocks it still holds too: the heap of its worker thread (a new one for
// each job) would otherwise keep it, and the program grow from job to job.
TEST_F(ProgressHostQt, WhatAJobFreedGoesBackToTheSystemWhenItEnds) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory in their own heaps";
#endif
    constexpr size_t Block = 4096, Blocks = 24576;  // 96 MiB
    std::vector<void*> kept;
    const long before = ResidentKiB();
    host_.RunModal([&](TProgressReporter&) {
        std::vector<void*> all(Blocks);
        for (void*& p : all) {
            p = std::malloc(Block);
            std::memset(p, 1, Block);
        }
        // One block in sixteen stays, so the freed ones cannot join the
        // heap's top and go back on their own.
        for (size_t k = 0; k < Blocks; ++k) {
            if (k % 16 == 0)
                kept.push_back(all[k]);
            else
                std::free(all[k]);
        }
    });
    host_.AwaitFreedMemoryReturned();
    const long grown = ResidentKiB() - before;
    for (void* p : kept) std::free(p);
    EXPECT_LT(grown, 32 * 1024) << "the job freed 90 MiB of 96; the process still holds " << grown / 1024 << " MiB more";
}

TEST_F(ProgressHostQt, LowPriorityWorkerRunsBelowTheCaller) {
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    ASSERT_EQ(errno, 0);
    if (base >= 19) GTEST_SKIP() << "the process already runs at the lowest priority";
    for (const bool low : {false, true}) {
        int nice = 0;
        TProgressOptions options;
        options.LowPriority = low;
        host_.RunModal([&](TProgressReporter&) { nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); },
                       options);
        if (low) EXPECT_GT(nice, base);
        else EXPECT_EQ(nice, base);
    }
}

// Ten thousand blocking reports from the worker (each on another place of
// the bar) while the UI thread reports too: from a timer that runs work on
// the UI thread, and from inside the worker's own calls.
TEST_F(ProgressHostQt, ManyReportsWhileTheUiThreadReportsTooNeverDeadlock) {
    // Counters of the UI thread and of the worker apart: each is touched by
    // one thread only.
    int timerTicks = 0, timerRuns = 0, nestedRuns = 0, uiCancels = 0, workerCancels = 0, reports = 0;
    TDialogExecuteThread uiDialog;
    uiDialog.SetMax(1000000);
    uiDialog.show();
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        bool cancel = false;
        uiDialog.OnProgress(nullptr, ++timerTicks, cancel);
        uiCancels += cancel;
        if (timerTicks % 1000 == 1)
            host_.RunHere([&](TProgressReporter& r) {
                for (int k = 1; k <= 3; ++k) uiCancels += r.Report(k);
                ++timerRuns;
            });
    });
    timer.start();
    host_.RunModal([&](TProgressReporter& r) {
        r.SetMax(1000);
        for (int i = 1; i <= 10000; ++i) {
            workerCancels += r.Report(i % 1000 + 1);
            ++reports;
            if (i % 1000 == 0) {
                r.Synchronize([&] {
                    uiCancels += r.Report(i);
                    host_.RunHere([&](TProgressReporter& here) {
                        uiCancels += here.Report(1);
                        ++nestedRuns;
                    });
                });
            }
        }
    });
    timer.stop();
    EXPECT_EQ(reports, 10000);
    EXPECT_EQ(nestedRuns, 10);
    EXPECT_GT(timerRuns, 0);
    EXPECT_EQ(uiCancels, 0);
    EXPECT_EQ(workerCancels, 0);
    EXPECT_EQ(DialogsLeft(), 0);
}

// A job reports every record; the dialog hears only of reports that move the
// bar by a thousandth of its length.
TEST_F(ProgressHostQt, ReportsWithinAThousandthOfTheBarSkipTheDialog) {
    std::vector<int> seen;
    host_.RunModal([&](TProgressReporter& r) {
        const auto bar = [&] { r.Synchronize([&] { seen.push_back(Control<QProgressBar>("ProgressBar").value()); }); };
        r.SetMax(100000);
        r.Report(1);
        bar();
        for (int i = 2; i < 100; ++i) r.Report(i);
        bar();
        r.Report(100);
        bar();
        r.Report(1);
        bar();
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 100, 1}));
}

// A task may hand its reporter to threads of its own (a calculator's worker
// pool): their calls take turns.
TEST_F(ProgressHostQt, ReportsFromSeveralThreadsOfATaskTakeTurns) {
    std::atomic<int> reports{0};
    int inside = 0, most = 0;
    host_.RunModal([&](TProgressReporter& r) {
        std::vector<std::thread> pool;
        for (int t = 0; t < 4; ++t)
            pool.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    r.Synchronize([&] {
                        most = std::max(most, ++inside);
                        --inside;
                    });
                    r.Report(i);
                    ++reports;
                }
            });
        for (auto& t : pool) t.join();
    });
    EXPECT_EQ(reports.load(), 2000);
    EXPECT_EQ(most, 1);
}

// When the dialog goes, the window it stood over has the keyboard again,
// with the focus where it was, or its menu keys (F10, Alt with a letter) do
// nothing until it is clicked: whether the dialog had the keyboard when it
// closed (a window manager gave it), or none of the windows had it (a short
// dialog that Qt made active and that went before the window system ever
// gave it the keyboard), or the task ended before the dialog was looked at.
TEST_F(ProgressHostQt, TheWindowHasTheKeyboardAgainWhenTheDialogGoes) {
    // Where the keyboard is when the dialog closes.
    enum TAtClose { acDialog, acNoWindow, acAsItCame };
    const struct {
        const char* Name;
        TAtClose AtClose;
        bool Here;
    } cases[] = {
        {"a modal dialog that had the keyboard", acDialog, false},
        {"a modal dialog while no window had the keyboard", acNoWindow, false},
        {"a modal dialog of a task that ended at once", acAsItCame, false},
        {"a dialog on the UI thread that had the keyboard", acDialog, true},
        {"a dialog on the UI thread while no window had the keyboard", acNoWindow, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        owner_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner_));
        button_->setFocus();
        bool dialogHadIt = false, noneHadIt = false;
        // A window shown and gone again takes the keyboard away with it.
        QWidget elsewhere;
        elsewhere.setGeometry(50, 50, 100, 100);
        const auto takeTheKeyboard = [&] {
            if (c.AtClose == acAsItCame) return;
            Dialog().activateWindow();
            dialogHadIt = QTest::qWaitForWindowActive(&Dialog());
            if (c.AtClose != acNoWindow) return;
            elsewhere.show();
            elsewhere.activateWindow();
            if (!QTest::qWaitForWindowActive(&elsewhere)) return;
            elsewhere.hide();
            QApplication::processEvents();
            noneHadIt = QApplication::activeWindow() == nullptr;
        };
        const TProgressTask task = [&](TProgressReporter& r) {
            if (c.AtClose != acAsItCame) r.Synchronize(takeTheKeyboard);
        };
        if (c.Here) host_.RunHere(task);
        else host_.RunModal(task);
        if (c.AtClose != acAsItCame) {
            ASSERT_TRUE(dialogHadIt);
        }
        if (c.AtClose == acNoWindow) {
            ASSERT_TRUE(noneHadIt);
        }
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &owner_);
        EXPECT_EQ(QApplication::focusWidget(), button_);
    }
}

TEST_F(ProgressHostQt, RunHereShowsTheDialogWithoutBeingModalOnTheUiThread) {
    bool onUi = false, visible = false, modal = true, cancelShown = true, timerFired = false, ownerTookClick = true;
    bool refusedOtherThread = false;
    QString text;
    host_.RunHere([&](TProgressReporter& r) {
        onUi = std::this_thread::get_id() == ui_;
        visible = Dialog().isVisible();
        modal = Dialog().isModal();
        cancelShown = !Control<QPushButton>("ButtonCancel").isHidden();
        r.SetText("Checking links");
        text = Control<QLabel>("LabelText").text();
        QTimer::singleShot(0, &owner_, [&] { timerFired = true; });
        EXPECT_FALSE(r.Report(10));
        ownerTookClick = ClickOwner();
        std::thread other([&] {
            try {
                r.Report(11);
            } catch (const std::logic_error&) {
                refusedOtherThread = true;
            }
        });
        other.join();
    });
    EXPECT_TRUE(onUi);
    EXPECT_TRUE(visible);
    EXPECT_FALSE(modal);
    EXPECT_FALSE(cancelShown);
    EXPECT_EQ(text, "Checking links");
    EXPECT_TRUE(timerFired);
    EXPECT_FALSE(ownerTookClick);
    EXPECT_TRUE(refusedOtherThread);
    EXPECT_EQ(DialogsLeft(), 0);
    EXPECT_TRUE(ClickOwner());
}

TEST_F(ProgressHostQt, RunHereRethrowsAndLeavesNoDialog) {
    EXPECT_THROW(host_.RunHere([](TProgressReporter& r) {
        r.Report(1);
        throw std::runtime_error("export failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(DialogsLeft(), 0);
    EXPECT_TRUE(ClickOwner());
}

TEST_F(ProgressHostQt, RunsStartedOnAWorkerAreHandedToTheUiThread) {
    std::thread::id hereThread, innerWorker;
    host_.RunModal([&](TProgressReporter&) {
        host_.RunHere([&](TProgressReporter& r) {
            hereThread = std::this_thread::get_id();
            r.Report(1);
        });
        host_.RunModal([&](TProgressReporter& r) {
            innerWorker = std::this_thread::get_id();
            r.Report(1);
        });
    });
    EXPECT_EQ(hereThread, ui_);
    EXPECT_NE(innerWorker, ui_);
    EXPECT_EQ(DialogsLeft(), 0);
}

// The application quits while a worker runs (the main window closed by the
// session, say): every event loop of the UI thread ends at once, but the
// worker's calls are still taken and RunModal returns once it has ended. Run
// in a fresh process, as a quit leaves the application quitting.
TEST_F(ProgressHostQt, QuittingTheApplicationStillServesTheWorkerToItsEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int reports = 0;
            host_.RunModal([&](TProgressReporter& r) {
                r.Synchronize([] { QCoreApplication::exit(0); });
                for (int i = 1; i <= 100; ++i) reports += r.Report(i) ? 0 : 1;
            });
            // std::exit leaves the host standing: its last thread is let end here.
            host_.AwaitFreedMemoryReturned();
            std::exit(reports == 100 && DialogsLeft() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A task asks the user through Prompts on the UI thread while its worker
// waits: the host installed for the core, a scripted user answering.
TEST_F(ProgressHostQt, ATaskAsksTheUserThroughPromptsOnTheUiThread) {
    kelvane_test::RecordingPrompts prompts;
    prompts.Script.emplace_back(TModalResult::mrOK);
    prompts.Script.emplace_back(TModalResult::mrNo);
    SetProgressHost(&host_);
    bool answer = true, onUi = false;
    GetProgressHost().RunModal([&](TProgressReporter& r) {
        r.Synchronize([&] {
            onUi = std::this_thread::get_id() == ui_;
            GetPrompts().ShowWarning("All links are skipped in search process");
            answer = GetPrompts().Confirm("Go on?");
        });
    });
    SetProgressHost(nullptr);
    EXPECT_TRUE(onUi);
    EXPECT_FALSE(answer);
    ASSERT_EQ(prompts.Records.size(), 2u);
    EXPECT_EQ(prompts.Records[0].Kind, "MessageBox");
    EXPECT_EQ(prompts.Records[0].Text, "All links are skipped in search process");
    EXPECT_EQ(prompts.Records[0].Icon, TMsgDlgType::mtWarning);
    EXPECT_EQ(prompts.Records[1].Text, "Go on?");
}

}  // namespace
