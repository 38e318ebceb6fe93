#include "Kelvane.Pickers.h"

#include <filesystem>

#include "Kelvane.Prompts.h"

namespace kelvane {

bool IsValidPathText(const std::string& APath) {
    for (const unsigned char c : APath)
        if (c < 0x20 || c == '*' || c == '?') return false;
    return true;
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

bool SelectFolder(std::string& AFolder, const std::string& ATitle) {
    const std::optional<std::string> chosen = Checked(GetPrompts().SelectFolder(ATitle, AFolder));
    if (!chosen) return false;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(*chosen).parent_path();
    if (parent.empty() || !std::filesystem::is_directory(parent, ec)) {
        GetPrompts().ShowError(FolderPathDoesNotExist);
        return false;
    }
    AFolder = *chosen;
    return true;
}

bool SelectSaveFile(std::string& AFileName, const std::string& ATitle) {
    const size_t cut = AFileName.find_last_of("\\/:");
    const std::string proposed = cut == std::string::npos ? AFileName : AFileName.substr(cut + 1);
    const std::optional<std::string> chosen = Checked(GetPrompts().SelectSaveFile(ATitle, "All|*.*", "", proposed));
    if (!chosen) return false;
    AFileName = *chosen;
    return true;
}

bool SelectOpenFile(std::string& AFileName, const std::string& ATitle, const std::string& AFilter) {
    const std::optional<std::string> chosen = Checked(GetPrompts().SelectOpenFile(ATitle, AFilter, AFileName));
    if (!chosen) return false;
    AFileName = *chosen;
    return true;
}

}  // namespace kelvane
