// How an ini file held in memory reads a file from disk: the lines it keeps
// (what a save writes back) for a table of awkward files, the lookups
// without case, and the things in a file's place that read as no file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_configfile.h"
#include "support/io_test_util.h"

using namespace tarnex;

namespace {

// Gives the tests below a temporary folder, and one helper that puts an ini file into it.
class IniReadTest : public tarnex_test::TempDirTest {
protected:
    // Returns the full path, so that a call can stand directly as the constructor argument of
    // TMyinifile. The bytes go to disk as given, with no line end translated; the line end cases
    // depend on that.
    std::string Write(const std::string& AName, const std::string& ABytes) {
        const std::string f = Path(AName);
        WriteFileBytes(f, {ABytes.begin(), ABytes.end()});
        return f;
    }
};

struct TReadCase {
    const char* Name;
    std::string Bytes;
    // What the caller asks for, which the file can overrule: with ieAnsi and a UTF-8 byte order
    // mark, the é is read as two bytes C3 A9 and given back as the single byte E9.
    TIniEncoding Encoding;
    std::string Kept;  // what Bytes() gives back
};

class IniReadCases : public IniReadTest, public ::testing::WithParamInterface<TReadCase> {};

TEST_P(IniReadCases, KeepTheFileLineByLine) {
    const TReadCase& c = GetParam();
    TMyinifile ini(Write("x.ini", c.Bytes), c.Encoding);
    EXPECT_EQ(ini.Bytes(), c.Kept);
}

// Kept as separate strings because a hex escape in a literal swallows any hex digits that follow
// it.
const std::string Latin1E = "\xE9";         // é in code page 1252
const std::string Utf8E = "\xC3\xA9";       // é in UTF-8
const std::string Bom = "\xEF\xBB\xBF";

// In EveryLineEnd, "\n", "\r" and "\r\n" each end one line. After c=3 comes "\n\r\n", which is one
// line end and then an empty line, so the kept text has a blank line before d=4. In
// RepeatedSectionContinuesTheFirst, [a] matches [A] without case, so z=3 moves up behind x=1 and
// the second header goes. Name becomes part of the test's name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, IniReadCases,
    ::testing::Values(
        TReadCase{"Empty", "", ieUtf8, ""},
        TReadCase{"OneKeyNoLineEnd", "[S]\r\nk=v", ieUtf8, "[S]\r\nk=v\r\n"},
        TReadCase{"EveryLineEnd", "[S]\na=1\rb=2\r\nc=3\n\r\nd=4", ieUtf8, "[S]\r\na=1\r\nb=2\r\nc=3\r\n\r\nd=4\r\n"},
        TReadCase{"BlanksAroundNamesAndValues", "  [ S ] \r\n  key  =  a value  \r\n\t\r\n", ieUtf8,
                  "[S]\r\nkey=a value\r\n\t\r\n"},
        TReadCase{"PreambleCommentsAndOddLines", "top line\r\n;c\r\n[S]\r\n;k=v\r\n=v\r\nno equals\r\n", ieUtf8,
                  "top line\r\n;c\r\n[S]\r\n;k=v\r\n=v\r\nno equals\r\n"},
        TReadCase{"RepeatedSectionContinuesTheFirst", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n", ieUtf8,
                  "[A]\r\nx=1\r\nz=3\r\n[B]\r\ny=2\r\n"},
        TReadCase{"UnclosedAndShortHeaders", "[Open\r\nk=1\r\n[\r\n[]\r\n", ieUtf8, "[Open]\r\nk=1\r\n[\r\n[]\r\n"},
        TReadCase{"Utf8KeptAsItIs", "[S]\r\nname=Caf" + Utf8E + "\r\n", ieUtf8, "[S]\r\nname=Caf" + Utf8E + "\r\n"},
        TReadCase{"NoUtf8ReadInTheAnsiCodePage", "[S]\r\nname=Caf" + Latin1E + "\r\n", ieUtf8,
                  "[S]\r\nname=Caf" + Utf8E + "\r\n"},
        TReadCase{"AnsiFileWrittenBackInItsCodePage", "[S]\r\nname=Caf" + Latin1E + "\r\n", ieAnsi,
                  "[S]\r\nname=Caf" + Latin1E + "\r\n"},
        TReadCase{"ByteOrderMarkSelectsUtf8", Bom + "[S]\r\nname=Caf" + Utf8E + "\r\n", ieAnsi,
                  "[S]\r\nname=Caf" + Latin1E + "\r\n"},
        TReadCase{"ByteOrderMarkOnly", Bom, ieUtf8, ""}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(IniReadTest, SectionsAndKeysCompareWithoutTheCaseOfAsciiLetters) {
    TMyinifile ini(Write("x.ini", "[Settings]\r\nName=one\r\n" + Utf8E + "x=two\r\n"), ieUtf8);
    EXPECT_EQ(ini.ReadString("SETTINGS", "nAME", "-"), "one");
    // Only the ASCII x changes case here; the two bytes of é are the same as in the file.
    EXPECT_EQ(ini.ReadString("settings", Utf8E + "X", "-"), "two");
    // Other bytes compare as they are: É is no é.
    EXPECT_EQ(ini.ReadString("settings", "\xC3\x89x", "-"), "-");
    EXPECT_TRUE(ini.ValueExists("SeTtInGs", "NAME"));
}

TEST_F(IniReadTest, WhatIsNoRegularFileReadsAsAnEmptyIni) {
    std::filesystem::create_directories(Path("folder.ini"));
    // Opening a FIFO to read normally blocks until a writer comes. None does here, so a plain
    // blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(Path("fifo.ini").c_str(), 0600), 0);
    // Nothing creates gone.ini, so the link has no target.
    std::filesystem::create_symlink(Path("gone.ini"), Path("dangling.ini"));
    // A FIFO is not waited on.
    for (const char* name : {"missing.ini", "folder.ini", "fifo.ini", "dangling.ini", "no/such/folder.ini"}) {
        TMyinifile ini(Path(name), ieUtf8);
        EXPECT_TRUE(ini.ReadSections().empty()) << name;
        EXPECT_EQ(ini.Bytes(), "") << name;
    }
}

TEST_F(IniReadTest, ALinkReadsItsTarget) {
    Write("target.ini", "[S]\r\nk=v\r\n");
    std::filesystem::create_symlink(Path("target.ini"), Path("link.ini"));
    TMyinifile ini(Path("link.ini"), ieUtf8);
    // The default is empty, so "v" can only have come through the link.
    EXPECT_EQ(ini.ReadString("s", "K", ""), "v");
}

TEST_F(IniReadTest, AFileThatCannotBeOpenedRaisesTheOpenError) {
    const std::string f = Write("locked.ini", "[S]\r\nk=v\r\n");
    ::chmod(f.c_str(), 0);
    // Mode 0 does not stop a privileged user such as root. If this open succeeds, the constructor
    // could not be expected to fail either, so the test is skipped once the mode is restored.
    std::FILE* probe = std::fopen(f.c_str(), "rb");
    if (probe) {
        std::fclose(probe);
        ::chmod(f.c_str(), 0600);
        GTEST_SKIP() << "this user reads files without permission";
    }
    // The error must come from the constructor itself. EXPECT_THROW lets the test go on after a
    // failure, so the mode is restored in that case too.
    EXPECT_THROW(TMyinifile ini(f, ieUtf8), EFOpenError);
    ::chmod(f.c_str(), 0600);
}

}  // namespace
