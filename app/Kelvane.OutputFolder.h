// The check a tool makes of its output folder before it writes anything, so
// that a missing or read-only folder is said at once and no tool stops after
// some of its files.
#pragma once

#include <string>

namespace kelvane {

inline constexpr const char* NoOutputFolder = "No output folder given";
inline constexpr const char* OutputFolderMissing = "Output folder does not exist: ";
inline constexpr const char* OutputFolderNotWritable = "Output folder cannot be written: ";

// Raises tarnex::Exception with one of the texts above (followed by the
// folder) unless AFolder is an existing folder in which a file can be made.
// The test writes and removes a small file, which also catches what the
// permission bits do not tell (a read-only mount, a full disk's quota).
void CheckOutputFolder(const std::string& AFolder);

}  // namespace kelvane
