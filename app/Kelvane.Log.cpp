/*
 * Creates one log for the whole process on first use and routes the library's lines into it. The
 * level is worked out once, at creation, from arguments set by SetCommandLineArgs or else read
 * from the process. One mutex guards both the log pointer and the arguments.
 */
#include "Kelvane.Log.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include "Kelvane.System.h"
#include "foundation/tarnex_log.h"

namespace kelvane {

namespace {

std::mutex SharedLock;
std::unique_ptr<TLog> SharedLog;
std::optional<std::vector<std::string>> Args;

// The arguments of this process after the program's name.
std::vector<std::string> ProcessArgs() {
    // The system ends each argument with a zero byte: "app", "3", "x" come back as "3", "x". If
    // the file cannot be read the list is empty, which means level 1.
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < all.size()) {
        const size_t e = all.find('\0', i);
        parts.push_back(all.substr(i, e == std::string::npos ? std::string::npos : e - i));
        if (e == std::string::npos) break;
        i = e + 1;
    }
    if (!parts.empty()) parts.erase(parts.begin());
    return parts;
}

}  // namespace

int32_t LoggingLevelFromArgs(const std::vector<std::string>& Args) {
    int32_t level = 1;
    if (Args.size() >= 2) {
        const std::string& a = Args[0];
        const char* first = a.data();
        const char* last = a.data() + a.size();
        if (first != last && *first == '+') ++first;
        int32_t v = 0;
        const auto r = std::from_chars(first, last, v);
        // The whole argument must be a number that fits: "3x" leaves level 1, while "-2" is taken
        // as it stands.
        if (r.ec == std::errc() && r.ptr == last && first != last) level = v;
    }
    return level;
}

void SetCommandLineArgs(std::vector<std::string> A) {
    std::lock_guard<std::mutex> lock(SharedLock);
    // Has no effect on a log that already exists, so call it before the first GetLog.
    Args = std::move(A);
}

TLog& GetLog() {
    std::lock_guard<std::mutex> lock(SharedLock);
    if (!SharedLog) {
        const int32_t level = LoggingLevelFromArgs(Args ? *Args : ProcessArgs());
        const std::filesystem::path file =
            std::filesystem::path(GetLocalAppDataFolder()) / AppDataSubFolder / LogFileName;
        auto log = std::make_unique<TLog>(file.string(), level, false, -1);
        log->SetLogDateTime(true);
        // Stored only once fully set up; an exception before this leaves the pointer empty for the
        // next call to retry.
        SharedLog = std::move(log);
    }
    return *SharedLog;
}

void ShutdownLog() {
    // The sink goes first, since a library line arriving after the reset would make GetLog create
    // a new log. References from earlier GetLog calls are dead after the reset.
    tarnex::SetLogSink({});
    std::lock_guard<std::mutex> lock(SharedLock);
    SharedLog.reset();
}

void ConnectLibraryLog() {
    tarnex::SetLogSink([](tarnex::TLogKind Kind, const std::string& Text) {
        // A log that cannot be written loses the line (the library goes on).
        TLog& log = GetLog();
        if (Kind == tarnex::TLogKind::Warning)
            log.LogWarning(Text);
        else
            log.LogInfo(Text);
    });
}

}  // namespace kelvane
