#include "Kelvane.Network.Folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "Kelvane.Config.h"
#include "Kelvane.Network.h"
#include "network/tarnex_configfile.h"

namespace kelvane {

namespace {

// Whether a path is in its normal form already (most stored paths are): no
// empty, "." or ".." part and no separator at its end. Spares a start the
// parsing of a thousand paths.
bool IsNormalFolderPath(std::string_view APath) {
    if (APath.empty() || APath.back() == '/') return false;
    size_t i = APath.front() == '/' ? 1 : 0;
    while (i <= APath.size()) {
        const size_t e = std::min(APath.find('/', i), APath.size());
        const std::string_view part = APath.substr(i, e - i);
        if (part.empty() || part == "." || part == "..") return false;
        i = e + 1;
    }
    return true;
}

// The folder ".." leads to from AFolder, as the system goes: from where a
// link leads, not from the folder that holds the link.
std::filesystem::path ParentOf(const std::filesystem::path& AFolder) {
    std::error_code ec;
    if (std::filesystem::is_symlink(AFolder, ec)) {
        const std::filesystem::path real = std::filesystem::canonical(AFolder, ec);
        if (!ec) return real.parent_path();
    }
    return AFolder.parent_path();
}

}  // namespace

std::string NormalizeFolderPath(const std::string& APath) {
    if (APath.empty()) return {};
    if (IsNormalFolderPath(APath)) return APath;
    std::filesystem::path out;
    for (const std::filesystem::path& part : std::filesystem::path(APath)) {
        if (part.empty() || part == ".") continue;
        if (part != "..") out /= part;
        // Above a relative path's start, nothing is known to fold.
        else if (out.empty() || out.filename() == "..") out /= part;
        else if (out != out.root_path()) out = ParentOf(out);
    }
    const std::string s = out.string();
    return s.empty() ? std::string(".") : s;
}

TFolderIdentity::TFolderIdentity(const std::string& APath) : FNormal(NormalizeFolderPath(APath)) {
    // stat follows links to their end; a dangling link names nothing.
    struct stat st {};
    if (!FNormal.empty() && ::stat(FNormal.c_str(), &st) == 0) {
        FExists = true;
        FDevice = st.st_dev;
        FInode = st.st_ino;
    }
}

bool TFolderIdentity::operator==(const TFolderIdentity& AOther) const {
    if (FExists && AOther.FExists) return FDevice == AOther.FDevice && FInode == AOther.FInode;
    return FNormal == AOther.FNormal;
}

bool SameFolder(const std::string& A, const std::string& B) {
    // One spelling is one folder without asking the file system.
    const std::string a = NormalizeFolderPath(A), b = NormalizeFolderPath(B);
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    return TFolderIdentity(a) == TFolderIdentity(b);
}

bool FolderHoldsNetwork(const std::string& AFolder, std::string& AName) {
    AName.clear();
    if (AFolder.empty()) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool files = fs::is_regular_file(fs::path(AFolder) / tarnex::ConfigFileName, ec);
    const std::string settings = NetworkConfigFile(AFolder);
    if (!fs::is_regular_file(settings, ec)) return files;
    // Read only: the file belongs to a network that may be no entry of the
    // workspace, and nothing of it is written here.
    try {
        tarnex::TMyinifile ini(settings, tarnex::ieUtf8);
        AName = ini.ReadString(NetSectionSettings, "Name", "");
    } catch (const std::exception&) {
        AName.clear();
    }
    return true;
}

}  // namespace kelvane
