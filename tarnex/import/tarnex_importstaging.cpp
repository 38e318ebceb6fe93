/*
 * Gathers the output of several import steps in a subfolder of the network folder and hands it to
 * the move code in one go. The constructor locks, tidies and seeds the folder, and the lock
 * outlives the destructor's cleanup because members are destroyed after its body.
 */
#include "import/tarnex_importstaging.h"

#include <filesystem>

#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_networkmove.h"

namespace tarnex {

namespace fs = std::filesystem;

TImportStaging::TImportStaging(const std::string& Directory) : fDirectory(Directory) {
    if (fDirectory.empty()) throw Exception("Directory is not set");
    if (fDirectory.back() != '/') fDirectory += '/';
    std::error_code ec;
    if (!fs::is_directory(fDirectory, ec)) throw Exception("Output directory does not exist");
    fLock = std::make_unique<TNetworkFolderLock>(fDirectory, false);
    // Must come before the staging folder is emptied: an unfinished move may still need the files
    // staged there.
    FinishNetworkMove(fDirectory, true);
    fStaging = fDirectory + NetworkStagingFolder + "/";
    fs::remove_all(fStaging, ec);
    fs::create_directory(fStaging);
    if (fs::exists(fDirectory + ConfigFileName, ec)) fs::copy_file(fDirectory + ConfigFileName, fStaging + ConfigFileName);
}

TImportStaging::~TImportStaging() {
    std::error_code ec;
    // Once a journal is written the staged files belong to it.
    if (!fs::exists(fDirectory + NetworkMoveJournalName, ec)) fs::remove_all(fStaging, ec);
}

void TImportStaging::Attach(TBaseImport& AImport) const {
    AImport.SetDirectory(fStaging);
    AImport.SetStagedByCaller(true);
}

void TImportStaging::Commit() {
    if (fCommitted) throw Exception("The import is already in place");
    CommitImportMove(fDirectory);
    // Reached only when the move did not throw, so a failed Commit is not refused when called
    // again.
    fCommitted = true;
}

}  // namespace tarnex
