// The topology checks of an open network: bad link shapes, short, loop and
// parallel links, nodes and links close together without being joined,
// crossings without a node, pieces that cannot be reached, links that cannot
// be left again and cul-de-sacs without a U-turn. Each selected check writes
// one GIS file into the output folder, in the workspace's output format.
//
// TKelvaneNetwork::TopologyCheck checks the folder, then runs the checks on a
// worker behind the modal progress window (no Cancel); RunTopologyChecks is
// that worker's body.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter.h"

namespace tarnex {
class TNetwork;
}

namespace kelvane {

class TProgressReporter;

struct TTopologyParams {
    std::string Path;  // output folder
    bool ObjectCheck = false;
    bool ShortLinks = false;
    double ShortLinksValue = 0;  // metres
    bool LoopLinks = false;
    bool ParallelLinks = false;
    bool NonConnectedN = false;
    double NonConnectedNValue = 0;  // metres
    bool NonConnectedL = false;
    double NonConnectedLValue = 0;  // metres
    bool OverPasses = false;
    bool SubNet = false;
    bool SubNetExtended = false;
    bool CulDeSacCurb = false;
};

// One check: the window's text while it runs and the file it writes (the
// writer adds the format's extension).
struct TTopologyOutput {
    const char* Text;
    const char* File;
};
inline constexpr TTopologyOutput TopologyObjectCheck{"Objects check", "ObjectCheck"};
inline constexpr TTopologyOutput TopologyShortLinks{"Short links", "ShortLinks"};
inline constexpr TTopologyOutput TopologyLoopLinks{"Loop links", "LoopLinks"};
inline constexpr TTopologyOutput TopologyParallelLinks{"Parallel links", "ParallelLinks"};
inline constexpr TTopologyOutput TopologyNonConnectedN{"Non-Connected Nodes", "NonConnectedNodes"};
inline constexpr TTopologyOutput TopologyNonConnectedL{"Non-Connected Links", "NonConnectedLinks"};
inline constexpr TTopologyOutput TopologyOverPasses{"Overpasses", "OverPasses"};
inline constexpr TTopologyOutput TopologySubNet{"Subnets", "SubNet"};
inline constexpr TTopologyOutput TopologySubNetEx{"Subnets - extended", "SubNetEx"};
inline constexpr TTopologyOutput TopologyCulDeSacCurb{"Cul-de-sac - Uturn", "CulDeSacUturn"};

inline constexpr const char* TopologyCheckCompleted = "Topology Check Completed";

// The sharp-turn tolerance of the object check, in degrees.
inline constexpr int32_t ObjectCheckTurnAngle = 45;

// What a run says of the checks that found nothing: a log line for each,
// followed by its text ("Loop links"), and one for the earlier files of
// such a check that went, so that no old fault passes for a current one,
// followed by their paths. The note of the run's end box names the same,
// the files with these texts.
inline constexpr const char* MsgCheckFoundNothing = "Found nothing: ";
inline constexpr const char* MsgCheckFilesRemoved = "Removed the earlier files of a check that found nothing: ";
inline constexpr const char* MsgChecksFilesRemoved =
    "Removed the earlier files of the checks that found nothing, so that no old fault passes for a current one: ";
// The most files the note names; the log names them all.
inline constexpr size_t MaxFilesInTopologyNote = 20;

// What the checks of a run found, for its end box.
struct TTopologyResult {
    // The texts of the checks that found nothing, in the order they ran
    // ("Objects check", "Loop links").
    std::vector<std::string> FoundNothing;
    // The paths of the earlier files those checks removed.
    std::vector<std::string> Removed;
    // The lines of the end box's note; "" when every check found something.
    std::string Note() const;
};

// Runs the selected checks on ANetwork (open, its files in a checked folder)
// reporting to AReporter, and logs the completion line. Each check that runs
// replaces every file of its earlier output, also when it now writes none;
// the log names each output put in place that has files, each check that
// found nothing and the earlier files that went for it.
// An exception ends the run at once; files already written stay.
TTopologyResult RunTopologyChecks(tarnex::TNetwork& ANetwork, const TTopologyParams& AParams,
                                  tarnex::TGISFormat AFormat, TProgressReporter& AReporter);

}  // namespace kelvane
