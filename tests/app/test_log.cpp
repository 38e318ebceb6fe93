/*
 * Checks the log's text byte for byte, first through TLog objects on a file of the test's own,
 * then through the shared log behind GetLog. Most tests keep the TLog in an inner block, so that
 * it is destroyed before its file is read back. The shared log takes its level from the command
 * line arguments when it is made, so those tests set the arguments first, have AppFolder make the
 * folder, log, and call ShutdownLog before they read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "Kelvane.Log.h"
#include "app_test_support.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_log.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

using namespace kelvane;
using tarnex::testfiles::ReadFileText;

namespace {

class LogTest : public kelvane_test::AppTest {
protected:
    std::string File() const { return Path("test.log"); }
};

// The lines of a CR LF text; fails the test on a bare LF.
std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        const size_t e = text.find("\r\n", i);
        // Text after the last CR LF is reported and left out: "a\r\nb" gives the one line "a" and
        // a failure for "b". An empty text gives no lines.
        if (e == std::string::npos) {
            ADD_FAILURE() << "unterminated line: " << text.substr(i);
            break;
        }
        lines.push_back(text.substr(i, e - i));
        // The search is for the pair, so a bare LF stays inside the piece and is caught here.
        EXPECT_EQ(lines.back().find('\n'), std::string::npos);
        i = e + 2;
    }
    return lines;
}

}  // namespace

TEST_F(LogTest, TagsAreExactAndLinesEndInCrLf) {
    {
        // The arguments are the file, the level, whether an existing file is cleared, and the size
        // beyond which it is rotated; 0 means no rotation.
        TLog log(File(), 2, false, 0);
        log.LogDebug("d");
        log.LogInfo("i");
        log.LogWarning("w");
        log.LogError("e");
        log.LogException(tarnex::EOutOfRange("range"));
        log.Log("plain");
    }
    EXPECT_EQ(ReadFileText(File()),
              "DEBUG    : d\r\nINFO     : i\r\nWARNING  : w\r\nERROR    : e\r\n"
              "EXCEPTION: EOutOfRange : range\r\nplain\r\n");
    // Equal widths keep the messages in one column: "DEBUG    : " and "EXCEPTION: " both come to
    // 11 characters.
    for (const char* tag : {LogTagDebug, LogTagInfo, LogTagWarning, LogTagError, LogTagException})
        EXPECT_EQ(std::string(tag).size(), 11u) << tag;
    EXPECT_STREQ(LogTagExceptionContinued, "EXCEPTION:     ");
}

TEST_F(LogTest, LevelOneDropsDebugAndLevelZeroCreatesNoFile) {
    {
        TLog log(File(), 1, false, 0);
        log.LogDebug("hidden");
        log.LogInfo("shown");
    }
    EXPECT_EQ(ReadFileText(File()), "INFO     : shown\r\n");
    {
        // Level 0 drops even errors and exceptions, and making the log must not leave an empty
        // file either.
        TLog log(Path("zero.log"), 0, false, 0);
        log.LogError("nothing");
        log.LogException(std::runtime_error("nothing"));
    }
    EXPECT_FALSE(std::filesystem::exists(Path("zero.log")));
}

TEST_F(LogTest, AppendsAcrossRunsUnlessClearedAndDisabledWritesNothing) {
    { TLog(File(), 1, false, 0).LogInfo("one"); }
    { TLog(File(), 1, false, 0).LogInfo("two"); }
    // Each temporary TLog is destroyed at the end of its statement, so the second one opens a file
    // already closed and adds to it.
    EXPECT_EQ(ReadFileText(File()), "INFO     : one\r\nINFO     : two\r\n");
    {
        TLog log(File(), 1, true, 0);
        log.LogInfo("three");
        log.SetEnabled(false);
        log.LogInfo("off");
    }
    EXPECT_EQ(ReadFileText(File()), "INFO     : three\r\n");
}

TEST_F(LogTest, NonAsciiIsUtf8WithoutByteOrderMark) {
    { TLog(File(), 1, false, 0).Log("Straße – 東京"); }
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // and the "e" would be one. The text has to start at the "S", so a byte order mark would fail
    // the comparison.
    EXPECT_EQ(ReadFileText(File()), "Stra\xC3\x9F" "e \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC\r\n");
}

TEST_F(LogTest, ExceptionWithTraceWritesOneLinePerTraceLine) {
    {
        TLog log(File(), 1, false, 0);
        // The trace mixes CR LF and bare LF on purpose. Both must end a line, and a CR left over
        // from the first would show up in the comparison.
        log.LogException(std::runtime_error("boom"), "at A\r\nat B\nat C");
        log.LogException(std::invalid_argument("bad"));
    }
    EXPECT_EQ(CrLfLines(ReadFileText(File())),
              (std::vector<std::string>{"EXCEPTION: std::runtime_error : boom", "EXCEPTION:     at A",
                                        "EXCEPTION:     at B", "EXCEPTION:     at C",
                                        "EXCEPTION: std::invalid_argument : bad"}));
}

TEST_F(LogTest, DateTimeAndThreadPrefixes) {
    {
        TLog log(File(), 1, false, 0);
        log.SetLogDateTime(true);
        log.SetLogThreadID(true);
        log.LogInfo("x");
    }
    const std::string text = ReadFileText(File());
    // regex_match has to cover the whole text, so this also proves that there is one line only,
    // with the time before the thread ID and both before the tag.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d : [0-9a-f]{8} : INFO     : x\r\n)")))
        << text;
}

TEST_F(LogTest, RotatesToDotOneThenDotTwo) {
    const std::string line98(98 - 11, 'x');  // with the tag and CR LF: 100 bytes
    TLog log(File(), 1, false, 1000);
    for (int i = 0; i < 10; ++i) log.LogInfo(line98);
    // 1000 bytes: not beyond the chunk size yet.
    EXPECT_FALSE(std::filesystem::exists(File() + ".1"));
    // The eleventh line brings the file to 1100 bytes, beyond 1000. The rotation follows the
    // write, so the line stays whole in .1 and the new file is empty at once.
    log.LogInfo(line98);
    ASSERT_TRUE(std::filesystem::exists(File() + ".1"));
    EXPECT_EQ(std::filesystem::file_size(File() + ".1"), 1100u);
    EXPECT_EQ(std::filesystem::file_size(File()), 0u);
    // Eleven more lines fill the file to 1100 bytes again; the older .1 has to move to .2 before
    // the new one takes its name.
    for (int i = 0; i < 11; ++i) log.LogInfo(line98);
    ASSERT_TRUE(std::filesystem::exists(File() + ".2"));
    EXPECT_EQ(std::filesystem::file_size(File() + ".2"), 1100u);
    EXPECT_EQ(std::filesystem::file_size(File() + ".1"), 1100u);
    log.LogInfo("after");
    // The log is still open here, so a line must reach the file when it is logged and not only at
    // the close.
    EXPECT_EQ(ReadFileText(File()), "INFO     : after\r\n");
}

TEST_F(LogTest, MissingFolderRaisesAndLostFileLosesOnlyTheLine) {
    EXPECT_THROW(TLog(Path("no/such/folder/x.log"), 1, false, 0), tarnex::EFCreateError);
    TLog log(File(), 1, false, 0);
    log.Close();
    log.LogInfo("lost");  // no stream: nothing is written, nothing raised
    // Reopen adds to the file and does not bring back the line logged while it was closed.
    log.Reopen();
    log.LogInfo("kept");
    EXPECT_EQ(ReadFileText(File()), "INFO     : kept\r\n");
}

// Two threads write 10^4 lines each; every line arrives whole.
TEST_F(LogTest, ThreadsNeverMixALine) {
    constexpr int N = 10000;
    {
        TLog log(File(), 1, false, 0);
        log.SetLogThreadID(true);
        // The payload is 40 times one letter, followed by a counter, so a piece of the other
        // thread's line inside it breaks the pattern below.
        auto work = [&log](char c) {
            const std::string payload(40, c);
            for (int i = 0; i < N; ++i) log.LogInfo(payload + " " + std::to_string(i));
        };
        std::thread a(work, 'a'), b(work, 'b');
        a.join();
        b.join();
    }
    const std::regex shape(R"([0-9a-f]{8} : INFO     : (a{40}|b{40}) (\d+))");
    // The counter expected next from each thread. It runs from 0 to 9999, so a line lost, doubled
    // or out of order fails the comparison.
    std::map<char, int> next{{'a', 0}, {'b', 0}};
    const auto lines = CrLfLines(ReadFileText(File()));
    ASSERT_EQ(lines.size(), 2u * N);
    for (const std::string& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
        const char c = m[1].str()[0];
        EXPECT_EQ(std::stoi(m[2].str()), next[c]++);  // each thread's lines in its order
    }
}

TEST(LogLevel, FromCommandLine) {
    // The first argument counts as the level only if another follows it and the whole of it is a
    // number; otherwise the level is 1, as for {"2"} and {"2x", "y"}.
    struct Case {
        std::vector<std::string> args;
        int32_t level;
    } cases[] = {
        {{}, 1}, {{"0", "x"}, 0}, {{"2", "x"}, 2}, {{"2"}, 1}, {{"abc", "x"}, 1}, {{"3", "x", "y"}, 3}, {{"2x", "y"}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(LoggingLevelFromArgs(c.args), c.level) << ::testing::PrintToString(c.args);
}

TEST_F(LogTest, SharedLogLivesInAppDataWithDateTime) {
    SetCommandLineArgs({"2", "x"});
    AppFolder();
    GetLog().LogDebug("debug shown");
    EXPECT_EQ(GetLog().FileName(), AppFolder() + "/Kelvane2.log");
    EXPECT_EQ(GetLog().LoggingLevel(), 2);
    ShutdownLog();
    // After ShutdownLog the next GetLog makes the log anew and reads the arguments again. A lone
    // "2" means level 1, so the debug line is dropped and the info line is added to the same file,
    // which makes two lines in all.
    SetCommandLineArgs({"2"});
    GetLog().LogDebug("debug hidden");
    GetLog().LogInfo("info");
    ShutdownLog();
    const auto lines = CrLfLines(LogText());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d : DEBUG    : debug shown)")));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d : INFO     : info)")));
}

// Once connected, what the library tells goes to the shared log; once the
// log is shut down, nowhere (no log is made again for it).
TEST_F(LogTest, TheLibrarysLinesGoToTheSharedLog) {
    SetCommandLineArgs({"1", "x"});
    AppFolder();
    ConnectLibraryLog();
    tarnex::LogInfo("an index was rebuilt");
    tarnex::LogWarning("an index could not be rebuilt");
    ShutdownLog();
    // This must neither fail nor make the log again, so the file keeps its two lines.
    tarnex::LogInfo("after the end");
    const auto lines = CrLfLines(LogText());
    ASSERT_EQ(lines.size(), 2u) << LogText();
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(.* : INFO     : an index was rebuilt)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(.* : WARNING  : an index could not be rebuilt)")))
        << lines[1];
}

TEST_F(LogTest, SharedLogAtLevelZeroCreatesNoFile) {
    SetCommandLineArgs({"0", "x"});
    AppFolder();
    GetLog().LogError("nothing");
    ShutdownLog();
    EXPECT_FALSE(std::filesystem::exists(AppFolder() + "/Kelvane2.log"));
}

TEST_F(LogTest, SharedLogRetriesWhenItsFolderAppears) {
    // The log never makes its folder.
    EXPECT_THROW(GetLog(), tarnex::EFCreateError);
    // The failed GetLog must leave no half-made log behind: once the folder is there, the next
    // call tries again and succeeds.
    AppFolder();
    GetLog().LogInfo("now");
    ShutdownLog();
    EXPECT_NE(LogText().find("INFO     : now\r\n"), std::string::npos);
}
