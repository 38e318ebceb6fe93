/*
 * Pins down the text format of a network folder's config file and the checks made before a network
 * is accepted. Most tests write the file, either through WriteConfigFile or as raw text with a
 * checksum computed independently, and then compare the bytes or the values read back. Others work
 * directly on the ini class below it, or on the header check that judges version and key. A file
 * made by hand needs a correct checksum line, or the reader rejects it before its values can be
 * examined.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/io_test_util.h"
#include "network/tarnex_configfile.h"
#include "foundation/tarnex_functions.h"

using namespace tarnex;

namespace {

// Gives each test its own temporary folder, with access to the config file as raw bytes, so that
// line ends and key order can be compared exactly.
class ConfigFileTest : public tarnex_test::TempDirTest {
protected:
    // The config functions take the folder with its closing slash.
    std::string Dir() const { return dir_.string() + "/"; }
    std::string Text() const {
        auto b = ReadFileBytes(Path(ConfigFileName));
        return std::string(b.begin(), b.end());
    }
    void SetText(const std::string& t) { WriteFileBytes(Path(ConfigFileName), {t.begin(), t.end()}); }
};

// The checksum written out by hand for ASCII lines: h = (h * 17 + c) and 65535.
int32_t HandSum(const std::string& joinedLines) {
    // The mask keeps h below 65536, so h * 17 + c cannot overflow 32 bits. For "ab" the sum is 97
    // * 17 + 98 = 1747.
    uint32_t h = 0;
    for (unsigned char c : joinedLines) h = (h * 17 + c) & 0xFFFF;
    return static_cast<int32_t>(h);
}

// Only E and classes derived from it are caught; another exception leaves the function and fails
// the test. Comparing ClassName also tells a derived class from E itself.
template <class E, class F>
void ExpectError(F f, const std::string& text, const char* cls) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), text);
        EXPECT_STREQ(e.ClassName(), cls);
    }
}

}  // namespace

TEST_F(ConfigFileTest, PlainFileHasTheExactLayout) {
    WriteConfigFile(Dir(), false, cuM, "", "", 0, 2, TFloatRect{0, -1.25, 100.5, 50});
    const std::string body = "[tarnex]\r\nversion=400\r\ncoordinateunit=Meter\r\nlinkcount=2\r\n"
                             "xmin=0\r\nymin=-1.25\r\nxmax=100.5\r\nymax=50\r\n";
    // The sum covers the section line and each line up to the checksum line, joined without their
    // line ends. Unset values (coordsys, prj, epsg) and the encrypted flag of a plain file leave
    // no line at all.
    const int32_t sum = HandSum("[tarnex]version=400coordinateunit=Meterlinkcount=2xmin=0ymin=-1.25xmax=100.5ymax=50");
    EXPECT_EQ(Text(), body + "checksum=" + std::to_string(sum) + "\r\n");

    const TConfig c = ReadConfigFile(Dir());
    EXPECT_EQ(c.VersionCode, 400);
    EXPECT_FALSE(c.Encrypted);
    EXPECT_EQ(c.Cu, cuM);
    EXPECT_EQ(c.CoordSys, "");
    EXPECT_EQ(c.Prj, "");
    EXPECT_EQ(c.Epsg, 0);
    EXPECT_EQ(c.LinkCount, 2);
    EXPECT_EQ(c.Mbr.xmin, 0);
    EXPECT_EQ(c.Mbr.ymin, -1.25);
    EXPECT_EQ(c.Mbr.xmax, 100.5);
    EXPECT_EQ(c.Mbr.ymax, 50);
    EXPECT_EQ(c.CheckSum, sum);
}

TEST_F(ConfigFileTest, OptionalKeysAreWrittenOnlyWhenSet) {
    const std::string cs = "CoordSys Earth Projection 1, 104";
    const std::string prj = "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\"]]";
    WriteConfigFile(Dir(), false, cuDeg, cs, prj, 4326, 7, TFloatRect{7.41, 43.72, 7.44, 43.75});
    const std::string text = Text();
    // Searching for the whole run of lines also fixes the order: the optional keys stand between
    // the unit and the link count.
    EXPECT_NE(text.find("coordinateunit=Degrees\r\ncoordsys=" + cs + "\r\nprj=" + prj + "\r\nepsg=4326\r\nlinkcount=7\r\n"),
              std::string::npos);
    const TConfig c = ReadConfigFile(Dir());
    EXPECT_EQ(c.CoordSys, cs);
    EXPECT_EQ(c.Prj, prj);
    EXPECT_EQ(c.Epsg, 4326);
    EXPECT_EQ(c.Mbr.xmin, 7.41);
    EXPECT_EQ(c.Mbr.ymax, 43.75);
}

TEST_F(ConfigFileTest, ScrambledFileEncodesEveryValueButTheFlag) {
    const std::string cs = "CoordSys NonEarth Units \"m\"";
    WriteConfigFile(Dir(), true, cuKm, cs, "", 31370, 123456, TFloatRect{-1.5, 2.5, 1e6, 3.25e-7});
    const std::vector<std::string> lines = LoadConfigLines(Path(ConfigFileName));
    // Twelve lines: section, flag, version, unit, coordsys, epsg, linkcount, four bounds and
    // checksum. The empty prj is left out here too.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "[tarnex]");
    // The flag stays readable because a reader must know it before it can decode the other values.
    EXPECT_EQ(lines[1], "encrypted=1");
    EXPECT_EQ(lines[2], "version=" + EncodeConfigText("400"));
    EXPECT_EQ(lines[3], "coordinateunit=" + EncodeConfigText("Km"));
    EXPECT_EQ(lines[4], "coordsys=" + EncodeConfigText(cs));
    EXPECT_EQ(lines[5], "epsg=" + EncodeConfigText("31370"));
    EXPECT_EQ(lines[6], "linkcount=" + EncodeConfigText("123456"));
    EXPECT_EQ(lines[7], "xmin=" + EncodeConfigText("-1.5"));
    std::string joined;
    // The sum is taken over the encoded lines as they stand in the file, and is then encoded
    // itself.
    for (size_t i = 0; i < 11; ++i) joined += lines[i];
    EXPECT_EQ(lines[11], "checksum=" + EncodeConfigText(std::to_string(HandSum(joined))));

    const TConfig c = ReadConfigFile(Dir());
    EXPECT_TRUE(c.Encrypted);
    EXPECT_EQ(c.VersionCode, 400);
    EXPECT_EQ(c.Cu, cuKm);
    EXPECT_EQ(c.CoordSys, cs);
    EXPECT_EQ(c.Epsg, 31370);
    EXPECT_EQ(c.LinkCount, 123456);
    EXPECT_EQ(c.Mbr.xmin, -1.5);
    EXPECT_EQ(c.Mbr.xmax, 1e6);
    EXPECT_EQ(c.Mbr.ymax, 3.25e-7);
}

TEST_F(ConfigFileTest, EveryUnitRoundTripsAndReadsWithoutCase) {
    // The loop relies on the unit values running without gaps from 0 to cuNmi.
    for (int u = 0; u <= cuNmi; ++u) {
        const auto unit = static_cast<TCoordinateUnit>(u);
        WriteConfigFile(Dir(), false, unit, "", "", 0, 1, {});
        EXPECT_EQ(ReadConfigFile(Dir()).Cu, unit) << u;
    }
    EXPECT_EQ(CoordinateUnitToConfigText(cuUnknown), "");
    EXPECT_EQ(CoordinateUnitToConfigText(cuSurveyft), "Survey Feet");
    struct Case {
        const char* text;
        TCoordinateUnit unit;
    };
    // Only case is forgiven: another spelling or a leading space gives cuUnknown instead of an
    // error.
    for (const Case& c : {Case{"KM", cuKm}, Case{"km", cuKm}, Case{"Points", cuPoint}, Case{"NAUTICAL miles", cuNmi},
                          Case{"Metre", cuUnknown}, Case{"", cuUnknown}, Case{" Meter", cuUnknown}})
        EXPECT_EQ(ConfigTextToCoordinateUnit(c.text), c.unit) << c.text;
}

TEST_F(ConfigFileTest, AnyEditMakesTheFileCorrupt) {
    WriteConfigFile(Dir(), false, cuM, "", "", 0, 2, TFloatRect{0, 0, 1, 1});
    const std::string good = Text();
    const char* msg = "The config file is corrupted";
    std::string edited = good;
    // 11 is the length of "linkcount=2". Changing one character always changes the sum: the
    // difference is multiplied by a power of 17, which is odd, so it cannot become 0 modulo 65536.
    edited.replace(edited.find("linkcount=2"), 11, "linkcount=3");
    SetText(edited);
    ExpectError<EConfigFileCheckSumError>([&] { ReadConfigFile(Dir()); }, msg, "EConfigFileCheckSumError");
    // A line after the checksum counts as an edit as well, so nothing can be appended to a
    // finished file.
    SetText(good + "extra=1\r\n");
    ExpectError<EConfigFileCheckSumError>([&] { ReadConfigFile(Dir()); }, msg, "EConfigFileCheckSumError");
    // A file without a checksum line is treated as corrupt, not as unchecked.
    SetText(good.substr(0, good.find("checksum=")));
    ExpectError<EConfigFileCheckSumError>([&] { ReadConfigFile(Dir()); }, msg, "EConfigFileCheckSumError");
    SetText(good);
    EXPECT_NO_THROW(ReadConfigFile(Dir()));
}

TEST_F(ConfigFileTest, ScrambledEditIsCorruptToo) {
    WriteConfigFile(Dir(), true, cuM, "", "", 0, 2, TFloatRect{0, 0, 1, 1});
    std::string t = Text();
    // 10 is the length of "linkcount=", so this is the first character of the encoded value. The
    // choice between A and B makes sure that it really changes.
    const size_t at = t.find("linkcount=") + 10;
    t[at] = t[at] == 'A' ? 'B' : 'A';
    SetText(t);
    EXPECT_THROW(ReadConfigFile(Dir()), EConfigFileCheckSumError);
}

TEST_F(ConfigFileTest, ReplacesAnExistingFile) {
    SetText("[other]\r\nkey=value\r\n[tarnex]\r\nlinkcount=99\r\n");
    WriteConfigFile(Dir(), false, cuM, "", "", 0, 2, {});
    // 23 characters are the first two lines with their ends, 10 + 13. The foreign section that
    // stood first is gone, so the file is written anew and not merged.
    EXPECT_EQ(Text().substr(0, 23), "[tarnex]\r\nversion=400\r\n");
    EXPECT_EQ(ReadConfigFile(Dir()).LinkCount, 2);
}

TEST_F(ConfigFileTest, MissingFileFailsWithTheOpenError) {
    EXPECT_THROW(ReadConfigFile(Dir()), EFOpenError);
    int64_t key = 0;
    // The same missing file gives a different exception here: ReadNetworkHeader reports
    // EFileMissing with the path, where ReadConfigFile lets the open error through.
    ExpectError<EFileMissing>([&] { ReadNetworkHeader(Dir(), key); }, "File is missing: " + Path(ConfigFileName),
                              "EFileMissing");
}

TEST_F(ConfigFileTest, LinesMayEndWithCrLfLfOrCr) {
    // Hand-made with LF ends: the checksum ignores line ends.
    const std::string joined = "[tarnex]version=400coordinateunit=kmlinkcount=5";
    // One text mixes all three line ends, including a lone CR after the version.
    SetText("[tarnex]\nversion=400\rcoordinateunit=km\r\nlinkcount=5\nchecksum=" + std::to_string(HandSum(joined)) + "\n");
    const TConfig c = ReadConfigFile(Dir());
    EXPECT_EQ(c.Cu, cuKm);
    EXPECT_EQ(c.LinkCount, 5);
    // The bounds are absent from this file and read as 0.
    EXPECT_EQ(c.Mbr.xmax, 0);
}

// A file with the given tarnex lines and a correct checksum line.
static std::string WithSum(const std::vector<std::string>& lines) {
    std::string text, joined;
    for (const auto& l : lines) {
        text += l + "\r\n";
        joined += l;
    }
    return text + "checksum=" + std::to_string(HandSum(joined)) + "\r\n";
}

TEST_F(ConfigFileTest, NumbersAreReadLikeThePlatform) {
    // Integers must be valid as a whole, with 0x or $ for hexadecimal: 0x190 is 400 and $7E6 is
    // 2022. Floats take the number at the front and ignore the rest, so "12.5km" gives 12.5 and "
    // -3e2x" gives -300, while an empty value gives 0.
    SetText(WithSum({"[tarnex]", "version=0x190", "linkcount=12abc", "epsg=$7E6", "xmin=12.5km", "ymin=", "xmax= -3e2x",
                     "ymax=.5"}));
    const TConfig c = ReadConfigFile(Dir());
    EXPECT_EQ(c.VersionCode, 400);
    EXPECT_EQ(c.LinkCount, 0);  // not an integer: the default
    EXPECT_EQ(c.Epsg, 2022);
    EXPECT_EQ(c.Mbr.xmin, 12.5);
    EXPECT_EQ(c.Mbr.ymin, 0);
    EXPECT_EQ(c.Mbr.xmax, -300);
    EXPECT_EQ(c.Mbr.ymax, 0.5);
}

TEST_F(ConfigFileTest, FloatsIgnoreTheProcessLocale) {
    TMyinifile ini(Path("x.ini"));
    ini.WriteFloat("s", "a", 1234.5678);
    ini.WriteFloat("s", "b", 1e-7);
    EXPECT_EQ(ini.ReadString("s", "a", ""), "1234.5678");
    // The default of -1 shows which path was taken: -1 means the default was used, 0 means the
    // text itself was read as zero.
    EXPECT_EQ(ini.ReadFloat("s", "a", -1), 1234.5678);
    EXPECT_EQ(ini.ReadFloat("s", "b", -1), 1e-7);
    ini.WriteString("s", "huge", "1e999");
    EXPECT_EQ(ini.ReadFloat("s", "huge", -1), -1);  // out of range: the default
    // Too small is not treated like too large: underflow gives 0, with or without an exponent.
    ini.WriteString("s", "tiny", "1e-999");
    EXPECT_EQ(ini.ReadFloat("s", "tiny", -1), 0);
    ini.WriteString("s", "tiny2", "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001");
    EXPECT_EQ(ini.ReadFloat("s", "tiny2", -1), 0);
    // 400 nines are about 1e400, beyond the range of a double although no exponent is written.
    ini.WriteString("s", "long", std::string(400, '9'));
    EXPECT_EQ(ini.ReadFloat("s", "long", -1), -1);
    // Text without a number reads as 0 and does not fall back to the default, unlike an integer
    // such as "12abc".
    ini.WriteString("s", "word", "abc");
    EXPECT_EQ(ini.ReadFloat("s", "word", -1), 0);
}

TEST_F(ConfigFileTest, IniKeepsOtherSectionsAndIgnoresCase) {
    SetText("; comment\r\n[Other]\r\nKey=1\r\n\r\n[tarnex]\r\nVERSION=400\r\n");
    TMyinifile ini(Path(ConfigFileName));
    EXPECT_EQ(ini.ReadInteger("TARNEX", "version", 0), 400);
    ini.WriteString("tarnex", "linkcount", "3");
    ini.WriteString("other", "key", "2");
    ini.UpdateFile();
    // A changed key keeps its spelling and place, a new one goes to the end of its section, and
    // the comment and blank line survive.
    EXPECT_EQ(Text(), "; comment\r\n[Other]\r\nKey=2\r\n\r\n[tarnex]\r\nVERSION=400\r\nlinkcount=3\r\n");
}

TEST_F(ConfigFileTest, EncodedIniDecodesDefaultsToo) {
    TMyinifile ini(Path("x.ini"));
    ini.SetEncoded(true);
    ini.WriteInteger("s", "n", -17);
    ini.WriteBool("s", "b", true);
    EXPECT_EQ(ini.ReadInteger("s", "n", 0), -17);
    EXPECT_TRUE(ini.ReadBool("s", "b", false));
    // The default goes through the decoder like a stored value, so callers in encoded mode have to
    // pass it encoded.
    EXPECT_EQ(ini.ReadString("s", "missing", EncodeConfigText("dflt")), "dflt");
    // Switching the mode does not convert what is stored, which makes the raw encoded text
    // visible.
    ini.SetEncoded(false);
    EXPECT_EQ(ini.ReadString("s", "n", ""), EncodeConfigText("-17"));
}

TEST(NetworkHeader, AcceptsVersion400AndTheKeyRule) {
    TConfig c;
    c.VersionCode = 399;
    int64_t key = 5;
    ExpectError<EWrongVersion>([&] { CheckNetworkHeader(c, key); }, "This network is not compatible with the software",
                               "EWrongVersion");
    c.VersionCode = 400;
    c.Encrypted = false;
    // The key is passed by reference and may be changed. The 0 left by this call is what makes the
    // encrypted check below fail.
    CheckNetworkHeader(c, key);
    EXPECT_EQ(key, 0);  // a plain folder drops the key
    c.Encrypted = true;
    ExpectError<EEncryptedData>([&] { CheckNetworkHeader(c, key); }, "Network is encrypted, supply a key",
                                "EEncryptedData");
    key = 77;
    CheckNetworkHeader(c, key);
    EXPECT_EQ(key, 77);
}

TEST_F(ConfigFileTest, ReadNetworkHeaderChecksTheVersionBeforeAnythingElse) {
    // The checksum has to be right here, or the read would fail with the checksum error before the
    // version is judged.
    SetText(WithSum({"[tarnex]", "version=399", "linkcount=1"}));
    int64_t key = 0;
    EXPECT_THROW(ReadNetworkHeader(Dir(), key), EWrongVersion);
    WriteConfigFile(Dir(), true, cuM, "", "", 0, 1, {});
    EXPECT_THROW(ReadNetworkHeader(Dir(), key), EEncryptedData);
    // With a key other than 0 the same folder is accepted and its header returned.
    key = 9;
    EXPECT_EQ(ReadNetworkHeader(Dir(), key).LinkCount, 1);
}
