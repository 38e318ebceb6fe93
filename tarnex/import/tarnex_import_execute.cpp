// TImport::Execute: file kinds, the folder lock, the staging folder and the
// move of a finished network into the output folder.
#include <filesystem>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "import/tarnex_import.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_networkfiles.h"
#include "network/tarnex_networkmove.h"

namespace tarnex {

namespace fs = std::filesystem;

// Picks the reader for a list of input files and runs it in a staging folder under the folder
// lock. Execute requires one kind for the whole list, and ImportStaged joins the reader and
// BuildNetwork into one step. That step runs directly when the caller already stages, otherwise
// through ImportStagedHere, which commits the move only for a built, uncancelled network. fWorkDir
// points at the staging folder during the build and is cleared on success and failure alike.
std::string SiblingFile(const std::string& FileName, const std::string& Ext) {
    const fs::path p(FileName);
    fs::path want = p;
    want.replace_extension(Ext);
    std::error_code ec;
    if (fs::exists(want, ec)) return want.string();
    // Without an exact match the folder is searched ignoring ASCII case, so roads.shp with .dbf
    // also finds ROADS.DBF. If that fails too, the wanted name is returned, so a result does not
    // prove that the file exists.
    const std::string stem = UpperCaseAscii(p.stem().string() + Ext);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (UpperCaseAscii(e.path().filename().string()) == stem) return e.path().string();
    return want.string();
}

int32_t ImportFileKind(const std::string& FileName) {
    const std::string ext = UpperCaseAscii(fs::path(FileName).extension().string());
    if (ext == ".SHP") return 1;
    if (ext == ".MIF") return 2;
    if (ext != ".TAB") return 0;
    const std::string map = SiblingFile(FileName, ".map");
    std::error_code ec;
    if (!fs::exists(map, ec)) return 5;
    TVeskFileStream f(map, fmOpenRead | fmShareDenyWrite);
    // The version word fills bytes 260 and 261, so a shorter file cannot hold it.
    if (f.GetSize() < 262) return 6;
    f.SetPosition(260);
    const uint16_t version = f.ReadUInt16();
    if (version == 500 || version == 1252) return 3;
    if (version == 1500) return 4;
    return 6;
}

void TImport::Execute() {
    ResetCancelled();
    fNetworkBuilt = false;
    fInputDamage.clear();
    CheckDirectory();
    if (fFiles.empty()) throw Exception("No input files to import");
    std::vector<int32_t> kinds;
    for (const std::string& f : fFiles) kinds.push_back(ImportFileKind(f));
    // Kinds are compared, not extensions: TAB files of kinds 3 and 4 do not mix either. After this
    // loop kinds[0] speaks for every input.
    for (int32_t k : kinds)
        if (k != kinds[0]) throw Exception("Only a single type of files are allowed");
    switch (kinds[0]) {
        case 0:
            throw Exception("Only MIF/SHP/TAB files are allowed in the list");
        case 5:
            throw Exception("TAB file has no MAP component");
        case 6:
            throw Exception("Unsupported MAP file encountered");
        default:
            break;
    }

    ImportStaged(26, [&] {
        switch (kinds[0]) {
            case 1:
                ImportSHP();
                break;
            case 2:
                ImportMIF();
                break;
            case 3:
                ImportTAB(0);
                break;
            case 4:
                ImportTAB(1);
                break;
        }
    });
}

void TImport::ImportStagedHere(const std::function<void()>& Build) {
    // The lock object lives to the end of the function, so finishing an old move, the build and
    // the commit all happen under it.
    TNetworkFolderLock lock(fDirectory, false);
    // A move that a killed import left goes first: its staged files are the
    // network the folder is committed to.
    FinishNetworkMove(fDirectory, true);
    const std::string staging = fDirectory + ImportStagingFolder + "/";
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directory(staging);
    fWorkDir = staging;
    try {
        Build();
        if (fNetworkBuilt && !ImportCancelled()) {
            fWorkDir.clear();
            CommitNetworkMove(fDirectory);
        }
    } catch (...) {
        fWorkDir.clear();
        // Once the journal is written the staged files belong to it.
        if (!std::filesystem::exists(fDirectory + NetworkMoveJournalName, ec)) fs::remove_all(staging, ec);
        throw;
    }
    fWorkDir.clear();
    fs::remove_all(staging, ec);
}

void TImport::ImportStaged(int32_t ReadStop, const std::function<void()>& Read) {
    const auto build = [&] {
        BeginImport();
        SetProgressStart(0);
        SetProgressStop(ReadStop);
        Read();
        // A cancelled read skips the build, and fNetworkBuilt stays false as BeginImport left it.
        if (!Cancelled()) BuildNetwork(ReadStop);
    };
    // Directory is a staging folder whose holder has the lock and moves the
    // whole import once it is complete.
    if (fStagedByCaller)
        build();
    else
        ImportStagedHere(build);
    // A cancel that arrives after the build still counts: the flag is withdrawn, and the run then
    // ends without the exception below.
    if (ImportCancelled()) fNetworkBuilt = false;
    // Set before CreateReport, which prints it as the end time.
    fStopTime = std::time(nullptr);
    if (!fNetworkBuilt && !ImportCancelled()) {
        CreateReport();
        throw Exception("No network created: the input holds no valid (poly)line object");
    }
    ProgressExecuteZero();
}

}  // namespace tarnex
