// Network folders: the form a folder path is stored in, and when two paths
// name one folder. The file system decides the latter: a symbolic link to a
// network's folder, a bind mount of it or another spelling of its path is
// that network's folder. Every place that asks whether a folder is a known
// network's folder (the workspace's look-up, Add Network, the question
// before an import replaces a network, the load of the workspace) asks
// SameFolder or compares TFolderIdentity, so they all agree.
//
// The path the user gave is what is kept and shown; identity is only
// compared.
#pragma once

#include <sys/types.h>

#include <string>

namespace kelvane {

// The folder as stored: without a trailing "/" (the root "/" excepted), "//"
// and "/./" folded, and "x/.." as the system resolves it: to the folder
// above x, or, when x is a symbolic link, to the folder above where it
// leads (which then stands for the part up to x).
std::string NormalizeFolderPath(const std::string& APath);

// What makes a path's folder that folder, taken when made: an existing
// folder's device and inode number; for a path that names nothing (yet),
// or that cannot be looked at, its normal form.
class TFolderIdentity {
public:
    explicit TFolderIdentity(const std::string& APath);
    // Both exist: the same device and inode. Otherwise: the same normal
    // form (two spellings of one missing folder are one folder).
    bool operator==(const TFolderIdentity& AOther) const;
    bool Exists() const { return FExists; }
    const std::string& NormalPath() const { return FNormal; }

private:
    std::string FNormal;
    bool FExists = false;
    dev_t FDevice = 0;
    ino_t FInode = 0;
};

// Whether A and B name one folder (see TFolderIdentity). Two empty paths
// are one; an empty path and another are not.
bool SameFolder(const std::string& A, const std::string& B);

// Whether AFolder holds a network, in or out of the workspace: the library
// network's files (tarnex_config.ini) or a network's settings file
// (Kelvane2_Network.ini). AName gets the name that settings file gives the
// network ("" when it gives none or cannot be read).
bool FolderHoldsNetwork(const std::string& AFolder, std::string& AName);

}  // namespace kelvane
