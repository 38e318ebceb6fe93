// Replacing an output on a file system that ignores letter case (an exFAT
// image, as on a USB stick, mounted through exfat-fuse on a loop device):
// the new files are the output afterwards, whatever the spelling of the
// earlier ones, and nothing of the run is left. Making the image needs root,
// the loop and FUSE devices and the exfatprogs and exfat-fuse tools; where
// any is missing the test says so and is skipped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app_test_support.h"
#include "output/Kelvane.StagedOutput.h"
#include "support/test_files.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;
using TFiles = std::map<std::string, std::string>;

// Runs a shell command; its output goes to AOutput.
bool Run(const std::string& ACommand, const std::string& AOutput = "/dev/null") {
    return std::system((ACommand + " >'" + AOutput + "' 2>&1").c_str()) == 0;
}

// An exFAT image mounted while it lives; Why() tells why not when it could
// not be.
class TExfatMount {
public:
    explicit TExfatMount(const std::string& AFolder) : FImage(AFolder + "/exfat.img"), FMount(AFolder + "/mnt") {
        const std::string why = Mount(AFolder);
        if (!why.empty()) FWhy = "no exFAT image could be mounted here: " + why;
    }
    ~TExfatMount() {
        if (FMounted) Run("umount '" + FMount + "'");
        if (!FLoop.empty()) Run("losetup -d '" + FLoop + "'");
    }
    const std::string& Why() const { return FWhy; }
    const std::string& Folder() const { return FMount; }

private:
    // "" when mounted, else why not.
    std::string Mount(const std::string& AFolder) {
        if (::geteuid() != 0) return "mounting needs root";
        for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"})
            if (!Run(std::string("command -v ") + tool)) return std::string(tool) + " is not installed";
        if (!fs::exists("/dev/fuse")) return "there is no /dev/fuse";
        fs::create_directories(FMount);
        if (!Run("truncate -s 16M '" + FImage + "' && mkfs.exfat '" + FImage + "'")) return "mkfs.exfat failed";
        const std::string loopFile = AFolder + "/loop";
        if (!Run("losetup -f --show '" + FImage + "'", loopFile)) return "no loop device";
        FLoop = tarnex::testfiles::ReadFileText(loopFile);
        while (!FLoop.empty() && (FLoop.back() == '\n' || FLoop.back() == '\r')) FLoop.pop_back();
        const std::string said = AFolder + "/mount.txt";
        if (!Run("mount.exfat-fuse '" + FLoop + "' '" + FMount + "'", said))
            return "mount.exfat-fuse failed: " + tarnex::testfiles::ReadFileText(said);
        FMounted = true;
        return {};
    }

    std::string FImage, FMount, FLoop, FWhy;
    bool FMounted = false;
};

// Every file of AFolder with its bytes.
TFiles FolderContent(const std::string& AFolder) {
    TFiles files;
    for (const auto& e : fs::directory_iterator(AFolder))
        files[e.path().filename().string()] =
            e.is_directory() ? "<folder>" : tarnex::testfiles::ReadFileText(e.path().string());
    return files;
}

class OutputCasefoldTest : public AppTest {};

// The earlier output in lower case, in upper case (as written by a tool of
// another system), and in mixed case; each time the new output, in the
// writers' lower case, is what the folder holds afterwards.
TEST_F(OutputCasefoldTest, OnExfatTheNewOutputReplacesTheEarlierOneInAnySpelling) {
    TExfatMount exfat(dir_.string());
    if (!exfat.Why().empty()) GTEST_SKIP() << exfat.Why();
    const std::string folder = exfat.Folder();
    for (const char* spelling : {"lower", "upper", "mixed"}) {
        SCOPED_TRACE(spelling);
        for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
        const std::string s = spelling;
        const TFiles earlier =
            s == "lower"   ? TFiles{{"roads.shp", "old"}, {"roads.shx", "old"}, {"roads.dbf", "old"}, {"roads.prj", "old"}}
            : s == "upper" ? TFiles{{"ROADS.SHP", "old"}, {"ROADS.SHX", "old"}, {"ROADS.DBF", "old"}, {"ROADS.PRJ", "old"}}
                           : TFiles{{"roads.Shp", "old"}, {"Roads.shx", "old"}, {"roads.DBF", "old"}, {"roads.Prj", "old"}};
        for (const auto& [name, bytes] : earlier) tarnex::testfiles::WriteFileText(folder + "/" + name, bytes);
        WriteStagedOutput(folder + "/roads", tarnex::gfSHP, [](const std::string& APath) {
            for (const char* ext : {".shp", ".shx", ".dbf"}) tarnex::testfiles::WriteFileText(APath + ext, "new");
        });
        // Read back under the writers' names; the listing shows each file
        // once, in whatever spelling the file system kept.
        for (const char* ext : {".shp", ".shx", ".dbf"})
            EXPECT_EQ(tarnex::testfiles::ReadFileText(folder + "/roads" + ext), "new") << ext;
        EXPECT_FALSE(fs::exists(folder + "/roads.prj"));
        EXPECT_EQ(FolderContent(folder).size(), 3u) << ::testing::PrintToString(FolderContent(folder));
    }
}

}  // namespace
