/*
 * Exports the selected layers of a network in the order links, nodes, turns. ExportNetwork passes
 * RunNetworkExport to RunNetworkTool as the work to do, and gets its result string from there.
 * Within the run, one staging folder and one output series serve all layers, and an exception
 * skips those still to come.
 */
#include "Kelvane.Network.Export.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "Kelvane.Client.h"
#include "Kelvane.Database.h"
#include "Kelvane.Log.h"
#include "Kelvane.Network.h"
#include "Kelvane.ProgressHandlerScope.h"
#include "Kelvane.ProgressHost.h"
#include "network/tarnex_network.h"
#include "output/Kelvane.OutputFolder.h"
#include "output/Kelvane.OutputSeries.h"
#include "output/Kelvane.StagedOutput.h"

namespace kelvane {

namespace {

std::string OutputFile(const TExportParams& AParams, const TExportLayer& ALayer) {
    return (std::filesystem::path(AParams.Path) / ALayer.File).string();
}

}  // namespace

void RunNetworkExport(tarnex::TNetwork& NW, const TExportParams& P, tarnex::TGISFormat GF, TProgressReporter& R) {
    const TProgressHandlerScope progress(NW, R.AsProgressEvent());
    // Each layer is written aside and put in place whole, over every file
    // of an earlier layer of its name; the files all of them replace are
    // looked at before the first is written.
    TStagingFolder stage(P.Path);
    std::vector<std::string> outputs;
    // Only selected layers are listed, in the order they are written below. Both places build the
    // path with OutputFile, so the series is given the same names at the check and at the write.
    for (const auto& [on, l] : {std::pair{P.ExportLinks, &ExportLinksLayer}, std::pair{P.ExportNodes, &ExportNodesLayer},
                                std::pair{P.ExportTurns, &ExportTurnsLayer}})
        if (on) outputs.push_back(OutputFile(P, *l));
    TOutputSeries series(stage, GF, outputs);
    series.Check();
    const auto layer = [&](const TExportLayer& ALayer, const TOutputWriting& AWrite) {
        R.SetText(ALayer.Text);
        const std::string file = OutputFile(P, ALayer);
        series.Write(file, AWrite);
        // Logged after Write returns, so a layer whose writing raised is never reported as put in
        // place.
        GetLog().LogInfo(MsgOutputPutInPlace + file);
    };
    if (P.ExportLinks)
        layer(ExportLinksLayer, [&](const std::string& F) { NW.ExportLinks(F, GF, nullptr, nullptr, nullptr); });
    if (P.ExportNodes) layer(ExportNodesLayer, [&](const std::string& F) { NW.ExportNodes(F, GF); });
    if (P.ExportTurns) layer(ExportTurnsLayer, [&](const std::string& F) { NW.TurnExportGIS(0, F, GF); });
    GetLog().LogDebug(ExportNetworkCompleted);
}

tarnex::TGISFormat TKelvaneNetwork::OutputFormat() const {
    // The network's own database decides when it has one, otherwise the client's current one.
    return (FDatabase ? *FDatabase : GetClient().Database()).OutputFormat();
}

std::string TKelvaneNetwork::ExportNetwork(const TExportParams& AParams) {
    // The work uses this copy, so changes to the caller's AParams during the run do not reach the
    // export.
    const TExportParams params = AParams;
    return RunNetworkTool(*this, params.Path, [&](tarnex::TNetwork& ANetwork, tarnex::TGISFormat AFormat,
                                           TProgressReporter& AReporter) {
        RunNetworkExport(ANetwork, params, AFormat, AReporter);
    });
}

}  // namespace kelvane
