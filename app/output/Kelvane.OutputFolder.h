// The check a tool makes of its output folder before it writes anything, so
// that a missing or read-only folder is said at once and no tool stops after
// some of its files.
#pragma once

#include <functional>
#include <string>

#include "gis/tarnex_giswriter.h"

namespace tarnex {
class TNetwork;
}

namespace kelvane {

inline constexpr const char* NoOutputFolder = "No output folder given";
inline constexpr const char* OutputFolderMissing = "Output folder does not exist: ";
inline constexpr const char* OutputFolderNotWritable = "Output folder cannot be written: ";

// Raises tarnex::Exception with one of the texts above (followed by the
// folder) unless AFolder is an existing folder in which a file can be made.
// The test writes and removes a small file, which also catches what the
// permission bits do not tell (a read-only mount, a full disk's quota).
void CheckOutputFolder(const std::string& AFolder);

class TKelvaneNetwork;
class TProgressReporter;

// A tool that writes into AFolder from the open network: the network must be
// open (tarnex::ENetworkIsClosed) and the folder usable (CheckOutputFolder),
// then ATool runs on a worker behind the modal progress window without
// Cancel, in the workspace's output format; while a put-in-place waits for
// another program's output into the folder, the window says so. Its
// exception is raised here.
// The result says what values of the outputs ATool put in place lost
// characters to their code page (LostTextNote, also logged as a warning);
// "" when none did.
using TNetworkTool = std::function<void(tarnex::TNetwork&, tarnex::TGISFormat, TProgressReporter&)>;
std::string RunNetworkTool(TKelvaneNetwork& ANetwork, const std::string& AFolder, const TNetworkTool& ATool);

}  // namespace kelvane
