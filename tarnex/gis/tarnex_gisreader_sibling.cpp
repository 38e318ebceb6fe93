// Finding the files beside a GIS file (.shx, .dbf, .cpg, .prj, .map ...)
// without regard to letter case. A name in another case, or a missing file,
// can only be told by listing the folder; scanning a folder of a thousand
// tables would list it thousands of times, so each thread keeps the last
// listings and reuses one while the folder is unchanged.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "gis/tarnex_gisreader.h"

namespace tarnex {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct TFolderListing {
    dev_t Dev = 0;
    ino_t Ino = 0;
    timespec MTime{}, CTime{};
    std::chrono::system_clock::time_point ListedAt;
    // Lower-case name -> the names as listed, in listing order.
    std::unordered_map<std::string, std::vector<std::string>> Names;
};

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::chrono::system_clock::time_point AsTimePoint(const timespec& t) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

// Any change of a folder's entries moves its modification time. A listing
// is reused only when it was taken clearly after that time, so a change
// within one tick of the file system's clock cannot go unseen: 2 s where
// the stamps are whole seconds or milliseconds (FAT keeps 2 s), 100 ms where
// they carry finer digits, as the kernel's clock ticks every few
// milliseconds. The shorter wait matters right after a folder was written:
// until then every lookup of a missing file lists the folder again.
bool StillValid(const TFolderListing& l, const struct stat& st) {
    const auto margin = st.st_mtim.tv_nsec % 1000000 != 0 ? std::chrono::milliseconds(100) : std::chrono::seconds(2);
    return l.Dev == st.st_dev && l.Ino == st.st_ino && SameTime(l.MTime, st.st_mtim) &&
           SameTime(l.CTime, st.st_ctim) && l.ListedAt - AsTimePoint(st.st_mtim) >= margin;
}

const TFolderListing* Listing(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    thread_local std::unordered_map<std::string, TFolderListing> cache;
    auto it = cache.find(dir);
    if (it != cache.end() && StillValid(it->second, st)) return &it->second;
    if (it == cache.end()) {
        if (cache.size() >= 16) cache.clear();
        it = cache.emplace(dir, TFolderListing{}).first;
    }
    TFolderListing& l = it->second;
    l = TFolderListing{};
    l.ListedAt = std::chrono::system_clock::now();
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        cache.erase(it);
        return nullptr;
    }
    while (const dirent* e = ::readdir(d)) l.Names[Lower(e->d_name)].emplace_back(e->d_name);
    ::closedir(d);
    l.Dev = st.st_dev;
    l.Ino = st.st_ino;
    l.MTime = st.st_mtim;
    l.CTime = st.st_ctim;
    return &l;
}

}  // namespace

std::string GISReaderSibling(const std::string& Path, const std::string& Ext) {
    namespace fs = std::filesystem;
    fs::path exact(Path);
    exact.replace_extension(Ext);
    std::error_code ec;
    if (fs::is_regular_file(exact, ec)) return exact.string();
    fs::path dir = exact.parent_path();
    if (dir.empty()) dir = ".";
    const TFolderListing* l = Listing(dir.string());
    if (!l) return {};
    const auto it = l->Names.find(Lower(exact.filename().string()));
    if (it == l->Names.end()) return {};
    for (const std::string& name : it->second) {
        const fs::path candidate = dir / name;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

}  // namespace tarnex
