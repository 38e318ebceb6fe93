// The modal pickers of pages and dialogs. Each shows its dialog through
// Prompts and returns true only when the user confirmed and the choice
// passed its checks; the path argument then holds the choice, otherwise it
// keeps its old value. A failed check is an error box.
//
// The dialog starts at the current value: a folder picker in that folder, a
// file picker in the value's folder with its name proposed. A value that is
// no whole path is taken in ABaseFolder, the folder the caller writes such a
// name into (an empty value starts in ABaseFolder itself, or without one in
// the user's home), never in the program's working folder.
#pragma once

#include <string>

namespace kelvane {

inline constexpr const char* InvalidCharsInFolderPath = "Invalid Chars in Folder Path";
inline constexpr const char* FolderPathDoesNotExist = "Folder Path does not Exist";

// A path may not hold NUL, a control character or a wildcard.
bool IsValidPathText(const std::string& APath);

// Where a picker starts for AValue: AValue when it is a whole path or there
// is no base; else AValue taken in ABaseFolder (ABaseFolder for "").
std::string PickerStartPath(const std::string& AValue, const std::string& ABaseFolder);
// Where a tool writes what its output edit names: the picker's start path
// for the same text, so that the tool writes where the picker looked; ""
// for an empty edit.
std::string OutputPathIn(const std::string& AText, const std::string& ABaseFolder);

// The chosen folder must be a valid path whose containing folder exists.
bool SelectFolder(std::string& AFolder, const std::string& ATitle, const std::string& ABaseFolder = {});
// One file type "All" (*.*); the proposed name is the part of AFileName
// after its last "\", "/" or ":".
bool SelectSaveFile(std::string& AFileName, const std::string& ATitle, const std::string& ABaseFolder = {});
// AFilter: "Text|*.ext|..." pairs.
bool SelectOpenFile(std::string& AFileName, const std::string& ATitle, const std::string& AFilter,
                    const std::string& ABaseFolder = {});

}  // namespace kelvane
