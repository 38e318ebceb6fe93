// A put-in-place that finds another program putting its output into the
// same folder waits for it (Kelvane.OutputMove.h): on the folder's lock, or,
// where locks are refused, for the other program's journal to go. A run
// behind a progress window says so in the window while it waits, and one
// with a Cancel button stops waiting when the user cancels: nothing of the
// output has changed then, so an earlier output stays as it was.
//
// The run says how through a TOutputWaitScope on its thread; without one a
// put-in-place waits as it always did, saying nothing.
#pragma once

#include <functional>
#include <string>

#include "foundation/tarnex_exceptions.h"

namespace kelvane {

// The window's step text while a run waits.
inline constexpr const char* MsgWaitingForOtherMove =
    "Waiting for another program to finish putting its output in place";

// Raised out of the put-in-place (or out of the look for leftovers that
// makes a run's hidden folder) when the user cancelled while it waited.
// Nothing of the output folder was changed.
class EOutputWaitCancelled : public tarnex::Exception {
public:
    EOutputWaitCancelled() : tarnex::Exception("Cancelled while waiting for another program's output") {}
    const char* ClassName() const noexcept override { return "EOutputWaitCancelled"; }
};

// What a run does while a put-in-place on its thread waits; the innermost
// scope of the thread is used.
struct TOutputWaitCalls {
    // The wait begins: the window says MsgWaitingForOtherMove. True when
    // the user can still cancel it (Cancelled is then asked); false when the
    // run cannot stop here (no Cancel, or a cancel already taken that this
    // put-in-place finishes).
    std::function<bool()> Begin;
    // Asked while the wait goes on: true once the user cancelled.
    std::function<bool()> Cancelled;
    // The wait is over, however it ended: the window says what it said
    // before.
    std::function<void()> End;
};

class TOutputWaitScope {
public:
    explicit TOutputWaitScope(TOutputWaitCalls ACalls);
    ~TOutputWaitScope();
    TOutputWaitScope(const TOutputWaitScope&) = delete;
    TOutputWaitScope& operator=(const TOutputWaitScope&) = delete;

private:
    friend class TOtherMoveWait;
    TOutputWaitScope* FOuter;
    TOutputWaitCalls FCalls;
};

// One wait of a put-in-place for another program, told to the thread's
// scope: begun at the first CheckCancel or Cancellable, ended with the
// object.
class TOtherMoveWait {
public:
    TOtherMoveWait();
    ~TOtherMoveWait();
    TOtherMoveWait(const TOtherMoveWait&) = delete;
    TOtherMoveWait& operator=(const TOtherMoveWait&) = delete;

    // Begins the wait; true when the user can cancel it.
    bool Cancellable();
    // Begins the wait, or goes on with it: raises EOutputWaitCancelled once
    // the user cancelled.
    void CheckCancel();

private:
    TOutputWaitScope* FScope;
    bool FBegun = false;
    bool FCancellable = false;
};

// Takes the flock of AFd (LOCK_EX, through ALockCall) that another program
// holds, as one wait told to the thread's scope; 0 once AFd holds the lock,
// else the error. A run that cannot cancel waits in flock itself. One that
// can waits for a thread of its own that does, blocked in the kernel's
// queue of the lock's waiters as the others are, so it is served in its
// turn, while the run asks for the user's cancel at short intervals; after
// a cancel it raises EOutputWaitCancelled, and that thread lets go of the
// lock as soon as it is given it.
int WaitForFolderLock(int AFd, int (*ALockCall)(int, int));

}  // namespace kelvane
