// The batch calculations of the workbench (isochrones, distance matrix,
// spatial join) run as jobs of one base class. A page creates a job for the
// active network, fills its public fields and calls Run on the UI thread;
// Run hands the job's work to the installed ProgressHost, which runs it on a
// worker behind the modal progress window with a Cancel button, and returns
// when the worker has ended. The worker first runs the shared set-up
// PrepareCalculation (travel times of the active vehicle, the calculator,
// the spatial search) and then the job's body, ExecuteJob.
//
// After Run the page reads Outcome() (and, after a failure, FatalMessage():
// the exception that ended the worker, kept here rather than thrown at the
// page), says what fits, then frees the job.
//
// A job changes the open network: time set 0 (for the active vehicle) and,
// for a reversed vehicle, its one-way directions and turn restrictions. The
// reversal is undone when the work ends, however it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kelvane.ProgressHost.h"
#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"

namespace tarnex {
class TCalc;
class TLocationList;
class TNetwork;
class TProgressCancel;
class TSpatialSearch;
struct TProgressStage;
}  // namespace tarnex

namespace kelvane {

class TKelvaneNetwork;
class TKelvaneTable;
class TStagedOutput;
class TKelvaneVehicle;

// The section of a speed file that holds the road-class speeds.
inline constexpr const char* SpeedValueSection = "SPEED_VALUE";

// The start of the error box after a run that failed.
inline constexpr const char* MsgErrorPrefix = "Error: ";

// Said (an error box after MsgErrorPrefix, also written to the debug log)
// before any work when an input table holds no record with a point; %s is
// the table as the pick lists name it ("<connection>:<table>").
inline constexpr const char* MsgTableHasNoPoints = "Table %s has no records with a point";

// Said after the error of a run that failed after writing records: %s names
// the outputs that hold them.
inline constexpr const char* MsgKeptAfterFailureNote = "The records written before the error are kept in %s";

// The window's step while the points of the input tables are placed on the
// network, before any search or output.
inline constexpr const char* MsgLocatingPoints = "Finding the nearest link of every point";
inline constexpr const char* MsgLocatingNodes = "Finding the nearest node of every point";

// How a job's run ended; the page says what fits, once.
enum class TJobOutcome {
    // Every output written whole: "File generated".
    joCompleted,
    // The user's cancel stopped the work before its end: the outputs hold
    // what was done ("File generated partially").
    joPartial,
    // The user's cancel stopped the work before any output was put in
    // place: before any was begun, while the first record's of a per-record
    // run was worked out, or while its output waited for another program's
    // put-in-place into the folder: nothing written, an earlier file of the
    // same name left as it was (MsgCancelledNothingWritten).
    joCancelled,
    // An exception ended the work: "Error: " + FatalMessage().
    joFailed,
    // Nothing to do: the job has told the user why, and wrote nothing.
    joRefused,
};

class TKelvaneThreadJob {
public:
    explicit TKelvaneThreadJob(TKelvaneNetwork& ANetwork);
    virtual ~TKelvaneThreadJob();
    TKelvaneThreadJob(const TKelvaneThreadJob&) = delete;
    TKelvaneThreadJob& operator=(const TKelvaneThreadJob&) = delete;

    // UI thread: runs Execute behind the modal progress window (Cancel shown,
    // the worker below normal priority) and returns when it has ended. Never
    // throws for the work's failure: that is kept in FatalException() and
    // written to the log, once.
    virtual void Run();
    // Worker thread: ExecuteJob, then, however it ended, the network's
    // reversal undone and the window closed. AReporter is the window's side
    // (nullptr: no window, no reports, no cancel). While an output waits for
    // another program's put-in-place, the window says so and a cancel ends
    // the run there (EndCancelledWhileWaiting). Exceptions pass on.
    void Execute(TProgressReporter* AReporter);
    // The job's body; it begins with PrepareCalculation.
    virtual void ExecuteJob() = 0;

    // The shared set-up: travel times in set 0 from the active vehicle's
    // speed file, speed or duration field; the one-way and turn reversal;
    // FCalc configured (criterion, limits, threads) and FSS with the skip set.
    void PrepareCalculation();
    // Undoes the set-up's reversal of one-way directions and turn
    // restrictions (each at most once); Execute calls it at the end.
    void RestoreNetwork();

    // Per-record progress: FIndex + 1 reported; false once the user cancelled.
    bool Progress();
    // FIndex := 0 and the window's maximum := AMax.
    void StartProgress(int32_t AMax);
    // From now on the window estimates the remaining time.
    void StartRemainingTime();
    // The window's step text, with the calculator's stage on a line under
    // it while there is one.
    void SetStepText(const std::string& AText);
    // The calculator's stage handler: the window says the stage (StageText)
    // under the step text, or in place of "Executing...", until the stage
    // ends; after the user's cancel it keeps saying "Cancelling..." unless
    // the work goes on with what cannot stop.
    void CalcStageChanged(const tarnex::TProgressStage& AStage);
    // From here to its end the work cannot stop: the window says AText with
    // a busy bar, and Cancel no longer answers.
    void StartUncancellable(const std::string& AText);
    // The calculator's progress event (and Progress's report): moves the bar,
    // takes the window's cancel flag into FCancel and hands it back in Cancel.
    void LocalOnProgress(void* Sender, int32_t AProgress, bool& Cancel);

    // How the last Run ended (joCompleted before any Run).
    TJobOutcome Outcome() const { return FOutcome; }
    // What to tell the user when Outcome() is joRefused; "" otherwise.
    const std::string& RefusalMessage() const { return FRefusal; }
    // What the user should know of the outputs beyond "File generated", or
    // beyond the error of a failed run (also in the log); "" when nothing.
    const std::string& ResultNote() const { return FResultNote; }

    // The exception that ended the last Run's work; null when none.
    std::exception_ptr FatalException() const { return FFatalException; }
    // Its message (what()); "" when none.
    std::string FatalMessage() const;

    // The active vehicle of FNetwork; raises "No active vehicle" without one.
    TKelvaneVehicle& ActiveVehicle() const;

    TKelvaneNetwork* FNetwork;
    // The user's cancel, copied from the window at every report. A cancel
    // that came after the last piece of work stopped nothing: Outcome()
    // says whether the outputs are partial.
    bool FCancel = false;
    std::unique_ptr<tarnex::TCalc> FCalc;
    tarnex::TNetwork* FNW = nullptr;
    std::unique_ptr<tarnex::TSpatialSearch> FSS;
    tarnex::TBitArray FBA;
    bool FSwapOneWayBack = false;
    bool FSwapTurnBack = false;
    tarnex::TDistanceUnit FDistanceUnit = tarnex::duKm;
    int32_t FIndex = 0;
    // The calculator's worker threads: the machine's cores unless set. The
    // library's products give the same results for every count.
    int32_t FThreads;
    // The workspace's output format, set by the page.
    tarnex::TGISFormat FOutputFormat = tarnex::gfSHP;

protected:
    // Steps 8-10 of the set-up, after the reversal: FCalc's options,
    // criterion and limits from the vehicle. A job may add settings of its
    // own after calling this.
    virtual void ConfigureCalculator(const TKelvaneVehicle& V);

    // Worker thread: ends the run with nothing to do. Writes AText to the
    // debug log and keeps it as RefusalMessage for the page to say once the
    // progress dialog has closed; the outcome becomes joRefused and the body
    // then returns without writing anything.
    void Refuse(const std::string& AText);
    // Worker thread, before any work: refuses (MsgTableHasNoPoints) and
    // returns true when ATable holds no record with a point.
    bool RefuseWithoutPoints(TKelvaneTable& ATable);
    // Adds AText to ResultNote, on a line of its own, and to the log as a
    // warning.
    void AddResultNote(const std::string& AText);
    // When ATable's .dbf was found damaged at its last opening (its missing
    // records read empty), says so in ResultNote.
    void NoteTableDamage(TKelvaneTable& ATable);
    // Worker thread: the user's cancel stopped the work before its end.
    void MarkPartial() { FOutcome = TJobOutcome::joPartial; }
    // Worker thread: the user's cancel stopped the work before any output;
    // logs FCancelledLog.
    void MarkCancelled();
    // True once this run put an output in place: a run of several outputs
    // that a cancel stops after some of them is partial.
    virtual bool AnyOutputPutInPlace() const { return false; }
    // Worker thread, at the end of the work on AOutput: puts it in place.
    // After the user's cancel (ACancelled) only an output that holds a
    // record is: without one the earlier output stays as it was, the run is
    // joCancelled and the result false.
    bool PutOutputInPlace(TStagedOutput& AOutput, bool ACancelled);

    // Worker thread, before any output: AWork places the points on the
    // network under the step AText, reporting through ASource (which
    // reports to the window unless it has a handler of its own). True when
    // it ran to its end, the step text then back at "Executing..."; false
    // when the user's cancel stopped it: the run is joCancelled and ends
    // without output.
    bool RunLocating(tarnex::TProgressCancel& ASource, const char* AText, const std::function<void()>& AWork);
    // The nearest location of every point of the lists (null ones skipped)
    // under MsgLocatingPoints, one bar for all; false after a cancel, as
    // RunLocating.
    bool LocatePoints(std::initializer_list<tarnex::TLocationList*> ALists);

    // The stage as the window says it: its text and, within a list of
    // steps, the step's value.
    virtual std::string StageText(const tarnex::TProgressStage& AStage) const;

    // The log line of a run cancelled before any output.
    std::string FCancelledLog = "Cancelled";

    // The window's side while Execute runs; nullptr otherwise.
    TProgressReporter* FDialog = nullptr;
    // Set by the work for ResultNote; cleared by Run.
    std::string FResultNote;

private:
    // FFatalException as an exception entry of the log.
    void LogFailure() const;
    // Steps 3 and 4 of the set-up: a speed (ADuration false) or duration
    // field of the network's source table into time set 0.
    void ReadTimeField(const TKelvaneVehicle& V, bool ADuration);

    // The user's cancel while an output waited for another program's
    // put-in-place: joCancelled, or joPartial after AnyOutputPutInPlace.
    void EndCancelledWhileWaiting();
    // Tells the window the step text and the stage.
    void ShowStepText();

    std::exception_ptr FFatalException;
    TJobOutcome FOutcome = TJobOutcome::joCompleted;
    // The window's step text, and whether it said the work cannot stop.
    std::string FStepText = ExecutingText;
    bool FUncancellable = false;
    // The calculator's stage as said (StageText); "" when none.
    std::string FStageText;
    // The bar's position at the last report, which a wait reports again to
    // read the cancel without moving the bar.
    std::atomic<int32_t> FLastProgress{0};
    std::string FRefusal;
};

// The machine's cores (at least 1).
int32_t MachineThreads();

// A text as one double-quoted item of a comma list, inner quotes doubled, so
// that the list splits back into the same text.
std::string QuotedCommaItem(const std::string& AText);

// The records of a point table in order: ID text, point and the record's
// number (TKelvaneTable::RecordNumber) per record. Only the ID's values are
// read; one that cannot be converted raises MsgUnreadableValue. The table is
// closed on every path.
struct TPointRecord {
    std::string ID;
    tarnex::TFloatPoint P;
    bool HasPoint = false;
    int32_t Record = 0;
};
void ReadPointRecords(TKelvaneTable& ATable, const std::string& AIDField, std::vector<TPointRecord>& ARecords);

// The refusal of an ID field whose values do not tell the records apart
// starts with MsgNotUniqueBegin + the field + MsgNotUniqueEnd.
inline constexpr const char* MsgNotUniqueBegin = "Field ";
inline constexpr const char* MsgNotUniqueEnd = " is not unique. Please choose another";

// When two IDs count as one: the same text without letter case (the
// matrix's rows), or the same file name (SafeNameComponent) without letter
// case (the per-record isochrones' outputs: "a/b" and "a_b" both give "a_b").
enum class TIDRepeat { SameText, SameFileName };

// Two records whose IDs count as one: the record numbers and IDs of the
// first record that repeats an earlier one and of that earlier one.
struct TRepeatedID {
    int32_t FirstRecord = 0, SecondRecord = 0;
    std::string FirstID, SecondID;
};
// None when every record's ID counts apart from all others.
std::optional<TRepeatedID> FindRepeatedID(const std::vector<TPointRecord>& ARecords, TIDRepeat AKind);

// The refusal of AField of ATable: the system's text, then on lines of their
// own the two records and what they hold (when ARepeat is known) and the
// damage of ATable's .dbf, whose missing records all read as "" or 0 (when
// its last opening found it damaged).
std::string NotUniqueMessage(const TKelvaneTable& ATable, const std::string& AField,
                             const std::optional<TRepeatedID>& ARepeat, TIDRepeat AKind);

}  // namespace kelvane
