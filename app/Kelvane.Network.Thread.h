// TKelvaneThreadNetwork: the worker body that opens a network's files, its
// road-name set and its limit files behind the progress window. One object
// serves one call of TKelvaneNetwork::RunAction: the host runs Execute on its
// worker while the window is shown modally, without a Cancel button.
//
// Failures are not thrown to the caller: the exception is written to the log
// as an exception entry, the remaining steps are skipped and Result stays
// false; the network stays as far as the library got.
#pragma once

#include <cstdint>
#include <string>

#include "Kelvane.Network.h"
#include "Kelvane.ProgressHost.h"
#include "foundation/tarnex_types.h"

namespace kelvane {

class TKelvaneThreadNetwork {
public:
    // ADialog: the window to report to and to close at the end; nullptr
    // reports nowhere.
    TKelvaneThreadNetwork(TKelvaneNetwork& ANetwork, TProgressReporter* ADialog);
    TKelvaneThreadNetwork(const TKelvaneThreadNetwork&) = delete;
    TKelvaneThreadNetwork& operator=(const TKelvaneThreadNetwork&) = delete;

    // Runs the steps of Action; never throws a std::exception.
    void Execute();

    // The network files, unless the library network is open already: the
    // open options from the settings and the files present, then the turn
    // file into set 0. Progress goes to the window only while this runs.
    void OpenNetworkFiles();
    // The road-name set RoadName when it is 1..99; IsRoadNameOpen tells.
    void OpenRoadNames();
    // The flagged limit files under their limit IDs in slot order.
    void OpenLimits();
    // The library network's progress handler during OpenNetworkFiles.
    void LocalOnProgress(void* Sender, int32_t Progress, bool& Cancel);

    // True when the action ran to its end.
    bool Result() const { return FResult; }
    // The message of the failure that ended it early; empty otherwise.
    const std::string& Failure() const { return FFailure; }
    TThreadNetworkAction Action() const { return FAction; }
    void SetAction(TThreadNetworkAction Value) { FAction = Value; }

private:
    TKelvaneNetwork& FNetwork;
    TProgressReporter* FDialog;
    tarnex::TProgressCancelEvent FReport;  // FDialog's Report as the library's callback
    bool FResult = false;
    std::string FFailure;
    TThreadNetworkAction FAction = tnaOpenAll;
};

}  // namespace kelvane
