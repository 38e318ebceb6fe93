// The update check behind Help > "Check for updates": asks whether a newer
// release than AVersion of the product AProductKey exists and tells the user
// through Prompts. Until the check has a server to ask it answers that it
// could not tell.
#pragma once

#include <string>

namespace kelvane {

// The program's fixed product key.
inline constexpr const char* UpdateProductKey = "kelvane2";
inline constexpr const char* UpdateNotAvailable = "No updates available";
inline constexpr const char* UpdateAvailable = "Update is available";
inline constexpr const char* UpdateGoToWebsite = "Go to website to download?";
inline constexpr const char* UpdateUndetermined = "Could not determine availability of updates";

void CheckForUpdates(const std::string& AProductKey, const std::string& AVersion);

}  // namespace kelvane
