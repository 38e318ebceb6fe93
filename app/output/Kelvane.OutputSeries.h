// A run that puts several outputs into one folder (every record's file of a
// per-record isochrone, the layers of a network export, the files of the
// topology checks) says what it changed as a whole.
//
// Before the first output is written, every earlier file that any of them
// would replace or remove is looked at (Kelvane.OutputReplace.h): one this
// user cannot replace stops the run with nothing changed, rather than after
// some outputs are in place. Whatever still stops the run later (a file put
// in the way since, a writer's failure) is said naming the outputs that
// were put in place and those that were not.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Kelvane.OutputReplace.h"
#include "Kelvane.StagedOutput.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

// The log line of each output a series put in place, followed by its path.
inline constexpr const char* MsgOutputPutInPlace = "Put in place: ";
// What a failure after some outputs says of them.
inline constexpr const char* MsgOutputsPutInPlace = "Put in place before this: ";
inline constexpr const char* MsgOutputsWithoutFile = "Found nothing, so no file was written: ";
inline constexpr const char* MsgOutputsNotPutInPlace = "Not put in place: ";
inline constexpr const char* MsgOutputKeptPartly = " (with the records written before the failure)";

// A failure of a series after some of its outputs were put in place; it
// keeps the class of the failure it tells of, for the log.
class EOutputsPartlyPlaced : public tarnex::Exception {
public:
    EOutputsPartlyPlaced(const std::string& AText, std::string AClass)
        : tarnex::Exception(AText), FClass(std::move(AClass)) {}
    const char* ClassName() const noexcept override { return FClass.c_str(); }

private:
    std::string FClass;
};

// Looks at every earlier file that putting each of AOutputs (paths without
// extension in the folder AFolderFd, shown as AFolder) in place in AFormat
// would replace or remove; the refusal of the first that cannot be put in
// place, "" when all can. An entry that is no plain file (a folder, a link)
// under any name of an output's files refuses it here, before the first
// output is written: the put-in-place of that output would refuse to move
// a file over it.
std::string CheckOutputsReplaceable(int AFolderFd, const std::string& AFolder,
                                    const std::vector<std::string>& AOutputs, tarnex::TGISFormat AFormat);

// What putting one output of a series in place did.
struct TSeriesOutput {
    std::string Output;
    // The names of its files now in the folder; none when its writer made
    // none (it found nothing to write).
    std::vector<std::string> Files;
    // The names of the earlier files of its name that went, not made again.
    std::vector<std::string> Removed;
    // False when its writer put out no record (also with files: a layer
    // with its fields and no object).
    bool Records = false;
};

class TOutputSeries {
public:
    // AOutputs: every output the run puts in place into AStage's folder, in
    // the order it writes them.
    TOutputSeries(TStagingFolder& AStage, tarnex::TGISFormat AFormat, std::vector<std::string> AOutputs);

    // Raises, with nothing changed, when an output cannot be put in place
    // over the files of its name (CheckOutputsReplaceable).
    void Check() const;
    // Writes AOutput as WriteStagedOutput does; a failure raises saying
    // which outputs of the series were put in place (those with files, and
    // apart those that found nothing and have none) and which were not
    // (EOutputsPartlyPlaced) once any was. A cancel while waiting for
    // another program passes as it is.
    void Write(const std::string& AOutput, const TOutputWriting& AWrite);
    // As Write, but once AWrite has returned AKeep is asked whether to put
    // the output in place: false (the user's cancel cut its work short)
    // removes its files, leaves an earlier output of its name as it was and
    // returns false.
    bool Write(const std::string& AOutput, const TOutputWriting& AWrite, const std::function<bool()>& AKeep);

    const std::vector<std::string>& Placed() const { return FPlaced; }
    // What the last Write that put its output in place did.
    const TSeriesOutput& Last() const { return FDone.back(); }

private:
    // AFailure said with the outputs put in place and those not, AOutput
    // being the one in hand (APartly: put in place with the records before
    // the failure).
    [[noreturn]] void Fail(const std::exception& AFailure, const std::string& AOutput, bool APartly) const;

    TStagingFolder& FStage;
    tarnex::TGISFormat FFormat;
    std::vector<std::string> FOutputs;
    std::vector<std::string> FPlaced;
    std::vector<TSeriesOutput> FDone;
};

}  // namespace kelvane
