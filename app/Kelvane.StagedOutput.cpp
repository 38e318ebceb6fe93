#include "Kelvane.StagedOutput.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "Kelvane.Log.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

namespace fs = std::filesystem;

TStagedOutput::TStagedOutput(const std::string& AOutput) : FOutput(AOutput), FPath(AOutput) {
    const fs::path output(AOutput);
    const fs::path parent = output.has_parent_path() ? output.parent_path() : fs::path(".");
    // mkdtemp picks a name no other file has; a hidden folder, gone again
    // when the run ends.
    std::string folder = (parent / ".kelvane-output-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return;
    FFolder = folder;
    FPath = (fs::path(FFolder) / output.filename()).string();
}

TStagedOutput::~TStagedOutput() {
    if (FFolder.empty()) return;
    try {
        Commit();
    } catch (const std::exception& e) {
        GetLog().LogError(std::string("Putting the output in place failed: ") + e.what());
        Discard();
    }
}

bool TStagedOutput::Empty() const {
    // Written in place: whatever the run did is there already.
    if (FFolder.empty()) return false;
    std::error_code ec;
    return fs::is_empty(FFolder, ec) || ec;
}

void TStagedOutput::Commit() {
    if (FFolder.empty()) return;
    const fs::path target = fs::path(FOutput).has_parent_path() ? fs::path(FOutput).parent_path() : fs::path(".");
    std::string failed;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(FFolder, ec)) {
        // A rename within one folder's tree replaces the old file at once:
        // it is never half overwritten.
        std::error_code rc;
        fs::rename(e.path(), target / e.path().filename(), rc);
        if (rc && failed.empty()) failed = e.path().filename().string() + ": " + rc.message();
    }
    if (ec && failed.empty()) failed = ec.message();
    Discard();
    if (!failed.empty()) throw tarnex::Exception("Could not put the output in place: " + failed);
}

void TStagedOutput::Discard() noexcept {
    if (FFolder.empty()) return;
    std::error_code ec;
    fs::remove_all(FFolder, ec);
    FFolder.clear();
}

}  // namespace kelvane
