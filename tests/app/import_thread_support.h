// Shared by the import thread tests: the folder's files as a map (to prove a
// folder unchanged byte for byte), the Monaco road files, a progress host
// installed for one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Kelvane.Connection.h"
#include "Kelvane.Log.h"
#include "Kelvane.ProgressHost.h"
#include "app_test_support.h"
#include "support/test_files.h"

namespace kelvane_test {

// Every file below Folder (relative name -> content); folders as "<name>/".
inline std::map<std::string, std::vector<uint8_t>> FolderSnapshot(const std::string& Folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Folder)) {
        const std::string rel = std::filesystem::relative(e.path(), Folder).string();
        if (e.is_directory())
            files[rel + "/"] = {};
        else
            files[rel] = tarnex::testfiles::ReadFileBytes(e.path().string());
    }
    return files;
}

inline std::vector<std::string> Names(const std::map<std::string, std::vector<uint8_t>>& Files) {
    std::vector<std::string> n;
    for (const auto& [k, v] : Files) n.push_back(k);
    return n;
}

// The Monaco folder, or empty when KELVANE_TEST_DATA is not set.
inline std::string MonacoFolder() {
    const char* root = std::getenv("KELVANE_TEST_DATA");
    return root ? std::string(root) + "/monaco" : std::string();
}

// Copies the Monaco roads files with these extensions into Folder.
inline void CopyMonacoRoads(const std::string& Folder, const std::vector<std::string>& Exts) {
    std::filesystem::create_directories(Folder);
    for (const std::string& ext : Exts)
        std::filesystem::copy_file(MonacoFolder() + "/roads" + ext, Folder + "/roads" + ext);
}

// A synchronous progress host installed while it lives.
struct ScopedProgressHost {
    kelvane::TSynchronousProgressHost Host;
    ScopedProgressHost() { kelvane::SetProgressHost(&Host); }
    ~ScopedProgressHost() { kelvane::SetProgressHost(nullptr); }
};

// An import into the folder "net" of the test's folder, logged at debug
// level, with a synchronous progress host; skipped without the Monaco data.
class ImportThreadTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (MonacoFolder().empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: no Monaco roads";
        AppFolder();
        kelvane::SetCommandLineArgs({"2", "debug"});
        net_ = Path("net");
        std::filesystem::create_directories(net_);
    }
    kelvane::TImportParams Params() const {
        kelvane::TImportParams p;
        p.Path = net_;
        return p;
    }
    std::string Log() {
        kelvane::ShutdownLog();
        return LogText();
    }
    bool Has(const std::string& AName) const { return std::filesystem::exists(net_ + "/" + AName); }

    std::string net_;
    ScopedProgressHost host_;
};

}  // namespace kelvane_test
