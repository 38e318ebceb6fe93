/*
 * Checks the program's own path, the user's data and documents folders, the version texts and the
 * opening of files. The folder tests change environment variables, which belong to the whole
 * process, so the fixture saves HOME and XDG_CONFIG_HOME before each test and puts them back after
 * it. Opening a file goes to scripted prompts, whose records and the log show what was asked and
 * refused.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>

#include "Kelvane.System.h"
#include "app_test_support.h"
#include "support/test_files.h"

using namespace kelvane;

namespace {
class SystemTest : public kelvane_test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        const char* h = std::getenv("HOME");
        // Copied into a string, as a later setenv may make the pointer from getenv invalid.
        oldHome_ = h ? h : "";
        const char* c = std::getenv("XDG_CONFIG_HOME");
        // The optional keeps a variable that was not set apart from one set to an empty text, so
        // TearDown can unset it again.
        oldConfig_ = c ? std::optional<std::string>(c) : std::nullopt;
    }
    void TearDown() override {
        ::setenv("HOME", oldHome_.c_str(), 1);
        if (oldConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        AppTest::TearDown();
    }
    std::string oldHome_;
    std::optional<std::string> oldConfig_;
};
}  // namespace

TEST_F(SystemTest, ExeFileIsThisTestProgram) {
    const std::string exe = GetExeFileName();
    EXPECT_TRUE(std::filesystem::path(exe).is_absolute());
    EXPECT_EQ(std::filesystem::path(exe).filename(), "kelvane_core_tests");
    // Compares the files themselves and not the paths' text.
    EXPECT_TRUE(std::filesystem::equivalent(exe, "/proc/self/exe"));
    EXPECT_EQ(GetExeFolder(), std::filesystem::path(exe).parent_path().string() + "/");
}

TEST_F(SystemTest, LocalAppDataFollowsXdgWithTrailingSlash) {
    EXPECT_EQ(GetLocalAppDataFolder(), dir_.string() + "/");
    ::setenv("HOME", "/home/someone", 1);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(GetLocalAppDataFolder(), "/home/someone/.local/share/");
    ::setenv("XDG_DATA_HOME", "relative/path", 1);  // ignored, as XDG says
    EXPECT_EQ(GetLocalAppDataFolder(), "/home/someone/.local/share/");
}

TEST_F(SystemTest, DocumentsFolderFromXdgUserDirs) {
    ::setenv("HOME", dir_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
    // Nothing configured: ~/Documents.
    EXPECT_EQ(GetDocumentsFolder(), dir_.string() + "/Documents");
    // Written only after the default has been checked, since this file changes the answer.
    std::filesystem::create_directories(dir_ / "cfg");
    tarnex::testfiles::WriteFileText((dir_ / "cfg" / "user-dirs.dirs").string(),
                                     "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n");
    // The configured folder is checked only where this tool is installed; the default above has
    // been checked by then.
    if (::access("/usr/bin/xdg-user-dir", X_OK) != 0) GTEST_SKIP() << "xdg-user-dir is not installed";
    EXPECT_EQ(GetDocumentsFolder(), dir_.string() + "/Papiere");
}

// Without the zero, 2.5 would look later than 2.10.
TEST(Version, ShortVersionPadsMinorBelowTen) {
    EXPECT_EQ(ShortVersionText(2, 5), "2.05");
    EXPECT_EQ(ShortVersionText(2, 9), "2.09");
    EXPECT_EQ(ShortVersionText(2, 10), "2.10");
    EXPECT_EQ(ShortVersionText(2, 12), "2.12");
    const auto v = ReadVersionNumbers();
    EXPECT_EQ(GetFullVersion(), std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                                    std::to_string(v[3]));
    EXPECT_EQ(GetShortVersion(), ShortVersionText(v[0], v[1]));
    // Pins the major version, so this line must change along with it.
    EXPECT_EQ(v[0], 2);
}

TEST_F(SystemTest, ExecuteFileGoesThroughPromptsAndLogsARefusal) {
    AppFolder();
    EXPECT_TRUE(ExecuteFile("https://example.org/"));
    EXPECT_TRUE(ExecuteFile("help.pdf", "/opt/kelvane"));
    // Answers the third call with a refusal; the first two find no scripted answer and succeed.
    prompts_.Script.emplace_back(false);
    EXPECT_FALSE(ExecuteFile("/nowhere/file.txt"));
    // The refused call is recorded as well.
    ASSERT_EQ(prompts_.Records.size(), 3u);
    EXPECT_EQ(prompts_.Records[0].Kind, "ShellOpen");
    EXPECT_EQ(prompts_.Records[0].Text, "https://example.org/");
    EXPECT_EQ(prompts_.Records[1].Text, "/opt/kelvane/help.pdf");
    ShutdownLog();
    EXPECT_NE(LogText().find("ERROR    : Could not open /nowhere/file.txt\r\n"), std::string::npos);
}
