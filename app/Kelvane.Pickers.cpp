/*
 * Turns the current value of an edit into a start path, shows the picker through the installed
 * prompts and checks the answer before it is handed back. The folder, save and open pickers share
 * one route: the value is resolved against the base folder, the dialog answers, Checked filters
 * the answer, and the caller's string is assigned last, so a cancel or a failed check leaves it
 * untouched.
 */
#include "Kelvane.Pickers.h"

#include <filesystem>

#include "Kelvane.Prompts.h"

namespace kelvane {

namespace fs = std::filesystem;

bool IsValidPathText(const std::string& APath) {
    // Bytes are read as unsigned: as a negative signed char, a UTF-8 byte such as 0xC3 would count
    // as below 0x20 and be refused.
    for (const unsigned char c : APath)
        if (c < 0x20 || c == '*' || c == '?') return false;
    return true;
}

std::string PickerStartPath(const std::string& AValue, const std::string& ABaseFolder) {
    if (ABaseFolder.empty() || fs::path(AValue).is_absolute()) return AValue;
    if (AValue.empty()) return ABaseFolder;
    return (fs::path(ABaseFolder) / AValue).string();
}

std::string OutputPathIn(const std::string& AText, const std::string& ABaseFolder) {
    return AText.empty() ? AText : PickerStartPath(AText, ABaseFolder);
}

namespace {

// The answer when it is a valid path; else the error box and none.
std::optional<std::string> Checked(std::optional<std::string> AChoice) {
    if (!AChoice) return std::nullopt;
    if (!IsValidPathText(*AChoice)) {
        GetPrompts().ShowError(InvalidCharsInFolderPath);
        return std::nullopt;
    }
    return AChoice;
}

}  // namespace

bool SelectFolder(std::string& AFolder, const std::string& ATitle, const std::string& ABaseFolder) {
    const std::optional<std::string> chosen =
        Checked(GetPrompts().SelectFolder(ATitle, PickerStartPath(AFolder, ABaseFolder)));
    if (!chosen) return false;
    std::error_code ec;
    // Only the parent must exist, so a new folder "/data/new" passes when "/data" is there; a bare
    // "new" has no parent and is refused.
    const fs::path parent = fs::path(*chosen).parent_path();
    if (parent.empty() || !fs::is_directory(parent, ec)) {
        GetPrompts().ShowError(FolderPathDoesNotExist);
        return false;
    }
    AFolder = *chosen;
    return true;
}

bool SelectSaveFile(std::string& AFileName, const std::string& ATitle, const std::string& ABaseFolder) {
    const size_t cut = AFileName.find_last_of("\\/:");
    const std::string proposed = cut == std::string::npos ? AFileName : AFileName.substr(cut + 1);
    // The dialog is given the folder of the start path with the proposed
    // name in it; a path ending in "/" names the folder alone.
    const std::string start = PickerStartPath(AFileName, ABaseFolder);
    std::string path;
    // Joining "" adds the trailing slash: "/data" becomes "/data/", which the dialog reads as a
    // folder with no name proposed. In the branches below start is not empty, so back() has a
    // character to read.
    if (AFileName.empty()) path = ABaseFolder.empty() ? std::string() : (fs::path(ABaseFolder) / "").string();
    else if (start.back() == '/') path = start;
    else if (const fs::path folder = fs::path(start).parent_path(); !folder.empty())
        path = (folder / proposed).string();
    else path = proposed;
    const std::optional<std::string> chosen = Checked(GetPrompts().SelectSaveFile(ATitle, "All|*.*", "", path));
    if (!chosen) return false;
    AFileName = *chosen;
    return true;
}

bool SelectOpenFile(std::string& AFileName, const std::string& ATitle, const std::string& AFilter,
                    const std::string& ABaseFolder) {
    const std::optional<std::string> chosen =
        Checked(GetPrompts().SelectOpenFile(ATitle, AFilter, PickerStartPath(AFileName, ABaseFolder)));
    if (!chosen) return false;
    AFileName = *chosen;
    return true;
}

}  // namespace kelvane
