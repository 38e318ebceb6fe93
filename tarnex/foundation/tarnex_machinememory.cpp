#include "foundation/tarnex_machinememory.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace tarnex {

namespace {

// Values from these on mean "no limit" (cgroup v1 writes a page count near
// the top of the 64-bit range).
constexpr uint64_t NoLimit = uint64_t{1} << 60;

// The number in a control file, 0 for "max", no file or anything else.
uint64_t LimitIn(const std::string& Path) {
    std::ifstream f(Path);
    std::string text;
    if (!f || !(f >> text)) return 0;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || v > (NoLimit - 9) / 10) return 0;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v >= NoLimit ? 0 : v;
}

// The least of the limits in File of Folder and of every folder above it up
// to Root, 0 when none is set.
uint64_t LeastUp(const std::string& Root, std::string Folder, const char* File) {
    uint64_t least = 0;
    for (;;) {
        while (!Folder.empty() && Folder.back() == '/') Folder.pop_back();
        const uint64_t v = LimitIn(Root + Folder + "/" + File);
        if (v > 0 && (least == 0 || v < least)) least = v;
        if (Folder.empty()) return least;
        const size_t slash = Folder.rfind('/');
        Folder = slash == std::string::npos ? std::string() : Folder.substr(0, slash);
    }
}

uint64_t ReadPhysicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
    uint64_t bytes = pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
    std::ifstream f("/proc/self/cgroup");
    const std::string self{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    const uint64_t limit = CgroupMemoryLimit("/sys/fs/cgroup", self);
    if (limit > 0 && (bytes == 0 || limit < bytes)) bytes = limit;
    return bytes;
}

}  // namespace

uint64_t (*PhysicalMemoryCall)() = ReadPhysicalMemory;

uint64_t PhysicalMemoryBytes() { return PhysicalMemoryCall(); }

uint64_t CgroupMemoryLimit(const std::string& Root, const std::string& SelfCgroup) {
    uint64_t least = 0;
    const auto take = [&](uint64_t v) {
        if (v > 0 && (least == 0 || v < least)) least = v;
    };
    bool v2 = false;
    std::istringstream lines(SelfCgroup);
    for (std::string line; std::getline(lines, line);) {
        // hierarchy:controllers:path
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string id = line.substr(0, a), controllers = line.substr(a + 1, b - a - 1);
        const std::string path = line.substr(b + 1);
        if (path.empty() || path[0] != '/') continue;
        if (id == "0" && controllers.empty()) {
            v2 = true;
            take(LeastUp(Root, path, "memory.max"));
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');)
            if (name == "memory") take(LeastUp(Root + "/memory", path, "memory.limit_in_bytes"));
    }
    // No line for it: the root of the hierarchy mounted there (a container's).
    if (!v2) take(LimitIn(Root + "/memory.max"));
    return least;
}

}  // namespace tarnex
