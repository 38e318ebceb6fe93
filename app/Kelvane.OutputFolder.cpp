/*
 * Lets a network tool run only once its network is open and a trial file could be made in the
 * output folder, then logs and returns any note the run leaves.
 */
#include "Kelvane.OutputFolder.h"

#include <unistd.h>

#include <cstdlib>

#include <filesystem>

#include "Kelvane.Log.h"
#include "Kelvane.LostText.h"
#include "Kelvane.Network.h"
#include "Kelvane.ProgressHost.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

namespace fs = std::filesystem;

void CheckOutputFolder(const std::string& AFolder) {
    if (AFolder.empty()) throw tarnex::Exception(NoOutputFolder);
    // Given ec, is_directory returns false instead of throwing, so a folder that cannot be
    // examined is also reported as missing.
    std::error_code ec;
    if (!fs::is_directory(AFolder, ec)) throw tarnex::Exception(OutputFolderMissing + AFolder);
    // mkstemp picks a name no other file has, so nothing of the user's is
    // touched.
    std::string probe = (fs::path(AFolder) / ".kelvane-write-test-XXXXXX").string();
    // mkstemp writes the chosen name over the X's in probe, so the unlink below removes that very
    // file.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) throw tarnex::Exception(OutputFolderNotWritable + AFolder);
    ::close(fd);
    ::unlink(probe.c_str());
}

std::string RunNetworkTool(TKelvaneNetwork& ANetwork, const std::string& AFolder, const TNetworkTool& ATool) {
    if (!ANetwork.Active()) throw tarnex::ENetworkIsClosed("Network is not open");
    CheckOutputFolder(AFolder);
    const tarnex::TGISFormat format = ANetwork.OutputFormat();
    tarnex::TNetwork& nw = ANetwork.Network();
    std::string note;
    GetProgressHost().RunModal([&](TProgressReporter& AReporter) {
        // The outputs are put in place on this worker.
        const TLostText lost;
        ATool(nw, format, AReporter);
        // Copied out here because lost ends with this lambda.
        note = lost.Note();
    });
    if (!note.empty()) GetLog().LogWarning(note);
    return note;
}

}  // namespace kelvane
