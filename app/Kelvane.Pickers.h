// The modal pickers of pages and dialogs. Each shows its dialog through
// Prompts and returns true only when the user confirmed and the choice
// passed its checks; the path argument then holds the choice, otherwise it
// keeps its old value. A failed check is an error box.
#pragma once

#include <string>

namespace kelvane {

inline constexpr const char* InvalidCharsInFolderPath = "Invalid Chars in Folder Path";
inline constexpr const char* FolderPathDoesNotExist = "Folder Path does not Exist";

// A path may not hold NUL, a control character or a wildcard.
bool IsValidPathText(const std::string& APath);

// The chosen folder must be a valid path whose containing folder exists.
bool SelectFolder(std::string& AFolder, const std::string& ATitle);
// One file type "All" (*.*); the proposed name is the part of AFileName
// after its last "\", "/" or ":".
bool SelectSaveFile(std::string& AFileName, const std::string& ATitle);
// AFilter: "Text|*.ext|..." pairs.
bool SelectOpenFile(std::string& AFileName, const std::string& ATitle, const std::string& AFilter);

}  // namespace kelvane
