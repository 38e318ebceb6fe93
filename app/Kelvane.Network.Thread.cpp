/*
 * Opens a network's data files behind the modal progress window and closes them again. The public
 * open calls go through RunAction, which prepares the state shared with readers, then has the
 * progress host run a body that builds one worker object, executes one action and copies out its
 * result and failure text. The worker acts directly on the network object it was given, setting
 * its loaded flags as the steps succeed. A std::exception in a step becomes a false result plus a
 * message.
 */
#include "Kelvane.Network.Thread.h"

#include <filesystem>
#include <string>

#include "Kelvane.Log.h"
#include "Kelvane.ProgressHandlerScope.h"
#include "foundation/tarnex_freedmemory.h"
#include "network/tarnex_network.h"

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// The error_code overload turns a missing or unreadable folder into false instead of an exception,
// and a directory of that name also counts as absent.
bool FileInFolder(const std::string& Folder, const char* Name) {
    std::error_code ec;
    return fs::is_regular_file(fs::path(Folder) / Name, ec);
}

}  // namespace

TKelvaneThreadNetwork::TKelvaneThreadNetwork(TKelvaneNetwork& ANetwork, TProgressReporter* ADialog)
    : FNetwork(ANetwork), FDialog(ADialog) {
    // Without a dialog FReport stays empty, which LocalOnProgress tests before calling it.
    if (FDialog) FReport = FDialog->AsProgressEvent();
}

void TKelvaneThreadNetwork::Execute() {
    FResult = false;
    FFailure.clear();
    try {
        switch (FAction) {
            case tnaOpenAll:
                OpenNetworkFiles();
                OpenRoadNames();
                OpenLimits();
                break;
            case tnaOpen: OpenNetworkFiles(); break;
            case tnaOpenLimit: OpenLimits(); break;
            case tnaOpenRoadName: OpenRoadNames(); break;
        }
        // Reached when no step threw, so a failure halfway through tnaOpenAll leaves the false set
        // at the start.
        FResult = true;
    } catch (const std::exception& E) {
        FFailure = E.what();
        // A log that cannot be written loses the entry; Result still tells.
        try {
            GetLog().LogException(E);
        } catch (const std::exception&) {
        }
    }
    // Runs after success and after a caught failure alike; otherwise the modal window would stay
    // up.
    if (FDialog) FDialog->Close();
}

void TKelvaneThreadNetwork::OpenNetworkFiles() {
    tarnex::TNetwork& nw = FNetwork.Network();
    // An open network keeps its files and turn flag as they are, and tnaOpenAll still goes on to
    // the road names and limits.
    if (nw.IsOpen()) return;
    const TProgressHandlerScope progress(
        nw, [this](void* Sender, int32_t Progress, bool& Cancel) { LocalOnProgress(Sender, Progress, Cancel); });
    const std::string& folder = FNetwork.FolderPath;
    nw.SetDirectory(folder);
    const bool attributes = FNetwork.Attributes && FileInFolder(folder, "attribute.bin");
    const bool spatialIndex = FNetwork.SpatialIndex && FileInFolder(folder, "spatialindex.bin");
    // The configured ID counts only when its index file exists; otherwise 0 is passed to Open.
    const int32_t externalId = FileInFolder(folder, "index1.bin") ? FNetwork.ExternalID : 0;
    nw.Open(attributes, FNetwork.Coord3Cache, spatialIndex, externalId);

    // Cleared before the import, so an exception from it leaves the flag false.
    FNetwork.TurnsHasBeenLoaded = false;
    if (FNetwork.Turn) {
        nw.CreateArrayTurn(1);
        nw.TurnImportTxt(0, FNetwork.TurnFile);
        FNetwork.TurnsHasBeenLoaded = true;
    }
    GetLog().LogDebug("Open Completed Successfully");
}

void TKelvaneThreadNetwork::OpenRoadNames() {
    FNetwork.IsRoadNameOpen = false;
    // A number outside the range, such as 0, opens nothing and is no error; the flag just stays
    // false.
    if (FNetwork.RoadName >= 1 && FNetwork.RoadName <= tarnex::TNetwork::MaxRoadNameFiles) {
        FNetwork.Network().OpenRoadName(FNetwork.RoadName, false);
        FNetwork.IsRoadNameOpen = true;
    }
}

void TKelvaneThreadNetwork::OpenLimits() {
    // Slots 1 to 3 are the limits and slot 4 is Avoid1, the one opened with true as its last
    // argument.
    const bool flags[4] = {FNetwork.Limit1, FNetwork.Limit2, FNetwork.Limit3, FNetwork.Avoid1};
    for (int32_t slot = 1; slot <= 4; ++slot)
        if (flags[slot - 1]) FNetwork.Network().OpenLimit(slot, FNetwork.GetLimitID(slot), slot == 4);
}

void TKelvaneThreadNetwork::LocalOnProgress(void* Sender, int32_t Progress, bool& Cancel) {
    if (FReport) FReport(Sender, Progress, Cancel);
}

// ---- TKelvaneNetwork --------------------------------------------------------------------

bool TKelvaneNetwork::Open() { return RunAction(tnaOpen); }
bool TKelvaneNetwork::OpenAll() { return RunAction(tnaOpenAll); }
bool TKelvaneNetwork::OpenLimit() { return RunAction(tnaOpenLimit); }
bool TKelvaneNetwork::OpenRoadName() { return RunAction(tnaOpenRoadName); }

bool TKelvaneNetwork::RunAction(TThreadNetworkAction AAction) {
    bool result = false;
    FOpenFailure.clear();
    // The library network is made here, on the caller's thread, and the
    // open state is fixed for readers on this thread until the run ends.
    Network();
    FActiveBeforeRun = Active();
    // The release store comes after FActiveBeforeRun is written, so a thread that sees true
    // through an acquire load also sees that value.
    FRunning.store(true, std::memory_order_release);
    // The destructor resets the flag even when RunModal throws.
    struct TRunEnd {
        std::atomic<bool>& Running;
        ~TRunEnd() { Running.store(false, std::memory_order_release); }
    } runEnd{FRunning};
    TProgressOptions options;
    options.ShowCancel = false;
    options.LowPriority = true;
    GetProgressHost().RunModal(
        [&](TProgressReporter& AReporter) {
            TKelvaneThreadNetwork thread(*this, &AReporter);
            thread.SetAction(AAction);
            thread.Execute();
            result = thread.Result();
            FOpenFailure = thread.Failure();
        },
        options);
    return result;
}

void TKelvaneNetwork::Close() {
    // With no library network, or a closed one, just the two flags below are reset.
    if (FNetwork && FNetwork->IsOpen()) {
        FNetwork->Close();
        // Its roads, indexes and the tiles of its alpha shapes go back to
        // the system, not only to the heaps of the threads that made them.
        tarnex::ReturnFreedMemory();
    }
    TurnsHasBeenLoaded = false;
    IsRoadNameOpen = false;
}

}  // namespace kelvane
