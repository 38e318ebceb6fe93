#include "Kelvane.OutputFolder.h"

#include <unistd.h>

#include <cstdlib>

#include <filesystem>

#include "Kelvane.Network.h"
#include "Kelvane.ProgressHost.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

namespace fs = std::filesystem;

void CheckOutputFolder(const std::string& AFolder) {
    if (AFolder.empty()) throw tarnex::Exception(NoOutputFolder);
    std::error_code ec;
    if (!fs::is_directory(AFolder, ec)) throw tarnex::Exception(OutputFolderMissing + AFolder);
    // mkstemp picks a name no other file has, so nothing of the user's is
    // touched.
    std::string probe = (fs::path(AFolder) / ".kelvane-write-test-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) throw tarnex::Exception(OutputFolderNotWritable + AFolder);
    ::close(fd);
    ::unlink(probe.c_str());
}

void RunNetworkTool(TKelvaneNetwork& ANetwork, const std::string& AFolder, const TNetworkTool& ATool) {
    if (!ANetwork.Active()) throw tarnex::ENetworkIsClosed("Network is not open");
    CheckOutputFolder(AFolder);
    const tarnex::TGISFormat format = ANetwork.OutputFormat();
    tarnex::TNetwork& nw = ANetwork.Network();
    GetProgressHost().RunModal([&](TProgressReporter& AReporter) { ATool(nw, format, AReporter); });
}

}  // namespace kelvane
