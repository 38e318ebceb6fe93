#include "Kelvane.Network.Export.h"

#include <filesystem>

#include "Kelvane.Client.h"
#include "Kelvane.Database.h"
#include "Kelvane.Log.h"
#include "Kelvane.Network.h"
#include "Kelvane.OutputFolder.h"
#include "Kelvane.ProgressHandlerScope.h"
#include "Kelvane.ProgressHost.h"
#include "network/tarnex_network.h"

namespace kelvane {

namespace {

std::string OutputFile(const TExportParams& AParams, const TExportLayer& ALayer) {
    return (std::filesystem::path(AParams.Path) / ALayer.File).string();
}

}  // namespace

void RunNetworkExport(tarnex::TNetwork& NW, const TExportParams& P, tarnex::TGISFormat GF, TProgressReporter& R) {
    const TProgressHandlerScope progress(NW, R.AsProgressEvent());
    if (P.ExportLinks) {
        R.SetText(ExportLinksLayer.Text);
        NW.ExportLinks(OutputFile(P, ExportLinksLayer), GF, nullptr, nullptr, nullptr);
    }
    if (P.ExportNodes) {
        R.SetText(ExportNodesLayer.Text);
        NW.ExportNodes(OutputFile(P, ExportNodesLayer), GF);
    }
    if (P.ExportTurns) {
        R.SetText(ExportTurnsLayer.Text);
        NW.TurnExportGIS(0, OutputFile(P, ExportTurnsLayer), GF);
    }
    GetLog().LogDebug(ExportNetworkCompleted);
}

tarnex::TGISFormat TKelvaneNetwork::OutputFormat() const {
    return (FDatabase ? *FDatabase : GetClient().Database()).OutputFormat();
}

void TKelvaneNetwork::ExportNetwork(const TExportParams& AParams) {
    const TExportParams params = AParams;
    RunNetworkTool(*this, params.Path, [&](tarnex::TNetwork& ANetwork, tarnex::TGISFormat AFormat,
                                           TProgressReporter& AReporter) {
        RunNetworkExport(ANetwork, params, AFormat, AReporter);
    });
}

}  // namespace kelvane
