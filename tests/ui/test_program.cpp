// The program kelvane2 started as a child process, nobody at the keyboard
// (KELVANE_NONINTERACTIVE writes each box to standard error).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct TRun {
    int ExitCode = -1;
    std::string Err;
};

// Runs kelvane2 on Qt's offscreen platform with a private data folder and
// the extra environment given ("NAME=value ...", shell-quoted).
TRun RunProgram(const fs::path& AHome, const std::string& AEnv) {
    const std::string err = (AHome / "stderr.txt").string();
    const std::string cmd = "env QT_QPA_PLATFORM=offscreen KELVANE_NONINTERACTIVE=1 HOME='" + AHome.string() +
                            "' XDG_DATA_HOME='" + (AHome / "xdg").string() + "' " + AEnv + " timeout 60 '" +
                            KELVANE2_PATH + "' > /dev/null 2> '" + err + "'";
    const int status = std::system(cmd.c_str());
    TRun r;
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Err = tarnex::testfiles::ReadFileText(err);
    return r;
}

class ProgramTest : public tarnex::testfiles::TempDirTest {};

TEST_F(ProgramTest, WithoutTheMapInfoDriverTheBoxIsShownAndStartUpFails) {
    // GDAL leaves out the drivers OGR_SKIP names (comma-separated).
    const TRun r = RunProgram(dir_, "OGR_SKIP='MapInfo File'");
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_NE(r.ExitCode, 124) << "the program did not end";
    EXPECT_NE(r.Err.find("Error Loading mitab64.dll\nGDAL's \"MapInfo File\" driver is not available"),
              std::string::npos)
        << r.Err;
    EXPECT_FALSE(fs::exists(dir_ / "xdg" / "Kelvane 2" / "Kelvane2.ini"));
}

}  // namespace
