// The fixture of the tests that put a staged output "roads" in place over an
// earlier one in a folder beside a file of another output: the outputs'
// files, the folder's content, a run killed at a step of its move, and a
// file system that refuses locks. The hooks are reset after each test.
#pragma once

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app_test_support.h"
#include "ended_owner.h"
#include "output/Kelvane.OutputMove.h"
#include "output/Kelvane.OutputMoveOwner.h"
#include "output/Kelvane.StagedOutput.h"
#include "support/killed_at_step.h"
#include "support/test_files.h"

namespace kelvane_test {

using TFiles = std::map<std::string, std::string>;

// A shapefile output "roads" with a projection and a GIS's index; the new
// one has a code page file instead.
inline const TFiles Earlier = {{"roads.shp", "old shp"},
                               {"roads.shx", "old shx"},
                               {"roads.dbf", "old dbf"},
                               {"roads.prj", "old prj"},
                               {"roads.qix", "old index"}};
inline const TFiles New = {
    {"roads.shp", "new shp"}, {"roads.shx", "new shx"}, {"roads.dbf", "new dbf"}, {"roads.cpg", "new cpg"}};

inline void WriteFiles(const std::string& AFolder, const TFiles& AFiles) {
    for (const auto& [name, bytes] : AFiles) tarnex::testfiles::WriteFileText(AFolder + "/" + name, bytes);
}

// Every file in AFolder with its bytes, every folder by its name, every link
// by where it leads.
inline TFiles FolderContent(const std::string& AFolder) {
    namespace fs = std::filesystem;
    TFiles files;
    std::error_code ec;
    if (!fs::is_directory(AFolder, ec)) return {{"", "<no folder>"}};
    for (const auto& e : fs::directory_iterator(AFolder)) {
        const std::string name = e.path().filename().string();
        files[name] = e.is_symlink()     ? "<link " + fs::read_symlink(e.path()).string() + ">"
                      : e.is_directory() ? "<folder>"
                                         : tarnex::testfiles::ReadFileText(e.path().string());
    }
    return files;
}

// A hidden folder at APath as a run of this user makes it (mode 0700, its
// owner file naming the run AOwner and this user), holding AFiles.
inline void PlantStage(const std::string& APath, const std::string& AOwner, const TFiles& AFiles) {
    std::filesystem::create_directories(APath);
    ::chmod(APath.c_str(), 0700);
    WriteFiles(APath, {{kelvane::StagingOwnerFile, AOwner + "\n" + kelvane::StagingMakerText(::geteuid(), 0700) + "\n"}});
    WriteFiles(APath, AFiles);
}

// The run: the new output written by hand, as a writer names its files.
inline void WriteNew(const std::string& AFolder) {
    kelvane::WriteStagedOutput(AFolder + "/roads", tarnex::gfSHP, [](const std::string& APath) {
        WriteFiles(std::filesystem::path(APath).parent_path().string(), New);
    });
}

// Runs AWork in a child that dies at put-in-place step AStep; true when it
// died there.
inline bool KilledAt(int32_t AStep, const std::function<void()>& AWork) {
    return tarnex::testfiles::KilledAtStep(AStep, kelvane::OutputMoveStepHook, AWork);
}

inline int RefuseLocks(int, int) {
    errno = ENOLCK;
    return -1;
}

// The owner a journal of a process that ended names.
inline std::string EndedOwnerText() { return kelvane_test::EndedChildOwnerText(); }

class OutputMoveTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        folder_ = Path("out");
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        kelvane::OutputMoveStepHook = nullptr;
        kelvane::OutputLockWaitHook = nullptr;
        kelvane::OutputMoveWaitHook = nullptr;
        kelvane::LeftoverPassHook = nullptr;
        kelvane::LeftoverJudgedHook = nullptr;
        kelvane::OutputLockCall = ::flock;
        kelvane::OutputStatCall = ::fstatat;
        kelvane::OutputRenameCall = ::renameat;
        AppTest::TearDown();
    }
    // The earlier output beside a file of another output.
    void Reset() {
        for (const auto& e : std::filesystem::directory_iterator(folder_)) std::filesystem::remove_all(e.path());
        WriteFiles(folder_, Earlier);
        WriteFiles(folder_, {{"other.shp", "other"}});
    }
    // The earlier output or the new one, whole, beside the other file, and
    // nothing of the move left.
    void ExpectEarlierOrNew(const std::string& AWhere, bool& ASawNew) {
        TFiles got = FolderContent(folder_);
        EXPECT_EQ(got["other.shp"], "other") << AWhere;
        got.erase("other.shp");
        EXPECT_TRUE(got == Earlier || got == New) << AWhere << ": " << ::testing::PrintToString(got);
        ASawNew = ASawNew || got == New;
    }
    std::string Journal() const { return folder_ + "/" + kelvane::OutputMoveJournal; }

    std::string folder_;
};

}  // namespace kelvane_test
