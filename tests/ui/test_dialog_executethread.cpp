// The progress dialog on its own: its controls, its size and place, the
// remaining-time estimate under a clock the test sets, and Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <ostream>
#include <string>

#include "Kelvane.Dialogs.ExecuteThread.h"

namespace {

using kelvane::TDialogExecuteThread;

// Tests the progress dialog without any worker: the test itself plays the work by reporting
// progress and reads the outcome from the child widgets, found by object name. A request to cancel
// travels the other way, through the flag that each report hands in. Time is under the test's
// control, because the dialog's clock is a function that reads a local variable. That clock is set
// before StartRemainingTime, from which the elapsed seconds count, and the variable is moved
// forward before the next report.
template <class T>
T& Control(QWidget& AParent, const char* AName) {
    T* control = AParent.findChild<T*>(AName);
    if (!control) throw std::runtime_error(std::string("no control ") + AName);
    return *control;
}

// These four look the control up afresh at each call and throw when the name is missing, so a test
// fails with the name instead of crashing on a null pointer.
QLabel& LabelText(QWidget& d) { return Control<QLabel>(d, "LabelText"); }
QProgressBar& ProgressBar(QWidget& d) { return Control<QProgressBar>(d, "ProgressBar"); }
QLabel& LabelTimeRemaining(QWidget& d) { return Control<QLabel>(d, "LabelTimeRemaining"); }
QPushButton& ButtonCancel(QWidget& d) { return Control<QPushButton>(d, "ButtonCancel"); }

// The flag starts as false, so a true result can only have been set by the dialog during this
// call.
bool Report(TDialogExecuteThread& d, int32_t AProgress) {
    bool cancel = false;
    d.OnProgress(nullptr, AProgress, cancel);
    return cancel;
}

// Changes the process-wide default locale for one scope. The destructor puts the old one back even
// when a failed ASSERT leaves the test early, so later tests are not affected.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& ALocale) { QLocale::setDefault(ALocale); }
    ~DefaultLocale() { QLocale::setDefault(FOld); }

private:
    // A default-constructed QLocale is the current default. As a member it is initialised before
    // the constructor's body runs, so it holds the locale from before the change.
    QLocale FOld;
};

// A fixed date keeps the finishing times independent of the day on which the tests run.
const QDate Day(2026, 3, 2);

}  // namespace

TEST(DialogExecuteThread, StartsWithItsCaptionsAndHiddenExtras) {
    TDialogExecuteThread d;
    EXPECT_EQ(LabelText(d).text(), "Executing...");
    EXPECT_EQ(ProgressBar(d).minimum(), 0);
    EXPECT_EQ(ProgressBar(d).maximum(), 100);
    EXPECT_EQ(ProgressBar(d).value(), 0);
    EXPECT_EQ(LabelTimeRemaining(d).text(), "Time Remaining: Estimating...");
    // Asks isHidden, not isVisible: the dialog has not been shown, so isVisible would be false for
    // each child, hidden by itself or not.
    EXPECT_TRUE(LabelTimeRemaining(d).isHidden());
    EXPECT_EQ(ButtonCancel(d).text(), "Cancel");
    EXPECT_TRUE(ButtonCancel(d).isHidden());
}

TEST(DialogExecuteThread, SettersReachTheirControls) {
    TDialogExecuteThread d;
    d.SetMax(250);
    d.SetText("<b>Reading links</b>");
    d.ShowCancelButton();
    d.StartRemainingTime();
    EXPECT_EQ(ProgressBar(d).maximum(), 250);
    // Step texts come from data: shown as they are, never as markup.
    EXPECT_EQ(LabelText(d).text(), "<b>Reading links</b>");
    // Plain text format is what keeps the tags visible; a QLabel left to detect the format would
    // draw them as bold text.
    EXPECT_EQ(LabelText(d).textFormat(), Qt::PlainText);
    EXPECT_FALSE(ButtonCancel(d).isHidden());
    EXPECT_FALSE(LabelTimeRemaining(d).isHidden());
}

// Extras, a long text and showing must not alter the size, so the dialog does not jump while work
// runs.
TEST(DialogExecuteThread, FixedSizeWithoutCloseBox) {
    TDialogExecuteThread d;
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    const QSize before = d.size();
    d.ShowCancelButton();
    d.StartRemainingTime();
    // Two words of 400 characters with one space between them: far too wide for the dialog, with a
    // single place to wrap.
    d.SetText(QString(400, QChar('x')) + " " + QString(400, QChar('y')));
    d.show();
    EXPECT_EQ(d.size(), before);
    const Qt::WindowFlags flags = d.windowFlags();
    // This hint makes Qt take the title bar buttons from the flags given instead of adding its
    // default ones, among them the close box.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
}

TEST(DialogExecuteThread, CentredOnItsOwner) {
    QWidget owner;
    owner.setGeometry(300, 200, 900, 700);
    owner.show();
    TDialogExecuteThread d(&owner);
    d.show();
    // Allows two pixels in all, horizontal and vertical together, for the rounding of the centres.
    EXPECT_LE((d.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2)
        << "dialog at " << d.frameGeometry().x() << "," << d.frameGeometry().y();
}

// The estimate: R = E / Progress x (max - Progress) seconds after E seconds,
// once Progress is above 5 % of the maximum or E above 10 seconds.
struct TEstimateCase {
    // Becomes the test's name, so it is limited to letters, digits and underscores.
    const char* Name;
    QTime Start;
    int32_t Max;
    int32_t Progress;
    // Seconds between StartRemainingTime and the single report of the case.
    int Seconds;
    const char* Expected;
};

// Found by gtest through the argument's type. Without it a failing case would be printed as raw
// bytes.
void PrintTo(const TEstimateCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class DialogEstimate : public testing::TestWithParam<TEstimateCase> {};

// Each case makes one report, so the label depends on one progress value and one elapsed time,
// with no earlier report involved.
TEST_P(DialogEstimate, LabelReads) {
    const TEstimateCase& c = GetParam();
    QDateTime now(Day, c.Start);
    TDialogExecuteThread d;
    // The lambda holds a reference to now, so moving the variable below moves the dialog's clock
    // as well.
    d.SetClock([&] { return now; });
    d.SetMax(c.Max);
    d.StartRemainingTime();
    now = now.addSecs(c.Seconds);
    EXPECT_FALSE(Report(d, c.Progress));
    EXPECT_EQ(LabelTimeRemaining(d).text().toStdString(), c.Expected);
    // Progress past the maximum leaves the bar full: a report of 150 out of 100 reads 100.
    EXPECT_EQ(ProgressBar(d).value(), std::min(c.Progress, c.Max));
}

// Below 100 seconds the label counts seconds, below 300 it shows minutes and seconds, and from 300
// on the finishing time. 60 of 1000 after 6 s: 6 / 60 x 940 = 94 seconds. 10 of 100 after 12 s: 12
// / 10 x 90 = 108 s, or 01:48. 25 of 100 after 100 s: 300 s on top of 10:01:40 gives 10:06. 1 of
// 1000 waits at exactly 10 s and is estimated at 11 s: 10989 s, so 13:03.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogEstimate,
    testing::Values(
        TEstimateCase{"NotYet_40of1000after4s", QTime(10, 0), 1000, 40, 4, "Time Remaining: Estimating..."},
        TEstimateCase{"Seconds_60of1000after6s", QTime(10, 0), 1000, 60, 6, "Time Remaining: 94 seconds"},
        TEstimateCase{"MinutesSeconds_10of100after12s", QTime(10, 0), 100, 10, 12, "Time Remaining: 01:48"},
        TEstimateCase{"FinishesAt_1of100after20s", QTime(10, 0), 100, 1, 20, "Finishes at 10:33"},
        TEstimateCase{"ZeroProgressMovesOnlyTheBar", QTime(10, 0), 100, 0, 30, "Time Remaining: Estimating..."},
        TEstimateCase{"AfterTenSecondsBelowFivePercent", QTime(10, 0), 1000, 1, 11, "Finishes at 13:03"},
        TEstimateCase{"ExactlyTenSecondsWaits", QTime(10, 0), 1000, 1, 10, "Time Remaining: Estimating..."},
        TEstimateCase{"JustUnder100SecondsLeft", QTime(10, 0), 100, 50, 99, "Time Remaining: 99 seconds"},
        TEstimateCase{"100SecondsLeft", QTime(10, 0), 100, 50, 100, "Time Remaining: 01:40"},
        TEstimateCase{"FiveMinutesLeft", QTime(10, 0), 100, 25, 100, "Finishes at 10:06"},
        TEstimateCase{"FinishesPastMidnight", QTime(23, 50), 100, 1, 20, "Finishes at 00:23"},
        TEstimateCase{"PastTheMaximumNothingLeft", QTime(10, 0), 100, 150, 20, "Time Remaining: 0 seconds"}),
    [](const testing::TestParamInfo<TEstimateCase>& info) { return std::string(info.param.Name); });

// 60 % after 30 seconds would pass both thresholds, yet without StartRemainingTime the label stays
// hidden and unchanged. The bar moves all the same.
TEST(DialogExecuteThread, NoEstimateBeforeStartRemainingTime) {
    QDateTime now(Day, QTime(10, 0));
    TDialogExecuteThread d;
    d.SetClock([&] { return now; });
    now = now.addSecs(30);
    Report(d, 60);
    EXPECT_TRUE(LabelTimeRemaining(d).isHidden());
    EXPECT_EQ(LabelTimeRemaining(d).text(), "Time Remaining: Estimating...");
    EXPECT_EQ(ProgressBar(d).value(), 60);
}

TEST(DialogExecuteThread, TimesTakeTheLocalesSeparatorOnA24HourClock) {
    struct TCase {
        QLocale Locale;
        const char* MinutesSeconds;
        const char* FinishesAt;
    };
    // Finnish writes "15.33"; American English has a 12-hour clock, which
    // the finishing time does not follow.
    for (const TCase& c : {TCase{QLocale(QLocale::Finnish, QLocale::Finland), "Time Remaining: 01.48", "Finishes at 15.33"},
                           TCase{QLocale(QLocale::English, QLocale::UnitedStates), "Time Remaining: 01:48",
                                 "Finishes at 15:33"}}) {
        SCOPED_TRACE(c.Locale.name().toStdString());
        // Declared before the dialog, so the dialog is created under the new locale and destroyed
        // before the old one returns.
        const DefaultLocale locale(c.Locale);
        QDateTime now(Day, QTime(15, 0));
        TDialogExecuteThread d;
        d.SetClock([&] { return now; });
        d.StartRemainingTime();
        // 12 / 10 x 90 = 108 seconds, which is the minutes and seconds form.
        now = now.addSecs(12);
        Report(d, 10);
        EXPECT_EQ(LabelTimeRemaining(d).text().toStdString(), c.MinutesSeconds);
        // Now 20 seconds in all. With progress 1 that makes 20 x 99 = 1980 s, or 33 minutes from
        // 15:00:20, which is the finishing time form.
        now = now.addSecs(8);
        Report(d, 1);
        EXPECT_EQ(LabelTimeRemaining(d).text().toStdString(), c.FinishesAt);
    }
}

// Cancel stays set and the dialog stays shown: the work it reports to has
// not ended yet (the host closes the dialog when it has). The button, once
// pressed, takes no more clicks, and the text says what is going on.
TEST(DialogExecuteThread, CancelStaysSetAndKeepsTheDialogShown) {
    TDialogExecuteThread d;
    d.ShowCancelButton();
    d.setWindowModality(Qt::ApplicationModal);
    d.show();
    // Showing the button is not yet a request to cancel.
    EXPECT_FALSE(Report(d, 1));
    QTest::mouseClick(&ButtonCancel(d), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.Cancelled());
    EXPECT_FALSE(ButtonCancel(d).isEnabled());
    EXPECT_EQ(LabelText(d).text(), kelvane::CancellingText);
    // Later reports keep answering true, so work that misses the first answer is told again; the
    // bar still follows the progress.
    EXPECT_TRUE(Report(d, 2));
    EXPECT_EQ(ProgressBar(d).value(), 2);
    EXPECT_TRUE(Report(d, 3));
}

TEST(DialogExecuteThread, EscapeCancelsOnlyWhereCancelIsShown) {
    TDialogExecuteThread d;
    d.show();
    // A plain QDialog would be rejected and hidden by Escape. Here the dialog must stay while the
    // work runs.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(Report(d, 1));
    // Closing is refused in the same way, for instance when the window system asks for it.
    d.close();
    EXPECT_TRUE(d.isVisible());

    d.ShowCancelButton();
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(Report(d, 2));
}

// Enter presses Cancel, the dialog's one button, as Escape does, where Cancel
// is shown and enabled. The repeats of an Enter held since it started the
// work do not: the run must not cancel itself.
TEST(DialogExecuteThread, EnterCancelsButNotTheRepeatsOfAKeyHeld) {
    // Key_Return is the main key and Key_Enter the one on the number pad; Qt reports them as
    // different keys.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        TDialogExecuteThread d;
        d.show();
        // Without the button shown, Enter has nothing to press and must do nothing.
        QTest::keyClick(&d, key);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.Cancelled());

        d.ShowCancelButton();
        for (int k = 0; k < 3; ++k) {
            // The last argument marks the event as an auto-repeat, which keyClick cannot produce.
            // sendEvent does not take ownership, so the event may live on the stack.
            QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(&d, &repeat);
        }
        EXPECT_FALSE(d.Cancelled());
        EXPECT_FALSE(Report(d, 1));

        // A fresh press, not a repeat, does cancel.
        QTest::keyClick(&d, key);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.Cancelled());
        EXPECT_FALSE(ButtonCancel(d).isEnabled());
        EXPECT_TRUE(Report(d, 2));
    }
}

// Work that cannot stop any more (writing what it has): its text, a busy
// bar without the estimate, and no Cancel, by button, Escape or Enter.
TEST(DialogExecuteThread, WorkThatCannotStopShowsItsTextABusyBarAndNoCancel) {
    TDialogExecuteThread d;
    // Button, estimate and a maximum of 500 are all set up first, so StartUncancellable has
    // something to undo for each of them.
    d.ShowCancelButton();
    d.StartRemainingTime();
    d.SetMax(500);
    d.show();
    EXPECT_FALSE(Report(d, 100));
    d.StartUncancellable("Writing the polygons; this cannot be stopped");
    EXPECT_EQ(LabelText(d).text(), "Writing the polygons; this cannot be stopped");
    EXPECT_EQ(ProgressBar(d).minimum(), 0);
    // A range from 0 to 0 is how a QProgressBar is told to show a busy indicator instead of a
    // share.
    EXPECT_EQ(ProgressBar(d).maximum(), 0);
    EXPECT_TRUE(LabelTimeRemaining(d).isHidden());
    // The button stays in its place but is disabled, as the work cannot honour it.
    EXPECT_FALSE(ButtonCancel(d).isHidden());
    EXPECT_FALSE(ButtonCancel(d).isEnabled());
    // Tries the button, Escape, Enter and closing in turn; none may hide the dialog or set the
    // flag.
    QTest::mouseClick(&ButtonCancel(d), Qt::LeftButton);
    QTest::keyClick(&d, Qt::Key_Escape);
    QTest::keyClick(&d, Qt::Key_Return);
    d.close();
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.Cancelled());
    // A report that arrives afterwards must neither ask for a cancel nor replace the text.
    EXPECT_FALSE(Report(d, 1));
    EXPECT_EQ(LabelText(d).text(), "Writing the polygons; this cannot be stopped");
}

// A timer of 0 ms fires only when events are processed, so it shows that Report does this itself.
// A click on Cancel can thus get through while the work keeps the thread busy.
TEST(DialogExecuteThread, ReportLetsPendingEventsThrough) {
    TDialogExecuteThread d;
    d.show();
    bool fired = false;
    QTimer::singleShot(0, &d, [&] { fired = true; });
    Report(d, 5);
    EXPECT_TRUE(fired);
}

TEST(DialogExecuteThread, ServesAsTheLibrarysProgressEvent) {
    TDialogExecuteThread d;
    d.ShowCancelButton();
    // Wraps the dialog as the callback type the library expects, so work can report without
    // knowing the dialog.
    const tarnex::TProgressCancelEvent event = d.AsProgressEvent();
    bool cancel = false;
    event(nullptr, 42, cancel);
    EXPECT_EQ(ProgressBar(d).value(), 42);
    EXPECT_FALSE(cancel);
    // Calls the click handler directly. The same cancel variable was false after the first event,
    // so the true below comes from the second.
    d.ButtonCancelClick();
    event(nullptr, 43, cancel);
    EXPECT_TRUE(cancel);
}
