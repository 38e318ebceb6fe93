// The network export: the open network written back out as GIS layers (its
// links with their attributes, its nodes with their degree, the turn
// restrictions of set 0) into an output folder, in the workspace's output
// format.
//
// TKelvaneNetwork::ExportNetwork checks the folder, then writes the selected
// layers on a worker behind the modal progress window (no Cancel);
// RunNetworkExport is that worker's body.
#pragma once

#include <string>

#include "gis/tarnex_giswriter.h"

namespace tarnex {
class TNetwork;
}

namespace kelvane {

class TProgressReporter;

struct TExportParams {
    std::string Path;  // output folder
    bool ExportLinks = false;
    bool ExportNodes = false;
    bool ExportTurns = false;
};

// One layer: the window's text while it is written and its file (the writer
// adds the format's extension).
struct TExportLayer {
    const char* Text;
    const char* File;
};
inline constexpr TExportLayer ExportLinksLayer{"Exporting links", "Links"};
inline constexpr TExportLayer ExportNodesLayer{"Exporting nodes", "Nodes"};
inline constexpr TExportLayer ExportTurnsLayer{"Exporting turns", "Turns"};

inline constexpr const char* ExportNetworkCompleted = "Export Network Completed";

// Writes the selected layers of ANetwork (open, the folder checked)
// reporting to AReporter, and logs the completion line. An exception (the
// library's "Full network could not be exported (2 GB limit reached)" after
// the links that fit among them) ends the run: later layers are not written.
void RunNetworkExport(tarnex::TNetwork& ANetwork, const TExportParams& AParams, tarnex::TGISFormat AFormat,
                      TProgressReporter& AReporter);

}  // namespace kelvane
