// The small system helpers of the application: the program's own file and
// folder, the user's local application-data and documents folders, opening
// a file or web address with the desktop, and the program's version.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kelvane {

// The full path of the program file (from /proc/self/exe, at any length);
// "" when it cannot be read.
std::string GetExeFileName();
// Its folder with a trailing "/".
std::string GetExeFolder();
// $XDG_DATA_HOME (an absolute path), else ~/.local/share; with a trailing "/".
std::string GetLocalAppDataFolder();
// The user's documents folder: what `xdg-user-dir DOCUMENTS` answers, else
// ~/Documents; without a trailing "/".
std::string GetDocumentsFolder();

// Opens File (relative names against Folder) with the desktop's default
// program through Prompts; a refusal is logged as an error. True when the
// desktop took it.
bool ExecuteFile(const std::string& File, const std::string& Folder = "");

// What the user is told when a file or folder the program shows could not
// be opened: AWhat (as "The folder"), the path, then the reason.
inline constexpr const char* OpenFailedMiddle = " could not be opened: ";
inline constexpr const char* OpenFailedMissing = "it does not exist.";
inline constexpr const char* OpenFailedNoProgram = "no program on this computer is set up to open it.";
// ExecuteFile of APath for the user, who is told in an error box when the
// desktop refused it. True when the desktop took it.
bool OpenForUser(const std::string& APath, const std::string& AWhat);

// Major, minor, release and build of the program.
std::array<uint16_t, 4> ReadVersionNumbers();
// "2.5.0.117".
std::string GetFullVersion();
// Major "." minor, minor with two digits: 2.5 gives "2.05", 2.12 "2.12".
std::string GetShortVersion();
std::string ShortVersionText(uint16_t Major, uint16_t Minor);

}  // namespace kelvane
