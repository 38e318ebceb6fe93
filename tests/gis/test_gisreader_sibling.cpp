#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gis/tarnex_gisreader.h"
#include "support/test_files.h"

using namespace tarnex;
namespace fs = std::filesystem;

namespace {

class SiblingTest : public tarnex::testfiles::TempDirTest {
protected:
    // Dates the folder back, so its listing may be kept and reused.
    void AgeFolder() {
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - 60;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, dir_.c_str(), times, 0), 0);
    }
};

}  // namespace

TEST_F(SiblingTest, FindsAnyLetterCaseAndSeesEveryChangeOfTheFolder) {
    const std::string shp = Path("roads.shp");
    tarnex::testfiles::WriteFileText(shp, "x");
    tarnex::testfiles::WriteFileText(Path("roads.DBF"), "x");
    fs::create_directories(Path("roads.cpg"));  // a folder is no sibling file
    AgeFolder();
    EXPECT_EQ(GISReaderSibling(shp, ".dbf"), Path("roads.DBF"));
    EXPECT_EQ(GISReaderSibling(shp, ".shp"), shp);
    EXPECT_EQ(GISReaderSibling(shp, ".cpg"), "");
    EXPECT_EQ(GISReaderSibling(shp, ".prj"), "");
    // A file added after the folder was listed is found ...
    tarnex::testfiles::WriteFileText(Path("ROADS.PRJ"), "x");
    EXPECT_EQ(GISReaderSibling(shp, ".prj"), Path("ROADS.PRJ"));
    AgeFolder();
    EXPECT_EQ(GISReaderSibling(shp, ".prj"), Path("ROADS.PRJ"));
    // ... a renamed one under its new name, a removed one no more.
    fs::rename(Path("roads.DBF"), Path("Roads.Dbf"));
    EXPECT_EQ(GISReaderSibling(shp, ".dbf"), Path("Roads.Dbf"));
    AgeFolder();
    fs::remove(Path("ROADS.PRJ"));
    EXPECT_EQ(GISReaderSibling(shp, ".prj"), "");
    // Even when the folder's time is set back after the change.
    AgeFolder();
    EXPECT_EQ(GISReaderSibling(shp, ".prj"), "");
    EXPECT_EQ(GISReaderSibling(Path("missing/x.shp"), ".dbf"), "");
}

// Right after the folder was written, with the file system's own fine
// stamps: a file added in another letter case after a lookup found nothing
// is found at once, again after a while, and gone once removed.
TEST_F(SiblingTest, AFreshFolderSeesFilesAddedAfterALookup) {
    const std::string shp = Path("fresh.shp");
    tarnex::testfiles::WriteFileText(shp, "x");
    EXPECT_EQ(GISReaderSibling(shp, ".cpg"), "");
    tarnex::testfiles::WriteFileText(Path("Fresh.CPG"), "x");
    EXPECT_EQ(GISReaderSibling(shp, ".cpg"), Path("Fresh.CPG"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(GISReaderSibling(shp, ".cpg"), Path("Fresh.CPG"));
    fs::remove(Path("Fresh.CPG"));
    EXPECT_EQ(GISReaderSibling(shp, ".cpg"), "");
}
