/*
 * Checks a mixed set of helpers: number, duration and date text, string and code page conversion,
 * DBF language drivers, coordinate units, PRJ parsing, a text encoding for configuration values,
 * array filling and file queries. The tests do not depend on each other, and many run a table of
 * cases through one function. Those that need files work in a TempDir of their own, which vanishes
 * with the test. Text goes in as UTF-8, but the unit counted differs: MaxStringLength and
 * StringHash count UTF-16 code units, UTF8ByteLength counts bytes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <thread>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_init.h"

using namespace tarnex;

namespace {

// Owns a fresh directory for one test and deletes it with its contents when the object goes out of
// scope. The unique name keeps test runs at the same time apart.
class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "tarnex_functions_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer of
        // templ, which holds the real name only afterwards.
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir() {
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller gets the name. Binary mode keeps CR LF and bytes above 127 as given.
        std::ofstream(File(name), std::ios::binary) << bytes;
        return File(name);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

// With 0 decimals an exact half goes to the even neighbour (2.5 gives 2, 3.5 gives 4), but with
// decimals it goes away from zero (0.125 gives 0.13). A count of -1 selects the general form, and
// a result of zero carries no minus sign.
TEST(Functions, FloatToStrDecimals) {
    struct Case {
        double value;
        int16_t decimals;
        const char* expected;
    } cases[] = {
        {2.5, 0, "2"},          {3.5, 0, "4"},          {-2.5, 0, "-2"},
        {-0.4, 0, "0"},         {1e20, 0, "100000000000000000000"},
        {3.14159, 2, "3.14"},   {-1.005, 1, "-1.0"},    {0.125, 2, "0.13"},
        {1.23456, 12, "1.2345600000"},  // more than 10 decimals count as 10
        {1.5, -1, "1.5"},       {1e-6, -1, "1E-6"},     {std::nan(""), 2, "NAN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, FloatToStrDecimals(c.value, c.decimals)) << c.value << " / " << c.decimals;
}

TEST(Functions, FormatFloatToBufferPadsCutsAndDoesNotTerminate) {
    struct Case {
        int width, decimals;
        double value;
        std::string expected;
    } cases[] = {
        {5, 2, 3.14159, " 3.14"},
        {5, 2, 123456.0, "12345"},  // too long: the first Width characters
        {8, 0, -42.5, "     -43"},  // an exact half rounds away from zero
        {3, 1, 0.05, "0.1"},
        {4, -3, 7.7, "   8"},  // negative decimals count as 0
    };
    for (const auto& c : cases) {
        // The buffer is longer than any width in the table, so a terminator or a digit written
        // past the width would replace one of the trailing # characters.
        std::string buffer(12, '#');
        char* got = FormatFloatToBuffer(buffer.data(), c.width, c.decimals, c.value);
        EXPECT_EQ(buffer.data(), got);
        EXPECT_EQ(c.expected + std::string(12 - c.width, '#'), buffer) << c.value;
    }
    // A width of 0 must write nothing at all.
    std::string untouched(4, '#');
    FormatFloatToBuffer(untouched.data(), 0, 2, 1.0);
    EXPECT_EQ("####", untouched);
}

// ZeroPadInt pads to two characters, so -3 is already wide enough and stays as it is.
TEST(Functions, ZeroPadIntAndDurations) {
    EXPECT_EQ("00", ZeroPadInt(0));
    EXPECT_EQ("09", ZeroPadInt(9));
    EXPECT_EQ("10", ZeroPadInt(10));
    EXPECT_EQ("-3", ZeroPadInt(-3));

    // 65.5 minutes are 1 hour, 5 minutes and 0.5 * 60 = 30 seconds. The leading unit is not
    // padded, the ones after it have two digits. A value a hair below a whole second counts as
    // that second and carries: 0.99999999 minutes are 59.9999994 s, which reads as 60 s and so as
    // "1m 00s".
    struct Case {
        double minutes;
        const char* expected;
    } cases[] = {
        {65.5, "1h 05m 30s"}, {0.25, "15s"},         {5, "5m 00s"},     {0, "0s"},
        {62.15, "1h 02m 09s"},  // 0.15 * 60 = 8.99.. is 9 to the millisecond
        {0.0166, "0s"},  // 0.996 s: seconds are cut, not rounded
        {1.9999, "1m 59s"},          {0.99999999, "1m 00s"}, {59.999999999, "1h 00m 00s"},
        {-0.99999999, "0s"},  // -1 whole minute never reaches the "m" branch
        {1440, "24h 00m 00s"}, {-0.5, "-30s"},       {-65.5, "-30s"},  // negatives never reach the "h"/"m" branches
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, MinutesToHMS(c.minutes)) << c.minutes;
    EXPECT_EQ("\"1h 05m 30s\"", MinutesToHMSQuoted(65.5));
    // Times kept as singles sit just under their whole second; they read whole.
    const struct {
        // 0.7f is stored as about 0.69999999, which makes 41.9999993 s and must read 42. The last
        // case is the contrast: 0.0999 minutes are 5.994 s, 6 ms short of the next second, so it
        // is cut to 5.
        float minutes;
        const char* expected;
    } singles[] = {
        {0.7f, "\"42s\""},    {0.35f, "\"21s\""},         {2.3f, "\"2m 18s\""},       {10.15f, "\"10m 09s\""},
        {0.1f, "\"6s\""},     {61.1f, "\"1h 01m 06s\""},  {123.45f, "\"2h 03m 27s\""}, {0.0999f, "\"5s\""},
    };
    for (const auto& c : singles) EXPECT_EQ(c.expected, MinutesToHMSQuoted(c.minutes)) << c.minutes;
    // NaN and a value far beyond any integer type have no hours or minutes to show, so both raise.
    EXPECT_THROW(MinutesToHMS(std::nan("")), EConvertError);
    EXPECT_THROW(MinutesToHMS(1e300), EConvertError);
}

TEST(Functions, InvariantDatesAndTimes) {
    EXPECT_EQ("05-Mar-2024", FormatDateInvariant(2024, 3, 5));
    // The year is padded to four digits, so the text has the same length for year 999.
    EXPECT_EQ("31-Dec-0999", FormatDateInvariant(999, 12, 31));
    EXPECT_EQ("09:05:00", FormatTimeInvariant(9, 5, 0));
    EXPECT_EQ("23:59:59", FormatTimeInvariant(23, 59, 59));
    EXPECT_THROW(FormatDateInvariant(2024, 13, 1), EConvertError);

    // A fixed moment read back in local time, whatever the zone.
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so month 6 is July.
    tm.tm_year = 2021 - 1900, tm.tm_mon = 6, tm.tm_mday = 14, tm.tm_hour = 8, tm.tm_min = 3, tm.tm_sec = 7;
    // -1 lets mktime work out whether daylight saving time applies on that day; a fixed 0 could
    // shift the hour in some zones.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    EXPECT_EQ("14-Jul-2021", DateToStrInvariant(t));
    EXPECT_EQ("08:03:07", TimeToStrInvariant(t));
}

TEST(Functions, StringHelpers) {
    // An empty list gives 0. In the list below, the two clef signs win with 2 * 2 = 4 code units,
    // ahead of "abc" and the three umlauts with 3 each, although the umlauts take six bytes.
    EXPECT_EQ(0, MaxStringLength({}));
    // Lengths are UTF-16 code units: "ä" is one, "𝄞" (U+1D11E) two.
    EXPECT_EQ(4, MaxStringLength({"abc", "\xC3\xA4\xC3\xA4\xC3\xA4", "\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E", "a"}));

    // The results fit a single pass that turns each pair of blanks into one and does not look at
    // its own output again: three blanks give 1 + 1 = 2, and four also give 2. A tab is kept,
    // unlike CR, LF and backspace.
    EXPECT_EQ("a  b", CleanString("a   b"));     // three blanks become two
    EXPECT_EQ("a b", CleanString("a\r\n  b\b"));  // controls go first, then the blanks
    EXPECT_EQ("  ", CleanString("    "));
    EXPECT_EQ("a\tb", CleanString("a\tb"));

    EXPECT_EQ("00000000", ByteToBitString(0));
    EXPECT_EQ("10000001", ByteToBitString(0x181));  // low 8 bits only
    EXPECT_EQ("01010011", ByteToBitString(0x53));

    EXPECT_EQ("a&amp;b&apos;c&quot;d&lt;e&gt;f\xC3\xA4", XMLEscape("a&b'c\"d<e>f\xC3\xA4"));
    // Each "<" grows to the four characters "&lt;", so the result is four times as long as the
    // input.
    std::string longText(1000, '<');
    EXPECT_EQ(4000u, XMLEscape(longText).size());

    // The bytes add up per character: 2 for ä, 3 for € and 1 for the exclamation mark make 6. The
    // replacement character U+FFFD takes 3 bytes itself.
    EXPECT_EQ(3, UTF8ByteLength("abc"));
    EXPECT_EQ(6, UTF8ByteLength("\xC3\xA4\xE2\x82\xAC\x21"));  // ä € !
    EXPECT_EQ(3, UTF8ByteLength("\xFF"));  // a malformed byte is written as U+FFFD

    EXPECT_TRUE(IsEmptyString(""));
    EXPECT_FALSE(IsEmptyString(" "));
    EXPECT_TRUE(IsNotEmptyString("x"));
    EXPECT_FALSE(IsNotEmptyString(""));
}

// Each step multiplies the hash by 17 and adds the next code unit, and the second argument masks
// the result. For "abc": 97 * 17 + 98 = 1747, then 1747 * 17 + 99 = 29798. A mask of -1 keeps all
// 32 bits.
TEST(Functions, StringHashCountsUtf16CodeUnits) {
    EXPECT_EQ(29798, StringHash("abc", 0xFFFF));
    EXPECT_EQ(0, StringHash("", 0xFFFF));
    EXPECT_EQ(29798 & 1023, StringHash("abc", 1023));
    // "é" is one code unit 0xE9, not the two UTF-8 bytes.
    EXPECT_EQ(0xE9, StringHash("\xC3\xA9", -1));
    // U+1F600 is the surrogate pair D83D DE00.
    EXPECT_EQ((0xD83D * 17 + 0xDE00) & 0xFFFF, StringHash("\xF0\x9F\x98\x80", 0xFFFF));
    // Long texts wrap in 32 bits instead of overflowing.
    uint32_t h = 0;
    std::string text(100, 'z');
    // Unsigned arithmetic wraps modulo 2^32 by definition, which signed overflow does not, so the
    // reference runs in uint32_t and is cast only for the comparison.
    for (char c : text) h = h * 17 + static_cast<uint8_t>(c);
    EXPECT_EQ(static_cast<int32_t>(h), StringHash(text, -1));
}

// The mapping is not one to one: drivers 3 and 87 both mean code page 1252, and the way back gives
// 3. Numbers without a partner give 0 in both directions.
TEST(Functions, DbfLanguageDrivers) {
    struct Case {
        uint8_t driver;
        uint16_t codePage;
    } cases[] = {{0, 0}, {1, 437}, {3, 1252}, {4, 10000}, {87, 1252}, {38, 866}, {201, 1251},
                 {203, 1253}, {30, 0}, {255, 0}, {150, 10007}, {19, 932}};
    for (const auto& c : cases) EXPECT_EQ(c.codePage, DbfLanguageDriverToCodePage(c.driver)) << int(c.driver);

    struct Back {
        uint16_t codePage;
        uint8_t driver;
    } back[] = {{0, 0}, {1252, 3}, {850, 2}, {437, 1}, {1250, 155}, {1251, 201}, {65001, 0}, {932, 19}, {866, 38}};
    for (const auto& c : back) EXPECT_EQ(c.driver, CodePageToDbfLanguageDriver(c.codePage)) << c.codePage;

    // Every driver's code page leads back to a driver of the same code page.
    for (int d = 1; d < 256; ++d) {
        // The code pages are compared, not the drivers, because 87 leads to 1252 and from there to
        // driver 3. Drivers that map to 0 are left out.
        uint16_t cp = DbfLanguageDriverToCodePage(static_cast<uint8_t>(d));
        if (cp) {
            EXPECT_EQ(cp, DbfLanguageDriverToCodePage(CodePageToDbfLanguageDriver(cp)));
        }
    }
}

TEST(Functions, CodePageHelpers) {
    EXPECT_EQ(1252, GetAnsiCodePage());
    EXPECT_TRUE(IsUTF8CodePage(65001));
    EXPECT_FALSE(IsUTF8CodePage(1252));
    EXPECT_TRUE(IsUTF16CodePage(1200));
    EXPECT_FALSE(IsUTF16CodePage(1201));

    // Starts as true so that the first check proves the function clears the flag when nothing is
    // lost.
    bool lost = true;
    EXPECT_EQ("caf\xE9", StringToCodePage("caf\xC3\xA9", 1252, &lost));
    EXPECT_FALSE(lost);
    // Code page 0 selects the ANSI page, 1252 here, and a character it lacks becomes "?". The
    // literal is split because "b" would otherwise be read as one more hex digit of the escape.
    EXPECT_EQ("a?b", StringToCodePage("a\xE2\x86\x92" "b", 0, &lost));  // → is not in 1252
    EXPECT_TRUE(lost);
}

TEST(Functions, CoordinateUnits) {
    std::set<TCoordinateUnit> angular{cuRad, cuDeg, cuGrad};
    std::set<TCoordinateUnit> nonEarth{cuMm, cuCm, cuM, cuKm, cuInch, cuLink, cuFt, cuSurveyft,
                                       cuYard, cuChain, cuRod, cuMiles, cuNmi};
    // Walks the enum by number, so a unit placed after cuNmi would not be tested. Units in neither
    // set, such as cuUnknown, must give false from both functions.
    for (int u = cuUnknown; u <= cuNmi; ++u) {
        auto unit = static_cast<TCoordinateUnit>(u);
        EXPECT_EQ(angular.count(unit) == 1, IsAngularUnit(unit)) << u;
        EXPECT_EQ(nonEarth.count(unit) == 1, IsNonEarthUnit(unit)) << u;
    }
}

// Tiny values of either sign are written as 0: 5e-8 and -9e-8 vanish, while 1e-6 is kept. Negative
// zero loses its sign as well.
TEST(Functions, BoundsClause) {
    EXPECT_EQ("Bounds (-180, -90) (180, 90)", BoundsClause(-180, -90, 180, 90));
    EXPECT_EQ("Bounds (0, 0.5) (1E-6, 12345.678)", BoundsClause(5e-8, 0.5, 1e-6, 12345.678));
    EXPECT_EQ("Bounds (0, 0) (0, 0)", BoundsClause(-9e-8, 0, 0, -0.0));
}

TEST(Functions, PrjUnitToCoordinateUnit) {
    // This text has two UNIT entries, degrees inside GEOGCS and feet at the end. The coordinates
    // of a projected system are in the outer unit, so feet must win.
    const std::string projected =
        "PROJCS[\"NAD_1983_StatePlane_California_VI_FIPS_0406_Feet\",GEOGCS[\"GCS_North_American_1983\","
        "DATUM[\"D_North_American_1983\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],"
        "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Lambert_Conformal_Conic\"],"
        "PARAMETER[\"False_Easting\",6561666.666666666],UNIT[\"Foot_US\",0.3048006096012192]]";
    const std::string geographic =
        "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
        "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
    // The unit's name decides, not the factor behind it: "Degree" with factor 1 is still degrees.
    // Case is ignored and endings such as "_Clarke" do no harm, but "Kilometer" must not pass for
    // a metre.
    struct Case {
        std::string text;
        TCoordinateUnit unit;
    } cases[] = {
        {projected, cuFt},
        {geographic, cuDeg},
        {"PROJCS[\"x\",GEOGCS[\"y\",UNIT[\"Degree\",1]],UNIT[\"Meter\",1.0]]", cuM},
        {"unit[\"metre\",1]", cuM},
        {"UNIT[\"Grad\",0.0157]", cuGrad},
        {"UNIT[\"Decimal Degree\",0.0174]", cuDeg},
        {"UNIT[\"Link_Clarke\",0.2011661949]", cuLink},
        {"UNIT[\"Yard_Indian_1937\",0.91439523]", cuYard},
        {"UNIT[\"Chain_Sears\",20.1167651215526]", cuChain},
        {"UNIT[\"Radian\",1.0]", cuUnknown},  // radians are never read from a PRJ
        {"UNIT[\"Kilometer\",1000]", cuUnknown},
        {"GEOGCS[\"no unit here\"]", cuUnknown},
        {"UNIT[\"Meter", cuUnknown},  // no closing quote
        {"", cuUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(c.unit, PrjUnitToCoordinateUnit(c.text)) << c.text;
}

TEST(Functions, ConfigTextRoundTrip) {
    // Each character carries 6 bits and nothing is padded: 3 bytes are 24 bits and take 4
    // characters, 1 byte is 8 bits and takes 2.
    EXPECT_EQ(4u, EncodeConfigText("abc").size());
    EXPECT_EQ(2u, EncodeConfigText("a").size());
    EXPECT_EQ("", EncodeConfigText(""));
    for (std::string s : {"a", "ab", "abc", "abcd", "secret password", "\xC3\xA4\xE2\x82\xAC"})
        EXPECT_EQ(s, DecodeConfigText(EncodeConfigText(s)));

    // Every byte value, at every position of a 3-byte group.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (int shift = 0; shift < 3; ++shift) {
        std::string s = std::string(shift, 'x') + all;
        std::string encoded = EncodeConfigText(s);
        // Bits divided by 6, rounded up: 258 bytes are 2064 bits, and 2069 / 6 gives 344
        // characters.
        EXPECT_EQ((s.size() * 8 + 5) / 6, encoded.size());
        EXPECT_EQ(s, DecodeConfigText(encoded));
    }

    // The alphabet is a permutation of the Base64 characters, and not Base64's order.
    std::string encoded = EncodeConfigText(all + all + all);
    // 256 is 3 * 85 + 1, so the three copies of the byte range start at different places within a
    // 3-byte group. That makes the sample varied enough for all 64 characters to turn up.
    std::set<char> used(encoded.begin(), encoded.end());
    EXPECT_EQ(64u, used.size());
    for (char c : used) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/');
    EXPECT_NE("YWJj", EncodeConfigText("abc"));

    // Decoding stops at the first character outside the alphabet.
    std::string abc = EncodeConfigText("abc");
    // "=" is not in the alphabet, so the second encoded text is never reached. With "*" in front,
    // nothing is decoded.
    EXPECT_EQ("abc", DecodeConfigText(abc + "=" + EncodeConfigText("zzz")));
    EXPECT_EQ("", DecodeConfigText("*" + abc));
}

TEST(Functions, FillArrays) {
    float singles[5] = {1, 1, 1, 1, 1};
    // Starts at the second element and fills three, so the first and last must keep their 1. That
    // shows a write outside the range.
    FillSingle(singles + 1, 3, 2.5f);
    EXPECT_EQ((std::vector<float>{1, 2.5f, 2.5f, 2.5f, 1}), std::vector<float>(singles, singles + 5));
    // A negative or zero count must leave the array alone.
    FillSingle(singles, -1, 9);
    FillSingle(singles, 0, 9);
    EXPECT_EQ(1, singles[0]);

    int32_t ints[3] = {0, 0, 0};
    FillInteger(ints, 3, -7);
    EXPECT_EQ((std::vector<int32_t>{-7, -7, -7}), std::vector<int32_t>(ints, ints + 3));
    uint16_t words[3] = {0, 0, 0};
    FillWord(words, 2, 0xFFFF);
    EXPECT_EQ((std::vector<uint16_t>{0xFFFF, 0xFFFF, 0}), std::vector<uint16_t>(words, words + 3));
}

TEST(Functions, ReadFirstLine) {
    TempDir dir;
    // Made here: a PRJ in 1252 with CR LF line ends.
    std::string prj = dir.Write("roads.prj", "GEOGCS[\"GCS_caf\xE9\"]\r\nsecond line\r\n");
    // The 1252 byte E9 comes back as the UTF-8 pair C3 A9, and both CR and LF are cut off.
    EXPECT_EQ("GEOGCS[\"GCS_caf\xC3\xA9\"]", ReadFirstLine(prj));
    // A missing file, a folder and an empty file all give an empty text without raising, so a
    // caller cannot tell them apart by the result.
    EXPECT_EQ("", ReadFirstLine(dir.File("missing.prj")));
    EXPECT_EQ("", ReadFirstLine(dir.Path().string()));  // a folder is not a file
    EXPECT_EQ("", ReadFirstLine(dir.Write("empty.prj", "")));
}

TEST(Functions, FileSizeByNameOfLargeSparseFile) {
    TempDir dir;
    std::string name = dir.File("big.bin");
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::ftruncate(fd, 5LL * 1024 * 1024 * 1024));  // sparse: takes no disk space
    ::close(fd);
    // 5 * 1024^3 = 5368709120 does not fit in 32 bits, so a size cut to 32 bits anywhere on the
    // way would show here.
    EXPECT_EQ(5368709120LL, FileSizeByName(name));
    EXPECT_EQ(3, FileSizeByName(dir.Write("small.txt", "abc")));
    // -1 means there is no such file, which keeps it apart from a size of 0, the answer for a
    // folder.
    EXPECT_EQ(-1, FileSizeByName(dir.File("missing.bin")));
    EXPECT_EQ(0, FileSizeByName(dir.Path().string()));
}

TEST(Functions, IsDirectoryWriteable) {
    TempDir dir;
    EXPECT_TRUE(IsDirectoryWriteable(dir.Path().string()));
    EXPECT_TRUE(IsDirectoryWriteable(dir.Path().string() + "/"));
    // The probe leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_FALSE(IsDirectoryWriteable(dir.File("missing")));
    EXPECT_FALSE(IsDirectoryWriteable(dir.Write("plain.txt", "x")));
    EXPECT_FALSE(IsDirectoryWriteable(""));
    if (::geteuid() != 0) {  // root writes everywhere
        // Mode 0500 lets the owner list and enter the folder but not write to it. The mode is
        // widened again before TempDir deletes the tree.
        std::filesystem::create_directory(dir.File("locked"));
        ::chmod(dir.File("locked").c_str(), 0500);
        EXPECT_FALSE(IsDirectoryWriteable(dir.File("locked")));
        ::chmod(dir.File("locked").c_str(), 0700);
    }
}

// Four threads may enter Initialize at the same moment, and a fifth call follows once they are
// done. The conversion at the end shows that the code page support still works after the repeated
// calls.
TEST(Functions, InitializeIsIdempotentAcrossThreads) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { Initialize(); });
    // Every thread has to be joined before the vector goes away, because destroying a joinable
    // std::thread ends the program.
    for (auto& t : threads) t.join();
    Initialize();
    EXPECT_EQ("caf\xE9", StringToCodePage("caf\xC3\xA9", 1252));
}

TEST(Functions, AsciiCaseHelpersLeaveOtherBytesAlone) {
    EXPECT_EQ("ROADS.DBF", UpperCaseAscii("roads.dbf"));
    EXPECT_EQ("STRA\xC3\x9F" "E", UpperCaseAscii("stra\xC3\x9F" "e"));  // UTF-8 bytes untouched
    EXPECT_TRUE(SameTextAscii("WindowsLatin1", "WINDOWSLATIN1"));
    // These bytes are ä and Ä in UTF-8; they differ only in case, yet must compare as different.
    EXPECT_FALSE(SameTextAscii("\xC3\xA4", "\xC3\x84"));  // only ASCII letters fold
    EXPECT_FALSE(SameTextAscii("abc", "abcd"));
}
