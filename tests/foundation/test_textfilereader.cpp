/*
 * Tests a reader that opens a text file in a given code page and hands out its lines as UTF-8.
 * Each test writes exact bytes into a temporary folder of its own and reads them back, mostly
 * through ReadAll, which loops on Eof and ReadLine. The cases cover line ends, code pages, byte
 * order marks, characters split between buffers, position counting and the errors raised by the
 * constructor.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_textfilereader.h"

using namespace tarnex;

namespace {

class TextFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "tarnex_reader_XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and
        // dir_ can be set only afterwards. If it fails, gtest skips the test body.
        ASSERT_NE(nullptr, mkdtemp(templ.data()));
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing.
        std::filesystem::remove_all(dir_, ec);
    }
    // Fixtures are written byte for byte by the tests themselves.
    std::string Write(const std::string& bytes, const std::string& name = "t.txt") {
        std::string path = (dir_ / name).string();
        // Binary mode keeps CR and LF as given. The temporary stream closes at the end of this
        // statement, so the file is complete before its path is returned; a second call with the
        // same name replaces the content.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Eof is asked before each read, so an empty file gives no lines rather than one empty line.
    static std::vector<std::string> ReadAll(const std::string& path, uint16_t codePage) {
        TTextFileReader reader(path, codePage);
        std::vector<std::string> lines;
        while (!reader.Eof()) lines.push_back(reader.ReadLine());
        return lines;
    }
    std::filesystem::path dir_;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(TextFileReaderTest, LineEndsAndBlankLines) {
    // CR, LF and CRLF each end a line, and CRLF counts once: "a\r\r\nb" is "a" ended by CR, an
    // empty line ended by CRLF, then "b".
    struct Case {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\n\r\n", {"a"}},  // the blank last line is not delivered
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r\n\r\n\r\n", {"a", ""}},  // only the very last blank one is dropped
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
        {"a\r\r\nb", {"a", "", "b"}},
        {"", {}},
        {"\r\n", {}},
        {"\r\nx", {"", "x"}},
        {"tab\tand blanks  ", {"tab\tand blanks  "}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lines, ReadAll(Write(c.bytes), 1252)) << c.bytes;
}

TEST_F(TextFileReaderTest, EofIsKnownBeforeReading) {
    TTextFileReader empty(Write("", "empty.txt"), 0);
    EXPECT_TRUE(empty.Eof());
    EXPECT_EQ(0, empty.Size());

    TTextFileReader reader(Write("ab\r\ncde\r\n"), 0);
    // Size is 2 + 2 + 3 + 2 bytes; the position moves past the line end too, so it is 2 + 2 = 4
    // after "ab" and 4 + 3 + 2 = 9 after "cde".
    EXPECT_EQ(9, reader.Size());
    EXPECT_EQ(0, reader.Position());
    EXPECT_FALSE(reader.Eof());
    EXPECT_EQ("ab", reader.ReadLine());
    EXPECT_EQ(4, reader.Position());
    EXPECT_FALSE(reader.Eof());
    EXPECT_EQ("cde", reader.ReadLine());
    EXPECT_EQ(9, reader.Position());
    EXPECT_TRUE(reader.Eof());
    EXPECT_EQ("", reader.ReadLine());  // reading on gives empty lines
    EXPECT_TRUE(reader.Eof());
}

TEST_F(TextFileReaderTest, DecodesCodePages) {
    // "Привет" / "мир" in 1251; "é" in 1252 and 850.
    EXPECT_EQ((Lines{"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\xBC\xD0\xB8\xD1\x80"}),
              ReadAll(Write("\xCF\xF0\xE8\xE2\xE5\xF2\r\n\xEC\xE8\xF0"), 1251));
    // Code page 0 is expected to read E9 as 1252 does.
    EXPECT_EQ((Lines{"caf\xC3\xA9"}), ReadAll(Write("caf\xE9"), 0));
    EXPECT_EQ((Lines{"caf\xC3\xA9"}), ReadAll(Write("caf\x82"), 850));
    // Two double-byte characters; the second one's trail byte 7B is "{" in ASCII, so it must be
    // consumed together with its lead byte.
    EXPECT_EQ((Lines{"\xE6\x97\xA5\xE6\x9C\xAC"}), ReadAll(Write("\x93\xFA\x96\x7B"), 932));
}

TEST_F(TextFileReaderTest, ByteOrderMarks) {
    // The length is explicit because the text holds zero bytes. The literal is split after FE, as
    // the "a" would otherwise be read as another hex digit.
    const std::string utf16le("\xFF\xFE" "a\0\xE9\0\r\0\n\0b\0", 12);
    // For 1200 and 65001 a mark outranks the code page given and is left out of the first line.
    struct Case {
        std::string bytes;
        uint16_t codePage;
        Lines lines;
    } cases[] = {
        {utf16le, 1200, {"a\xC3\xA9", "b"}},
        {utf16le.substr(2), 1200, {"a\xC3\xA9", "b"}},                           // no mark: as given
        {"\xEF\xBB\xBF" "a\xC3\xA9\r\nb", 65001, {"a\xC3\xA9", "b"}},
        {"a\xC3\xA9\r\nb", 65001, {"a\xC3\xA9", "b"}},
        {utf16le, 65001, {"a\xC3\xA9", "b"}},                                   // the mark chooses UTF-16
        {std::string("\xFE\xFF\0a\0\n\0b", 8), 1200, {"a", "b"}},                 // big-endian mark
        {"\xEF\xBB\xBF" "a\xC3\xA9", 1200, {"a\xC3\xA9"}},                         // UTF-8 mark in a "1200" file
        {"\xEF\xBB\xBF" "a", 1252, {"\xC3\xAF\xC2\xBB\xC2\xBF" "a"}},              // other code pages: no detection
        {"\xEF\xBB\xBF", 65001, {}},
        {"\xEF\xBB", 65001, {"\xEF\xBF\xBD"}},                                    // a cut mark is just bad UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(c.lines, ReadAll(Write(c.bytes), c.codePage)) << c.codePage;
}

TEST_F(TextFileReaderTest, LinesAcrossBufferBoundaries) {
    // Each line end and each multi-byte character lands on the 4096-byte
    // boundary at some shift.
    for (int shift = 4090; shift <= 4100; ++shift) {
        // At shift 4095 the CR is the last byte before the boundary and the LF the first one after
        // it; at 4093 the three-byte euro sign is cut after its first byte.
        std::string first(shift, 'x');
        std::string bytes = first + "\r\n\xE2\x82\xAC" "end\r" "\r\n" "last";
        EXPECT_EQ((Lines{first, "\xE2\x82\xAC" "end", "", "last"}), ReadAll(Write(bytes), 65001)) << shift;
    }
    // UTF-16 with a surrogate pair across the boundary.
    std::string bytes("\xFF\xFE", 2);
    // The mark and 2046 units fill 2 + 4092 = 4094 bytes, which puts the lead surrogate before the
    // boundary and the trail after it.
    for (int i = 0; i < 2046; ++i) bytes += std::string("y\0", 2);
    bytes += std::string("=\xD8\x00\xDE\r\0\n\0z\0", 10);  // U+1F600 at offsets 4094..4097
    Lines lines = ReadAll(Write(bytes), 1200);
    // Fatal on purpose: the lines below index into the vector.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(std::string(2046, 'y') + "\xF0\x9F\x98\x80", lines[0]);
    EXPECT_EQ("z", lines[1]);
}

TEST_F(TextFileReaderTest, PositionCountsCharactersPlusTwoPerLine) {
    std::string big(10000, 'q');
    TTextFileReader reader(Write(big + "\n\xC3\xA9\xF0\x9F\x98\x80\n"), 65001);
    // Size counts bytes, Position does not: the reader ends at 10007 of 10008, so the end of the
    // file can't be found by comparing the two.
    EXPECT_EQ(10000 + 1 + 6 + 1, reader.Size());
    reader.ReadLine();
    // The line end is a single LF but still counts as two.
    EXPECT_EQ(10002, reader.Position());
    EXPECT_EQ("\xC3\xA9\xF0\x9F\x98\x80", reader.ReadLine());
    EXPECT_EQ(10002 + 3 + 2, reader.Position());  // é and a surrogate pair: 3 UTF-16 units
    EXPECT_TRUE(reader.Eof());
}

TEST_F(TextFileReaderTest, OpenErrors) {
    std::string missing = (dir_ / "missing.txt").string();
    try {
        TTextFileReader reader(missing, 0);
        ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ("Cannot open file \"" + missing + "\". No such file or directory", e.what());
        EXPECT_STREQ("EFOpenError", e.ClassName());
    }

    // A relative name is shown absolute.
    std::string cwd = std::filesystem::current_path().string();
    try {
        // The message must name the path joined to the current directory, not the text passed in.
        TTextFileReader reader("no_such_dir_x/t.txt", 0);
        ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ("Cannot open file \"" + cwd + "/no_such_dir_x/t.txt\". No such file or directory", e.what());
    }

    try {
        // A read-only open of a directory can succeed on Linux, yet the constructor has to report
        // it.
        TTextFileReader reader(dir_.string(), 0);
        ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ("Cannot open file \"" + dir_.string() + "\". Is a directory", e.what());
    }

    try {
        // The file exists, so only the code page can be refused, and with a different exception
        // type.
        TTextFileReader reader(Write("x"), 620);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ("Invalid code page 620", e.what());
    }
}
