/*
 * Answers questions about the program's surroundings from /proc, the environment, the xdg-user-dir
 * command and the version macros, and hands files and addresses to the desktop. Nothing is cached,
 * so a call asks again. The two user folders fall back to a path under the home folder, while an
 * unreadable program path becomes an empty text. OpenForUser builds on ExecuteFile, which logs a
 * refusal, and adds the box the user sees.
 */
#include "Kelvane.System.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Kelvane.Log.h"
#include "Kelvane.Prompts.h"

#ifndef KELVANE_VERSION_MAJOR
// A build that defines the major number must define the other three as well, because only the
// first is tested.
#define KELVANE_VERSION_MAJOR 0
#define KELVANE_VERSION_MINOR 0
#define KELVANE_VERSION_RELEASE 0
#define KELVANE_VERSION_BUILD 0
#endif

namespace kelvane {

namespace {

std::string WithSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives "/", so the paths built on it are still absolute.
    return home && *home ? home : "/";
}

// The first line `xdg-user-dir DOCUMENTS` prints; "" when it is missing or
// fails.
std::string XdgUserDirDocuments() {
    FILE* p = ::popen("xdg-user-dir DOCUMENTS 2>/dev/null", "r");
    if (!p) return {};
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    // Waits for the command to end. Its exit status tells a failed or missing command (the shell
    // then exits with 127) from an answer.
    const int status = ::pclose(p);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const size_t e = out.find_first_of("\r\n");
    if (e != std::string::npos) out.resize(e);
    return out;
}

}  // namespace

std::string GetExeFileName() {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string GetExeFolder() {
    const std::string exe = GetExeFileName();
    // WithSlash would turn the empty path into "/", and the failure would look like the root
    // folder.
    if (exe.empty()) return {};
    return WithSlash(std::filesystem::path(exe).parent_path().string());
}

std::string GetLocalAppDataFolder() {
    // The XDG rules ignore a relative value.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return WithSlash(xdg);
    return WithSlash((std::filesystem::path(HomeFolder()) / ".local" / "share").string());
}

std::string GetDocumentsFolder() {
    // xdg-user-dir answers the home folder itself for a folder that is not
    // configured.
    std::string d = XdgUserDirDocuments();
    const std::string home = HomeFolder();
    // Trailing slashes do not count, so "/home/a/" equals "/home/a"; a lone "/" is kept.
    const auto same = [](std::string a, std::string b) {
        while (a.size() > 1 && a.back() == '/') a.pop_back();
        while (b.size() > 1 && b.back() == '/') b.pop_back();
        return a == b;
    };
    if (d.empty() || d[0] != '/' || same(d, home)) d = (std::filesystem::path(home) / "Documents").string();
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}

bool ExecuteFile(const std::string& File, const std::string& Folder) {
    std::string target = File;
    // Web addresses and absolute paths go as they are.
    if (!Folder.empty() && target.find("://") == std::string::npos && !std::filesystem::path(target).is_absolute())
        target = (std::filesystem::path(Folder) / target).string();
    const bool ok = GetPrompts().ShellOpen(target);
    if (!ok) {
        // The log may throw, and the caller must still get the result.
        try {
            GetLog().LogError("Could not open " + target);
        } catch (...) {
        }
    }
    return ok;
}

bool OpenForUser(const std::string& APath, const std::string& AWhat) {
    if (ExecuteFile(APath)) return true;
    std::error_code ec;
    // Asked only after the refusal, to choose the reason. An error while looking counts as
    // missing.
    const bool exists = std::filesystem::exists(APath, ec);
    GetPrompts().ShowError(AWhat + " " + APath + OpenFailedMiddle + (exists ? OpenFailedNoProgram : OpenFailedMissing));
    return false;
}

std::array<uint16_t, 4> ReadVersionNumbers() {
    return {KELVANE_VERSION_MAJOR, KELVANE_VERSION_MINOR, KELVANE_VERSION_RELEASE, KELVANE_VERSION_BUILD};
}

std::string GetFullVersion() {
    const auto v = ReadVersionNumbers();
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

std::string ShortVersionText(uint16_t Major, uint16_t Minor) {
    return std::to_string(Major) + "." + (Minor > 9 ? "" : "0") + std::to_string(Minor);
}

std::string GetShortVersion() {
    const auto v = ReadVersionNumbers();
    return ShortVersionText(v[0], v[1]);
}

}  // namespace kelvane
