// TImport::Execute: file kinds, the folder lock, the staging folder and the
// move of a finished network into the output folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "import/tarnex_import.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_networkfiles.h"

namespace tarnex {

namespace fs = std::filesystem;

std::string SiblingFile(const std::string& FileName, const std::string& Ext) {
    const fs::path p(FileName);
    fs::path want = p;
    want.replace_extension(Ext);
    std::error_code ec;
    if (fs::exists(want, ec)) return want.string();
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
    if (f.GetSize() < 262) return 6;
    f.SetPosition(260);
    const uint16_t version = f.ReadUInt16();
    if (version == 500 || version == 1252) return 3;
    if (version == 1500) return 4;
    return 6;
}

namespace {

// An advisory lock on a file in the output folder, held while an import
// writes there; the system drops it when the holder dies, so no stale lock
// can block later imports.
class TFolderLock {
public:
    explicit TFolderLock(const std::string& Dir) {
        const std::string name = Dir + ImportLockFileName;
        fFd = ::open(name.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (fFd < 0) throw EFCreateError("Cannot create " + name);
        if (::flock(fFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fFd);
            throw Exception("Another import is writing into this folder");
        }
    }
    ~TFolderLock() { ::close(fFd); }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

private:
    int fFd = -1;
};

// The network files an import writes, config last.
const char* const NetworkFiles[] = {"coord.bin",  "length.bin",  "link.bin",        "node.bin",
                                    "coord3.bin", "coord3i.bin", "spatialindex.bin"};

}  // namespace

void TImport::Execute() {
    ResetCancelled();
    fNetworkBuilt = false;
    CheckDirectory();
    if (fFiles.empty()) throw Exception("No input files to import");
    std::vector<int32_t> kinds;
    for (const std::string& f : fFiles) kinds.push_back(ImportFileKind(f));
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

void TImport::ImportStaged(int32_t ReadStop, const std::function<void()>& Read) {
    TFolderLock lock(fDirectory);
    const std::string staging = fDirectory + ImportStagingFolder + "/";
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directory(staging);
    fWorkDir = staging;
    try {
        BeginImport();
        SetProgressStart(0);
        SetProgressStop(ReadStop);
        Read();
        if (!Cancelled()) BuildNetwork(ReadStop);
        if (fNetworkBuilt && !ImportCancelled()) {
            // Old header first: a folder caught half way cannot be opened
            // as a network, rather than open as a mix of two.
            fs::remove(fDirectory + ConfigFileName, ec);
            for (const char* name : NetworkFiles) {
                if (fs::exists(staging + name))
                    fs::rename(staging + name, fDirectory + name);
                else
                    fs::remove(fDirectory + name, ec);
            }
            fs::rename(staging + ConfigFileName, fDirectory + ConfigFileName);
        }
    } catch (...) {
        fWorkDir.clear();
        fs::remove_all(staging, ec);
        throw;
    }
    fWorkDir.clear();
    fs::remove_all(staging, ec);
    if (ImportCancelled()) fNetworkBuilt = false;
    fStopTime = std::time(nullptr);
    if (!fNetworkBuilt && !ImportCancelled()) {
        CreateReport();
        throw Exception("No network created: the input holds no valid (poly)line object");
    }
    ProgressExecuteZero();
}

}  // namespace tarnex
