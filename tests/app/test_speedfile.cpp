/*
 * Checks the road class speed files of a network folder: a class number from 0 to 31 maps to a
 * speed and a name, under one unit for the whole file. Most tests write a small file into the
 * fixture's folder, run TKelvaneLink or TKelvaneAttribParser on it, then compare exact text, so
 * section order and line ends count. TKelvaneLink loads and saves one speed file, and the
 * library's TRoadClassSpeed reads the same file as a cross-check. TKelvaneAttribParser collects
 * the classes used in attribute.bin and brings speed files up to date with them. Failures are
 * checked through the scripted prompts and the log.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Kelvane.FileParser.h"
#include "Kelvane.Link.h"
#include "app_test_support.h"
#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_roadclassspeed.h"
#include "support/expect_throw.h"
#include "support/network_folder.h"
#include "support/test_files.h"

using namespace kelvane;
using tarnex::testfiles::CrLf;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileBytes;
using tarnex::testfiles::WriteFileText;

namespace {

class SpeedFileTest : public kelvane_test::AppTest {
protected:
    std::string Dir() const { return dir_.string(); }
    // attribute.bin holding these words, little-endian.
    void WriteAttributes(const std::vector<uint16_t>& words, bool oddByte = false) {
        std::vector<uint8_t> b;
        // Low byte first: 0x8001 becomes 01 80.
        for (uint16_t w : words) b.insert(b.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
        if (oddByte) b.push_back(0x09);
        WriteFileBytes(Path("attribute.bin"), b);
    }
};

}  // namespace

TEST_F(SpeedFileTest, NewFileHoldsOnlyTheSetupSection) {
    // Saved without a Load, so the unit is the default Km; with no class set, neither speed
    // section is written.
    TKelvaneLink l(Dir(), "new.spd");
    EXPECT_EQ(l.FileName(), Path("new.spd"));
    l.Save();
    EXPECT_EQ(ReadFileText(Path("new.spd")), CrLf({"[SETUP]", "SpeedUnits=Km"}));
}

// What the application writes, the library's loader reads, in both units.
TEST_F(SpeedFileTest, LibraryLoaderReadsWhatIsWritten) {
    // Both passes use v.spd, so the miles pass saves over the kilometre file and must replace its
    // unit line.
    for (const auto unit : {tarnex::duKm, tarnex::duMiles}) {
        {
            TKelvaneLink l(Dir(), "v.spd");
            l.SetValue(17, "Motorway", 110);
            l.SetValue(5, "Residential", 30);
            l.SetValue(0, "Ferry – Fähre", 12);
            l.SetValue(32, "out", 1);  // ignored
            l.SetValue(-1, "out", 1);
            l.SetSpeedUnit(unit);
            l.Save();
        }
        const bool mi = unit == tarnex::duMiles;
        // Classes were set as 17, 5, 0 but come out in ascending order, and the two entries named
        // "out" leave no trace.
        EXPECT_EQ(ReadFileText(Path("v.spd")),
                  CrLf({"[SETUP]", mi ? "SpeedUnits=Mi" : "SpeedUnits=Km", "[SPEED_VALUE]", "Speed0=12", "Speed5=30",
                        "Speed17=110", "[SPEED_NAME]", "Name0=Ferry – Fähre", "Name5=Residential",
                        "Name17=Motorway"}));
        tarnex::TRoadClassSpeed rcs;
        rcs.LoadFromINI(Path("v.spd"), SpdSectionValue);
        // The library holds km/h whatever the file's unit: with Mi, class 5 reads as 30 * 1.609 =
        // 48.27.
        const float f = mi ? static_cast<float>(1.609) : 1.0f;
        EXPECT_FLOAT_EQ(rcs.Get(0), 12 * f);
        EXPECT_FLOAT_EQ(rcs.Get(5), 30 * f);
        EXPECT_FLOAT_EQ(rcs.Get(17), 110 * f);
        TKelvaneLink back(Dir(), "v.spd");
        back.Load();
        EXPECT_EQ(back.SpeedUnit(), unit);
        EXPECT_EQ(back.RoadClass(0).FName, "Ferry – Fähre");
        std::vector<std::pair<std::string, int32_t>> lines;
        back.RetrieveClasses(lines);
        // The class is padded to two digits in the text, and the pair's number carries the class
        // itself.
        EXPECT_EQ(lines, (std::vector<std::pair<std::string, int32_t>>{
                             {"00 - Ferry – Fähre", 0}, {"05 - Residential", 5}, {"17 - Motorway", 17}}));
        TKelvaneSpeedClassArray used;
        back.RetrieveClasses(used);
        for (int c = 0; c < 32; ++c) EXPECT_EQ(used[static_cast<size_t>(c)], c == 0 || c == 5 || c == 17) << c;
    }
}

TEST_F(SpeedFileTest, LoadEdgeCases) {
    // The used list is exhaustive: a class not in it must load as empty. A speed that is no
    // integer becomes 25, a name without a speed leaves its class empty, and keys outside 0 to 31
    // are passed over without an error.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        tarnex::TDistanceUnit unit;
        std::vector<std::tuple<int, int, std::string>> used;  // class, speed, name
    } cases[] = {
        {"lower-case mi", {"[setup]", "speedunits=mi"}, tarnex::duMiles, {}},
        {"no unit", {"[SPEED_VALUE]", "Speed1=50"}, tarnex::duKm, {{1, 50, ""}}},
        {"speed no integer", {"[SPEED_VALUE]", "Speed7=fast", "[SPEED_NAME]", "Name7=B road"}, tarnex::duKm,
         {{7, 25, "B road"}}},
        {"name alone", {"[SPEED_NAME]", "Name3=Lane"}, tarnex::duKm, {}},
        {"outside the classes", {"[SPEED_VALUE]", "Speed40=10", "Speed99=5", "Speed31=90", "[SPEED_NAME]", "Name-1=x"},
         tarnex::duKm, {{31, 90, ""}}},
        {"three digits", {"[SPEED_VALUE]", "Speed100=10"}, tarnex::duKm, {}},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const std::string& line : c.lines) text += line + "\r\n";
        WriteFileText(Path("e.spd"), text);
        TKelvaneLink l(Dir(), "e.spd");
        l.Load();
        EXPECT_EQ(l.SpeedUnit(), c.unit) << c.name;
        for (int k = 0; k < 32; ++k) {
            // A match means class k should be filled; no match means FEmpty must be true.
            const auto it = std::find_if(c.used.begin(), c.used.end(), [k](const auto& u) { return std::get<0>(u) == k; });
            const TRoadClassRec& r = l.RoadClass(k);
            EXPECT_EQ(r.FEmpty, it == c.used.end()) << c.name << " class " << k;
            if (it != c.used.end()) {
                EXPECT_EQ(r.FValue, std::get<1>(*it)) << c.name;
                EXPECT_EQ(r.FName, std::get<2>(*it)) << c.name;
            }
        }
    }
    // The library needs "Mi" exactly: lower case reads as km/h there.
    WriteFileText(Path("m.spd"), CrLf({"[SETUP]", "SpeedUnits=mi", "[SPEED_VALUE]", "Speed2=40"}));
    tarnex::TRoadClassSpeed rcs;
    rcs.LoadFromINI(Path("m.spd"), SpdSectionValue);
    // Read as miles this would be 40 * 1.609 = 64.36, so a plain 40 shows the unit was not
    // recognised.
    EXPECT_FLOAT_EQ(rcs.Get(2), 40);
}

TEST_F(SpeedFileTest, KeyThatIsNoNumberRaisesTheConversionError) {
    WriteFileText(Path("x.spd"), CrLf({"[SPEED_VALUE]", "Speedx=10"}));
    TKelvaneLink l(Dir(), "x.spd");
    // A bad class number in the key stops the load, unlike a bad speed value, which falls back to
    // 25.
    ExpectThrowMessage<tarnex::EConvertError>([&] { l.Load(); }, "'x' is not a valid integer value");
}

TEST_F(SpeedFileTest, SaveDropsANameWithoutSpeedAndKeepsOtherSections) {
    WriteFileText(Path("d.spd"), CrLf({"[SPEED_NAME]", "Name3=Lane", "[Notes]", "a=b", "[SETUP]", "SpeedUnits=Mi",
                                       "[SPEED_VALUE]", "Speed4=20"}));
    TKelvaneLink l(Dir(), "d.spd");
    l.Load();
    l.Save();
    // Class 3 had only a name, so it goes; class 4 had only a speed, so it gains an empty name
    // line. [SPEED_NAME] stood first in the input and is last after the save, while [Notes] keeps
    // its content.
    EXPECT_EQ(ReadFileText(Path("d.spd")), CrLf({"[Notes]", "a=b", "[SETUP]", "SpeedUnits=Mi", "[SPEED_VALUE]",
                                                 "Speed4=20", "[SPEED_NAME]", "Name4="}));
}

TEST_F(SpeedFileTest, SaveToReportsAFailure) {
    AppFolder();
    TKelvaneLink l(Dir(), "s.spd");
    l.SetValue(1, "One", 10);
    l.Save();
    l.SaveTo(Path("copy.spd"));
    EXPECT_EQ(ReadFileText(Path("copy.spd")), ReadFileText(Path("s.spd")));
    const std::string bad = Path("missing/copy.spd");
    // The folder "missing" was never made, so the file can't be created. SaveTo doesn't throw: it
    // shows one error box and logs the same text.
    l.SaveTo(bad);
    const std::string text = "Error Saving to " + bad + " Cannot create file \"" + bad + "\". No such file or directory";
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, text);
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
    EXPECT_EQ(prompts_.Records[0].Buttons, TMsgDlgButtons::mbOK);
    ShutdownLog();
    EXPECT_NE(LogText().find("ERROR    : " + text + "\r\n"), std::string::npos);
}

TEST_F(SpeedFileTest, RoadClassesOfAttributeWords) {
    // Only the low five bits are the class: 35 is 32 + 3, so it counts as class 3 again and the
    // list stays {3, 7}.
    WriteAttributes({3, 7, 3, 35});
    TKelvaneAttribParser p(Dir());
    p.ParseRoadClass();
    EXPECT_EQ(p.UniqueList(), (std::vector<uint16_t>{3, 7}));
    // A final odd byte is no link.
    WriteAttributes({31, 0x8001}, true);
    // 0x8001 masks to 1 and sorts before 31. The odd byte 0x09 would add class 9 if it were read
    // as a link.
    TKelvaneAttribParser q(Dir());
    q.ParseRoadClass();
    EXPECT_EQ(q.UniqueList(), (std::vector<uint16_t>{1, 31}));
    EXPECT_TRUE(TKelvaneAttribParser::Exists(Dir()));
    EXPECT_FALSE(TKelvaneAttribParser::Exists(Path("none")));
    EXPECT_THROW(TKelvaneAttribParser(Path("none")), tarnex::EFOpenError);
}

// A network folder written by the test's folder writer; the classes found
// equal those of a brute-force read of its attribute.bin.
TEST_F(SpeedFileTest, RoadClassesOfANetworkFolderEqualABruteForceRead) {
    tarnex_test::TTestNetwork net;
    net.WriteAttributes = true;
    // Several words carry bits above the class: 5 | 512 and 5 | (3 << 5) are both class 5, and 17
    // | 0x8000 is class 17.
    const uint16_t attrs[] = {5 | 512, 17, 5 | (3 << 5), 0, 31 | 1024, 17 | 0x8000, 12};
    for (int i = 0; i < 7; ++i)
        net.Links.push_back({{{i * 10.0, 0}, {i * 10.0 + 10, 0}}, -1, attrs[i]});
    tarnex_test::WriteNetworkFolder(Dir(), net);
    const std::string bytes = ReadFileText(Path("attribute.bin"));
    std::vector<uint16_t> brute;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The low byte is enough, since the class lies in its lowest five bits.
        const uint16_t c = static_cast<uint8_t>(bytes[i]) & 31;
        if (std::find(brute.begin(), brute.end(), c) == brute.end()) brute.push_back(c);
    }
    std::sort(brute.begin(), brute.end());
    TKelvaneAttribParser p(Dir());
    p.ParseRoadClass();
    EXPECT_EQ(p.UniqueList(), brute);
    // Fixed values as well, because two empty lists would also be equal.
    EXPECT_EQ(brute, (std::vector<uint16_t>{0, 5, 12, 17, 31}));
}

TEST_F(SpeedFileTest, UpdateKeepsSpeedsAndAddsTheNetworksClasses) {
    WriteAttributes({3, 7, 3});
    WriteFileText(Path("link.spd"), CrLf({"[SETUP]", "SpeedUnits=Km", "[SPEED_VALUE]", "Speed3=80", "Speed9=40",
                                          "[SPEED_NAME]", "Name3=Primary", "Name9=Track"}));
    EXPECT_EQ(TKelvaneAttribParser::CreateDefaultSPD(Dir()), "link.spd");
    // Class 3 keeps 80, class 7 is new and gets speed 25 with a made-up name, and class 9 stays
    // although no link uses it.
    EXPECT_EQ(ReadFileText(Path("link.spd")),
              CrLf({"[SETUP]", "SpeedUnits=Km", "[SPEED_VALUE]", "Speed3=80", "Speed7=25", "Speed9=40", "[SPEED_NAME]",
                    "Name3=Primary", "Name7=Class 7", "Name9=Track"}));
    EXPECT_TRUE(prompts_.Records.empty());
}

TEST_F(SpeedFileTest, ADamagedSpeedFileIsReportedAndMadeAnew) {
    AppFolder();
    WriteAttributes({2});
    WriteFileText(Path("bad.spd"), CrLf({"[SETUP]", "SpeedUnits=Mi", "[SPEED_VALUE]", "Speed1=70", "Speedx=5"}));
    TKelvaneAttribParser::UpdateSPD(Dir(), "bad.spd");
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "Error loading previous SPD file, creating a new one ");
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
    // Nothing of the old file survives: the unit is back to Km, class 1 is gone, and only the
    // network's class 2 is there.
    EXPECT_EQ(ReadFileText(Path("bad.spd")),
              CrLf({"[SETUP]", "SpeedUnits=Km", "[SPEED_VALUE]", "Speed2=25", "[SPEED_NAME]", "Name2=Class 2"}));
    ShutdownLog();
    // The log line adds the conversion error to the box's text, whose trailing space separates the
    // two.
    EXPECT_NE(LogText().find("ERROR    : Error loading previous SPD file, creating a new one 'x' is not a valid "
                             "integer value\r\n"),
              std::string::npos);
}

TEST_F(SpeedFileTest, LoopPrefersLinkSpdElseTheLastListed) {
    WriteAttributes({1});
    EXPECT_EQ(TKelvaneAttribParser::LoopSPD(Dir()), "");
    WriteFileText(Path("b.spd"), "");
    WriteFileText(Path("A.SPD"), "");
    // The extension matches in either letter case, and b.spd is listed after A.SPD.
    EXPECT_EQ(TKelvaneAttribParser::LoopSPD(Dir()), "b.spd");
    WriteFileText(Path("link.spd"), "");
    WriteFileText(Path("z.spd"), "");
    // z.spd is listed last now, yet link.spd wins by its name.
    EXPECT_EQ(TKelvaneAttribParser::LoopSPD(Dir()), "link.spd");
    // Every file was refreshed with the network's class.
    for (const char* f : {"A.SPD", "b.spd", "link.spd", "z.spd"})
        EXPECT_EQ(ReadFileText(Path(f)),
                  CrLf({"[SETUP]", "SpeedUnits=Km", "[SPEED_VALUE]", "Speed1=25", "[SPEED_NAME]", "Name1=Class 1"}))
            << f;
}
