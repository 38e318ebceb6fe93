// The network object and its settings file "Kelvane2_Network.ini": keys and
// their order, the import provenance, captions, vehicles, the isochrone
// settings and the folder's side files. Network folders come from the
// library's import of the project's sample network and of the Monaco roads;
// every test runs under a decimal point and a decimal comma.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "Kelvane.Config.h"
#include "Kelvane.Database.h"
#include "Kelvane.Format.h"
#include "Kelvane.Network.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "network_fixtures.h"
#include "support/expect_throw.h"
#include "support/test_files.h"
#include "workspace_test_support.h"

using namespace kelvane;
using namespace kelvane_test;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileText;
namespace fs = std::filesystem;

namespace {

// Networks made in the tests get the address of db_, so they must end before the fixture does;
// locals of a test body do. Loaded() reads the network's own settings only. Vehicles and the
// active vehicle need LoadVehicles and then LoadCalculations, which the tests call in that order.
class NetworkTest : public LocaleAppTest {
protected:
    // A folder holding only a settings file with the given text.
    std::string SettingsFolder(const std::string& name, const std::string& text) {
        return MakeNetworkSettingsFolder(Path(name), text);
    }
    // Points a network straight at a folder, without a main configuration, so Section stays unset.
    // A test that saves such a network sets Section first. A bad isochrone value does not fail
    // here: it surfaces when Isochrone() is called.
    std::unique_ptr<TKelvaneNetwork> Loaded(const std::string& folder) {
        auto n = std::make_unique<TKelvaneNetwork>(&db_);
        n->FolderPath = folder;
        n->LoadNetworkConfig();
        return n;
    }
    TKelvaneDatabase db_;
};

// The sections and keys of the file, in the order they are registered.
TEST_P(NetworkTest, EveryKeyIsRegisteredUnderItsSection) {
    TKelvaneConfig c;
    // Two registrations are needed for the whole list: RegisterConfig brings the keys of the main
    // file, such as Network.path, and RegisterNetworkConfig those of the file in the network's
    // folder.
    TKelvaneNetwork::RegisterNetworkConfig(c);
    TKelvaneNetwork::RegisterConfig(c);
    // "Vehicle" and "Network" are template names here. The sections in the files carry a number,
    // such as Vehicle001 or network001, and share the keys registered for the template.
    const std::vector<std::string> keys = {
        "Settings.Name", "Settings.Attributes", "Settings.Coord3cache", "Settings.Externalid", "Settings.Limit1",
        "Settings.Limit2", "Settings.Limit3", "Settings.Avoid1", "Settings.Limit1caption", "Settings.Limit2caption",
        "Settings.Limit3caption", "Settings.Roadname", "Settings.Spatialindex", "Settings.Turn", "Settings.Turnfile",
        "Info.Connection", "Info.ImportDate", "Info.Table", "Info.Schema", "Info.Attributefield", "Info.Externalidfield",
        "Info.Externalidfield_int64", "Info.Limit1field", "Info.Limit2field", "Info.Limit3field", "Info.Avoid1field",
        "Info.Roadnamefield", "Info.Zfromfield", "Info.Ztofield", "Vehicle.Name", "Vehicle.MaxSpeed",
        "Vehicle.RouteCriteria", "Vehicle.Speedfile", "Vehicle.UseSpeedField", "Vehicle.UseDurationField",
        "Vehicle.UseOffRoad", "Vehicle.OffRoadSpeed", "Vehicle.SpeedFieldMPH", "Vehicle.SpeedField",
        "Vehicle.DurationField", "Vehicle.UseOneWay", "Vehicle.Reverse", "Vehicle.UseSkipLinkBit",
        "Vehicle.UseTurnRestrictions", "Vehicle.UTurnAllowed", "Vehicle.NoDriveThrough", "Vehicle.Limit1",
        "Vehicle.Limit2", "Vehicle.Limit3", "Calculations.ActiveVehicle", "Isochrone.KeepHoles",
        "Isochrone.KeepIslands", "Isochrone.Doughnut", "Isochrone.Smoothing", "Isochrone.AddNodes", "Isochrone.Angle",
        "Isochrone.Steps", "Network.path"};
    // This checks presence only. The order of the keys is held by the exact file text in the
    // sample network test, so moving a registration shows up there.
    for (const auto& k : keys) EXPECT_TRUE(c.IsRegistered(k)) << k;
    EXPECT_FALSE(c.IsRegistered("Settings.Avoid1_1"));  // read and written directly
    EXPECT_STREQ(NetworkConfigFileName, "Kelvane2_Network.ini");
    // The precision sets a minimum of three digits, not a maximum: 1 gives Vehicle001 and 1001
    // gives Vehicle1001.
    EXPECT_STREQ(VehicleSectionFormat, "Vehicle%.3d");
    EXPECT_STREQ(FirstVehicleName, "Vehicle 1");
}

TEST_P(NetworkTest, SectionNumbersLimitIdsAndValidity) {
    TKelvaneNetwork n(&db_);
    // The digits are decimal despite the leading zero: 012 is 12, not the octal 10.
    n.Section = "network012";
    EXPECT_EQ(n.NetworkID(), 12);
    n.Section = "";
    EXPECT_EQ(n.NetworkID(), 0);
    n.Section = "network99999999999";  // beyond 32 bits: no number
    EXPECT_EQ(n.NetworkID(), 0);
    // The expected number is the field's place among those in use, not its fixed index. With
    // Limit1 and Avoid1 set, field 4 (avoid) comes second and gives 2; once Limit2 and Limit3 are
    // set too, it gives 4.
    n.Limit1 = n.Avoid1 = true;
    EXPECT_EQ(n.GetLimitID(1), 1);
    EXPECT_EQ(n.GetLimitID(4), 2);
    n.Limit2 = n.Limit3 = true;
    EXPECT_EQ(n.GetLimitID(4), 4);
    n.FolderPath = Path("gone");
    EXPECT_FALSE(n.IsValid());
    EXPECT_EQ(n.IsValidMessage(), "Network " + Path("gone") + " no longer exists / Kelvane2_Network.ini is missing");
    // An empty settings file is enough for a valid network: the file has to exist, its content
    // does not matter here.
    n.FolderPath = SettingsFolder("here", "");
    EXPECT_TRUE(n.IsValid());
    EXPECT_EQ(n.IsValidMessage(), "");
}

TEST_P(NetworkTest, FolderPathsHaveOneNormalForm) {
    // This test creates neither "a" nor "x", so "x/../a" has to be reduced from the text alone.
    const std::string base = Path("a");
    for (const std::string& p : {base, base + "/", base + "//", base + "/./", Path("x") + "/../a"})
        EXPECT_EQ(NormalizeFolderPath(p), base) << p;
    EXPECT_EQ(NormalizeFolderPath("/"), "/");
    // Whatever the form, the result is the lexical normal form without a
    // separator at its end.
    for (const std::string p : {"/tmp/a b/c.d", "rel/x", "a", "/a/..b/.c/d..", "/a/b/..", "/a/./b", "//a", "a//b",
                                "./a", "../a", "/..", ".", "..", "a/b/"}) {
        // lexically_normal keeps a separator at the end, for example "/a/b/.." becomes "/a/", and
        // the loop cuts it to "/a". The size check keeps the root "/" from becoming empty.
        std::string expected = fs::path(p).lexically_normal().string();
        while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
        EXPECT_EQ(NormalizeFolderPath(p), expected.empty() ? "." : expected) << p;
    }
}

// Two paths are one folder when the file system says so: links (to the
// folder, to a parent, to a link), spellings, and a missing folder by its
// text; a dangling link is the folder it leads to once that exists.
TEST_P(NetworkTest, PathsNameOneFolderWhenTheFileSystemSaysSo) {
    const std::string real = Path("data/net");
    fs::create_directories(real);
    fs::create_directories(Path("data/other"));
    // The target need not exist when the link is made, which is what allows the dangling link to
    // "later" below.
    const auto link = [&](const std::string& ATarget, const std::string& AName) {
        fs::create_directory_symlink(ATarget, Path(AName));
        return Path(AName);
    };
    const std::string direct = link(real, "direct");
    const std::string chain = link(direct, "chain");
    const std::string parent = link(Path("data"), "parent");
    const std::string dangling = link(Path("later"), "dangling");
    // The path through parent + "/other/../net/" leads to data/net whether ".." is resolved by
    // text or by following the link, because data/other exists.
    const struct {
        std::string A, B;
        bool Same;
    } cases[] = {
        {real, real + "/./", true},
        {real, direct, true},
        {direct + "/", chain, true},
        {real, parent + "/net", true},
        {real, parent + "/other/../net/", true},
        {real, Path("data/other"), false},
        {direct, parent + "/other", false},
        {Path("missing"), Path("missing") + "/", true},
        {Path("missing"), Path("missing2"), false},
        {dangling, Path("later"), false},
        {"", "", true},
        {"", real, false},
    };
    // Each pair is asked both ways round, since the answer must not depend on the order of the
    // arguments, and TFolderIdentity must agree with SameFolder.
    for (const auto& c : cases) {
        EXPECT_EQ(SameFolder(c.A, c.B), c.Same) << c.A << " | " << c.B;
        EXPECT_EQ(SameFolder(c.B, c.A), c.Same) << c.B << " | " << c.A;
        EXPECT_EQ(TFolderIdentity(c.A) == TFolderIdentity(c.B), c.Same) << c.A << " | " << c.B;
    }
    // The same two paths gave false in the table above. Only the disk has changed, so an answer
    // cannot be kept for a pair of paths as if it depended on their text.
    fs::create_directories(Path("later"));
    EXPECT_TRUE(SameFolder(dangling, Path("later")));
    // What is kept of a path is its normal form, not where it leads.
    EXPECT_EQ(TFolderIdentity(chain + "/").NormalPath(), chain);
}

TEST_P(NetworkTest, RoadNameCountNeedsBothSeriesUnbroken) {
    struct Case {
        const char* what;
        std::vector<int> names, numbers;
        int32_t expected;
    };
    // 99 is the highest number that fits the two digits of the file names.
    std::vector<int> all;
    for (int i = 1; i <= 99; ++i) all.push_back(i);
    // Series of unequal length give 0, not the shorter length: names 01 and 02 with number 01
    // alone count as none. A gap at the same place in both ends the count there, so 01 and 03 give
    // 1 although the files for 03 exist.
    const Case cases[] = {{"two names, one number", {1, 2}, {1}, 0},
                          {"three of each", {1, 2, 3}, {1, 2, 3}, 3},
                          {"all 99", all, all, 99},
                          {"gap at 02", {1, 3}, {1, 3}, 1},
                          {"none", {}, {}, 0}};
    int k = 0;
    for (const Case& c : cases) {
        // Each case gets its own folder, otherwise files left by an earlier case would be counted
        // in the next.
        const std::string f = Path("rn" + std::to_string(k++));
        fs::create_directories(f);
        for (int i : c.names) WriteFileText(f + tarnex::Format("/roadname%.2d.bin", {i}), "x");
        for (int i : c.numbers) WriteFileText(f + tarnex::Format("/roadnumber%.2d.bin", {i}), "x");
        TKelvaneNetwork n(&db_);
        n.FolderPath = f;
        EXPECT_EQ(n.RoadNameCount(), c.expected) << c.what;
    }
}

TEST_P(NetworkTest, LimitPatternFlagsTheBitsThatOccur) {
    const std::string f = Path("lp");
    fs::create_directories(f);
    // The length 4 is passed because the data holds zero bytes, at which a plain C string would
    // end. The bits of all bytes are joined: 0x05 sets bits 1 and 3, 0x80 sets bit 8, so entries
    // 0, 2 and 7 of the array become true.
    WriteFileText(f + "/limit4.bin", std::string("\0\x05\x80\0", 4));
    TKelvaneNetwork n(&db_);
    n.FolderPath = f;
    std::array<bool, 8> bits{};
    n.RetrieveLimitPattern(4, bits);
    EXPECT_EQ(bits, (std::array<bool, 8>{true, false, true, false, false, false, false, true}));
    // A missing file is the stream's open error.
    EXPECT_THROW(n.RetrieveLimitPattern(3, bits), tarnex::EFOpenError);
    // Any length is read to its end (an odd, short file included).
    WriteFileText(f + "/limit4.bin", std::string("\x02", 1));
    // The array still holds the flags of the first read. Only entry 1 (0x02) may be true
    // afterwards, so the method has to clear old flags and not just add new ones.
    n.RetrieveLimitPattern(4, bits);
    EXPECT_EQ(bits, (std::array<bool, 8>{false, true, false, false, false, false, false, false}));
}

// The import of the sample network, then LoadFromParam, two vehicles, an
// active vehicle and isochrone settings; saved, the file holds exactly the
// expected sections and keys, and a fresh object reads the same back.
TEST_P(NetworkTest, SampleNetworkSavesTheExpectedFileAndReadsItBack) {
    const TImportedFolder imp = ImportSample(dir_.string());
    TImportParams p;
    // The separator at the end is deliberate: FolderPath must come out without it, equal to
    // imp.Folder.
    p.Path = imp.Folder + "/";
    p.NetworkName = "Sample";
    p.Attribute = "roadclass";
    p.Roadname = "name";
    p.ZFrom = "zfrom";
    p.ZTo = "zto";
    p.ExternalIdStr = "name";
    p.Limit1Caption = "Weight";
    p.Connection = 3;
    p.Table = "roads.mif";
    TKelvaneNetwork n(&db_);
    n.Section = "network001";
    n.LoadFromParam(p);
    EXPECT_EQ(n.FolderPath, imp.Folder);
    // The network's list owns the vehicle; the returned pointer is only for filling it in. The
    // first one gets section Vehicle001, the next Vehicle002.
    TKelvaneVehicle* car = n.NewVehicle();
    car->Name = "car";
    car->MaxSpeed = 130;
    car->RouteCriteria = 1;
    car->SpeedFile = "link.spd";
    car->UseOneWay = true;
    TKelvaneVehicle* bike = n.NewVehicle();
    bike->Name = "Bike";
    bike->OffRoadSpeed = 12;
    bike->Limit2 = 7;
    // The file records the active vehicle by its section number, so this becomes ActiveVehicle=2.
    bike->SetActive(true);
    // Steps are kept as texts in the form of the current locale, but written with a decimal point.
    // A decimal comma in the file could not be told from the separator: "2,5,5" would read as
    // three steps.
    n.Isochrone().Steps = {Comma() ? "2,5" : "2.5", "5"};
    n.Isochrone().AddNodes = 0.25;
    n.Isochrone().KeepHoles = true;
    TKelvaneConfig main;
    TKelvaneNetwork::RegisterConfig(main);
    main.Attach(Path("main.ini"), false);
    // The main file gets the folder's path under the section network001. The settings themselves
    // go to the file inside the network's folder.
    n.SaveToConfig(main);
    EXPECT_EQ(VarToStr(main.GetValueTemplate("network001", "path", "Network")), imp.Folder);

    const std::string text = ReadFileText(imp.Folder + "/Kelvane2_Network.ini");
    // The import date differs from run to run, so it is taken from the saved file and put into the
    // expected text. Its value is checked further down, against the date of the original object.
    const std::string date = n.Config().IniFile()->ReadString("Info", "ImportDate", "");
    // Schema and Externalidfield_int64 are registered but have no line here, as neither was set,
    // while other unset fields are written with an empty value. The vehicles stand in the order of
    // their section numbers, not of their names.
    const std::string expected =
        "[Info]\r\nConnection=3\r\nImportDate=" + date +
        "\r\nTable=roads.mif\r\nAttributefield=roadclass\r\nExternalidfield=name\r\nLimit1field=\r\n"
        "Limit2field=\r\nLimit3field=\r\nAvoid1field=\r\nRoadnamefield=name\r\nZfromfield=zfrom\r\nZtofield=zto\r\n"
        "[Settings]\r\nName=Sample\r\nAttributes=1\r\nCoord3cache=0\r\nExternalid=0\r\nLimit1=0\r\nLimit2=0\r\n"
        "Limit3=0\r\nAvoid1=0\r\nLimit1caption=Weight\r\nLimit2caption=\r\nLimit3caption=\r\nRoadname=0\r\n"
        "Spatialindex=1\r\nTurn=0\r\nTurnfile=\r\n"
        "[Vehicle001]\r\nName=car\r\nMaxSpeed=130\r\nRouteCriteria=1\r\nSpeedfile=link.spd\r\nUseSpeedField=0\r\n"
        "UseDurationField=0\r\nUseOffRoad=0\r\nOffRoadSpeed=0\r\nSpeedFieldMPH=0\r\nSpeedField=\r\nDurationField=\r\n"
        "UseOneWay=1\r\nReverse=0\r\nUseSkipLinkBit=0\r\nUseTurnRestrictions=0\r\nUTurnAllowed=0\r\n"
        "NoDriveThrough=0\r\nLimit1=0\r\nLimit2=0\r\nLimit3=0\r\n"
        "[Vehicle002]\r\nName=Bike\r\nMaxSpeed=0\r\nRouteCriteria=0\r\nSpeedfile=\r\nUseSpeedField=0\r\n"
        "UseDurationField=0\r\nUseOffRoad=0\r\nOffRoadSpeed=12\r\nSpeedFieldMPH=0\r\nSpeedField=\r\nDurationField=\r\n"
        "UseOneWay=0\r\nReverse=0\r\nUseSkipLinkBit=0\r\nUseTurnRestrictions=0\r\nUTurnAllowed=0\r\n"
        "NoDriveThrough=0\r\nLimit1=0\r\nLimit2=7\r\nLimit3=0\r\n"
        "[Calculations]\r\nActiveVehicle=2\r\n"
        "[Isochrone]\r\nKeepHoles=1\r\nKeepIslands=1\r\nDoughnut=1\r\nSmoothing=0\r\nAddNodes=0.25\r\nAngle=0\r\n"
        "Steps=2.5,5\r\n";
    EXPECT_EQ(text, expected);

    TKelvaneNetwork back(&db_);
    // The section leads to the folder path in the main configuration, and the settings are then
    // read from that folder. Vehicles come before the calculations, which name one of them as
    // active.
    back.LoadFromConfig(main, "network001");
    back.LoadVehicles();
    back.LoadCalculations();
    EXPECT_EQ(back.Name, "Sample");
    EXPECT_TRUE(back.Attributes);
    EXPECT_TRUE(back.SpatialIndex);
    EXPECT_EQ(back.Limit1Caption, "Weight");
    EXPECT_EQ(back.Attributefield, "roadclass");
    EXPECT_EQ(back.Roadnamefield, "name");
    EXPECT_EQ(back.ConnectionID(), 3);
    EXPECT_EQ(back.TableName(), "roads.mif");
    ASSERT_TRUE(back.ImportDate.has_value());
    // Equality holds only if the date in memory is no finer than the milliseconds its text
    // carries; anything smaller would be lost in the file.
    EXPECT_EQ(back.ImportDate, n.ImportDate);
    ASSERT_EQ(back.Vehicles().size(), 2u);
    EXPECT_EQ(back.Vehicles()[0]->Name, "Bike");  // sorted by name
    EXPECT_EQ(back.Vehicles()[0]->OffRoadSpeed, 12);
    EXPECT_EQ(back.Vehicles()[0]->Limit2, 7);
    EXPECT_EQ(back.Vehicles()[1]->Name, "car");
    EXPECT_EQ(back.Vehicles()[1]->MaxSpeed, 130);
    EXPECT_TRUE(back.Vehicles()[1]->UseOneWay);
    // This is the section number, not the place in the list: Bike is number 2 but stands first
    // after sorting.
    EXPECT_EQ(back.ActiveVehicle(), 2);
    EXPECT_TRUE(back.Vehicles()[0]->Active());
    EXPECT_EQ(back.Isochrone().Steps, (std::vector<std::string>{Comma() ? "2,5" : "2.5", "5"}));
    EXPECT_DOUBLE_EQ(back.Isochrone().AddNodes, 0.25);
    EXPECT_TRUE(back.Isochrone().KeepHoles);
}

// The Monaco network with an avoid field: the captions of the bits that occur
// are generated, the vehicles' avoid flags are written, and all comes back.
TEST_P(NetworkTest, MonacoAvoidCaptionsAndFlagsComeBack) {
    const TImportedFolder imp = ImportMonaco(dir_.string());
    // An empty folder means that the road data is not there; the test is then skipped instead of
    // failing.
    if (imp.Folder.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA does not hold monaco/roads.shp";
    TImportParams p;
    p.Path = imp.Folder;
    p.NetworkName = "Monaco";
    p.Attribute = "attr";
    p.Limit1Field = "lim1";
    p.Limit2Field = "lim2";
    p.Avoid1Field = "avoid";
    p.Limit1Caption = "Max speed";
    p.Limit2Caption = "Class";
    p.Roadname = "name";
    p.ExternalIdInt = "osm_id";
    p.Externalidfield_int64 = true;
    TKelvaneNetwork n(&db_);
    n.Section = "network002";
    // This has to come before LoadFromParam, which fills in captions for the bits found in the
    // data. A caption already present must win over the generated one.
    n.SetLimitBit(1, 3, "Steps");  // a caption given before the import stays
    n.LoadFromParam(p);
    EXPECT_TRUE(n.Limit1 && n.Limit2 && !n.Limit3 && n.Avoid1);
    EXPECT_EQ(n.GetLimitBit(1, 1), "<bit1 text>");
    EXPECT_EQ(n.GetLimitBit(1, 3), "Steps");
    for (int b : {2, 4, 5, 6, 7, 8}) EXPECT_EQ(n.GetLimitBit(1, b), "") << b;
    EXPECT_EQ(n.Externalidfield, "osm_id");
    TKelvaneVehicle* v = n.NewVehicle();
    v->Name = "truck";
    // Bit n counts 2 to the power n-1 in the byte, so bits 1 and 8 give 1 + 128 = 129.
    v->SetVoid(1, 1, true);
    v->SetVoid(1, 8, true);
    EXPECT_EQ(v->Avoid1AsByte(), 129);
    n.NewVehicle()->Name = "van";
    n.SetActiveVehicle(1);
    TKelvaneConfig main;
    TKelvaneNetwork::RegisterConfig(main);
    main.Attach(Path("main.ini"), false);
    n.SaveToConfig(main);
    const std::string text = ReadFileText(imp.Folder + "/Kelvane2_Network.ini");
    EXPECT_NE(text.find("Externalidfield_int64=1\r\n"), std::string::npos);
    // The same key names serve two purposes: under Settings, Avoid1_1 to Avoid1_8 hold caption
    // texts, and under a vehicle they hold 0 or 1.
    EXPECT_NE(text.find("Avoid1_1=<bit1 text>\r\nAvoid1_2=\r\nAvoid1_3=Steps\r\n"), std::string::npos);
    // The "Limit3=0" in front ties this match to a vehicle section, where the flags follow
    // directly after Limit3. Under Settings the key after Limit3 is Avoid1.
    EXPECT_NE(text.find("Limit3=0\r\nAvoid1_1=1\r\nAvoid1_2=0\r\n"), std::string::npos);
    EXPECT_NE(text.find("Avoid1_8=1\r\n"), std::string::npos);

    TKelvaneNetwork back(&db_);
    back.LoadFromConfig(main, "network002");
    back.LoadVehicles();
    back.LoadCalculations();
    EXPECT_EQ(back.GetLimitBit(1, 1), "<bit1 text>");
    EXPECT_EQ(back.GetLimitBit(1, 3), "Steps");
    EXPECT_TRUE(back.Externalidfield_int64);
    EXPECT_EQ(back.Avoid1field, "avoid");
    ASSERT_EQ(back.Vehicles().size(), 2u);
    EXPECT_EQ(back.Vehicles()[0]->Name, "truck");
    EXPECT_EQ(back.Vehicles()[0]->Avoid1AsByte(), 129);
    EXPECT_EQ(back.ActiveVehicle(), 1);
}

// Without an avoid field a save removes Avoid1_1..Avoid1_8 from Settings and
// from every vehicle; the captions of groups 2 to 4 stay.
TEST_P(NetworkTest, SavingWithoutAvoidFieldRemovesOnlyGroupOne) {
    // Each caption encodes its own place, for example c25 is group 2, bit 5, so a mix-up of group
    // and bit shows in the value. There is no Info section, hence no avoid field.
    std::string text = "[Settings]\r\nName=n\r\n";
    for (int L = 1; L <= 4; ++L)
        for (int B = 1; B <= 8; ++B) text += tarnex::Format("Avoid%d_%d=c%d%d\r\n", {L, B, L, B});
    text += "[Vehicle001]\r\nName=a\r\nAvoid1_1=1\r\nAvoid1_5=1\r\n";
    const std::string f = SettingsFolder("noavoid", text);
    auto n = Loaded(f);
    EXPECT_EQ(n->GetLimitBit(2, 5), "c25");
    EXPECT_EQ(n->GetLimitBit(4, 8), "c48");
    n->LoadVehicles();
    // Bits 1 and 5 are set: 1 + 16 = 17.
    EXPECT_EQ(n->Vehicles()[0]->Avoid1AsByte(), 17);
    TKelvaneConfig main;
    TKelvaneNetwork::RegisterConfig(main);
    main.Attach(Path("main.ini"), false);
    // Loaded() went straight to the folder, so the network has no section yet. It needs one here,
    // because the save files the folder path under it in the main configuration.
    n->Section = "network001";
    n->SaveToConfig(main);
    const std::string out = ReadFileText(f + "/Kelvane2_Network.ini");
    // With the underscore the search covers captions and vehicle flags alike, but does not match
    // the plain key Avoid1, which is still written.
    EXPECT_EQ(out.find("Avoid1_"), std::string::npos) << out;
    for (int L = 2; L <= 4; ++L)
        for (int B = 1; B <= 8; ++B)
            EXPECT_NE(out.find(tarnex::Format("Avoid%d_%d=c%d%d\r\n", {L, B, L, B})), std::string::npos);
}

TEST_P(NetworkTest, EmptyNameBecomesTheFolderPath) {
    const std::string f = SettingsFolder("unnamed", "");
    auto n = Loaded(f);
    n->Section = "network004";
    TKelvaneConfig main;
    TKelvaneNetwork::RegisterConfig(main);
    main.Attach(Path("main.ini"), false);
    n->SaveToConfig(main);
    // The save changes the object as well as the file: Name is empty before it and holds the
    // folder path after it.
    EXPECT_EQ(n->Name, f);
    EXPECT_NE(ReadFileText(f + "/Kelvane2_Network.ini").find("Name=" + f + "\r\n"), std::string::npos);
}

// The import time is written in UTC with its "Z" and read back as the same
// instant, whatever the time zone; a text that is no time stamp is logged
// and the network has no date.
TEST_P(NetworkTest, ImportDateIsUtcAndAnUnreadableOneIsLogged) {
    const char* oldTz = std::getenv("TZ");
    // The text is copied before setenv, which may invalidate what getenv returned. After that,
    // oldTz only serves to tell whether TZ was set at all.
    const std::string savedTz = oldTz ? oldTz : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    // New York is four hours behind UTC in July, so a conversion through local time would give
    // 10:05:06 instead of 14:05:06.
    const auto instant = std::chrono::sys_days(std::chrono::year(2024) / 7 / 1) + std::chrono::hours(14) +
                         std::chrono::minutes(5) + std::chrono::seconds(6) + std::chrono::milliseconds(7);
    EXPECT_EQ(DateTimeToISO8601(instant), "2024-07-01T14:05:06.007Z");
    EXPECT_EQ(ISO8601ToDateTime("2024-07-01T14:05:06.007Z"), instant);
    // The fraction may be missing and then counts as zero, so the result is the instant less its 7
    // milliseconds.
    EXPECT_EQ(ISO8601ToDateTime("2024-07-01T14:05:06Z"), instant - std::chrono::milliseconds(7));
    // A month 13 is refused instead of rolling over into the next year, and a single character
    // after the "Z" spoils the whole text.
    for (const char* bad : {"", "yesterday", "2024-13-01T00:00:00.000Z", "2024-07-01T14:05:06.007Zx"})
        EXPECT_FALSE(ISO8601ToDateTime(bad).has_value()) << bad;
    // The time zone belongs to the whole process, so it is put back for the tests that follow, and
    // removed if it was not set before. The checks above are EXPECT, not ASSERT, so a failure
    // among them still reaches this point.
    if (oldTz) ::setenv("TZ", savedTz.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();

    const std::string f = SettingsFolder("baddate", "[Info]\r\nImportDate=last Tuesday\r\nTable=roads\r\n");
    auto n = Loaded(f);
    EXPECT_FALSE(n->ImportDate.has_value());
    // The bad date costs only the date; the rest of the section is still read.
    EXPECT_EQ(n->TableName(), "roads");
    // The log is closed before its text is read, so the check sees what was written up to that
    // point.
    ShutdownLog();
    EXPECT_NE(LogText().find("ImportDate 'last Tuesday' is no time stamp"), std::string::npos);
}

TEST_P(NetworkTest, IsochroneDefaultsAndNumberForms) {
    const std::string f = SettingsFolder("iso", "");
    auto n = Loaded(f);
    network::TKelvaneIsochrone& iso = n->Isochrone();
    EXPECT_FALSE(iso.KeepHoles);
    EXPECT_TRUE(iso.KeepIslands);
    EXPECT_TRUE(iso.Doughnut);
    EXPECT_FALSE(iso.Smoothing);
    EXPECT_EQ(iso.AddNodes, 0);
    EXPECT_EQ(iso.Angle, 0);
    EXPECT_EQ(iso.Steps, (std::vector<std::string>{"5", "10", "15"}));
    // A file written under a decimal comma reads under either.
    for (const char* stored : {"AddNodes=1,5", "AddNodes=1.5"}) {
        // Both rounds write the same folder anew, so the second does not see what the first one
        // saved.
        const std::string g = SettingsFolder("iso2", std::string("[Isochrone]\r\n") + stored + "\r\nSteps=2.5,10\r\n");
        auto m = Loaded(g);
        EXPECT_DOUBLE_EQ(m->Isochrone().AddNodes, 1.5) << stored;
        EXPECT_EQ(m->Isochrone().Steps, (std::vector<std::string>{Comma() ? "2,5" : "2.5", "10"}));
        // SaveToConfig only hands the values to the configuration; the file changes with Save() on
        // the next line. Both stored forms must end up with a decimal point.
        m->Isochrone().SaveToConfig(m->Config());
        m->Config().Save();
        EXPECT_NE(ReadFileText(g + "/Kelvane2_Network.ini").find("AddNodes=1.5\r\nSteps=2.5,10\r\n"), std::string::npos)
            << ReadFileText(g + "/Kelvane2_Network.ini");
    }
    const std::string h = SettingsFolder("iso3", "[Isochrone]\r\nAddNodes=lots\r\n");
    auto bad = Loaded(h);
    // Loading the network passes, and the exception comes from the call to Isochrone(). A bad
    // AddNodes is thus an error, unlike bad whole numbers such as a vehicle's OffRoadSpeed, which
    // fall back to their default.
    ExpectThrowMessage<tarnex::EConvertError>([&] { bad->Isochrone(); }, "'lots' is not a valid floating point value");
}

// The steps go into the file in the order of their values, not of their
// texts (10, 15, 5), and a file in text order reads back by value; a text
// that is no number (a hand-edited file) stays, after the numbers.
TEST_P(NetworkTest, IsochroneStepsAreSavedAndReadByValue) {
    // Turns a step into the form used under the current locale: "7.5" becomes "7,5" under a
    // decimal comma.
    const auto typed = [this](std::string AText) {
        if (Comma()) std::replace(AText.begin(), AText.end(), '.', ',');
        return AText;
    };
    const std::string f = SettingsFolder("isoorder", "");
    auto n = Loaded(f);
    network::TKelvaneIsochrone& iso = n->Isochrone();
    // Sorted as texts, these would run 0.5, 10, 10.25, 100, 15, 5, 7.5. The list mixes lengths and
    // fractions so that such an order cannot pass for the order by value.
    iso.Steps = {"10", "15", "5", typed("7.5"), typed("10.25"), "100", "0.5"};
    iso.SaveToConfig(n->Config());
    n->Config().Save();
    const std::string text = ReadFileText(f + "/Kelvane2_Network.ini");
    EXPECT_NE(text.find("Steps=0.5,5,7.5,10,10.25,15,100\r\n"), std::string::npos) << text;

    const std::string g = SettingsFolder("isoorder2", "[Isochrone]\r\nSteps=10,15,5,7.5,many,2.5\r\n");
    auto m = Loaded(g);
    EXPECT_EQ(m->Isochrone().Steps,
              (std::vector<std::string>{typed("2.5"), "5", typed("7.5"), "10", "15", "many"}));
}

TEST_P(NetworkTest, CommaTextSplitsAndQuotes) {
    using network::JoinCommaText;
    using network::SplitCommaText;
    EXPECT_EQ(SplitCommaText("5,10,15"), (std::vector<std::string>{"5", "10", "15"}));
    // Spaces separate items just as commas do, but a space at the start or after a comma makes no
    // empty item.
    EXPECT_EQ(SplitCommaText(" 5, 10 15"), (std::vector<std::string>{"5", "10", "15"}));
    // Inside quotes a space is part of the item, and a doubled quote stands for one quote
    // character.
    EXPECT_EQ(SplitCommaText("\"a b\",\"x\"\"y\""), (std::vector<std::string>{"a b", "x\"y"}));
    // An empty text gives no items at all, not a list with one empty item.
    EXPECT_EQ(SplitCommaText(""), std::vector<std::string>{});
    // Only items that need quotes get them: 2.5 stays bare, while the space and the quote
    // character force them.
    EXPECT_EQ(JoinCommaText({"2.5", "a b", "x\"y"}), "2.5,\"a b\",\"x\"\"y\"");
}

// Vehicle numbers stop at the top of the range instead of wrapping, and a
// section whose digits pass the range leaves no number to give out.
TEST_P(NetworkTest, VehicleNumbersNeverWrap) {
    const std::string full =
        "Cannot add a new vehicle: its section numbers are used up (the highest in use is 2147483647)";
    // 2147483647 is the highest 32-bit signed number. Vehicle4294967303 is 2 to the power 32 plus
    // 7 and would turn into 7 if it wrapped. The digits of Vehicle-2147483648 are one past the top
    // of the range.
    struct Case {
        const char* section;
        const char* next;  // "" when refused
    } const cases[] = {{"Vehicle2147483646", "Vehicle2147483647"},
                       {"Vehicle2147483647", ""},
                       {"Vehicle-2147483648", ""},
                       {"Vehicle4294967303", ""}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        auto n = Loaded(SettingsFolder("v" + std::to_string(++k), std::string("[") + c.section + "]\r\nName=a\r\n"));
        n->LoadVehicles();
        if (*c.next) {
            EXPECT_EQ(n->NewVehicle()->Section(), c.next);
            ExpectThrowMessage<tarnex::Exception>([&] { n->NewVehicle(); }, full);
        } else {
            ExpectThrowMessage<tarnex::Exception>([&] { n->NewVehicle(); }, full);
        }
        // Holds for the sections beyond the range too: they count as the top number, which is what
        // makes NewVehicle refuse.
        EXPECT_EQ(n->MaxVehicle(), 2147483647);
        std::set<std::string> sections;
        // insert() reports false for a section already in the set, so a refused call that still
        // left a vehicle behind under a used number would show here.
        for (const auto& v : n->Vehicles()) EXPECT_TRUE(sections.insert(v->Section()).second) << v->Section();
    }
}

TEST_P(NetworkTest, VehicleNumbersOrderAndActiveRules) {
    // The section names are spelled in three ways of upper and lower case, and all of them must be
    // taken as vehicles.
    const std::string f = SettingsFolder("veh", "[Vehicle001]\r\nName=truck\r\n[vehicle007]\r\nName=Bus\r\n"
                                               "[VEHICLE]\r\nName=car\r\nOffRoadSpeed=fast\r\nMaxSpeed=x9\r\n"
                                               "[Calculations]\r\nActiveVehicle=7\r\n");
    auto n = Loaded(f);
    n->LoadVehicles();
    n->LoadCalculations();
    ASSERT_EQ(n->Vehicles().size(), 3u);
    EXPECT_EQ(n->Vehicles()[0]->Name, "Bus");
    EXPECT_EQ(n->Vehicles()[1]->Name, "car");
    EXPECT_EQ(n->Vehicles()[2]->Name, "truck");
    EXPECT_EQ(n->Vehicles()[1]->ID(), 0);            // no digits
    EXPECT_EQ(n->Vehicles()[1]->OffRoadSpeed, 5);    // not a number: the default
    EXPECT_EQ(n->Vehicles()[1]->MaxSpeed, 0);
    EXPECT_EQ(n->ActiveVehicle(), 7);
    // The new number is the highest in use plus one, 7 + 1 = 8, and neither the count of vehicles
    // nor the gap at 2. The new vehicle goes to the end of the list without sorting, so the
    // indexes 0 to 2 used below keep their meaning.
    TKelvaneVehicle* fresh = n->NewVehicle();
    EXPECT_EQ(fresh->Section(), "Vehicle008");
    // Setting one vehicle active clears the flag of the other: index 0 is Bus, number 7, which was
    // active until now.
    n->SetActiveVehicle(1);
    EXPECT_EQ(n->ActiveVehicle(), 1);
    EXPECT_FALSE(n->Vehicles()[0]->Active());
    n->SetActiveVehicle(9);  // no such vehicle: the previous one stays
    EXPECT_EQ(n->ActiveVehicle(), 1);
    // The vehicle without digits has ID 0, yet 0 does not select it.
    n->SetActiveVehicle(0);
    EXPECT_EQ(n->ActiveVehicle(), 1);
    n->Vehicles()[2]->SpeedFile = "Car.spd";
    EXPECT_EQ(n->Vehicles().LocateSPD("car.SPD"), n->Vehicles()[2].get());
    EXPECT_EQ(n->Vehicles().LocateName("BUS"), n->Vehicles()[0].get());
    EXPECT_EQ(n->Vehicles().LocateName(""), fresh);  // only the new one has no name
    // This vehicle refers to the network but is not in its list, so it does not count in the size
    // checked at the end. LoadFromVehicle copies the settings, not the identity: the section stays
    // Vehicle009, and the copy is not active although its source is.
    TKelvaneVehicle copy(n.get());
    copy.SetSection("Vehicle009");
    copy.LoadFromVehicle(*n->Vehicles()[2]);
    EXPECT_EQ(copy.Name, "truck");
    EXPECT_EQ(copy.SpeedFile, "Car.spd");
    EXPECT_EQ(copy.Section(), "Vehicle009");
    EXPECT_FALSE(copy.Active());
    // Deleting removes the section from the file at once.
    n->DeleteVehicle(n->Vehicles()[0].get());
    EXPECT_EQ(ReadFileText(f + "/Kelvane2_Network.ini").find("vehicle007"), std::string::npos);
    // A null pointer is accepted and changes nothing. Three loaded vehicles plus the new one, less
    // the deleted Bus, leave 3.
    n->DeleteVehicle(nullptr);
    EXPECT_EQ(n->Vehicles().size(), 3u);
}

// Bad settings files: a thousand vehicle sections, two sections of one
// number, numbers that are no numbers. Nothing crashes; the numbers go on.
TEST_P(NetworkTest, BadSettingsFilesLoadWithDefaults) {
    std::string text = "[Settings]\r\nExternalid=abc\r\nRoadname=1e99\r\nLimit1=maybe\r\n";
    for (int i = 1; i <= 1000; ++i) text += tarnex::Format("[Vehicle%.3d]\r\nName=v%d\r\n", {i, i});
    // Vehicle1 and Vehicle001 are different sections with the same number 1, so both are loaded,
    // which makes 1001 vehicles.
    text += "[Vehicle1]\r\nName=twin\r\n[Calculations]\r\nActiveVehicle=1\r\n";
    const std::string f = SettingsFolder("bad", text);
    auto n = Loaded(f);
    EXPECT_EQ(n->ExternalID, 0);
    EXPECT_EQ(n->RoadName, 0);
    EXPECT_FALSE(n->Limit1);
    n->LoadVehicles();
    n->LoadCalculations();
    EXPECT_EQ(n->Vehicles().size(), 1001u);
    // Two vehicles carry the number 1 that the file names as active, but only one of them may end
    // up active.
    int active = 0;
    for (const auto& v : n->Vehicles()) active += v->Active();
    EXPECT_EQ(active, 1);
    EXPECT_EQ(n->ActiveVehicle(), 1);
    // The highest number is 1000, although 1001 vehicles are loaded, so the next is 1001.
    EXPECT_EQ(n->NewVehicle()->Section(), "Vehicle1001");
}

TEST_P(NetworkTest, SourceTableErrorsAndDataFile) {
    // The file names connection 4, but this test adds no connection to db_. Loading still
    // succeeds; the error comes when the source table is asked for.
    const std::string f = SettingsFolder("src", "[Info]\r\nConnection=4\r\nTable=roads.shp\r\n");
    auto n = Loaded(f);
    ExpectThrowMessage<tarnex::Exception>([&] { n->Table(); }, "Could not locate source connection to retrieve fields");
    ExpectThrowMessage<tarnex::Exception>([&] { n->TableDATA(); },
                                          "Could not locate source connection to retrieve fields");
}

// A database table's schema stays with the network, so that later reads
// address the table imported when its name is in several schemas.
TEST_P(NetworkTest, TheImportedTablesSchemaIsKept) {
    TImportParams p;
    p.Path = dir_.string() + "/";
    p.Table = "roads";
    p.Schema = "kelvane_other";
    TKelvaneNetwork n(&db_);
    n.Section = "network001";
    n.LoadFromParam(p);
    EXPECT_EQ(n.TableSchema(), "kelvane_other");
    p.Table = "roads.shp";
    p.Schema.clear();
    // The same object is loaded a second time on purpose: an empty schema must replace the earlier
    // one, or a file table would keep the schema of the database table before it.
    n.LoadFromParam(p);
    EXPECT_EQ(n.TableSchema(), "");
}

// Runs every test above once for each entry of NumberLocales. Inside a test, Comma() tells which
// decimal sign is in force.
INSTANTIATE_TEST_SUITE_P(Locales, NetworkTest, ::testing::ValuesIn(NumberLocales), LocaleName);

}  // namespace
