#include "Kelvane.Network.Topology.h"

#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <vector>

#include "Kelvane.Log.h"
#include "Kelvane.Network.h"
#include "Kelvane.ProgressHandlerScope.h"
#include "Kelvane.ProgressHost.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_network_exportframe.h"
#include "output/Kelvane.OutputFolder.h"
#include "output/Kelvane.OutputSeries.h"
#include "output/Kelvane.StagedOutput.h"
#include "search/tarnex_routecalc.h"
#include "search/tarnex_spatialsearch.h"

namespace kelvane {

namespace {

using tarnex::TGISField;

std::string OutputFile(const TTopologyParams& AParams, const TTopologyOutput& AOutput) {
    return (std::filesystem::path(AParams.Path) / AOutput.File).string();
}

// The shortest text that reads back as the same double, "." as separator.
std::string RoundTripText(double AValue) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, AValue);
    return std::string(buf, r.ptr);
}

// A layer of one object per listed link, with the link's full geometry. The
// fields are declared with width 0 and 0 decimals; a layer left without
// Finish (an exception on the way) is removed by its frame.
class TLinkLayer {
public:
    TLinkLayer(tarnex::TNetwork& ANetwork, const std::string& AFile, tarnex::TGISFormat AFormat,
               std::initializer_list<std::pair<const char*, TGISField>> AFields)
        : FNetwork(ANetwork), FFrame(ANetwork, AFile, AFormat) {
        FFrame.W().StartHeader(static_cast<int32_t>(AFields.size()), tarnex::otPline);
        for (const auto& [name, type] : AFields) FFrame.W().AddField(name, type, 0, 0);
    }
    void Add(int32_t ALink, const std::string& AAttrib) {
        FFrame.W().AddObject(1, false, AAttrib);
        FFrame.W().AddSection(1, FNetwork.GetGISSection(ALink));
    }
    void Finish() { FFrame.Finish(); }

private:
    tarnex::TNetwork& FNetwork;
    tarnex::TExportFrame FFrame;
};

void WriteShortLinks(tarnex::TNetwork& NW, const std::string& AFile, tarnex::TGISFormat GF, double AKm) {
    TLinkLayer layer(NW, AFile, GF, {{"LinkID", tarnex::gfInteger}, {"Length", tarnex::gfFloat}});
    for (int32_t link = 1; link <= NW.LinkCount(); ++link) {
        const double L = NW.LinkLength(link);
        if (L != 0 && L < AKm) layer.Add(link, std::to_string(link) + "," + RoundTripText(L));
    }
    layer.Finish();
}

void WriteLoopLinks(tarnex::TNetwork& NW, const std::string& AFile, tarnex::TGISFormat GF) {
    TLinkLayer layer(NW, AFile, GF, {{"LinkID", tarnex::gfInteger}});
    for (int32_t link = 1; link <= NW.LinkCount(); ++link)
        if (NW.LoopLink(link)) layer.Add(link, std::to_string(link));
    layer.Finish();
}

// The library refuses an empty location list; no crossing still gets its
// file, with the fields the library would have declared.
void WriteOverpasses(tarnex::TNetwork& NW, tarnex::TSpatialSearch& SS, const std::string& AFile,
                     tarnex::TGISFormat GF) {
    tarnex::TLocationList LL;
    SS.FindOverpasses(LL);
    if (LL.Count() > 0) {
        NW.ExportLocationList(AFile, GF, LL);
        return;
    }
    tarnex::TExportFrame frame(NW, AFile, GF);
    frame.W().StartHeader(2, tarnex::otPoint);
    frame.W().AddField("Link", tarnex::gfInteger, 9, 0);
    frame.W().AddField("Percent", tarnex::gfFloat, 0, 0);
    frame.Finish();
}

// The links whose entry in A is selected, with the entry as a second field
// when AWithNumber.
void WriteSubNetLinks(tarnex::TNetwork& NW, const std::string& AFile, tarnex::TGISFormat GF,
                      const tarnex::TIntegerArray& A, bool AWithNumber) {
    if (AWithNumber) {
        TLinkLayer layer(NW, AFile, GF, {{"LinkID", tarnex::gfInteger}, {"Subnet", tarnex::gfInteger}});
        for (int32_t link = 1; link <= NW.LinkCount() && static_cast<size_t>(link) < A.size(); ++link)
            if (A[static_cast<size_t>(link)] != 0)
                layer.Add(link, std::to_string(link) + "," + std::to_string(A[static_cast<size_t>(link)]));
        layer.Finish();
        return;
    }
    TLinkLayer layer(NW, AFile, GF, {{"LinkID", tarnex::gfInteger}});
    for (int32_t link = 1; link <= NW.LinkCount() && static_cast<size_t>(link) < A.size(); ++link)
        if (A[static_cast<size_t>(link)] == 1) layer.Add(link, std::to_string(link));
    layer.Finish();
}

// The files the checks of AParams put in place, in the order they run; the
// sub-network checks only on a network without loop links (ALoops).
std::vector<std::string> PlannedOutputs(const TTopologyParams& AParams, bool ALoops) {
    const std::pair<bool, const TTopologyOutput*> checks[] = {
        {AParams.ObjectCheck, &TopologyObjectCheck},
        {AParams.ShortLinks, &TopologyShortLinks},
        {AParams.LoopLinks, &TopologyLoopLinks},
        {AParams.ParallelLinks, &TopologyParallelLinks},
        {AParams.NonConnectedN, &TopologyNonConnectedN},
        {AParams.NonConnectedL, &TopologyNonConnectedL},
        {AParams.OverPasses, &TopologyOverPasses},
        {!ALoops && AParams.SubNet, &TopologySubNet},
        {!ALoops && AParams.SubNetExtended, &TopologySubNetEx},
        {!ALoops && AParams.CulDeSacCurb, &TopologyCulDeSacCurb},
    };
    std::vector<std::string> files;
    for (const auto& [on, output] : checks)
        if (on) files.push_back(OutputFile(AParams, *output));
    return files;
}

}  // namespace

std::string TTopologyResult::Note() const {
    std::string note;
    if (!FoundNothing.empty()) {
        note = MsgCheckFoundNothing;
        for (size_t k = 0; k < FoundNothing.size(); ++k) note += (k ? ", " : "") + FoundNothing[k];
    }
    if (!Removed.empty()) {
        note += (note.empty() ? "" : "\n") + std::string(MsgChecksFilesRemoved);
        for (size_t k = 0; k < Removed.size() && k < MaxFilesInTopologyNote; ++k) note += (k ? ", " : "") + Removed[k];
        if (Removed.size() > MaxFilesInTopologyNote)
            note += " and " + std::to_string(Removed.size() - MaxFilesInTopologyNote) + " more (the log names them)";
    }
    return note;
}

TTopologyResult RunTopologyChecks(tarnex::TNetwork& NW, const TTopologyParams& P, tarnex::TGISFormat GF,
                                  TProgressReporter& R) {
    TTopologyResult result;
    const bool loops = NW.LoopLinks();
    // Each check writes aside and is put in place when it has run, so that
    // a check that now finds nothing (and writes no file) leaves no file of
    // an earlier run to pass its faults off as current. The files all the
    // checks replace are looked at before the first is written.
    TStagingFolder stage(P.Path);
    TOutputSeries series(stage, GF, PlannedOutputs(P, loops));
    series.Check();
    // Only an output with files is said to be put in place; a check that
    // found nothing is said as such, with the earlier files it removed.
    const auto check = [&](const TTopologyOutput& AOutput, const TOutputWriting& AWrite) {
        const std::string file = OutputFile(P, AOutput);
        series.Write(file, AWrite);
        const TSeriesOutput& done = series.Last();
        if (!done.Files.empty()) GetLog().LogInfo(MsgOutputPutInPlace + file);
        if (done.Records) return;
        result.FoundNothing.push_back(AOutput.Text);
        GetLog().LogInfo(MsgCheckFoundNothing + std::string(AOutput.Text));
        if (!done.Files.empty() || done.Removed.empty()) return;
        std::string removed;
        for (const std::string& name : done.Removed) {
            const std::string path = (std::filesystem::path(P.Path) / name).string();
            result.Removed.push_back(path);
            removed += (removed.empty() ? "" : ", ") + path;
        }
        GetLog().LogInfo(MsgCheckFilesRemoved + removed);
    };
    {
        const TProgressHandlerScope progress(NW, R.AsProgressEvent());
        if (P.ObjectCheck) {
            R.SetText(TopologyObjectCheck.Text);
            check(TopologyObjectCheck, [&](const std::string& F) { NW.ObjectCheck(F, GF, ObjectCheckTurnAngle); });
        }
        if (P.ShortLinks) {
            R.SetText(TopologyShortLinks.Text);
            check(TopologyShortLinks,
                  [&](const std::string& F) { WriteShortLinks(NW, F, GF, P.ShortLinksValue / 1000); });
        }
        if (P.LoopLinks)
            check(TopologyLoopLinks, [&](const std::string& F) {
                if (!loops) return;
                R.SetText(TopologyLoopLinks.Text);
                WriteLoopLinks(NW, F, GF);
            });
        if (P.ParallelLinks) {
            R.SetText(TopologyParallelLinks.Text);
            check(TopologyParallelLinks, [&](const std::string& F) { NW.ParallelLinks(F, GF); });
        }
    }
    // The searches are made only for a check that uses them: building one
    // on a large network costs time, and the files are the same.
    if (P.NonConnectedN || P.NonConnectedL || P.OverPasses) {
        tarnex::TSpatialSearch SS(NW);
        const TProgressHandlerScope progress(SS, R.AsProgressEvent());
        if (P.NonConnectedN) {
            R.SetText(TopologyNonConnectedN.Text);
            check(TopologyNonConnectedN, [&](const std::string& F) {
                SS.FindNonConnectedNodes(F, GF, P.NonConnectedNValue / 1000);
            });
        }
        if (P.NonConnectedL) {
            R.SetText(TopologyNonConnectedL.Text);
            check(TopologyNonConnectedL,
                  [&](const std::string& F) { SS.FindNonConnected(F, GF, P.NonConnectedLValue / 1000); });
        }
        if (P.OverPasses) {
            R.SetText(TopologyOverPasses.Text);
            check(TopologyOverPasses, [&](const std::string& F) { WriteOverpasses(NW, SS, F, GF); });
        }
    }
    // The sub-network checks need a network without loop links; on one with
    // loops they are skipped (and an earlier file of theirs stays, as of a
    // check not made).
    if (!loops && (P.SubNet || P.SubNetExtended || P.CulDeSacCurb)) {
        tarnex::TRouteCalc RC(NW, false);
        const TProgressHandlerScope progress(RC, R.AsProgressEvent());
        RC.SetUTurnAllowed(false);
        RC.SetIgnoreOneway(false);
        tarnex::TIntegerArray A;
        // The window's text changes only when there is something to write.
        const auto subnet = [&](const TTopologyOutput& AOutput, int32_t AFound, bool AWithNumber) {
            check(AOutput, [&](const std::string& F) {
                if (AFound == 0) return;
                R.SetText(AOutput.Text);
                WriteSubNetLinks(NW, F, GF, A, AWithNumber);
            });
        };
        if (P.SubNet) subnet(TopologySubNet, RC.SubNet(A), true);
        A.clear();
        if (P.SubNetExtended) subnet(TopologySubNetEx, RC.SubNetEx(A), false);
        A.clear();
        if (P.CulDeSacCurb) subnet(TopologyCulDeSacCurb, RC.CulDeSacCurb(A), false);
    }
    GetLog().LogDebug(TopologyCheckCompleted);
    return result;
}

std::string TKelvaneNetwork::TopologyCheck(const TTopologyParams& AParams) {
    const TTopologyParams params = AParams;
    TTopologyResult result;
    const std::string note = RunNetworkTool(*this, params.Path, [&](tarnex::TNetwork& ANetwork,
                                                                    tarnex::TGISFormat AFormat,
                                                                    TProgressReporter& AReporter) {
        result = RunTopologyChecks(ANetwork, params, AFormat, AReporter);
    });
    const std::string found = result.Note();
    return found.empty() ? note : note.empty() ? found : found + "\n" + note;
}

}  // namespace kelvane
