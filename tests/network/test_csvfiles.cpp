/*
 * Checks CSV reading in three parts: cutting a line into fields, turning text into integers, and a
 * reader that presents several files as one run of lines. The first two are tested on literals,
 * the reader on small files written to a temporary folder. A reader gets its files through Add and
 * its options before Open; after that, each Read, Read_Z or ReadLine takes a whole line until Eof.
 * Field indexes count from 0, and Read gives empty text or zero for a field the line does not
 * have.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/io_test_util.h"
#include "network/tarnex_csvfiles.h"
#include "foundation/tarnex_exceptions.h"

using namespace tarnex;

namespace {

using Fields = std::vector<std::string>;

class CSVFilesTest : public tarnex_test::TempDirTest {
protected:
    // Fixtures are written byte for byte by the tests.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = Path(name);
        // Binary mode keeps "\r\n" as given on every platform. The unnamed stream is closed at the
        // end of this statement, so the bytes are on file before a reader opens the path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

// The line is a std::string because one case contains a null character, which would cut a plain C
// string short.
struct SplitCase {
    const char* name;
    std::string line;
    Fields expected;
};

// Without the strict flag a blank outside quotes separates fields just as a comma does, but blanks
// next to a comma add no extra field: "a , ,b" gives three fields, not more. An empty line has no
// fields at all, while a trailing comma adds an empty one.
TEST(SplitCommaText, FollowsTheCommaListRules) {
    const std::vector<SplitCase> cases = {
        {"empty line", "", {}},
        {"only blanks", " \t ", {}},
        {"plain", "a,b,c", {"a", "b", "c"}},
        {"blank separates", "12 34", {"12", "34"}},
        {"quoted comma and blank", "\"Main St, North\",42", {"Main St, North", "42"}},
        {"doubled quote", "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"empty middle", "a,,b", {"a", "", "b"}},
        {"trailing comma", "a,", {"a", ""}},
        {"leading comma", ",a", {"", "a"}},
        {"blanks around", "  a ,  b  ", {"a", "b"}},
        {"blank before comma then empty", "a , ,b", {"a", "", "b"}},
        {"unterminated quote runs to end", "\"open, field", {"open, field"}},
        {"quoted empty", "\"\",1", {"", "1"}},
        {"text after closing quote", "\"ab\"cd", {"ab", "cd"}},
        {"utf8 is not blank", "Stra\xC3\x9F" "e,\xC3\xA9", {"Stra\xC3\x9F" "e", "\xC3\xA9"}},
        {"nul ends the line", std::string("a,b\0,c", 6), {"a", "b"}},
    };
    for (const auto& c : cases) {
        // The old entry must be gone afterwards, since the splitter replaces the contents and does
        // not append.
        Fields f{"stale"};
        SplitCommaText(c.line, f);
        EXPECT_EQ(c.expected, f) << c.name;
    }
}

// With the flag set only commas separate. Blanks inside a field stay, even double ones, while
// those at its ends are still removed.
TEST(SplitCommaText, StrictDelimiterKeepsInnerBlanks) {
    const std::vector<SplitCase> cases = {
        {"empty line", "", {}},
        {"name with blanks", "Main Street,12", {"Main Street", "12"}},
        {"blanks at the ends go", "  Main  Street \t, 12 ", {"Main  Street", "12"}},
        {"quoted still works", "\"A, B\" ,x", {"A, B", "x"}},
        {"empty fields", "a,,", {"a", "", ""}},
        {"only a comma", ",", {"", ""}},
    };
    for (const auto& c : cases) {
        Fields f;
        SplitCommaText(c.line, f, true);
        EXPECT_EQ(c.expected, f) << c.name;
    }
}

TEST(StrToInt, ConvertsOrRaises) {
    EXPECT_EQ(42, StrToInt("42"));
    EXPECT_EQ(-7, StrToInt("-7"));
    EXPECT_EQ(7, StrToInt("+7"));
    EXPECT_EQ(31, StrToInt("$1F"));
    EXPECT_EQ(31, StrToInt("0x1f"));
    // Hexadecimal text may fill all 32 bits and is taken as a bit pattern, hence -1, whereas the
    // decimal 2147483648 in the list below is one too large and raises.
    EXPECT_EQ(-1, StrToInt("$FFFFFFFF"));
    EXPECT_EQ(INT32_MIN, StrToInt("-2147483648"));
    EXPECT_EQ(INT64_C(9000000000), StrToInt64("9000000000"));
    for (const char* bad : {"", "-", "abc", "12x", "2147483648", " 1", "1.5", "$"}) {
        try {
            StrToInt(bad);
            ADD_FAILURE() << "no error for '" << bad << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ("'" + std::string(bad) + "' is not a valid integer value", e.what());
        }
    }
}

TEST_F(CSVFilesTest, ReadsFilesInOrderAndPassesOverEmptyOnes) {
    TCSVFiles csv(1252);
    csv.Add(Write("1.csv", "a\r\nb\r\n"));
    csv.Add(std::vector<std::string>{Write("2.csv", ""), Write("3.csv", "c\r\nd")});
    csv.Open();
    EXPECT_EQ(6 + 0 + 4, csv.Size());
    std::vector<std::string> lines;
    while (!csv.Eof()) lines.push_back(csv.ReadLine());
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), lines);
    // Reading past the end returns an empty string and raises nothing, so only Eof tells the end
    // from an empty line.
    EXPECT_EQ("", csv.ReadLine());
    EXPECT_TRUE(csv.Eof());
}

TEST_F(CSVFilesTest, OpenWithoutFilesIsAtTheEnd) {
    TCSVFiles csv;
    csv.Open();
    EXPECT_TRUE(csv.Eof());
    EXPECT_EQ(0, csv.Size());
    EXPECT_EQ(0, csv.Position());
    std::string s = "x";
    csv.Read(0, s);
    EXPECT_EQ("", s);
}

TEST_F(CSVFilesTest, OnlyEmptyFilesAreAtTheEnd) {
    TCSVFiles csv;
    csv.Add(Write("1.csv", ""));
    csv.Add(Write("2.csv", ""));
    csv.Open();
    // Eof must already be true before any read, or a loop on it would deliver a line that no file
    // contains.
    EXPECT_TRUE(csv.Eof());
}

TEST_F(CSVFilesTest, EveryReadConsumesOneLine) {
    TCSVFiles csv(1252);
    csv.Add(Write("a.csv",
                  "\"Main St, North\",42\r\n"
                  "1 2\r\n"
                  "x,300\r\n"
                  "x,70000\r\n"
                  "p,q\r\n"
                  "p,q\r\n"
                  "p,q\r\n"));
    csv.Open();
    std::string s;
    csv.Read(0, s);
    EXPECT_EQ("Main St, North", s);
    int64_t i64 = -1;
    csv.Read(1, i64);
    // The 2 comes from the second line, "1 2": the read before consumed all of line one, including
    // its unread field 42.
    EXPECT_EQ(2, i64);
    uint8_t b = 0;
    csv.Read(1, b);
    // 300 - 256 = 44; the value is cut to the width of the variable without an error.
    EXPECT_EQ(44, b);  // low 8 bits of 300
    uint16_t w = 0;
    csv.Read(1, w);
    EXPECT_EQ(70000 & 0xFFFF, w);
    // Field 5 of two-field lines: empty text and zeros.
    s = "stale";
    csv.Read(5, s);
    EXPECT_EQ("", s);
    i64 = 9;
    csv.Read(5, i64);
    EXPECT_EQ(0, i64);
    b = 9;
    csv.Read(5, b);
    EXPECT_EQ(0, b);
    EXPECT_TRUE(csv.Eof());
}

TEST_F(CSVFilesTest, NonNumericFieldRaisesConversionError) {
    TCSVFiles csv;
    csv.Add(Write("a.csv", "x,abc\r\n"));
    csv.Open();
    int64_t v = 0;
    EXPECT_THROW(csv.Read(1, v), EConvertError);
}

// The first two arguments are field indexes, the last two receive the levels. Levels outside -9 to
// 9 raise EOutOfRange; a bad index raises a plain Exception.
TEST_F(CSVFilesTest, ReadZ) {
    TCSVFiles csv;
    csv.Add(Write("z.csv", "1,-2,x\r\n10,0\r\n1,2\r\n"));
    csv.Open();
    int32_t z1 = 99, z2 = 99;
    csv.Read_Z(0, 1, z1, z2);
    EXPECT_EQ(1, z1);
    EXPECT_EQ(-2, z2);
    try {
        csv.Read_Z(0, 1, z1, z2);
        ADD_FAILURE();
    } catch (const EOutOfRange& e) {
        EXPECT_STREQ("Z-levels of out range (-9..9)", e.what());
        EXPECT_EQ(10, z1);  // set before the check
        EXPECT_EQ(0, z2);
    }
    for (int32_t bad : {3, -1}) {
        TCSVFiles again;
        again.Add(Path("z.csv"));
        again.Open();
        // Two lines are skipped so that the reader stands on "1,2", whose values are in range;
        // only the index, 3 or -1, can cause the error.
        again.ReadLine();
        again.ReadLine();
        try {
            again.Read_Z(0, bad, z1, z2);
            ADD_FAILURE();
        } catch (const EOutOfRange&) {
            // This handler stands before the general one so that an EOutOfRange is reported as the
            // wrong class.
            ADD_FAILURE() << "wrong class";
        } catch (const Exception& e) {
            EXPECT_STREQ("Invalid fields for Z-levels defined", e.what());
            EXPECT_STREQ("Exception", e.ClassName());
        }
    }
}

TEST_F(CSVFilesTest, ReadLineSplitsIntoFields) {
    TCSVFiles csv;
    csv.Add(Write("a.csv", "a, b ,\"c d\"\r\n\r\nz\r\n"));
    csv.Open();
    Fields f;
    csv.ReadLine(f);
    EXPECT_EQ((Fields{"a", "b", "c d"}), f);
    csv.ReadLine(f);
    EXPECT_TRUE(f.empty());  // an empty line in the middle has no fields
    csv.ReadLine(f);
    EXPECT_EQ(Fields{"z"}, f);
    // The fourth call is past the end and must empty the list, or the "z" of the line before would
    // remain.
    csv.ReadLine(f);
    EXPECT_TRUE(f.empty());
}

TEST_F(CSVFilesTest, StrictDelimiterReadsNamesWithBlanks) {
    TCSVFiles csv;
    csv.Add(Write("n.csv", "1,Main Street\r\n2,Old  Road \r\n"));
    csv.SetStrictDelimiter(true);
    csv.Open();
    std::string s;
    csv.Read(1, s);
    EXPECT_EQ("Main Street", s);
    csv.Read(1, s);
    EXPECT_EQ("Old  Road", s);
}

TEST_F(CSVFilesTest, DecodesTheCodePage) {
    TCSVFiles cp1252(1252);
    cp1252.Add(Write("w.csv", "Stra\xDF" "e\r\n"));
    cp1252.Open();
    // Text comes back as UTF-8: the single byte DF of code page 1252 becomes the two bytes C3 9F.
    EXPECT_EQ("Stra\xC3\x9F" "e", cp1252.ReadLine());

    TCSVFiles utf8(65001);
    utf8.Add(Write("u.csv", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\n"));
    utf8.Open();
    // The three-byte mark at the start of the file is not part of the first line.
    EXPECT_EQ("\xC3\xA9t\xC3\xA9", utf8.ReadLine());
}

TEST_F(CSVFilesTest, PositionCountsFinishedFilesLessOneByte) {
    TCSVFiles csv(1252);
    csv.Add(Write("1.csv", "ab\r\n"));  // 4 bytes
    csv.Add(Write("2.csv", "c\r\n"));   // 3 bytes
    csv.Open();
    EXPECT_EQ(0, csv.Position());
    csv.ReadLine();
    EXPECT_EQ(4, csv.Position());  // "ab" plus 2 for the line end
    csv.ReadLine();
    // The finished first file counts 4 - 1 = 3 and the second adds 3, so the position ends at 6
    // although the files hold 7 bytes.
    EXPECT_EQ((4 - 1) + 3, csv.Position());
    EXPECT_TRUE(csv.Eof());
}

TEST_F(CSVFilesTest, MissingFileRaisesOpenErrorNamingIt) {
    TCSVFiles csv;
    csv.Add(Write("a.csv", "1\r\n"));
    csv.Add(Path("missing.csv"));
    try {
        // The missing file is second in the list, yet Open itself raises, before any line has been
        // read.
        csv.Open();
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("missing.csv")) << e.what();
    }
}

}  // namespace
