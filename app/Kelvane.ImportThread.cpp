/*
 * Runs an import on a worker behind a modal window, tells the user how it ended, and holds the
 * steps for a file taken from a folder. RunImportThread calls Run inside the window and afterwards
 * reads the result, cancel flag and texts left in the thread object. Run opens the staging folder,
 * calls the kind's Execute and commits only after full success. The folder kind's Execute builds
 * the network first when geography is wanted, then adds the attribute files step by step, stopping
 * at a cancel.
 */
#include "Kelvane.ImportThread.h"

#include <filesystem>

#include "Kelvane.Log.h"
#include "Kelvane.Prompts.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "import/tarnex_import.h"
#include "import/tarnex_importattributes.h"
#include "import/tarnex_importstaging.h"
#include "network/tarnex_configfile.h"

namespace kelvane {

TKelvaneImportThread::TKelvaneImportThread(TKelvaneConnection& AConnection, const TImportParams& AParams)
    : FConnection(AConnection), FParams(AParams) {}

void TKelvaneImportThread::LocalOnProgress(void*, int32_t Progress, bool& Cancel) {
    // FDialog is null until Run sets it, so no importer may report before then. The window's
    // answer goes two ways: to the importer through Cancel, and into FCancel for the checks
    // between steps.
    FCancel = FDialog->Report(Progress);
    Cancel = FCancel;
}

void TKelvaneImportThread::Fail(const std::exception& E) {
    // The text is redacted once, before it is stored, so the log line and the later error box show
    // the same wording.
    FErrorText = Redact(E.what());
    GetLog().Log(std::string(LogTagException) + TLog::ExceptionClassName(E) + " : " + FErrorText);
}

void TKelvaneImportThread::Run(TProgressReporter& ADialog) {
    FDialog = &ADialog;
    FResult = false;
    FLeftOut.clear();
    try {
        // The lock is held and the staging folder kept until the import is
        // in place or dropped.
        tarnex::TImportStaging staging(FParams.Path);
        // FCancel is tested again because a cancel may have come in during the last step. FResult
        // is set after Commit, so a Commit that throws counts as a failed import.
        if (Execute(staging) && !FCancel) {
            staging.Commit();
            FResult = true;
        }
    } catch (const std::exception& E) {
        FResult = false;
        // An importer stopped by the user's cancel is no failure.
        if (!FCancel) Fail(E);
    }
    // Reached after success, cancel and failure alike. The staging object has gone out of scope by
    // now, so its clean-up is over before the window is told to close.
    ADialog.Close();
}

bool RefuseImportWithoutNetwork(const TImportParams& AParams) {
    if (AParams.Geography) return false;
    std::error_code ec;
    // With the error code passed in, a path that cannot be examined counts as holding no network
    // instead of throwing.
    if (!AParams.Path.empty() && std::filesystem::is_regular_file(
                                     std::filesystem::path(AParams.Path) / tarnex::ConfigFileName, ec))
        return false;
    const std::string text = "The folder " + AParams.Path + " holds no network to add attributes to";
    GetLog().LogDebug(text);
    GetPrompts().ShowError(text);
    return true;
}

bool RunImportThread(TKelvaneImportThread& AThread, TImportParams& AParams, bool ADatabaseKind) {
    if (RefuseImportWithoutNetwork(AParams)) return false;
    GetProgressHost().RunModal(
        [&](TProgressReporter& R) {
            if (ADatabaseKind) R.StartRemainingTime();
            AThread.Run(R);
        },
        {.ShowCancel = true, .LowPriority = true});
    TLog& log = GetLog();
    const auto line = [&](const char* AText) { ADatabaseKind ? log.LogDebug(AText) : log.LogInfo(AText); };
    // The order of the branches matters: a result with omissions must not be logged as a plain
    // success, and a cancel is logged without an error box.
    if (AThread.Result() && !AThread.LeftOut().empty()) {
        std::string text;
        for (const std::string& l : AThread.LeftOut()) {
            log.LogWarning(l);
            text += (text.empty() ? "" : "\n") + l;
        }
        line(ImportCompletedWithWarnings);
        GetPrompts().ShowWarning(text);
    } else if (AThread.Result())
        line("Import Completed Successfully");
    else if (AThread.Cancel())
        line("Import Canceled");
    else if (!AThread.ErrorText().empty())
        GetPrompts().ShowError(AThread.ErrorText());
    // The settings go back after a failure or cancel too, with the changes the run made, such as
    // an external-id field that was cleared.
    AParams = AThread.Params();
    return AThread.Result();
}

std::string ExternalIdLeftOut(const std::string& AField, const std::exception& E) {
    std::string why = E.what();
    // Only this kind of exception carries a value, so the message can name one to look for, as in:
    // (first duplicate: "17").
    if (const auto* d = dynamic_cast<const tarnex::EExternalIdDuplicates*>(&E))
        why += " (first duplicate: \"" + d->DuplicateValue() + "\")";
    return "The External ID field " + AField + " was not imported: " + why +
           ". The network was built without external IDs.";
}

// ---- folder ----------------------------------------------------------------------------------

namespace {

// The table of a line file: ".DAT" beside a native table, ".DBF" beside the
// others (an existing sibling in another letter case is taken).
std::string AttributeTable(const std::string& AFileName) {
    // Upper-casing lets "roads.tab" match as well: it leads to the .DAT file, while "roads.shp"
    // leads to the .DBF.
    const std::string ext = tarnex::UpperCaseAscii(std::filesystem::path(AFileName).extension().string());
    return tarnex::SiblingFile(AFileName, ext == ".TAB" ? ".DAT" : ".DBF");
}

}  // namespace

bool TKelvaneThreadFolder::Execute(tarnex::TImportStaging& AStaging) {
    const TKelvaneTablePtr table = FConnection.FirstTableSelected();
    if (!table) throw tarnex::Exception("No table selected to import");
    const auto progress = [this](void* Sender, int32_t Progress, bool& Cancel) {
        LocalOnProgress(Sender, Progress, Cancel);
    };
    TLog& log = GetLog();

    if (FParams.Geography) {
        tarnex::TImport imp;
        imp.Add(table->FileName());
        // Heights need both ends of a line, so one field name alone is ignored. FieldIndex looks
        // the names up in the table, which is why an unscanned table is scanned first.
        if (!FParams.ZFrom.empty() && !FParams.ZTo.empty()) {
            if (!table->Scanned) FConnection.Scan(*table);
            imp.SetZFromField(table->FieldIndex(FParams.ZFrom));
            imp.SetZToField(table->FieldIndex(FParams.ZTo));
        }
        imp.SetCoordSys(FParams.CoordSys);
        imp.SetPrj(FParams.PRJ);
        imp.SetAllowLoops(FParams.AllowLoops);
        // Zero stands for no code given, and the importer is then left as it is.
        if (FParams.EPSG != 0) imp.SetEPSG(FParams.EPSG);
        imp.SetOnProgress(progress);
        AStaging.Attach(imp);
        imp.Execute();
        // Execute may return normally after a cancel, so the flag decides here and not an
        // exception.
        if (FCancel) return false;
        try {
            imp.CreateReport();
            log.LogDebug("Report Created");
        } catch (const std::exception& E) {
            log.LogException(E);
        }
    }

    tarnex::TImportAttributes a;
    a.SetCodepageDbf(static_cast<uint16_t>(FParams.Codepage));
    a.Add(AttributeTable(table->FileName()));
    a.SetOnProgress(progress);
    // This importer is given the staging folder by path, so its files stay out of the network
    // folder until Run commits. That holds as well when no geography was imported and they are to
    // join an existing network.
    a.SetDirectory(AStaging.StagingDirectory());
    // A step that ran and saw the cancel ends the import; so does a failure
    // of any step but the external ids (its exception escapes to Run).
    const auto step = [&](const std::string& AField, const std::function<void()>& ACall) {
        // A field the user did not choose counts as a step done.
        if (AField.empty()) return true;
        ACall();
        return !FCancel;
    };
    if (!step(FParams.Attribute, [&] { a.ExecuteAttribute(0, FParams.Attribute, tarnex::fkDBF); })) return false;
    if (!step(FParams.ExternalIdInt, [&] {
            try {
                a.ExecuteExternalIDint(0, FParams.ExternalIdInt, tarnex::fkDBF, FParams.Externalidfield_int64);
            } catch (const std::exception& E) {
                // A failure during a cancel is not recorded as an omission; step sees the flag and
                // ends the import.
                if (FCancel) return;
                log.LogException(E);
                // The text needs the field's name, so it is made before the name is cleared.
                // Clearing it keeps the settings handed back from claiming ids the network lacks.
                FLeftOut.push_back(ExternalIdLeftOut(FParams.ExternalIdInt, E));
                FParams.ExternalIdInt.clear();
            }
        }))
        return false;
    if (!step(FParams.ExternalIdStr, [&] {
            try {
                a.ExecuteExternalIDstring(0, FParams.ExternalIdStr, tarnex::fkDBF);
            } catch (const std::exception& E) {
                if (FCancel) return;
                // As with the integer ids, the import goes on without them, and the omission turns
                // the final message into a warning.
                log.LogError(std::string("Import Error: ") + E.what() + ", ignoring");
                FLeftOut.push_back(ExternalIdLeftOut(FParams.ExternalIdStr, E));
                FParams.ExternalIdStr.clear();
            }
        }))
        return false;
    if (!step(FParams.Roadname, [&] {
            a.SetRoadNameFileIndex(1);
            a.ExecuteRoadname(0, FParams.Roadname, tarnex::fkDBF);
        }))
        return false;
    const std::string* limits[] = {&FParams.Limit1Field, &FParams.Limit2Field, &FParams.Limit3Field,
                                   &FParams.Avoid1Field};
    for (int32_t i = 0; i < 4; ++i)
        if (!step(*limits[i], [&] {
                // Limit1Field gets 1 and so on up to Avoid1Field with 4, the same numbers the
                // database import gives these fields.
                a.SetLimitFileIndex(i + 1);
                a.ExecuteLimit(0, *limits[i], tarnex::fkDBF, 0, 1);
            }))
            return false;
    return true;
}

}  // namespace kelvane
