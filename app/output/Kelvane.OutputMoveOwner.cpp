#include "Kelvane.OutputMoveOwner.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <utility>
#include <vector>

namespace kelvane {

std::string MoveOwnerProcFolder = "/proc";

namespace {

// What /proc says of a process.
struct TProcessStat {
    char State = '?';
    uint64_t Start = 0;
};

template <typename T>
bool ParseNumber(const std::string& AText, T& AValue) {
    const char* end = AText.data() + AText.size();
    const auto [ptr, ec] = std::from_chars(AText.data(), end, AValue);
    return ec == std::errc() && ptr == end && !AText.empty();
}

std::vector<std::string> Words(const std::string& AText) {
    std::vector<std::string> words;
    std::string word;
    for (const char ch : AText) {
        if (ch != ' ') {
            word += ch;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The first line of a small file of /proc; 0 or the error.
int ReadFirstLine(const std::string& APath, std::string& ALine) {
    const int fd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    const int err = n < 0 ? errno : 0;
    ::close(fd);
    if (err != 0) return err;
    ALine.assign(buffer, static_cast<size_t>(n));
    ALine = ALine.substr(0, ALine.find('\n'));
    return 0;
}

// 0: read; ENOENT: not there; another error: nothing tells.
int ReadStat(const std::string& AProcess, TProcessStat& AStat) {
    std::string line;
    const int err = ReadFirstLine(AProcess + "/stat", line);
    if (err != 0) return err == ENOENT || err == ESRCH ? ENOENT : EIO;
    // The command name in parentheses may hold spaces and parentheses; the
    // state follows the last one, and the start time is the 20th word after.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return EIO;
    const std::vector<std::string> words = Words(line.substr(close + 1));
    if (words.size() < 20 || words[0].size() != 1 || !ParseNumber(words[19], AStat.Start)) return EIO;
    AStat.State = words[0][0];
    return 0;
}

// True when /proc is of this process's id space: there /proc/self names
// the id getpid() gives. A /proc mounted for another id space names this
// process by the id it has there, and any other id there is another
// process than the one of that id here.
bool ProcIsOfThisSpace() {
    char link[32] = {};
    const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
    int64_t pid = 0;
    return n > 0 && ParseNumber(std::string(link, static_cast<size_t>(n)), pid) && pid == ::getpid();
}

// The files and folders this process holds (TInUse).
std::mutex sInUseLock;
std::vector<std::pair<dev_t, ino_t>> sInUse;

}  // namespace

bool IsInUse(const struct stat& AFile) {
    const std::lock_guard<std::mutex> lock(sInUseLock);
    return std::find(sInUse.begin(), sInUse.end(), std::make_pair(AFile.st_dev, AFile.st_ino)) != sInUse.end();
}

TMoveOwner ThisMoveOwner() {
    TMoveOwner owner;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) owner.Host = host;
    if (ReadFirstLine("/proc/sys/kernel/random/boot_id", owner.Boot) != 0) owner.Boot.clear();
    owner.Pid = ::getpid();
    TProcessStat stat;
    if (ReadStat("/proc/self", stat) == 0) owner.Start = stat.Start;
    // "pid:[4026531836]"
    char link[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    const std::string space = n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
    const size_t open = space.find('['), close = space.find(']');
    uint64_t inode = 0;
    if (open != std::string::npos && close != std::string::npos && close > open + 1 &&
        ParseNumber(space.substr(open + 1, close - open - 1), inode))
        owner.PidSpace = std::to_string(inode);
    return owner;
}

std::string MoveOwnerText(const TMoveOwner& AOwner) {
    // A word that is missing or holds a space is written as "-", which
    // tells nothing.
    const auto word = [](const std::string& A) {
        return A.empty() || A.find_first_of(" \n\r") != std::string::npos ? std::string("-") : A;
    };
    return word(AOwner.Host) + " " + word(AOwner.Boot) + " " + std::to_string(AOwner.Pid) + " " +
           std::to_string(AOwner.Start) + " " + word(AOwner.PidSpace);
}

bool ParseMoveOwner(const std::string& AText, TMoveOwner& AOwner) {
    const std::vector<std::string> words = Words(AText);
    TMoveOwner owner;
    // Four words: written before the id space was.
    if ((words.size() != 4 && words.size() != 5) || !ParseNumber(words[2], owner.Pid) ||
        !ParseNumber(words[3], owner.Start))
        return false;
    owner.Host = words[0] == "-" ? "" : words[0];
    owner.Boot = words[1] == "-" ? "" : words[1];
    if (words.size() == 5) owner.PidSpace = words[4] == "-" ? "" : words[4];
    AOwner = owner;
    return true;
}

TOwnerState MoveOwnerState(const TMoveOwner& AOwner) {
    const TMoveOwner me = ThisMoveOwner();
    if (me.Host.empty() || me.Boot.empty() || me.Start == 0 || me.PidSpace.empty()) return TOwnerState::osUnknown;
    if (AOwner.Host != me.Host || AOwner.Boot != me.Boot || AOwner.PidSpace != me.PidSpace || AOwner.Pid <= 0 ||
        AOwner.Start == 0)
        return TOwnerState::osUnknown;
    if (!ProcIsOfThisSpace()) return TOwnerState::osUnknown;
    TProcessStat stat;
    const int rc = ReadStat(MoveOwnerProcFolder + "/" + std::to_string(AOwner.Pid), stat);
    if (rc == ENOENT) {
        // Not in /proc: ended, unless /proc hides it (hidepid) while the
        // system still has it.
        const pid_t pid = static_cast<pid_t>(AOwner.Pid);
        if (pid == AOwner.Pid && ::kill(pid, 0) != 0 && errno == ESRCH) return TOwnerState::osEnded;
        return TOwnerState::osUnknown;
    }
    if (rc != 0) return TOwnerState::osUnknown;
    // A zombie has ended: it moves nothing more.
    if (stat.Start != AOwner.Start || stat.State == 'Z' || stat.State == 'X') return TOwnerState::osEnded;
    return TOwnerState::osGoing;
}

bool IsThisProcess(const TMoveOwner& AOwner) {
    const TMoveOwner me = ThisMoveOwner();
    return !me.Host.empty() && !me.Boot.empty() && me.Start != 0 && !me.PidSpace.empty() && AOwner.Host == me.Host &&
           AOwner.Boot == me.Boot && AOwner.PidSpace == me.PidSpace && AOwner.Pid == me.Pid &&
           AOwner.Start == me.Start;
}

TOwnerState FileOwnerState(const TMoveOwner& AOwner, const struct stat& AFile) {
    if (!IsThisProcess(AOwner)) return MoveOwnerState(AOwner);
    return IsInUse(AFile) ? TOwnerState::osGoing : TOwnerState::osEnded;
}

void TInUse::Mark(const struct stat& AFile) {
    Clear();
    const std::lock_guard<std::mutex> lock(sInUseLock);
    sInUse.emplace_back(AFile.st_dev, AFile.st_ino);
    FDev = AFile.st_dev;
    FIno = AFile.st_ino;
    FMarked = true;
}

void TInUse::Clear() noexcept {
    if (!FMarked) return;
    FMarked = false;
    const std::lock_guard<std::mutex> lock(sInUseLock);
    const auto it = std::find(sInUse.begin(), sInUse.end(), std::make_pair(FDev, FIno));
    if (it != sInUse.end()) sInUse.erase(it);
}

std::string DescribeMoveOwner(const TMoveOwner& AOwner) {
    return "process " + std::to_string(AOwner.Pid) + " on " + (AOwner.Host.empty() ? "an unknown host" : AOwner.Host);
}

}  // namespace kelvane
