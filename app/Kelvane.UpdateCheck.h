// The update check of Help > "Check for updates": fetches the latest released
// version of the program from the maker's web server and tells the user
// whether it differs from the running one.
//
// The reply is small text ("2.06" or "2.06,2023-05-01"). It is trimmed and
// its first item compared with the running version, nothing else: it is
// never opened or followed, and the download page is a fixed address. The
// request runs on the calling thread but ends within the total timeout; the
// caller shows a wait cursor around it through AWaiting.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kelvane {

enum class TUpdateCheckResult { ucNoUpdate, ucUpdateAvailable, ucUndetermined };

// The program's fixed product key: the word that names it on the maker's server.
inline constexpr const char* UpdateProductKey = "kelvane2";
inline constexpr const char* UpdateNotAvailable = "No updates available";
inline constexpr const char* UpdateAvailable = "Update is available";
inline constexpr const char* UpdateGoToWebsite = "Go to website to download?";
inline constexpr const char* UpdateUndetermined = "Could not determine availability of updates";
// Environment variables that override the built-in addresses (tests, staging).
inline constexpr const char* UpdateServerVariable = "KELVANE_UPDATE_SERVER";
inline constexpr const char* UpdateDownloadVariable = "KELVANE_DOWNLOAD_PAGE";

struct TUpdateSettings {
    // "https://host[:port]" without a trailing "/"; empty: no request at all.
    std::string Server;
    // Opened in the browser when the user wants the update; empty: not offered.
    std::string DownloadPage;
    long ConnectTimeoutMs = 5000;
    long TotalTimeoutMs = 15000;
    // A longer reply is no version file.
    std::size_t MaxReplyBytes = 4096;
};

// The addresses built in at configure time, each replaced by its environment
// variable when that is set.
TUpdateSettings DefaultUpdateSettings();

// Server + "/versions/" + AKey + ".txt". Empty when there is no server or its
// address is refused: only HTTPS (with certificate checks), plain HTTP only
// to 127.0.0.1.
std::string UpdateAddress(const std::string& AKey, const TUpdateSettings& ASettings);
// The reply's body; "" on any failure (no address, no connection, timeout,
// an HTTP error status, a reply over the size limit).
std::string GetVersionFile(const std::string& AKey, const TUpdateSettings& ASettings);
// The outcome for a reply: undetermined when it holds no item; else its
// first item (items end at a comma or white space, double quotes removed)
// compared exactly with AVersion.
TUpdateCheckResult CompareVersionReply(const std::string& AReply, const std::string& AVersion);
TUpdateCheckResult CheckVersion(const std::string& AKey, const std::string& AVersion,
                                const TUpdateSettings& ASettings);
// Asks the server and tells the user through GetPrompts(); on an update,
// "Go to website to download?" and Yes opens the download page. AWaiting
// (true) runs before the request and AWaiting(false) after it, before any
// box shows.
void CheckForUpdates(const std::string& AKey, const std::string& AVersion, const TUpdateSettings& ASettings,
                     const std::function<void(bool)>& AWaiting = {});
// Help > "Check for updates": the built-in addresses (DefaultUpdateSettings).
void CheckForUpdates(const std::string& AProductKey, const std::string& AVersion);

}  // namespace kelvane
