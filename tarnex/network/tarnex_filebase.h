// The base of every object that owns files of a network folder: the folder,
// the scrambling key of its data files and an open flag.
#pragma once

#include <cstdint>
#include <string>

#include "network/tarnex_progress.h"

namespace tarnex {

class TFileBase : public TProgressCancel {
public:
    // Not open, key 0, the process's current folder.
    TFileBase();

    const std::string& Directory() const { return fDirectory; }
    // Ignored while open: files must not move under an open object. Stored
    // with a trailing '/'; an empty text stays empty.
    void SetDirectory(const std::string& Value);

    bool IsOpen() const { return fIsOpen; }
    void SetIsOpen(bool Value) { fIsOpen = Value; }

    // 0 = the data files are stored plain.
    int64_t EncryptionKey() const { return fEncryptionKey; }
    void SetEncryptionKey(int64_t Value) { fEncryptionKey = Value; }

    // Raises Exception "Output directory does not exist" or "Output directory
    // is not writeable". Every writer of a folder calls it before its first file.
    void CheckDirectory() const;

protected:
    int64_t fEncryptionKey = 0;
    bool fIsOpen = false;
    std::string fDirectory;
};

}  // namespace tarnex
