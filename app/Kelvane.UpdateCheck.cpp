/*
 * Fetches a small version text with libcurl, compares its first item with the running version and
 * shows the outcome in boxes. CheckForUpdates goes through CheckVersion to GetVersionFile, which
 * takes its address from UpdateAddress; CompareVersionReply then judges the body. A refused
 * address or failed transfer becomes an empty text, which the comparison turns into undetermined.
 * The user therefore sees one plain answer, while the log gets the cause of a failed transfer.
 */
#include "Kelvane.UpdateCheck.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "Kelvane.Log.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.System.h"

#ifndef KELVANE_UPDATE_SERVER
#define KELVANE_UPDATE_SERVER ""
#endif
#ifndef KELVANE_DOWNLOAD_PAGE
#define KELVANE_DOWNLOAD_PAGE ""
#endif

namespace kelvane {

namespace {

std::string FromEnvironment(const char* Name, const char* BuiltIn) {
    const char* v = std::getenv(Name);
    // A variable that is set but empty still replaces the built-in text, so an empty server
    // variable turns the request off.
    return v ? std::string(v) : std::string(BuiltIn);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// This and the next two deleters pair each kind of curl object with its own release function, so
// that unique_ptr frees it on every return.
struct TCurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TCurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TCurlTextDeleter {
    void operator()(char* s) const { curl_free(s); }
};

void InitCurlOnce() {
    static std::once_flag once;
    // call_once makes threads that arrive together wait until the one initialisation is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The URL part, lower-cased by curl where it normalises; "" when absent.
std::string UrlPart(CURLU* Url, CURLUPart Part) {
    char* raw = nullptr;
    if (curl_url_get(Url, Part, &raw, 0) != CURLUE_OK || !raw) return {};
    // curl allocates the text and leaves it to the caller to free; it is released after the return
    // value has been copied from it.
    std::unique_ptr<char, TCurlTextDeleter> text(raw);
    return text.get();
}

// The state CollectReply keeps between pieces of one transfer. TooLong lets GetVersionFile tell an
// overlong reply from other errors.
struct TReply {
    std::string Body;
    std::size_t Limit = 0;
    bool TooLong = false;
};

size_t CollectReply(char* Data, size_t Size, size_t Count, void* User) {
    auto& reply = *static_cast<TReply*>(User);
    const size_t n = Size * Count;
    // Tested before appending, so Body never grows past Limit: with 4000 bytes held and a limit of
    // 4096, a piece of 96 fits and one of 100 ends the transfer.
    if (reply.Body.size() + n > reply.Limit) {
        reply.TooLong = true;
        return 0;  // ends the transfer
    }
    reply.Body.append(Data, n);
    return n;
}

}  // namespace

TUpdateSettings DefaultUpdateSettings() {
    TUpdateSettings s;
    s.Server = FromEnvironment(UpdateServerVariable, KELVANE_UPDATE_SERVER);
    s.DownloadPage = FromEnvironment(UpdateDownloadVariable, KELVANE_DOWNLOAD_PAGE);
    return s;
}

std::string UpdateAddress(const std::string& AKey, const TUpdateSettings& ASettings) {
    if (ASettings.Server.empty()) return {};
    std::string address = ASettings.Server;
    while (!address.empty() && address.back() == '/') address.pop_back();
    address += "/versions/" + AKey + ".txt";
    std::unique_ptr<CURLU, TCurlUrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return {};
    const std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME);
    const std::string host = UrlPart(url.get(), CURLUPART_HOST);
    if (scheme == "https") return address;
    // Plain HTTP only to this machine (the tests' server).
    if (scheme == "http" && host == "127.0.0.1") return address;
    return {};
}

std::string GetVersionFile(const std::string& AKey, const TUpdateSettings& ASettings) {
    const std::string address = UpdateAddress(AKey, ASettings);
    if (address.empty()) return {};
    InitCurlOnce();
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl) return {};
    TReply reply;
    reply.Limit = ASettings.MaxReplyBytes;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed, since its target would not have gone through UpdateAddress.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ASettings.ConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ASettings.TotalTimeoutMs);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Makes a status of 400 or above an error; otherwise the text of an error page would be
    // compared as a version.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Ends the transfer early when the server announces a greater length; CollectReply covers a
    // reply whose length is not announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ASettings.MaxReplyBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectReply);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    // curl copies the string, so the temporary may end with this statement.
    curl_easy_setopt(c, CURLOPT_USERAGENT, (std::string(UpdateProductKey) + "/" + GetShortVersion()).c_str());
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK || reply.TooLong) {
        // The box tells the user; the log keeps the cause. A log that cannot
        // be written must not turn the answer into an error.
        try {
            // Stopping in CollectReply also gives a curl write error, so TooLong is asked first to
            // log the real cause.
            GetLog().LogWarning("Update check: " + std::string(reply.TooLong ? "reply too long"
                                                                             : curl_easy_strerror(rc)));
        } catch (...) {
        }
        return {};
    }
    return reply.Body;
}

TUpdateCheckResult CompareVersionReply(const std::string& AReply, const std::string& AVersion) {
    size_t i = 0;
    while (i < AReply.size() && IsBlank(AReply[i])) ++i;
    std::string item;
    // A quoted item runs to its closing quote and may hold commas or blanks; without a closing
    // quote the outcome is undetermined.
    if (i < AReply.size() && AReply[i] == '"') {
        const size_t end = AReply.find('"', i + 1);
        if (end == std::string::npos) return TUpdateCheckResult::ucUndetermined;
        item = AReply.substr(i + 1, end - i - 1);
    } else {
        size_t end = i;
        while (end < AReply.size() && AReply[end] != ',' && !IsBlank(AReply[end])) ++end;
        item = AReply.substr(i, end - i);
    }
    // Covers the empty reply of a failed fetch, and also one that starts with a comma.
    if (item.empty()) return TUpdateCheckResult::ucUndetermined;
    // Texts are compared, not numbers: any difference counts as an update, so "2.6" does not match
    // "2.06".
    return item == AVersion ? TUpdateCheckResult::ucNoUpdate : TUpdateCheckResult::ucUpdateAvailable;
}

TUpdateCheckResult CheckVersion(const std::string& AKey, const std::string& AVersion,
                                const TUpdateSettings& ASettings) {
    return CompareVersionReply(GetVersionFile(AKey, ASettings), AVersion);
}

void CheckForUpdates(const std::string& AKey, const std::string& AVersion, const TUpdateSettings& ASettings,
                     const std::function<void(bool)>& AWaiting) {
    TUpdateCheckResult result;
    {
        // The destructor makes the closing call even when CheckVersion throws, so the caller's
        // wait state cannot stay on. The inner block exists to end the guard before the switch
        // below.
        struct TWaitGuard {
            const std::function<void(bool)>& Waiting;
            explicit TWaitGuard(const std::function<void(bool)>& W) : Waiting(W) {
                if (Waiting) Waiting(true);
            }
            ~TWaitGuard() {
                if (Waiting) Waiting(false);
            }
        } guard(AWaiting);
        result = CheckVersion(AKey, AVersion, ASettings);
    }
    Prompts& prompts = GetPrompts();
    switch (result) {
    case TUpdateCheckResult::ucNoUpdate:
        prompts.ShowInformation(UpdateNotAvailable);
        break;
    case TUpdateCheckResult::ucUpdateAvailable:
        prompts.ShowInformation(UpdateAvailable);
        // Without a download page the question is not asked at all.
        if (!ASettings.DownloadPage.empty() && prompts.Confirm(UpdateGoToWebsite))
            prompts.ShellOpen(ASettings.DownloadPage);
        break;
    case TUpdateCheckResult::ucUndetermined:
        prompts.ShowInformation(UpdateUndetermined);
        break;
    }
}

void CheckForUpdates(const std::string& AProductKey, const std::string& AVersion) {
    CheckForUpdates(AProductKey, AVersion, DefaultUpdateSettings());
}

}  // namespace kelvane
