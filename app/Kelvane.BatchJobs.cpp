/*
 * Runs a batch calculation behind a modal progress window and gives its jobs the steps they share.
 * Run clears the state of the last run and hands Execute to the progress host; Execute calls the
 * job's ExecuteJob, undoes network reversals, closes the window and lets an exception travel back
 * to Run, which keeps it. PrepareCalculation has to come before LocatePoints or any use of FCalc,
 * FSS or FNW, as it creates them. Progress, the calculator's events and output waits report
 * through LocalOnProgress, which gathers the user's cancel in FCancel. The free functions read
 * point records and find IDs that count as one, so that a job can refuse the field.
 */
#include "Kelvane.BatchJobs.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>

#include "Kelvane.Connection.h"
#include "Kelvane.Log.h"
#include "Kelvane.LostText.h"
#include "Kelvane.Network.Vehicle.h"
#include "Kelvane.Network.h"
#include "Kelvane.ProgressHandlerScope.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.SafeName.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_progress.h"
#include "network/tarnex_roadclassspeed.h"
#include "output/Kelvane.OutputReplace.h"
#include "output/Kelvane.OutputWait.h"
#include "output/Kelvane.StagedOutput.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"

namespace kelvane {

namespace fs = std::filesystem;

int32_t MachineThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the count is unknown, which becomes one thread; 300 cores
    // become 255.
    return n == 0 ? 1 : static_cast<int32_t>(std::min(n, 255u));
}

std::string QuotedCommaItem(const std::string& AText) {
    std::string q = "\"";
    for (const char ch : AText) {
        // The quote is added before the character itself, so a"b comes out as "a""b".
        if (ch == '"') q += '"';
        q += ch;
    }
    q += '"';
    return q;
}

void ReadPointRecords(TKelvaneTable& ATable, const std::string& AIDField, std::vector<TPointRecord>& ARecords) {
    ARecords.clear();
    // The fields and the count come from the scan.
    ATable.Scan();
    // Only the ID is read: a value the job does not use never stops it.
    ATable.OpenReading({AIDField});
    try {
        while (!ATable.Eof()) {
            TPointRecord r;
            r.ID = ATable.GetFieldByName(AIDField).AsString();
            r.Record = ATable.RecordNumber();
            // A record without a point still goes into the list with P unset, so positions keep
            // matching the table's order. Callers must test HasPoint before they use P.
            r.HasPoint = ATable.FieldIsPoint();
            if (r.HasPoint) r.P = ATable.FieldP();
            ARecords.push_back(std::move(r));
            ATable.Next();
        }
    } catch (...) {
        ATable.Close();
        throw;
    }
    ATable.Close();
}

namespace {

// What is said of ATable's damaged .dbf (TableDamageNote); "" when it was
// sound at its last opening.
std::string TableDamageOf(const TKelvaneTable& ATable) {
    // A table that has no parser, or whose parser noted no damage, gives "".
    const TKelvaneFileParser* p = ATable.FileParserIfMade();
    return p && !p->TableDamage().empty() ? TableDamageNote(p->TableDamage()) : std::string();
}

std::string Quoted(const std::string& AText) { return "\"" + AText + "\""; }

}  // namespace

std::optional<TRepeatedID> FindRepeatedID(const std::vector<TPointRecord>& ARecords, TIDRepeat AKind) {
    std::unordered_map<std::string, size_t> seen;
    seen.reserve(ARecords.size());
    for (size_t i = 0; i < ARecords.size(); ++i) {
        const std::string& id = ARecords[i].ID;
        // emplace leaves the first entry in place when the key exists, so at->second is the index
        // of the earlier record. With IDs "A1", "b", "a1" the third insert fails, at->second is 0,
        // and the result names the records at indexes 0 and 2. The search ends at this first
        // repeat.
        const auto [at, added] =
            seen.emplace(LowerCaseText(AKind == TIDRepeat::SameFileName ? SafeNameComponent(id) : id), i);
        if (added) continue;
        const TPointRecord& first = ARecords[at->second];
        return TRepeatedID{first.Record, ARecords[i].Record, first.ID, id};
    }
    return std::nullopt;
}

std::string NotUniqueMessage(const TKelvaneTable& ATable, const std::string& AField,
                             const std::optional<TRepeatedID>& ARepeat, TIDRepeat AKind) {
    std::string text = MsgNotUniqueBegin + AField + MsgNotUniqueEnd;
    if (ARepeat) {
        const TRepeatedID& r = *ARepeat;
        // The IDs are compared here as they were read, not in the folded form that made them count
        // as one. "A1" twice takes the first text; "A1" and "a1" take the second, which shows both
        // spellings and says why they clash.
        if (r.FirstID == r.SecondID)
            text += tarnex::Format("\nRecords %d and %d both hold %s", {r.FirstRecord, r.SecondRecord, Quoted(r.FirstID)});
        else
            text += tarnex::Format("\nRecords %d and %d hold %s and %s, %s",
                                   {r.FirstRecord, r.SecondRecord, Quoted(r.FirstID), Quoted(r.SecondID),
                                    AKind == TIDRepeat::SameFileName ? "which name one file"
                                                                    : "which differ only in letter case"});
    }
    if (const std::string damage = TableDamageOf(ATable); !damage.empty()) text += "\n" + damage;
    return text;
}

// ---- the job ----------------------------------------------------------------------

TKelvaneThreadJob::TKelvaneThreadJob(TKelvaneNetwork& ANetwork) : FNetwork(&ANetwork), FThreads(MachineThreads()) {}

// Defaulted here and not in the header, because the unique_ptr members need the full types of
// TCalc and TSpatialSearch to delete them, and the header only declares those.
TKelvaneThreadJob::~TKelvaneThreadJob() = default;

void TKelvaneThreadJob::Run() {
    // What the last run left is cleared first, so one job object can be run again. FIndex is not
    // among it: StartProgress sets that back.
    FFatalException = nullptr;
    FCancel = false;
    FOutcome = TJobOutcome::joCompleted;
    FRefusal.clear();
    FResultNote.clear();
    FStepText = ExecutingText;
    FUncancellable = false;
    FStageText.clear();
    FLastProgress = 0;
    TProgressOptions options;
    options.ShowCancel = true;
    options.LowPriority = true;
    try {
        GetProgressHost().RunModal([this](TProgressReporter& AReporter) { Execute(&AReporter); }, options);
    } catch (...) {
        // joFailed replaces whatever outcome the body had set before it threw.
        FFatalException = std::current_exception();
        FOutcome = TJobOutcome::joFailed;
        LogFailure();
    }
}

void TKelvaneThreadJob::LogFailure() const {
    // The page says it in a box; the log keeps it, as it keeps the failures
    // of imports and of opening a network. A log that cannot be written
    // loses the line: the box still says it.
    try {
        try {
            // Rethrowing is how the type of a stored exception is found again. One not derived
            // from std::exception has no text of its own and is logged as "Unknown error" through
            // FatalMessage.
            std::rethrow_exception(FFatalException);
        } catch (const std::exception& e) {
            GetLog().LogException(e);
        } catch (...) {
            GetLog().LogError(FatalMessage());
        }
    } catch (...) {
    }
}

// This only records the refusal and does not stop the work: the calling body must return by
// itself, as it does when RefuseWithoutPoints gives true.
void TKelvaneThreadJob::Refuse(const std::string& AText) {
    FOutcome = TJobOutcome::joRefused;
    FRefusal = AText;
    GetLog().LogDebug(AText);
}

bool TKelvaneThreadJob::RefuseWithoutPoints(TKelvaneTable& ATable) {
    // The first record with a point ends the walk; no value is read.
    ATable.Scan();
    ATable.OpenReading({});
    // The loop condition sets this as it tests each record, so it is true only when the walk
    // stopped on a point. An empty table leaves it false and is refused.
    bool found = false;
    try {
        while (!ATable.Eof() && !(found = ATable.FieldIsPoint())) ATable.Next();
    } catch (...) {
        ATable.Close();
        throw;
    }
    ATable.Close();
    if (found) return false;
    Refuse(MsgErrorPrefix + tarnex::Format(MsgTableHasNoPoints, {ATable.PickName()}));
    return true;
}

void TKelvaneThreadJob::AddResultNote(const std::string& AText) {
    // The line break goes before every note but the first: "a" and then "b" give two lines with
    // none left over at the end.
    FResultNote += (FResultNote.empty() ? "" : "\n") + AText;
    GetLog().LogWarning(AText);
}

void TKelvaneThreadJob::NoteTableDamage(TKelvaneTable& ATable) {
    if (const std::string damage = TableDamageOf(ATable); !damage.empty()) AddResultNote(damage);
}

void TKelvaneThreadJob::Execute(TProgressReporter* AReporter) {
    FDialog = AReporter;
    const auto finish = [this] {
        TProgressReporter* d = FDialog;
        // FDialog is cleared before the window closes, so a later report or step text finds no
        // window and does nothing with it.
        FDialog = nullptr;
        if (d) d->Close();
    };
    // These three stand before ExecuteJob runs and are read after it, on the failure path and, for
    // the last two, on the normal one.
    const TKeptAfterFailure kept;
    const TLostText lost;
    const TReplacedOfOthers replaced;
    // While an output waits for another program's put-in-place into its
    // folder, the window says so and Cancel answers.
    std::string textBeforeWait;
    const TOutputWaitScope waits(TOutputWaitCalls{[&] {
                                                      textBeforeWait = FStepText;
                                                      SetStepText(MsgWaitingForOtherMove);
                                                      // True only while there is a window, no cancel has
                                                      // come yet and the work has not passed
                                                      // StartUncancellable.
                                                      return FDialog && !FCancel && !FUncancellable;
                                                  },
                                                  [this] {
                                                      // FCancel is passed as the out parameter too;
                                                      // LocalOnProgress sets the member first and then
                                                      // assigns it to itself, so the value holds.
                                                      LocalOnProgress(nullptr, FLastProgress, FCancel);
                                                      return FCancel;
                                                  },
                                                  [&] { SetStepText(textBeforeWait); }});
    try {
        try {
            ExecuteJob();
        } catch (const EOutputWaitCancelled&) {
            // The output in hand was not put in place; an earlier one of
            // its name stays.
            EndCancelledWhileWaiting();
        }
    } catch (...) {
        // The page says the error; the outputs the failure left with records
        // are said with it, and what their values lost.
        if (!kept.Outputs().empty()) {
            std::string names;
            for (const std::string& o : kept.Outputs()) names += (names.empty() ? "" : ", ") + o;
            FResultNote = tarnex::Format(MsgKeptAfterFailureNote, {names});
        }
        if (!lost.Loss().Empty()) AddResultNote(lost.Note());
        if (!replaced.Files().empty()) AddResultNote(replaced.Note());
        // The work's own failure is what the page shows; a failing restore
        // is only logged here.
        try {
            RestoreNetwork();
        } catch (const std::exception& e) {
            GetLog().LogError(std::string("Restoring the network's directions failed: ") + e.what());
        }
        finish();
        throw;
    }
    if (!lost.Loss().Empty()) AddResultNote(lost.Note());
    if (!replaced.Files().empty()) AddResultNote(replaced.Note());
    try {
        // The reversal is undone while the window is still open, so the modal run does not end
        // with the network half restored. A failure here closes the window and passes on, and Run
        // then reports joFailed even though the body had finished.
        RestoreNetwork();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

std::string TKelvaneThreadJob::FatalMessage() const {
    if (!FFatalException) return {};
    try {
        std::rethrow_exception(FFatalException);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

TKelvaneVehicle& TKelvaneThreadJob::ActiveVehicle() const {
    TKelvaneVehicle* v = FNetwork->Vehicles().Active();
    if (!v) throw tarnex::Exception("No active vehicle");
    return *v;
}

// ---- progress ---------------------------------------------------------------------

bool TKelvaneThreadJob::Progress() {
    // Counted before reporting, so the first call after StartProgress reports 1 and the call for
    // the last of AMax records reports AMax.
    ++FIndex;
    LocalOnProgress(nullptr, FIndex, FCancel);
    return !FCancel;
}

void TKelvaneThreadJob::StartProgress(int32_t AMax) {
    FIndex = 0;
    FLastProgress = 0;
    if (FDialog) FDialog->SetMax(AMax);
}

void TKelvaneThreadJob::StartRemainingTime() {
    if (FDialog) FDialog->StartRemainingTime();
}

void TKelvaneThreadJob::SetStepText(const std::string& AText) {
    FStepText = AText;
    ShowStepText();
}

void TKelvaneThreadJob::StartUncancellable(const std::string& AText) {
    FStepText = AText;
    // Nothing but the next Run sets this back, so the rest of the work counts as one that cannot
    // stop.
    FUncancellable = true;
    ShowStepText();
}

void TKelvaneThreadJob::CalcStageChanged(const tarnex::TProgressStage& AStage) {
    const std::string text = StageText(AStage);
    // An unchanged stage is not sent to the window again.
    if (text == FStageText) return;
    // Kept even when the next line returns, so that a later SetStepText shows the current stage
    // and not an old one.
    FStageText = text;
    if (FCancel && !FUncancellable) return;
    ShowStepText();
}

std::string TKelvaneThreadJob::StageText(const tarnex::TProgressStage& AStage) const {
    // A negative Step means the stage is not part of a list of steps, so no value follows its
    // text.
    if (AStage.Step < 0) return AStage.Text;
    return AStage.Text + " " + tarnex::FloatToStrInvariant(AStage.StepValue);
}

void TKelvaneThreadJob::ShowStepText() {
    if (!FDialog) return;
    // With the default step text a stage takes its place; with any other, such as
    // MsgLocatingPoints, the stage goes on a second line under it.
    std::string text = FStepText;
    if (!FStageText.empty()) text = FStepText == ExecutingText ? FStageText : FStepText + "\n" + FStageText;
    // Back from a wait in a stretch that cannot stop: said as it was.
    if (FUncancellable) FDialog->StartUncancellable(text);
    else FDialog->SetText(text);
}

// Report stands on the left of the || so that it is called even after a cancel and the window
// keeps getting the position. Without a window FCancel stays as it is and is still handed back.
void TKelvaneThreadJob::LocalOnProgress(void*, int32_t AProgress, bool& Cancel) {
    FLastProgress = AProgress;
    // A cancel is never taken back.
    if (FDialog) FCancel = FDialog->Report(AProgress) || FCancel;
    Cancel = FCancel;
}

void TKelvaneThreadJob::MarkCancelled() {
    FOutcome = TJobOutcome::joCancelled;
    GetLog().LogInfo(FCancelledLog);
}

void TKelvaneThreadJob::EndCancelledWhileWaiting() {
    // The base class answers false, so only a job that overrides AnyOutputPutInPlace can end as
    // partial here.
    if (!AnyOutputPutInPlace()) return MarkCancelled();
    MarkPartial();
    GetLog().LogInfo(FCancelledLog);
}

bool TKelvaneThreadJob::PutOutputInPlace(TStagedOutput& AOutput, bool ACancelled) {
    if (!ACancelled) {
        AOutput.Commit();
        return true;
    }
    // True here does not mean that the output is complete. The caller has to decide on MarkPartial
    // itself, as the matrix job does by comparing the report that brought the cancel with the last
    // one.
    if (AOutput.KeepPartial()) return true;
    MarkCancelled();
    return false;
}

// ---- placing the points -------------------------------------------------------------

bool TKelvaneThreadJob::RunLocating(tarnex::TProgressCancel& ASource, const char* AText,
                                    const std::function<void()>& AWork) {
    SetStepText(AText);
    {
        // The calculator reports to the window already (PrepareCalculation).
        std::optional<TProgressHandlerScope> reports;
        // A source that already has a handler keeps it; FCalc does after PrepareCalculation, while
        // FSS gets one for this block only.
        if (!ASource.EventAssigned())
            reports.emplace(ASource, [this](void* Sender, int32_t AProgress, bool& Cancel) {
                LocalOnProgress(Sender, AProgress, Cancel);
            });
        AWork();
    }
    // The source's own flag decides, not FCancel, since it tells whether the source itself was
    // cancelled.
    if (ASource.Cancelled()) {
        MarkCancelled();
        return false;
    }
    SetStepText(ExecutingText);
    return true;
}

bool TKelvaneThreadJob::LocatePoints(std::initializer_list<tarnex::TLocationList*> ALists) {
    // One list for all, so that the bar runs once from start to end.
    tarnex::TLocationList all;
    for (const tarnex::TLocationList* l : ALists)
        if (l)
            for (int32_t i = 0; i < l->Count(); ++i) all.Add((*l)[i]);
    // On a cancel the callers' lists are left untouched, as the results are copied back only
    // below.
    if (!RunLocating(*FSS, MsgLocatingPoints, [&] { FSS->NearestLocationSimpleList(all); })) return false;
    // k runs on across the lists in the order in which they were joined. With lists of 2 and 3
    // points the second takes back all[2] to all[4]; skipping null lists in both loops keeps the
    // two in step.
    int32_t k = 0;
    for (tarnex::TLocationList* l : ALists)
        if (l)
            for (int32_t i = 0; i < l->Count(); ++i) l->SetItem(i, all[k++]);
    return true;
}

// ---- set-up -----------------------------------------------------------------------

void TKelvaneThreadJob::RestoreNetwork() {
    // Each flag is cleared before its swap. A swap reverses whatever state it finds, so a second
    // call must not repeat it, or the network would be turned round again.
    if (FSwapOneWayBack) {
        FSwapOneWayBack = false;
        FNW->SwapOneWay();
    }
    if (FSwapTurnBack) {
        FSwapTurnBack = false;
        FNW->TurnSwap(0);
    }
}

void TKelvaneThreadJob::ReadTimeField(const TKelvaneVehicle& V, bool ADuration) {
    const std::string& field = ADuration ? V.DurationField : V.SpeedField;
    TKelvaneConnection* c = FNetwork->Connection();
    if (!c) throw tarnex::Exception("Could not locate source connection to retrieve fields");
    // A folder connection has its file read directly by the network's own readers; other
    // connections go row by row through a dataset below.
    if (c->ConnectionClass() == ccFolder) {
        const std::string file = FNetwork->TableDATA();
        if (ADuration) FNW->ReadTime(0, file, 0, field);
        else FNW->ReadSpeed(0, file, 0, field, V.SpeedFieldMPH);
        return;
    }
    // A database table: record k gives link k, in the order the import read
    // the rows.
    const TKelvaneTablePtr t = FNetwork->Table();
    if (!t) throw tarnex::Exception("Could not locate source table to retrieve fields " + FNetwork->TableName());
    const std::string schema = FNetwork->TableSchema();
    // The network's own schema goes first; the table's is used only when that is empty.
    std::unique_ptr<TKelvaneDataset> ds = c->RetrieveTableInLinkOrder(t->Name, schema.empty() ? t->Schema : schema);
    if (!ds) throw tarnex::Exception("Could not open the source table " + t->Name);
    ds->Open();
    try {
        TKelvaneField value;
        // Link numbers start at 1. Both the number and the row advance in the loop header, so a
        // row skipped with continue still uses up its link and later values stay on the right one.
        for (int32_t link = 1; !ds->Eof(); ++link, ds->Next()) {
            value.FValue = ds->FieldByName(field);
            // A NULL gives no value: the link keeps its road-class time.
            if (std::holds_alternative<std::monostate>(value.FValue)) continue;
            // A link of no length has no time to set (as the folder readers).
            if (link <= FNW->LinkCount() && FNW->LinkLength(link) == 0) continue;
            float v = value.AsSingle();
            if (ADuration) {
                FNW->SetTime(0, link, v);
            } else {
                // Speeds are set in km/h, so a field value of 50 in miles per hour becomes about
                // 80.47.
                if (V.SpeedFieldMPH) v = static_cast<float>(static_cast<double>(v) * tarnex::KmPerMile);
                FNW->SetSpeed(0, link, v);
            }
        }
    } catch (...) {
        ds->Close();
        throw;
    }
    ds->Close();
}

void TKelvaneThreadJob::ConfigureCalculator(const TKelvaneVehicle& V) {
    tarnex::TCalc& c = *FCalc;
    c.SetThreads(FThreads);
    // The setting is the reverse of the vehicle's: a vehicle that does not use one-way rules makes
    // the calculator ignore them.
    c.SetIgnoreOneway(!V.UseOneWay);
    c.SetMaxSpeed(static_cast<float>(V.MaxSpeed));
    c.SetUTurnAllowed(V.UTurnAllowed);
    c.SetNoDriveThrough(V.NoDriveThrough);
    c.SetDecimalsDist(3);
    c.SetDecimalsTime(2);
    c.SetDistanceUnit(FDistanceUnit);
    // Any value other than 0 or 1 sets no criterion here.
    if (V.RouteCriteria == 0) c.SetShortest(V.UseTurnRestrictions);
    else if (V.RouteCriteria == 1) c.SetFastest(V.UseTurnRestrictions);
    // Limits are numbered from 1 over what the network has, in slot order.
    const TKelvaneNetwork& N = *FNetwork;
    // The order of the two arrays must match, as one index reads both. A network with Limit1 and
    // Limit3 but no Limit2 gives Limit3 the number 2, because only slots that are present raise
    // id. A value of 300 is passed as 255 and -5 as 0.
    const bool has[4] = {N.Limit1, N.Limit2, N.Limit3, N.Avoid1};
    const int32_t values[4] = {V.Limit1, V.Limit2, V.Limit3, V.Avoid1AsByte()};
    // A value outside a byte (a hand-edited settings file) is taken as the
    // nearest byte, as the vehicle page shows it, never wrapped around.
    int32_t id = 0;
    for (int32_t s = 0; s < 4; ++s)
        if (has[s]) c.SetLimit(++id, static_cast<uint8_t>(std::clamp(values[s], 0, 255)));
}

// The order matters: road-class times first, field values over them, then the reversal, and only
// then the calculator and the spatial search on the finished network.
void TKelvaneThreadJob::PrepareCalculation() {
    const TKelvaneVehicle& V = ActiveVehicle();
    FNW = &FNetwork->Network();
    tarnex::TNetwork& nw = *FNW;
    nw.CreateArrayTime(1);
    {
        tarnex::TRoadClassSpeed rcs;
        // Without a speed file every class keeps the loader's 60 km/h.
        if (!V.SpeedFile.empty())
            rcs.LoadFromINI((fs::path(FNetwork->FolderPath) / V.SpeedFile).string(), SpeedValueSection);
        // This gives the links their basic times; a link whose field value is NULL in a database
        // table keeps this one.
        nw.CalculateTime(0, rcs);
    }
    if (V.UseSpeedField) ReadTimeField(V, false);
    // Read after the speed field, so where a vehicle uses both, the duration is what remains.
    if (V.UseDurationField) ReadTimeField(V, true);

    FSwapOneWayBack = false;
    FSwapTurnBack = false;
    if (V.Reverse) {
        if (V.UseOneWay) {
            nw.SwapOneWay();
            // Set only after the swap has returned, so a swap that throws is not undone by
            // RestoreNetwork.
            FSwapOneWayBack = true;
        }
        // Turn restrictions are turned round only when they are loaded and the vehicle uses them.
        // The one-way swap above has its own condition, which is why there are two flags.
        if (FNetwork->TurnsHasBeenLoaded && V.UseTurnRestrictions) {
            nw.TurnSwap(0);
            FSwapTurnBack = true;
        }
    }
    nw.UpdateAlphas();

    FCalc = std::make_unique<tarnex::TCalc>(nw, V.UseTurnRestrictions);
    FCalc->SetOnProgress(
        [this](void* Sender, int32_t AProgress, bool& Cancel) { LocalOnProgress(Sender, AProgress, Cancel); });
    FCalc->SetOnStage([this](void*, const tarnex::TProgressStage& AStage) { CalcStageChanged(AStage); });
    // Called through the virtual method once FCalc exists and has its handlers, so a job's
    // override can add to a calculator that is ready.
    ConfigureCalculator(V);

    FSS = std::make_unique<tarnex::TSpatialSearch>(nw);
    // Emptied first, so no skipped links of an earlier set-up remain. The search is given its
    // address, so it is a member and not a local that would end with this method.
    FBA = tarnex::TBitArray();
    if (V.UseSkipLinkBit) {
        nw.SkipLinks2BitArray(FBA);
        FSS->SetSkipLinks(&FBA);
    } else {
        FSS->SetSkipLinks(nullptr);
    }
}

}  // namespace kelvane
