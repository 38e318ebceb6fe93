/*
 * Checks the scrambling of stored passwords and the settings registry end to end, from key
 * registration through the image in memory to the bytes on disk. Tests register keys, attach a
 * file, read or set values, and then compare the saved file with an exact expected text.
 * Registration comes before attaching, and values are changed in memory until a save, a section
 * deletion or the registry's destruction writes them. Several tests reach below the registry to
 * file modes, inodes, links, size limits and the process locale, so they restore or isolate what
 * they change there.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <filesystem>
#include <functional>

#include "Kelvane.Config.h"
#include "Kelvane.Link.h"
#include "app_test_support.h"
#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_configfile.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

using namespace kelvane;
using tarnex::testfiles::CrLf;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileText;

namespace {

// The scramble written from its four steps: K starts at the start value;
// each byte b gives e = b xor (K >> 8), two upper-case hex digits, and
// K = ((e + K) * 46 + 12) mod 65536. Unscrambling feeds the cipher byte back
// the same way.
std::string ReferenceScramble(const std::string& s) {
    // K stays below 65536 after each round, so K >> 8 fits in one byte. The product is at most
    // (255 + 65535) * 46 + 12, about three million, and cannot overflow.
    unsigned K = ScrambleStartKey;
    std::string out;
    // Two hex digits and the terminating zero that snprintf adds.
    char buf[3];
    for (unsigned char b : s) {
        // The loop variable is an unsigned char, so bytes from 0x80 up do not sign-extend and
        // spoil the xor or the "%02X" output.
        const unsigned e = (b ^ (K >> 8)) & 0xFF;
        std::snprintf(buf, sizeof buf, "%02X", e);
        out += buf;
        // The cipher byte e goes into the next key, not the plain byte b, so the reader can follow
        // the same key sequence from the text alone. Example: with K = 0x1234 and b = 0x61, e =
        // 0x61 xor 0x12 = 0x73 and the next K is (115 + 4660) * 46 + 12 = 219662, mod 65536 =
        // 23054.
        K = ((e + K) * 46 + 12) % 65536;
    }
    return out;
}

// Fixture for the tests that need the application folder. It holds no registry of its own: each
// test builds one, or uses the shared one, so that it decides when the file is loaded and saved.
class ConfigTest : public kelvane_test::AppTest {
protected:
    // The keys of the main settings file as the workspace, the connection
    // kinds and the network register them.
    static void RegisterMainKeys(TKelvaneConfig& c) {
        // Reading or setting a key that was never registered throws, so tests call this before
        // they touch a value.
        c.RegisterKey("Main", "GISoutput", nctString, std::string(), false);
        c.RegisterKey("Main", "Unit", nctString, std::string(), false);
        // These sections are templates: numbered sections such as connection001 exist only in the
        // file, and GetValueTemplate and SetValueTemplate take the template's name as a separate
        // argument.
        for (const char* k : {"provider", "connectionname", "server", "database", "user"})
            c.RegisterKey("connection", k, nctString, std::string(), false);
        // The last argument asks for scrambling: this value is hex digits in the file and plain
        // text through GetValueTemplate.
        c.RegisterKey("connection", "password", nctString, std::string(), true);
        // Registered section names are case-sensitive, so "Connection" is a different template
        // from "connection". The path must be asked for with the capital C; with the small one the
        // lookup throws.
        c.RegisterKey("Connection", "path", nctString, std::string(), false);
        c.RegisterKey("Network", "path", nctString, std::string(), false);
    }
    // The path that CreateMainConfig attaches to, which lets tests put a file there beforehand or
    // inspect it afterwards.
    std::string MainFile() { return AppFolder() + "/Kelvane2.ini"; }
};

}  // namespace

TEST(Scramble, AgreesWithTheReferenceAndRoundTrips) {
    // 300 characters running from '!' (33) to 'z' (33 + 89 = 122) and round again. The length is
    // above 255, so a length or position held in a single byte would show up.
    const std::string pw300 = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += static_cast<char>('!' + i % 90);
        return s;
    }();
    struct Case {
        std::string plain;
    } cases[] = {{""}, {"a"}, {"secret"}, {"P@ss w0rd;=[x]"}, {pw300}, {"Grüße €"}};
    for (const Case& c : cases) {
        const std::string h = EncryptValue(c.plain);
        EXPECT_EQ(h, ReferenceScramble(c.plain)) << c.plain;
        // Sizes count bytes, not characters: "Grüße €" is 11 bytes in UTF-8 and gives 22 digits.
        EXPECT_EQ(h.size(), 2 * c.plain.size());
        EXPECT_EQ(DecryptValue(h), c.plain);
    }
    EXPECT_EQ(EncryptValue(pw300).size(), 600u);
    // Lower-case digits read too; a pair that is no hex byte spoils all.
    EXPECT_EQ(DecryptValue(ReferenceScramble("abc") == "" ? "" : [] {
                  // The scramble of "abc" is not empty, so the condition picks this lambda, which
                  // hands over the same digits in lower case.
                  std::string h = ReferenceScramble("abc");
                  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                  return h;
              }()),
              "abc");
    EXPECT_EQ(DecryptValue("ZZ"), "");
    // The valid pairs before the bad one are dropped too: the result is empty, not "xy".
    EXPECT_EQ(DecryptValue(ReferenceScramble("xy") + "G1"), "");
    EXPECT_EQ(DecryptValue(ReferenceScramble("odd") + "7"), "odd");  // the odd digit is ignored
    EXPECT_EQ(DecryptValue(""), "");
}

TEST(Scramble, OldValuesOfEightBitCharactersStillRead) {
    // Older files hold one byte per character: "Ü" was the byte 0xDC.
    unsigned K = ScrambleStartKey;
    // Scrambled by hand here because the input is deliberately not UTF-8: 0xDC followed by 's' is
    // no valid sequence. Such a result is taken as one byte per character and converted, so 0xDC
    // comes back as the two bytes C3 9C.
    std::string h;
    char buf[3];
    for (unsigned char b : std::string("K\xDCste")) {
        const unsigned e = (b ^ (K >> 8)) & 0xFF;
        std::snprintf(buf, sizeof buf, "%02X", e);
        h += buf;
        K = ((e + K) * 46 + 12) % 65536;
    }
    EXPECT_EQ(DecryptValue(h), "K\xC3\x9Cste");
}

TEST(KeepDigitsTest, DigitsInOrder) {
    // Leading zeros stay, since the result is a string and not a number.
    EXPECT_EQ(KeepDigits("connection007"), "007");
    EXPECT_EQ(KeepDigits("a1b2c3"), "123");
    EXPECT_EQ(KeepDigits("none"), "");
}

TEST_F(ConfigTest, HandWrittenMainFileIsReadExactly) {
    // The plain password holds '=' and a two-byte character. Scrambled, its line has nothing but
    // hex digits after the first '=', so neither can disturb the parsing of the file.
    const std::string pw = EncryptValue("s3cr3t=ü");
    WriteFileText(MainFile(), CrLf({"[Main]", "GISoutput=SHP", "Unit=Mi", "[connection001]", "provider=folder",
                                    "connectionname=Roads", "path=/data/roads", "[connection002]", "provider=postgre",
                                    "connectionname=PostGIS", "server=db.example.org", "database=gis",
                                    "user=kelvane", "password=" + pw, "[network001]", "path=/data/net1"}));
    // The order matters: keys are registered, then the file is attached, then values are read.
    TKelvaneConfig c;
    RegisterMainKeys(c);
    c.CreateMainConfig();
    EXPECT_EQ(VarToStr(c.GetValue("Main", "GISoutput")), "SHP");
    EXPECT_EQ(VarToStr(c.GetValue("Main", "Unit")), "Mi");
    // The arguments are the section in the file, the key, and the template section under which the
    // key was registered.
    EXPECT_EQ(VarToStr(c.GetValueTemplate("connection001", "provider", "connection")), "folder");
    EXPECT_EQ(VarToStr(c.GetValueTemplate("connection001", "connectionname", "connection")), "Roads");
    EXPECT_EQ(VarToStr(c.GetValueTemplate("connection001", "path", "Connection")), "/data/roads");
    EXPECT_EQ(VarToStr(c.GetValueTemplate("connection002", "server", "connection")), "db.example.org");
    EXPECT_EQ(VarToStr(c.GetValueTemplate("connection002", "database", "connection")), "gis");
    EXPECT_EQ(VarToStr(c.GetValueTemplate("connection002", "user", "connection")), "kelvane");
    EXPECT_EQ(std::get<std::string>(c.GetValueTemplate("connection002", "password", "connection")), "s3cr3t=ü");
    EXPECT_EQ(VarToStr(c.GetValueTemplate("network001", "path", "Network")), "/data/net1");
    // A key missing from the file gives its default.
    EXPECT_EQ(VarToStr(c.GetValueTemplate("connection001", "server", "connection")), "");
    // The old entry must be gone afterwards: LoadSections replaces the list instead of appending
    // to it, and gives the sections in file order.
    std::vector<std::string> sections{"stale"};
    c.LoadSections(sections);
    EXPECT_EQ(sections, (std::vector<std::string>{"Main", "connection001", "connection002", "network001"}));
}

TEST_F(ConfigTest, WrittenFileHasTheExactLayout) {
    {
        TKelvaneConfig c;
        RegisterMainKeys(c);
        c.RegisterKey("Options", "Flag", nctBoolean, true, false);
        c.RegisterKey("Options", "Count", nctInteger, 5, false);
        c.CreateMainConfig();
        // Unit is set before GISoutput although it was registered after it. The file follows the
        // order in which keys are first written, so Unit comes first.
        c.SetValue("Main", "Unit", std::string("Km"));
        c.SetValue("Main", "GISoutput", std::string("MIF"));
        char name[32];
        // The precision pads with zeros to three digits: 1 gives connection001 and 12 gives
        // connection012.
        std::snprintf(name, sizeof name, "connection%.3d", 1);
        c.SetValueTemplate(name, "provider", "connection", std::string("folder"));
        c.SetValueTemplate(name, "connectionname", "connection", std::string("Roads"));
        c.SetValueTemplate(name, "path", "Connection", std::string("/data/roads"));
        std::snprintf(name, sizeof name, "connection%.3d", 12);
        c.SetValueTemplate(name, "provider", "connection", std::string("postgre"));
        c.SetValueTemplate(name, "password", "connection", std::string("pw"));
        c.SetValue("Options", "Flag", false);
        // A string is accepted for an integer key as long as it reads as a number.
        c.SetValue("Options", "Count", std::string("42"));
        // A rewritten key keeps its place.
        c.SetValue("Main", "Unit", std::string("Mi"));
        // Any conversion to the key's type happens on storing: 7 becomes true in a boolean key and
        // is written as 1. Flag also stays ahead of Count, though it is set last.
        c.SetValue("Options", "Flag", 7);
    }  // saved when freed
    const std::string expected =
        CrLf({"[Main]", "Unit=Mi", "GISoutput=MIF", "[connection001]", "provider=folder", "connectionname=Roads",
              "path=/data/roads", "[connection012]", "provider=postgre", "password=" + ReferenceScramble("pw"),
              "[Options]", "Flag=1", "Count=42"});
    EXPECT_EQ(ReadFileText(MainFile()), expected);
    // Passwords live here: owner only.
    struct stat st;
    ASSERT_EQ(::stat(MainFile().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TKelvaneConfig c;
    RegisterMainKeys(c);
    // The default is false this time, so the true read below can come only from the "1" in the
    // file.
    c.RegisterKey("Options", "Flag", nctBoolean, false, false);
    c.CreateMainConfig();
    EXPECT_EQ(std::get<bool>(c.GetValue("Options", "Flag")), true);
    // DeleteSection writes at once ...
    c.DeleteSection("connection001");
    EXPECT_EQ(ReadFileText(MainFile()),
              CrLf({"[Main]", "Unit=Mi", "GISoutput=MIF", "[connection012]", "provider=postgre",
                    "password=" + ReferenceScramble("pw"), "[Options]", "Flag=1", "Count=42"}));
    // ... and writes nothing for a missing section.
    std::filesystem::remove(MainFile());
    // With the file removed, a write would create it again, so its absence proves that nothing was
    // saved.
    c.DeleteSection("connection001");
    EXPECT_FALSE(std::filesystem::exists(MainFile()));
}

TEST_F(ConfigTest, FirstRegistrationWinsAndNamesAreCaseSensitive) {
    TKelvaneConfig c;
    c.RegisterKey("Main", "Unit", nctString, std::string("Km"), false);
    // The second call changes nothing and returns the record of the first, so callers can see
    // which default and encryption are in force.
    const TKelvaneConfigRec again = c.RegisterKey("Main", "Unit", nctString, std::string("Mi"), true);
    EXPECT_EQ(std::get<std::string>(again.Default), "Km");
    EXPECT_FALSE(again.Encrypt);
    c.RegisterKey("connection", "provider", nctString, std::string(), false);
    c.RegisterKey("Connection", "path", nctString, std::string(), false);
    c.Attach(Path("x.ini"), false);
    EXPECT_EQ(VarToStr(c.GetValue("Main", "Unit")), "Km");
    // GetValue and SetValue want the registered section itself. connection003 is merely an
    // instance of the template "connection", so without the template's name the key is unknown.
    ExpectThrowMessage<tarnex::Exception>([&] { c.GetValue("connection003", "provider"); },
                                          "No Such Key Found provider");
    ExpectThrowMessage<tarnex::Exception>([&] { c.SetValue("connection003", "provider", std::string("x")); },
                                          "No Such Key Found provider");
    // "path" belongs to the template "Connection", so asking under "connection" fails.
    ExpectThrowMessage<tarnex::Exception>([&] { c.GetValueTemplate("connection003", "path", "connection"); },
                                          "No Such Key Found path");
    c.SetValueTemplate("connection003", "provider", "connection", std::string("folder"));
    // Unlike the registered names, the section names in the file are matched without regard to
    // case.
    EXPECT_EQ(VarToStr(c.GetValueTemplate("CONNECTION003", "provider", "connection")), "folder");
    // The key may also be given by its registry name.
    EXPECT_EQ(VarToStr(c.GetValue("connection003", "connection.provider")), "folder");
}

// Registries that share one key table read its keys as their own, keep what
// they register themselves apart, and the shared registration stays first.
TEST_F(ConfigTest, ASharedKeyTableServesEveryRegistryOfItsKind) {
    TKelvaneConfig proto;
    proto.RegisterKey("Settings", "Name", nctString, std::string("none"), false);
    proto.RegisterKey("Settings", "Turn", nctBoolean, true, false);
    // The table behind a registry's keys, which other registries can be built on so that they need
    // not register the same keys again.
    const auto keys = proto.Keys();
    TKelvaneConfig a(keys), b(keys);
    // The shared registration counts as the first one, so the other type, default and encryption
    // are ignored.
    const TKelvaneConfigRec again = a.RegisterKey("Settings", "Name", nctInteger, 7, true);
    EXPECT_EQ(again.DataType, nctString);
    EXPECT_FALSE(again.Encrypt);
    a.RegisterKey("Extra", "Only", nctInteger, 3, false);
    EXPECT_TRUE(a.IsRegistered("Settings.Turn"));
    EXPECT_TRUE(a.IsRegistered("Extra.Only"));
    EXPECT_FALSE(b.IsRegistered("Extra.Only"));
    EXPECT_TRUE(a.Keys()->count("Extra.Only"));
    // The key registered by a went into a's own table. Were it added to the shared one, b would
    // know it and the size would be 3.
    EXPECT_EQ(keys->size(), 2u);

    a.Attach(Path("a.ini"), false);
    b.Attach(Path("b.ini"), false);
    EXPECT_EQ(VarToStr(a.GetValue("Settings", "Name")), "none");
    EXPECT_TRUE(VarToBool(b.GetValue("Settings", "Turn")));
    // Sharing covers the key definitions, not the values: each registry keeps those in the image
    // of its own file.
    a.SetValue("Settings", "Name", std::string("north"));
    EXPECT_EQ(VarToStr(a.GetValue("Settings", "Name")), "north");
    EXPECT_EQ(VarToStr(b.GetValue("Settings", "Name")), "none");
    EXPECT_EQ(VarToInt(a.GetValue("Extra", "Only")), 3);
    ExpectThrowMessage<tarnex::Exception>([&] { b.GetValue("Extra", "Only"); }, "No Such Key Found Only");
}

TEST_F(ConfigTest, DefaultsAndUnreadableValues) {
    // Int, Bool and Dbl cannot be read as their types and fall back to the registered defaults.
    // Hex uses the '$' prefix: $1F is 1 * 16 + 15 = 31.
    WriteFileText(Path("x.ini"), CrLf({"[S]", "Int=abc", "Bool=yes", "Dbl=1.5.2", "Hex=$1F", "Neg=-3"}));
    TKelvaneConfig c;
    c.RegisterKey("S", "Int", nctInteger, 9, false);
    // A default may itself be a string. It is converted to the key's type when it is needed, so
    // "True" gives true.
    c.RegisterKey("S", "Bool", nctBoolean, std::string("True"), false);
    c.RegisterKey("S", "Missing", nctBoolean, true, false);
    c.RegisterKey("S", "Dbl", nctDouble, 2.25, false);
    c.RegisterKey("S", "Hex", nctInteger, 0, false);
    // This default is no number, but it does no harm while the file supplies -3. In the next key
    // the file has no value either, and the result is 0.
    c.RegisterKey("S", "Neg", nctInteger, std::string("x"), false);
    c.RegisterKey("S", "NoDefault", nctInteger, std::string("x"), false);
    c.Attach(Path("x.ini"), false);
    EXPECT_EQ(std::get<int32_t>(c.GetValue("S", "Int")), 9);
    EXPECT_EQ(std::get<bool>(c.GetValue("S", "Bool")), true);
    EXPECT_EQ(std::get<bool>(c.GetValue("S", "Missing")), true);
    EXPECT_EQ(std::get<double>(c.GetValue("S", "Dbl")), 2.25);
    EXPECT_EQ(std::get<int32_t>(c.GetValue("S", "Hex")), 31);
    EXPECT_EQ(std::get<int32_t>(c.GetValue("S", "Neg")), -3);
    EXPECT_EQ(std::get<int32_t>(c.GetValue("S", "NoDefault")), 0);
    // A value that is no integer cannot be stored as one.
    EXPECT_THROW(c.SetValue("S", "Int", std::string("twelve")), tarnex::EConvertError);
}

TEST_F(ConfigTest, NumbersAreWrittenWithAPointAndReadWithPointOrComma) {
    WriteFileText(Path("x.ini"), CrLf({"[S]", "Comma=3,75", "Point=0.5"}));
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the next setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = old ? old : "C";
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    {
        // The registry is freed at the end of this block, before the locale is put back, so the
        // save itself runs under the decimal comma.
        TKelvaneConfig c;
        c.RegisterKey("S", "Comma", nctSingle, 0.0, false);
        c.RegisterKey("S", "Point", nctDouble, 0.0, false);
        c.RegisterKey("S", "New", nctDouble, 0.0, false);
        c.Attach(Path("x.ini"), false);
        EXPECT_EQ(std::get<double>(c.GetValue("S", "Comma")), 3.75);
        EXPECT_EQ(std::get<double>(c.GetValue("S", "Point")), 0.5);
        c.SetValue("S", "New", 1234.125);
        // The comma text is read as 2.5 and written with a point, so the file does not depend on
        // the locale or on how the value was given.
        c.SetValue("S", "Comma", std::string("2,5"));
    }
    // The locale belongs to the whole process, so it is restored before the checks and before
    // later tests run.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(ReadFileText(Path("x.ini")), CrLf({"[S]", "Comma=2.5", "Point=0.5", "New=1234.125"}));
    // The checks above have already run; this just marks the result as less telling where the
    // locale is not installed.
    if (!comma) GTEST_SKIP() << "no de_DE.UTF-8 locale: the decimal comma was not in force";
}

TEST_F(ConfigTest, AValueThatWouldBreakItsLineIsRefused) {
    TKelvaneConfig c;
    c.RegisterKey("connection", "connectionname", nctString, std::string(), false);
    c.Attach(Path("x.ini"), false);
    // Written as it is, this value would end its line and start a section [evil] on the next.
    ExpectThrowMessage<tarnex::EInvalidParameter>(
        [&] { c.SetValueTemplate("connection001", "connectionname", "connection", std::string("a\r\n[evil]")); },
        "Value of key connectionname in section connection001 cannot be written: it would break its line");
    c.Save();
    EXPECT_EQ(ReadFileText(Path("x.ini")), "");  // nothing was added
}

TEST_F(ConfigTest, AttachingTwiceKeepsTheFirstFileAndLogsWhereItIs) {
    TKelvaneConfig c;
    c.CreateMainConfig();
    c.CreateMainConfig();
    // The first attachment holds, even against the other kind of file. The second half of the test
    // shows the same the other way round.
    c.CreateNetworkConfig(Path("net"));
    EXPECT_EQ(c.IniFile()->FileName(), MainFile());
    ShutdownLog();
    const std::string log = LogText();
    EXPECT_NE(log.find(" : INFO     : Opening Config File at " + MainFile() + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Opening", log.find("Opening") + 1), std::string::npos);  // once

    TKelvaneConfig n;
    n.CreateNetworkConfig(Path("net"));
    n.CreateMainConfig();
    EXPECT_EQ(n.IniFile()->FileName(), Path("net") + "/Kelvane2_Network.ini");
}

TEST_F(ConfigTest, ASaveThatFailsKeepsTheOldFileAndLogs) {
    {
        TKelvaneConfig c;
        c.RegisterKey("S", "K", nctString, std::string(), false);
        c.CreateMainConfig();
        c.SetValue("S", "K", std::string("old"));
        c.Save();
    }
    const std::string old = ReadFileText(MainFile());
    TKelvaneConfig c;
    c.RegisterKey("S", "K", nctString, std::string(), false);
    c.CreateMainConfig();
    // Twice the size limit set below, so the write starts well and then fails partway.
    c.SetValue("S", "K", std::string(100000, 'n'));
    // A disk that fills up: writes beyond 50,000 bytes fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered: a process may raise that again up to the hard limit, which
    // the restore below relies on.
    small.rlim_cur = 50000;
    // With the signal ignored, a write past the limit returns an error instead of ending the
    // process. Its text, "File too large", is what the log line below repeats.
    setrlimit(RLIMIT_FSIZE, &small);
    // Save catches the failure and logs it, while SaveTo passes it on to the caller as an
    // exception.
    c.Save();
    EXPECT_THROW(c.SaveTo(MainFile()), tarnex::EFCreateError);
    // Lifted before anything else is written; the log and the later save need to grow their files
    // again.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(ReadFileText(MainFile()), old);
    // No temporary file is left behind.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(AppFolder())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // Kelvane2.ini and Kelvane2.log
    ShutdownLog();
    EXPECT_NE(LogText().find("ERROR    : Problems saving to " + MainFile() + " Cannot create file \"" + MainFile() +
                             "\". File too large\r\n"),
              std::string::npos)
        << LogText();
    // The image survived; the next save succeeds.
    c.Save();
    // The new value was still in memory after two failed saves, so this save needs no further
    // SetValue.
    EXPECT_EQ(ReadFileText(MainFile()), CrLf({"[S]", "K=" + std::string(100000, 'n')}));
}

TEST_F(ConfigTest, DamagedFilesReadWithoutLoss) {
    // One mebibyte, so that a line buffer of fixed size would cut it.
    const std::string longValue(1 << 20, 'v');
    WriteFileText(MainFile(), "\xEF\xBB\xBF" "garbage before any section\r\n[Main]\r\nUnit=Km\r\nno equals sign\r\n"
                              "=novalue\r\n[connection001]\r\nconnectionname=" +
                                  longValue + "\r\n[Main]\r\nGISoutput=TAB\r\nUnit=Mi\r\n");
    TKelvaneConfig c;
    RegisterMainKeys(c);
    c.CreateMainConfig();
    EXPECT_EQ(VarToStr(c.GetValue("Main", "Unit")), "Km");  // the first of a repeated key
    EXPECT_EQ(VarToStr(c.GetValue("Main", "GISoutput")), "TAB");  // the repeated section joins the first
    EXPECT_EQ(VarToStr(c.GetValueTemplate("connection001", "connectionname", "connection")), longValue);
    std::vector<std::string> s;
    c.LoadSections(s);
    EXPECT_EQ(s, (std::vector<std::string>{"Main", "connection001"}));
    c.Save();
    // The save drops the byte-order mark but keeps the lines it cannot interpret. The lines of the
    // second [Main] move up behind those of the first, and the repeated Unit=Mi stays in the file
    // although reading gives Km.
    EXPECT_EQ(ReadFileText(MainFile()), "garbage before any section\r\n[Main]\r\nUnit=Km\r\nno equals sign\r\n"
                                        "=novalue\r\nGISoutput=TAB\r\nUnit=Mi\r\n[connection001]\r\nconnectionname=" +
                                            longValue + "\r\n");
}

TEST_F(ConfigTest, AFileThatIsNotUtf8IsReadInTheAnsiCodePage) {
    // The literal is split because 'e' is a hex digit: in one piece, the escape would run on as
    // \xDFe. The lone byte 0xDF makes the file invalid as UTF-8, and the save afterwards writes
    // the character as C3 9F.
    WriteFileText(MainFile(), CrLf({"[connection001]", "connectionname=Stra\xDF" "e"}));
    TKelvaneConfig c;
    RegisterMainKeys(c);
    c.CreateMainConfig();
    EXPECT_EQ(VarToStr(c.GetValueTemplate("connection001", "connectionname", "connection")), "Stra\xC3\x9F" "e");
    c.Save();
    EXPECT_EQ(ReadFileText(MainFile()), CrLf({"[connection001]", "connectionname=Stra\xC3\x9F" "e"}));
}

TEST_F(ConfigTest, SharedInstanceIsSavedAtShutdown) {
    GetConfig().RegisterKey("Main", "Unit", nctString, std::string(), false);
    GetConfig().CreateMainConfig();
    GetConfig().SetValue("Main", "Unit", std::string("Mi"));
    // Setting a value touches memory alone; the file first appears when the shared registry is
    // shut down.
    EXPECT_FALSE(std::filesystem::exists(MainFile()));
    ShutdownConfig();
    EXPECT_EQ(ReadFileText(MainFile()), CrLf({"[Main]", "Unit=Mi"}));
}

// A save writes the file only when its bytes would differ from the disk's:
// an unchanged file keeps its inode and time stamp, anything else is
// replaced with the image.
TEST_F(ConfigTest, OnlyAFileWhoseBytesDifferIsRewritten) {
    namespace fs = std::filesystem;
    // The content each case must end with, whether or not the save had to write.
    const std::string image = CrLf({"[S]", "K=v", "L=w"});
    struct Case {
        const char* what;
        const char* disk;  // what the file holds before the save; nullptr: no file
        bool privateFile;
        mode_t mode;       // of the file before the save
        const char* setK;  // a value written before the save, or nullptr
        bool rewritten;
    } const cases[] = {
        {"unchanged", "[S]\r\nK=v\r\nL=w\r\n", false, 0644, nullptr, false},
        {"the same value written again", "[S]\r\nK=v\r\nL=w\r\n", false, 0644, "v", false},
        {"unchanged private file", "[S]\r\nK=v\r\nL=w\r\n", true, 0600, nullptr, false},
        {"a value changed", "[S]\r\nK=old\r\nL=w\r\n", false, 0644, "v", true},
        {"the file changed on disk since the load", "[S]\r\nK=v\r\nL=w\r\n", false, 0644, nullptr, true},
        {"a private file others may read", "[S]\r\nK=v\r\nL=w\r\n", true, 0644, nullptr, true},
        {"no file", nullptr, false, 0644, "v", true},
    };
    const std::string name = Path("x.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(name);
        if (c.disk) {
            WriteFileText(name, c.disk);
            // Set explicitly, so that the starting mode does not depend on the umask.
            fs::permissions(name, static_cast<fs::perms>(c.mode));
            // Well in the past, so a rewrite shows in the time stamp too.
            fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        TKelvaneConfig config;
        config.RegisterKey("S", "K", nctString, std::string(), false);
        config.RegisterKey("S", "L", nctString, std::string(), false);
        config.Attach(name, c.privateFile);
        if (c.setK) config.SetValue("S", "K", std::string(c.setK));
        // Without a file there is no L to load, so it is set here to complete the image.
        if (!c.disk) config.SetValue("S", "L", std::string("w"));
        // The extra line arrives after the load. The save has to compare with the disk as it is
        // now, not with what was read, and its image without M replaces the file.
        if (std::string(c.what) == "the file changed on disk since the load") WriteFileText(name, image + "M=x\r\n");
        struct stat before {};
        const bool existed = ::stat(name.c_str(), &before) == 0;
        // last_write_time throws for a missing file, hence the test for existence.
        const auto time = existed ? fs::last_write_time(name) : fs::file_time_type{};
        config.Save();
        struct stat after {};
        ASSERT_EQ(::stat(name.c_str(), &after), 0);
        EXPECT_EQ(ReadFileText(name), image);
        // A private file ends as 0600 whatever it was before. That is why the private file with
        // mode 0644 is replaced even though its bytes already match.
        EXPECT_EQ(after.st_mode & 0777, c.privateFile ? 0600u : c.mode);
        if (c.rewritten) {
            // A replacement file is created while the old one still exists, so the two cannot
            // share an inode number.
            EXPECT_TRUE(!existed || after.st_ino != before.st_ino) << "not rewritten";
        } else {
            EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten";
            EXPECT_EQ(fs::last_write_time(name), time);
        }
    }
}

// A first line that begins with U+FEFF (after the byte-order mark) keeps it
// through a save and a second read. Found by the ini fuzzer.
TEST_F(ConfigTest, ALeadingNoBreakSpaceSurvivesASave) {
    // The first U+FEFF is the byte-order mark, the second is part of the text. A save that wrote
    // just one would have it taken for the mark on the next read, and the line would turn into the
    // section [S].
    WriteFileText(Path("x.ini"), "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nK=v\r\n");
    {
        tarnex::TMyinifile ini(Path("x.ini"), tarnex::ieUtf8);
        EXPECT_FALSE(ini.SectionExists("S"));  // the line is "\uFEFF[S]", no section
        ini.UpdateFile();
    }
    tarnex::TMyinifile again(Path("x.ini"), tarnex::ieUtf8);
    EXPECT_FALSE(again.SectionExists("S"));
    EXPECT_EQ(ReadFileText(Path("x.ini")), "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nK=v\r\n");
}

// Every settings file of the program saved through a symbolic link: the
// main file, a network's file and a speed file each keep their link, their
// target gets the content, and the target keeps its permissions.
TEST_F(ConfigTest, SettingsAndSpeedFilesSavedThroughLinksKeepTheirLinks) {
    std::filesystem::create_directories(Path("store"));
    std::filesystem::create_directories(Path("net"));
    // Each case carries its own save function, because the two settings files go through the
    // registry and the speed file through TKelvaneLink, while the checks on link and target are
    // the same.
    const struct {
        const char* what;
        std::string link;
        std::string target;
        std::string written;  // what the save puts into the target
        std::function<void()> save;
    } cases[] = {
        {"main settings file", MainFile(), Path("store/main.ini"), "[Main]\r\nUnit=Mi\r\n",
         [] {
             TKelvaneConfig c;
             c.RegisterKey("Main", "Unit", nctString, std::string(), false);
             c.CreateMainConfig();
             c.SetValue("Main", "Unit", std::string("Mi"));
             c.Save();
         }},
        {"network settings file", Path("net/Kelvane2_Network.ini"), Path("store/network.ini"),
         "[Settings]\r\nName=n\r\n",
         [this] {
             TKelvaneConfig c;
             c.RegisterKey("Settings", "Name", nctString, std::string(), false);
             c.CreateNetworkConfig(Path("net"));
             c.SetValue("Settings", "Name", std::string("n"));
             c.Save();
         }},
        {"speed file", Path("net/link.spd"), Path("store/link.spd"), "[SPEED_VALUE]\r\nSpeed3=40\r\n",
         [this] {
             // The speed of class 3 ends up as the key Speed3 in the section [SPEED_VALUE].
             TKelvaneLink l(Path("net"), "link.spd");
             l.SetValue(3, "Class 3", 40);
             l.Save();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The target starts with a section that the save does not know, so the written text is
        // searched for below instead of being compared with the whole file.
        WriteFileText(c.target, "[Old]\r\nK=1\r\n");
        ::chmod(c.target.c_str(), 0640);
        std::filesystem::create_symlink(c.target, c.link);
        c.save();
        // A save that renamed a new file onto the link's path would leave a regular file here and
        // the target unchanged, so the link must be resolved before writing.
        EXPECT_TRUE(std::filesystem::is_symlink(c.link));
        EXPECT_EQ(std::filesystem::read_symlink(c.link).string(), c.target);
        const std::string text = ReadFileText(c.target);
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        struct stat st {};
        ASSERT_EQ(::stat(c.target.c_str(), &st), 0);
        // The main file may hold passwords: its owner alone reads it.
        EXPECT_EQ(st.st_mode & 0777, c.link == MainFile() ? 0600u : 0640u);
    }
}
