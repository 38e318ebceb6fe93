#include "Kelvane.OutputSeries.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "Kelvane.Log.h"
#include "Kelvane.OutputMove.h"
#include "Kelvane.OutputReplace.h"
#include "Kelvane.OutputWait.h"

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// The most outputs a failure's message names; the log names them all.
constexpr size_t MaxNamedInMessage = 20;

}  // namespace

std::string CheckOutputsReplaceable(int AFolderFd, const std::string& AFolder,
                                    const std::vector<std::string>& AOutputs, tarnex::TGISFormat AFormat) {
    if (AFolderFd < 0) return {};
    const std::vector<std::string> exts = tarnex::GISOutputExtensions(AFormat);
    for (const std::string& output : AOutputs) {
        // Every name the output's files may take, folders included: which
        // of them its writer makes is known only once it has written, and
        // a folder in the way of one would stop the run after the outputs
        // before it were put in place.
        const std::string stem = fs::path(output).filename().string();
        std::vector<std::string> names;
        for (const std::string& ext : exts) names.push_back(stem + ext);
        const TReplaceCheck check = CheckReplaceable(AFolderFd, AFolder, output, names);
        if (!check.Blocked.empty()) return check.Blocked;
    }
    return {};
}

TOutputSeries::TOutputSeries(TStagingFolder& AStage, tarnex::TGISFormat AFormat, std::vector<std::string> AOutputs)
    : FStage(AStage), FFormat(AFormat), FOutputs(std::move(AOutputs)) {}

void TOutputSeries::Check() const {
    const std::string blocked = CheckOutputsReplaceable(FStage.FolderFd(), FStage.Folder(), FOutputs, FFormat);
    if (!blocked.empty()) throw tarnex::Exception(blocked);
}

void TOutputSeries::Write(const std::string& AOutput, const TOutputWriting& AWrite) { Write(AOutput, AWrite, {}); }

bool TOutputSeries::Write(const std::string& AOutput, const TOutputWriting& AWrite,
                          const std::function<bool()>& AKeep) {
    TStagedOutput output(FStage, AOutput, FFormat);
    try {
        AWrite(output.Path());
        if (AKeep && !AKeep()) {
            output.Discard();
            return false;
        }
        output.Commit();
    } catch (const EOutputWaitCancelled&) {
        throw;
    } catch (const std::exception& e) {
        const bool partly = output.KeepAfterFailure();
        if (FPlaced.empty() && !partly) throw;
        Fail(e, AOutput, partly);
    }
    FPlaced.push_back(AOutput);
    FDone.push_back({AOutput, output.PlacedFiles(), output.RemovedFiles(), output.RecordWritten()});
    return true;
}

void TOutputSeries::Fail(const std::exception& AFailure, const std::string& AOutput, bool APartly) const {
    std::string text = AFailure.what();
    const std::string nothing = MsgNothingChanged;
    if (text.size() >= nothing.size() && text.compare(text.size() - nothing.size(), nothing.size(), nothing) == 0)
        text.resize(text.size() - nothing.size());
    while (!text.empty() && text.back() == '.') text.pop_back();
    // An output that found nothing has no file to name as put in place.
    std::vector<std::string> placed, none, rest;
    for (const TSeriesOutput& o : FDone) (o.Files.empty() ? none : placed).push_back(o.Output);
    if (APartly) placed.push_back(AOutput + MsgOutputKeptPartly);
    for (const std::string& o : FOutputs)
        if (std::find(FPlaced.begin(), FPlaced.end(), o) == FPlaced.end() && !(APartly && o == AOutput))
            rest.push_back(o);
    // A run of thousands of records names them all in the log only.
    const bool all = placed.size() + none.size() + rest.size() <= MaxNamedInMessage;
    const auto list = [&](const std::vector<std::string>& AItems, bool AAll) {
        std::string names;
        for (size_t k = 0; k < AItems.size() && (AAll || k < MaxNamedInMessage / 2); ++k)
            names += (k ? ", " : "") + AItems[k];
        if (names.empty()) return std::string("none");
        if (!AAll && AItems.size() > MaxNamedInMessage / 2)
            names += " and " + std::to_string(AItems.size() - MaxNamedInMessage / 2) + " more";
        return names;
    };
    if (!all) {
        LogQuietly(false, MsgOutputsPutInPlace + list(placed, true));
        if (!none.empty()) LogQuietly(false, MsgOutputsWithoutFile + list(none, true));
        LogQuietly(false, MsgOutputsNotPutInPlace + list(rest, true));
    }
    text += std::string(". ") + MsgOutputsPutInPlace + list(placed, all) + ". ";
    if (!none.empty()) text += MsgOutputsWithoutFile + list(none, all) + ". ";
    text += MsgOutputsNotPutInPlace + list(rest, all) + (all ? "" : " (the log names every one)");
    throw EOutputsPartlyPlaced(text, TLog::ExceptionClassName(AFailure));
}

}  // namespace kelvane
