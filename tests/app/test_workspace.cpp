// The workspace: rebuilt from a main settings file written here, saved back,
// its section numbers, the output options, the network and connection
// operations, and the point tables of folder connections (layers written by
// ogr2ogr). Bad entries never stop the load and never cost the file an entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "Kelvane.Config.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Database.h"
#include "Kelvane.Factory.Connection.h"
#include "Kelvane.FileParser.h"
#include "Kelvane.Network.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_network.h"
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

class WorkspaceTest : public LocaleAppTest {
protected:
    void SetUp() override {
        LocaleAppTest::SetUp();
        if (IsSkipped()) return;
        RegisterWorkspaceSettings(factory_);
        mainFile_ = Path("Kelvane2.ini");
    }
    void TearDown() override {
        UnregisterConnectionDialog("folder");
        LocaleAppTest::TearDown();
    }
    // A folder (made) with a network settings file.
    std::string NetFolder(const std::string& name, const std::string& settings = "[Settings]\r\nName=n\r\n") {
        return MakeNetworkSettingsFolder(Path(name), settings);
    }
    std::string DataFolder(const std::string& name) {
        const std::string f = Path(name);
        fs::create_directories(f);
        return f;
    }
    void Attach(const std::string& text) {
        WriteFileText(mainFile_, text);
        GetConfig().Attach(mainFile_, true);
    }
    static std::vector<std::string> ConnectionNames(const TKelvaneDatabase& db) {
        std::vector<std::string> v;
        for (const auto& c : db.Connections()) v.push_back(c->ConnectionName());
        return v;
    }
    static std::vector<std::string> NetworkNames(const TKelvaneDatabase& db) {
        std::vector<std::string> v;
        for (const auto& n : db.Networks()) v.push_back(n->Name);
        return v;
    }
    TKelvaneFactory factory_;
    std::string mainFile_;
};

std::string FolderSection(const std::string& section, const std::string& name, const std::string& path) {
    return "[" + section + "]\r\nprovider=folder\r\nconnectionname=" + name + "\r\npath=" + path + "\r\n";
}

TEST_P(WorkspaceTest, LoadsSortsNumbersAndDropsTheDeadNetwork) {
    const std::string text = FolderSection("connection002", "beta", DataFolder("d1")) +
                             "[network005]\r\npath=" + NetFolder("n5", "[Settings]\r\nName=zeta\r\n") + "\r\n" +
                             FolderSection("connection010", "Alpha", DataFolder("d2")) +
                             "[network003]\r\npath=" + Path("gone") + "\r\n" +
                             FolderSection("connection007", "gamma", DataFolder("d3")) +
                             "[network004]\r\npath=" + NetFolder("n4", "[Settings]\r\nName=Eta\r\n") + "/\r\n" +
                             "[Main]\r\nGISoutput=geojson\r\nUnit=MI\r\n";
    Attach(text);
    TKelvaneDatabase db(&factory_);
    db.LoadFromConfig(GetConfig());
    EXPECT_EQ(ConnectionNames(db), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(NetworkNames(db), (std::vector<std::string>{"Eta", "zeta"}));
    EXPECT_EQ(db.OutputFormat(), tarnex::gfGeoJSON);
    EXPECT_EQ(db.UnitType(), tarnex::duMiles);
    // The dead entry is gone from the file on disk at once, with a warning.
    const std::string disk = ReadFileText(mainFile_);
    EXPECT_EQ(disk.find("[network003]"), std::string::npos);
    EXPECT_NE(disk.find("[network005]"), std::string::npos);
    ShutdownLog();
    EXPECT_NE(LogText().find("WARNING  : Network " + Path("gone") +
                             " no longer exists / Kelvane2_Network.ini is missing Removed from list."),
              std::string::npos);
    // The stored folder is in its normal form, so a re-import finds it.
    EXPECT_EQ(db.Networks().Locate(Path("n4") + "/./"), db.Networks()[0].get());
    EXPECT_EQ(db.Networks()[0]->FolderPath, Path("n4"));
    // The next numbers follow the highest ones seen.
    EXPECT_EQ(db.NewConnection("folder", "delta", GetConfig())->Section(), "connection011");
    TKelvaneNetwork* added = db.AddNetwork(NetFolder("n6"));
    EXPECT_EQ(added->Section, "network006");
}

// A folder that is there but has lost its settings file (or holds a folder
// of that name): the network is dropped, and nothing is written into it.
TEST_P(WorkspaceTest, AFolderWithoutItsSettingsFileIsDroppedAndLeftAsItIs) {
    const std::string empty = DataFolder("empty"), odd = DataFolder("odd");
    fs::create_directories(odd + "/Kelvane2_Network.ini");
    Attach("[network001]\r\npath=" + empty + "\r\n[network002]\r\npath=" + odd + "\r\n[network003]\r\npath=" +
           NetFolder("kept", "[Settings]\r\nName=kept\r\n") + "\r\n");
    {
        TKelvaneDatabase db(&factory_);
        db.LoadFromConfig(GetConfig());
        EXPECT_EQ(NetworkNames(db), std::vector<std::string>{"kept"});
        db.SaveToConfig(GetConfig());
    }
    ShutdownConfig();
    EXPECT_FALSE(fs::exists(empty + "/Kelvane2_Network.ini"));
    EXPECT_TRUE(fs::is_directory(odd + "/Kelvane2_Network.ini"));
    const std::string disk = ReadFileText(mainFile_);
    EXPECT_EQ(disk.find("[network001]"), std::string::npos);
    EXPECT_EQ(disk.find("[network002]"), std::string::npos);
    EXPECT_NE(disk.find("[network003]"), std::string::npos);
}

TEST_P(WorkspaceTest, OutputFormatAndUnitNames) {
    struct Case {
        const char* format;
        tarnex::TGISFormat expected;
    } const cases[] = {{"geojson", tarnex::gfGeoJSON}, {"shape", tarnex::gfSHP}, {"KML2", tarnex::gfKML2},
                       {"", tarnex::gfSHP},           {"mif8", tarnex::gfMIF8},  {"GPX", tarnex::gfGPX}};
    for (const Case& c : cases) {
        ShutdownConfig();
        TKelvaneDatabase::RegisterConfig(GetConfig());
        Attach(std::string("[Main]\r\nGISoutput=") + c.format + "\r\nUnit=km\r\n");
        TKelvaneDatabase db(&factory_);
        db.LoadFromConfig(GetConfig());
        EXPECT_EQ(db.OutputFormat(), c.expected) << c.format;
        EXPECT_EQ(db.UnitType(), tarnex::duKm);
    }
    const std::vector<std::string> names(tarnex::GISFormatNames.begin(), tarnex::GISFormatNames.end());
    EXPECT_EQ(names, (std::vector<std::string>{"MIF", "DBF", "SHP", "CSV", "ARRAY", "TAB", "GML2", "KML2", "GeoJSON",
                                                "MFAL", "MIF8", "EFAL", "EFALx", "GPX"}));
    TKelvaneDatabase db(&factory_);
    db.SetOutputFormat(tarnex::gfMIF8);
    db.SetUnitType(tarnex::duMiles);
    db.SaveToConfig(GetConfig());
    GetConfig().Save();
    EXPECT_NE(ReadFileText(mainFile_).find("[Main]\r\nGISoutput=MIF8\r\nUnit=Mi\r\n"), std::string::npos);
    db.SetUnitType(tarnex::duKm);
    db.SaveToConfig(GetConfig());
    GetConfig().Save();
    EXPECT_NE(ReadFileText(mainFile_).find("Unit=Km\r\n"), std::string::npos);
}

// A provider this build does not know: everything else loads, the options
// are read, the section stays in the file untouched, and the factory's
// error is raised only at the end.
TEST_P(WorkspaceTest, UnknownProviderLoadsTheRestAndKeepsItsSection) {
    const std::string oracle = "[connection004]\r\nprovider=sqlite\r\nconnectionname=Lite\r\nserver=db1\r\n";
    Attach(FolderSection("connection002", "a", DataFolder("d1")) + oracle +
           FolderSection("connection005", "b", DataFolder("d2")) + "[network001]\r\npath=" + NetFolder("n1") +
           "\r\n[Main]\r\nGISoutput=TAB\r\nUnit=Mi\r\n");
    TKelvaneDatabase db(&factory_);
    EXPECT_THROW(db.LoadFromConfig(GetConfig()), TFactoryMethodKeyNotRegisteredException);
    EXPECT_EQ(ConnectionNames(db), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(db.Networks().size(), 1u);
    EXPECT_EQ(db.OutputFormat(), tarnex::gfMITAB);
    EXPECT_EQ(db.UnitType(), tarnex::duMiles);
    EXPECT_EQ(db.MaxSection(), 5);
    db.SaveToConfig(GetConfig());
    GetConfig().Save();
    const std::string disk = ReadFileText(mainFile_);
    EXPECT_NE(disk.find(oracle), std::string::npos) << disk;
    EXPECT_NE(disk.find("GISoutput=TAB\r\nUnit=Mi\r\n"), std::string::npos);
    ShutdownLog();
    EXPECT_NE(LogText().find("TFactoryMethodKeyNotRegisteredException"), std::string::npos);
}

TEST_P(WorkspaceTest, UnreadableImportDateStillLoadsTheNetwork) {
    Attach("[network001]\r\npath=" + NetFolder("n1", "[Settings]\r\nName=x\r\n[Info]\r\nImportDate=31/12/2020\r\n") +
           "\r\n[network002]\r\npath=" + NetFolder("n2", "[Settings]\r\nName=y\r\n") + "\r\n");
    TKelvaneDatabase db(&factory_);
    db.LoadFromConfig(GetConfig());
    ASSERT_EQ(NetworkNames(db), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(db.Networks()[0]->ImportDate.has_value());
}

TEST_P(WorkspaceTest, ConnectionsNewAddCancelDeleteAndSampleData) {
    Attach("");
    TKelvaneDatabase db(&factory_);
    std::vector<std::string> kinds;
    db.ConnectionList(kinds, ccFolder);
    EXPECT_EQ(kinds, (std::vector<std::string>{"GIS Files (SHP, TAB)=folder"}));
    db.ConnectionList(kinds, ccSQL);
    EXPECT_EQ(kinds, (std::vector<std::string>{"Oracle=oracle", "Microsoft SQL Server=mssql", "PostgreSQL=postgre"}));
    // A cancelled dialog keeps the counter.
    RegisterConnectionDialog("folder", [](void*, TKelvaneConnection&) { return false; });
    EXPECT_EQ(db.AddConnection(nullptr, "folder", GetConfig()), nullptr);
    EXPECT_EQ(db.MaxSection(), 0);
    const std::string d = DataFolder("d");
    UnregisterConnectionDialog("folder");
    RegisterConnectionDialog("folder", [d](void*, TKelvaneConnection& c) {
        c.SetConnectionName("Dialog");
        static_cast<TKelvaneConnectionFolder&>(c).SetPath(d);
        return true;
    });
    TKelvaneConnection* c = db.AddConnection(nullptr, "folder", GetConfig());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Section(), "connection001");
    // Sample data: written to disk at once; asked again, the same connection.
    TKelvaneConnection* s = db.CreateSampleData(d, SampleShpConnectionName);
    EXPECT_EQ(s->Section(), "connection002");
    const std::string disk = ReadFileText(mainFile_);
    EXPECT_NE(disk.find("[connection002]\r\nprovider=folder\r\nconnectionname=OSM SHP Sample\r\npath=" + d + "\r\n"),
              std::string::npos)
        << disk;
    EXPECT_EQ(db.CreateSampleData(Path("other"), "osm shp sample"), s);
    EXPECT_EQ(db.Connections().size(), 2u);
    EXPECT_STREQ(SampleTabConnectionName, "OSM TAB Sample");
    db.DeleteConnection(c, GetConfig());
    EXPECT_EQ(ReadFileText(mainFile_).find("[connection001]"), std::string::npos);
    EXPECT_EQ(db.NewConnection("folder", "n", GetConfig())->Section(), "connection003");
    EXPECT_THROW(db.NewConnection("nosuchkind", "x", GetConfig()), TFactoryMethodKeyNotRegisteredException);
    EXPECT_EQ(db.Connections().size(), 2u);
}

// Section numbers come from a counter that never wraps and never goes back,
// whatever the file holds: the highest number, digits beyond the 32-bit
// range (among them what a wrapped counter once wrote), leading zeros, no
// digits. At the top a new entry is refused with a message, before any
// dialog; no two entries ever share a section, across a reload too.
TEST_P(WorkspaceTest, SectionNumbersNeverWrapAndAreNeverShared) {
    const std::string full = "Cannot add a new connection: its section numbers are used up (the highest in use is "
                             "2147483647)";
    struct Case {
        std::vector<std::string> sections;
        std::string next;  // the next connection's section; "" when refused
        int32_t max;       // the counter afterwards
    } const cases[] = {
        {{"connection2147483647"}, "", 2147483647},
        {{"connection-2147483648"}, "", 2147483647},
        {{"connection99999999999"}, "", 2147483647},
        {{"connection000000000000000000002147483647"}, "", 2147483647},
        {{"connection12", "connection4294967297"}, "", 2147483647},
        {{"connection2147483646"}, "connection2147483647", 2147483647},
        {{"connection", "connection00000000000000000000007"}, "connection008", 8},
    };
    const std::string d = DataFolder("d");
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sections.back());
        TKelvaneConfig config;
        TKelvaneConnection::RegisterConfig(config);
        TKelvaneConnectionFolder::RegisterConfig(config);
        TKelvaneDatabase::RegisterConfig(config);
        const std::string name = Path("main" + std::to_string(++file) + ".ini");
        std::string text;
        for (size_t k = 0; k < c.sections.size(); ++k)
            text += FolderSection(c.sections[k], "c" + std::to_string(k), d);
        WriteFileText(name, text);
        config.Attach(name, true);
        TKelvaneDatabase db(&factory_);
        db.LoadFromConfig(config);
        ASSERT_EQ(db.Connections().size(), c.sections.size());
        // A folder connection that stays valid when loaded again.
        const auto add = [&](const std::string& name) {
            TKelvaneConnection* n = db.NewConnection("folder", name, config);
            static_cast<TKelvaneConnectionFolder*>(n)->SetPath(d);
            return n;
        };
        if (!c.next.empty()) {
            EXPECT_EQ(add("next")->Section(), c.next);
        } else {
            ExpectThrowMessage<tarnex::Exception>([&] { add("next"); }, full);
            bool asked = false;
            RegisterConnectionDialog("folder", [&](void*, TKelvaneConnection&) { return asked = true; });
            ExpectThrowMessage<tarnex::Exception>([&] { db.AddConnection(nullptr, "folder", config); }, full);
            UnregisterConnectionDialog("folder");
            EXPECT_FALSE(asked) << "the dialog was shown for a connection that cannot be stored";
        }
        EXPECT_EQ(db.MaxSection(), c.max);
        // One more try, saved and loaded again: every entry in a section of
        // its own, no new section with a sign, nothing lost.
        try {
            add("again");
        } catch (const tarnex::Exception&) {
        }
        db.SaveToConfig(config);
        config.Save();
        TKelvaneDatabase reloaded(&factory_);
        reloaded.LoadFromConfig(config);
        EXPECT_EQ(reloaded.Connections().size(), db.Connections().size());
        std::set<std::string> seen;
        for (const auto& conn : reloaded.Connections()) {
            EXPECT_TRUE(seen.insert(LowerCaseText(conn->Section())).second) << conn->Section() << " is shared";
            const bool given = std::find(c.sections.begin(), c.sections.end(), conn->Section()) != c.sections.end();
            EXPECT_TRUE(given || conn->Section().find('-') == std::string::npos) << conn->Section();
        }
    }
}

// The same for networks: at the top, adding a folder is refused.
TEST_P(WorkspaceTest, NetworkNumbersStopAtTheTop) {
    Attach("[network2147483646]\r\npath=" + NetFolder("n1") + "\r\n");
    TKelvaneDatabase db(&factory_);
    db.LoadFromConfig(GetConfig());
    EXPECT_EQ(db.AddNetwork(NetFolder("n2"))->Section, "network2147483647");
    ExpectThrowMessage<tarnex::Exception>(
        [&] { db.AddNetwork(NetFolder("n3")); },
        "Cannot add a new network: its section numbers are used up (the highest in use is 2147483647)");
    EXPECT_EQ(db.Networks().size(), 2u);
    EXPECT_EQ(db.MaxNetwork(), 2147483647);
}

// A workspace that has not read the file does not overwrite its sections.
TEST_P(WorkspaceTest, ANewSectionNeverOverwritesOneInTheFile) {
    Attach(FolderSection("connection001", "kept", DataFolder("d")) + "[network001]\r\npath=" + NetFolder("n1") +
           "\r\n");
    TKelvaneDatabase db(&factory_);
    EXPECT_EQ(db.NewConnection("folder", "new", GetConfig())->Section(), "connection002");
    EXPECT_EQ(db.AddNetwork(NetFolder("n2"))->Section, "network002");
    EXPECT_NE(ReadFileText(mainFile_).find("connectionname=kept"), std::string::npos);
}

// New networks from an import get "Vehicle 1" with the import's speed file;
// networks added from a folder get link.spd when they have attribute.bin.
TEST_P(WorkspaceTest, NewAndAddedNetworksGetTheirFirstVehicle) {
    Attach("");
    TKelvaneDatabase db(&factory_);
    const TImportedFolder imp = ImportSample(dir_.string());
    TImportParams p;
    p.Path = imp.Folder + "/";
    p.NetworkName = "Sample";
    p.Attribute = "roadclass";
    p.SpeedFile = "car.spd";
    TKelvaneNetwork* n = db.NewNetwork(p);
    EXPECT_EQ(n->Section, "network001");
    ASSERT_EQ(n->Vehicles().size(), 1u);
    EXPECT_EQ(n->Vehicles()[0]->Name, "Vehicle 1");
    EXPECT_EQ(n->Vehicles()[0]->SpeedFile, "car.spd");
    EXPECT_EQ(n->ActiveVehicle(), 1);
    EXPECT_NE(ReadFileText(imp.Folder + "/Kelvane2_Network.ini").find("[Vehicle001]\r\nName=Vehicle 1\r\n"),
              std::string::npos);
    EXPECT_EQ(VarToStr(GetConfig().GetValueTemplate("network001", "path", "Network")), imp.Folder);

    // The same folder added again, written another way: still the one entry.
    EXPECT_EQ(db.AddNetwork(imp.Folder + "/./"), n);
    EXPECT_EQ(db.Networks().size(), 1u);

    // A network folder (a copy of that one) added without its settings
    // file: its first vehicle gets the road-class speed file made for it.
    const std::string copy = Path("copy");
    fs::copy(imp.Folder, copy, fs::copy_options::recursive);
    fs::remove(copy + "/Kelvane2_Network.ini");
    TKelvaneNetwork* bare = db.AddNetwork(copy);
    ASSERT_EQ(bare->Vehicles().size(), 1u);
    EXPECT_EQ(bare->Vehicles()[0]->SpeedFile, "link.spd");
    EXPECT_TRUE(fs::exists(copy + "/link.spd"));
    // A folder that holds no network: added, with a vehicle without speed file.
    TKelvaneNetwork* empty = db.AddNetwork(DataFolder("nothing"));
    ASSERT_EQ(empty->Vehicles().size(), 1u);
    EXPECT_EQ(empty->Vehicles()[0]->SpeedFile, "");
    EXPECT_TRUE(empty->IsValid());
    EXPECT_THROW(empty->TarnexConfig(), tarnex::Exception);
    EXPECT_EQ(empty->Section, "network003");
    // A folder that does not exist is refused and takes no number.
    ExpectThrowMessage<tarnex::Exception>([&] { db.AddNetwork(Path("nowhere")); },
                                          "Folder " + Path("nowhere") + " does not exist");
    EXPECT_EQ(db.MaxNetwork(), 3);
    // Deleting takes the section out of the file.
    db.DeleteNetwork(empty, GetConfig());
    EXPECT_EQ(ReadFileText(mainFile_).find("[network003]"), std::string::npos);
    EXPECT_EQ(db.Networks().size(), 2u);
}

// One folder is one network: added again, it is the same entry and no
// second section; vehicles added through it all stay in its settings file.
TEST_P(WorkspaceTest, AFolderAddedTwiceIsOneNetworkAndKeepsEveryVehicle) {
    Attach("");
    TKelvaneDatabase db(&factory_);
    const std::string folder = NetFolder("net");
    TKelvaneNetwork* a = db.AddNetwork(folder);
    const std::string spellings[] = {folder, folder + "/", folder + "/./", folder + "/../net"};
    for (const std::string& again : spellings) EXPECT_EQ(db.AddNetwork(again), a) << again;
    ASSERT_EQ(db.Networks().size(), 1u);
    EXPECT_EQ(db.MaxNetwork(), 1);
    // Two handles on the folder, each adding a vehicle and saving.
    TKelvaneNetwork* b = db.AddNetwork(folder + "/");
    a->NewVehicle()->Name = "Van";
    db.SaveToConfig(GetConfig());
    b->NewVehicle()->Name = "Car";
    db.SaveToConfig(GetConfig());
    const std::string settings = ReadFileText(folder + "/Kelvane2_Network.ini");
    for (const char* name : {"Name=Vehicle 1", "Name=Van", "Name=Car"})
        EXPECT_NE(settings.find(name), std::string::npos) << name << " in\n" << settings;
    EXPECT_EQ(ReadFileText(mainFile_).find("[network002]"), std::string::npos);
}

// A settings file that names one folder in two sections (edited by hand):
// the first entry is kept, the other is logged and leaves the file, so it
// does not come back at the next start.
TEST_P(WorkspaceTest, AFolderListedTwiceLoadsOnce) {
    const std::string folder = NetFolder("net", "[Settings]\r\nName=first\r\n");
    Attach("[network002]\r\npath=" + folder + "\r\n[network007]\r\npath=" + folder + "/./\r\n[network003]\r\npath=" +
           NetFolder("other", "[Settings]\r\nName=other\r\n") + "\r\n");
    {
        TKelvaneDatabase db(&factory_);
        db.LoadFromConfig(GetConfig());
        EXPECT_EQ(NetworkNames(db), (std::vector<std::string>{"first", "other"}));
        EXPECT_EQ(db.Networks().Locate(folder)->Section, "network002");
        // The dropped section's number still counts for this run.
        EXPECT_EQ(db.MaxNetwork(), 7);
        const std::string disk = ReadFileText(mainFile_);
        EXPECT_NE(disk.find("[network002]"), std::string::npos);
        EXPECT_EQ(disk.find("[network007]"), std::string::npos);
        EXPECT_NE(disk.find("[network003]"), std::string::npos);
    }
    ShutdownLog();
    EXPECT_NE(LogText().find("WARNING  : Network " + folder + " is listed already in section network002." +
                             RemovedFromList),
              std::string::npos)
        << LogText();
}

// Point, line and region layers as SHP and TAB: only the point layers are
// offered as point input.
TEST_P(WorkspaceTest, LocateTablesOffersOnlyPointLayers) {
    Attach("");
    const std::string d = DataFolder("layers");
    const struct {
        const char* name;
        const char* wkt;
    } layers[] = {{"pts", "POINT (7.42 43.73)"},
                  {"lns", "LINESTRING (7.41 43.73,7.42 43.74)"},
                  {"rgn", "POLYGON ((7.41 43.73,7.42 43.73,7.42 43.74,7.41 43.73))"}};
    for (const auto& l : layers) {
        const std::string csv = WriteCsv(Path(""), l.name, std::string("WKT,ID\n\"") + l.wkt + "\",1\n", "WKT,Integer\n");
        for (const char* kind : {"shp", "tab"}) {
            const std::string dst = d + "/" + l.name + "." + kind;
            const std::string err = Ogr2Ogr(csv, dst, kind == std::string("shp") ? "ESRI Shapefile" : "MapInfo File",
                                            {"-a_srs", "EPSG:4326"});
            ASSERT_EQ(err, "") << dst;
        }
    }
    TKelvaneDatabase db(&factory_);
    auto* c = static_cast<TKelvaneConnectionFolder*>(db.NewConnection("folder", "layers", GetConfig()));
    c->SetPath(d);
    std::vector<TKelvaneTablePtr> found;
    db.Connections().LocateTables(found, {ttTABFile, ttSHPFile}, {totPoint});
    std::vector<std::string> names;
    for (const auto& t : found) names.push_back(t->Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"pts.shp", "pts.tab"}));
    found.clear();
    db.Connections().LocateTables(found, {ttSQLTable}, {totPoint});
    EXPECT_TRUE(found.empty());
}

// The source table through the workspace: its data file, its numeric fields,
// the projection check; a table the connection does not list is logged.
TEST_P(WorkspaceTest, SourceTableFieldsDataFileAndProjection) {
    Attach("");
    const std::string d = DataFolder("src");
    const std::string csv = WriteCsv(Path(""), "roads", SampleRoadsCsv, SampleRoadsCsvt);
    ASSERT_EQ(Ogr2Ogr(csv, d + "/roads.shp", "ESRI Shapefile", {"-a_srs", "EPSG:4326"}), "");
    ASSERT_EQ(Ogr2Ogr(csv, d + "/roadt.tab", "MapInfo File", {"-a_srs", "EPSG:4326"}), "");
    TKelvaneDatabase db(&factory_);
    auto* c = static_cast<TKelvaneConnectionFolder*>(db.NewConnection("folder", "src", GetConfig()));
    c->SetPath(d);
    const std::string nf = NetFolder("net", "[Info]\r\nConnection=1\r\nTable=ROADS.shp\r\n");
    TKelvaneNetwork n(&db);
    n.FolderPath = nf;
    n.LoadNetworkConfig();
    EXPECT_EQ(n.TableDATA(), d + "/roads.dbf");
    std::vector<std::string> fields;
    n.RetrieveTableFields(fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"<pick a field>", "ID", "SPEED"}));
    TKelvaneTablePtr t = n.Table();
    ASSERT_NE(t, nullptr);
    const OgrSummary ogr = OgrInfo(d + "/roads.shp");
    n.Network().SetPRJ(tarnex::testfiles::ReadFileText(d + "/roads.prj"));
    EXPECT_TRUE(n.CheckProjection(*t));
    n.Network().SetPRJ(tarnex::PRJ_WGS84 + std::string(" "));
    EXPECT_FALSE(n.CheckProjection(*t));
    TKelvaneTablePtr tab = c->Tables().Locate("roadt.tab");
    ASSERT_NE(tab, nullptr);
    // The TAB's clause as GDAL reads it; the comparison is exact.
    tab->Scan();
    ASSERT_FALSE(tab->FileParser()->CoordSys().empty());
    n.Network().SetCoordsys(tab->FileParser()->CoordSys());
    EXPECT_TRUE(n.CheckProjection(*tab));
    n.Network().SetCoordsys(tab->FileParser()->CoordSys() + " ");
    EXPECT_FALSE(n.CheckProjection(*tab));
    EXPECT_NE(ogr.MICoordSys.find("Earth Projection 1"), std::string::npos);
    n.Config().SetValue("Info", "Table", std::string("roadt.TAB"));
    EXPECT_EQ(n.TableDATA(), d + "/roadt.dat");
    // A table the connection does not list.
    n.Config().SetValue("Info", "Table", std::string("other.shp"));
    fields = {"keep"};
    n.RetrieveTableFields(fields);
    EXPECT_EQ(fields, std::vector<std::string>{"keep"});
    ExpectThrowMessage<tarnex::Exception>([&] { n.TableDATA(); },
                                          "Could not locate source table to retrieve fields other.shp");
    ShutdownLog();
    EXPECT_NE(LogText().find("ERROR    : Could not locate source table to retrieve fields other.shp"),
              std::string::npos);
}

// The side files of an imported network folder.
TEST_P(WorkspaceTest, SideFilesOfAnImportedFolder) {
    const TImportedFolder imp = ImportSample(dir_.string());
    TKelvaneNetwork n;
    n.FolderPath = imp.Folder;
    EXPECT_FALSE(n.ExistLimit(1));
    EXPECT_EQ(n.RoadNameCount(), 1);
    EXPECT_EQ(n.TarnexConfig().Cu, tarnex::cuDeg);
    std::vector<std::string> spd{"x"};
    n.RetrieveSPDFiles(spd);
    EXPECT_TRUE(spd.empty());
    TKelvaneAttribParser::CreateDefaultSPD(imp.Folder);
    n.RetrieveSPDFiles(spd);
    EXPECT_EQ(spd, std::vector<std::string>{"link.spd"});
    auto link = n.RetieveSPD("link.spd");
    link->Load();
    // Road classes of the links, against GDAL's reading of the layer.
    std::array<bool, 32> classes{};
    n.RetrieveSpeedClasses(classes);
    EXPECT_EQ(classes, (std::array<bool, 32>{}));  // closed: none
    n.Network().SetDirectory(imp.Folder + "/");
    n.Network().Open(true, false, false, 0);
    n.RetrieveSpeedClasses(classes);
    const tarnex::gistest::OgrLayer layer = tarnex::gistest::ReadWithOgr(imp.Layer);
    std::array<bool, 32> expected{};
    const int rc = layer.FieldIndex("roadclass");
    ASSERT_GE(rc, 0);
    for (const auto& f : layer.Features) expected[static_cast<size_t>(std::stoi(f.Values[static_cast<size_t>(rc)]) & 31)] = true;
    EXPECT_EQ(classes, expected);
    for (size_t c = 0; c < 32; ++c) EXPECT_EQ(!link->RoadClass(static_cast<int32_t>(c)).FEmpty, expected[c]) << c;
}

INSTANTIATE_TEST_SUITE_P(Locales, WorkspaceTest, ::testing::ValuesIn(NumberLocales), LocaleName);

}  // namespace
