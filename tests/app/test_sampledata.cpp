// File > "Add folder for SHP/TAB sample data": the shipped tables are copied
// into the user's folder only where the user has no table of that name, the
// folder connection is added once, and the shipped tables themselves (made by
// the project's writers) open as a folder connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Database.h"
#include "Kelvane.SampleData.h"
#include "Kelvane.System.h"
#include "app_test_support.h"

namespace kelvane_test {
namespace {

namespace fs = std::filesystem;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileText;

class SampleData : public AppTest {
protected:
    // The program's connection kinds and settings keys, as at start-up.
    void SetUp() override {
        AppTest::SetUp();
        kelvane::GetClient().Load();
    }
    void TearDown() override {
        kelvane::ShutdownShared();
        AppTest::TearDown();
    }
    // A stand-in for the shipped folder: two tables of small files.
    std::string Shipped() {
        const std::string d = (dir_ / "shipped").string();
        fs::create_directories(d);
        for (const char* f : {"roads.shp", "roads.shx", "roads.dbf", "roads.prj", "roads.cpg", "points.shp",
                              "points.dbf"})
            WriteFileText(d + "/" + f, std::string("shipped ") + f);
        return d;
    }
    std::string Target() const { return (dir_ / "Documents" / "Kelvane 2" / "OSM_SHP").string(); }
    std::set<std::string> Files(const std::string& d) const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(SampleData, CopiesIntoAMissingFolderAndAddsTheConnection) {
    const std::string from = Shipped();
    kelvane::TKelvaneDatabase db;
    kelvane::TKelvaneConnection* c = kelvane::AddSampleData(db, kelvane::TSampleFormat::sfSHP, from, Target());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Files(Target()), Files(from));
    EXPECT_EQ(ReadFileText(Target() + "/roads.dbf"), "shipped roads.dbf");
    EXPECT_EQ(c->ConnectionName(), "OSM SHP Sample");
    auto* folder = dynamic_cast<kelvane::TKelvaneConnectionFolder*>(c);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->Path(), Target());
    // On disk at once.
    const std::string ini = ReadFileText(AppFolder() + "/Kelvane2.ini");
    EXPECT_NE(ini.find("connectionname=OSM SHP Sample\r\npath=" + Target() + "\r\n"), std::string::npos) << ini;
    // Again: nothing copied, the same connection.
    EXPECT_EQ(kelvane::AddSampleData(db, kelvane::TSampleFormat::sfSHP, from, Target()), c);
    EXPECT_EQ(db.Connections().size(), 1u);
    EXPECT_EQ(kelvane::AddSampleData(db, kelvane::TSampleFormat::sfTAB, from, Target() + "_tab")->ConnectionName(),
              "OSM TAB Sample");
}

TEST_F(SampleData, NeverOverwritesTheUsersTables) {
    const std::string from = Shipped();
    fs::create_directories(Target());
    // The user's own roads (one file, another letter case) keep the whole
    // shipped roads table out; points still arrive.
    WriteFileText(Target() + "/ROADS.DBF", "mine");
    EXPECT_EQ(kelvane::CopySampleTables(from, Target()), 2);
    EXPECT_EQ(Files(Target()), (std::set<std::string>{"ROADS.DBF", "points.shp", "points.dbf"}));
    EXPECT_EQ(ReadFileText(Target() + "/ROADS.DBF"), "mine");
    WriteFileText(Target() + "/points.shp", "changed by the user");
    EXPECT_EQ(kelvane::CopySampleTables(from, Target()), 0);
    EXPECT_EQ(ReadFileText(Target() + "/points.shp"), "changed by the user");
}

TEST_F(SampleData, MissingShippedFolderStillAddsTheConnection) {
    kelvane::TKelvaneDatabase db;
    EXPECT_EQ(kelvane::CopySampleTables((dir_ / "none").string(), Target()), 0);
    ASSERT_NE(kelvane::AddSampleData(db, kelvane::TSampleFormat::sfSHP, (dir_ / "none").string(), Target()), nullptr);
    EXPECT_TRUE(fs::is_directory(Target()));
    // A file where the folder should be is a clear error.
    WriteFileText((dir_ / "blocked").string(), "x");
    EXPECT_THROW(kelvane::CopySampleTables(Shipped(), (dir_ / "blocked" / "OSM_SHP").string()), std::exception);
}

TEST_F(SampleData, FolderComesFromTheDocumentsFolder) {
    EXPECT_EQ(kelvane::SampleDataFolder(kelvane::TSampleFormat::sfTAB),
              (fs::path(kelvane::GetDocumentsFolder()) / "Kelvane 2" / "OSM_TAB").string());
    ::setenv(kelvane::DataFolderVariable, "/opt/kelvane/data", 1);
    EXPECT_EQ(kelvane::ShippedSampleFolder(kelvane::TSampleFormat::sfSHP), "/opt/kelvane/data/sample/shp");
    ::unsetenv(kelvane::DataFolderVariable);
}

// The tables the program ships, through the folder connection it makes.
TEST_F(SampleData, ShippedTablesOpenAsAFolderConnection) {
    const fs::path data = fs::path(KELVANE_SOURCE_DIR) / "data" / "sample";
    for (auto [format, sub, roads, points] :
         {std::tuple{kelvane::TSampleFormat::sfSHP, "shp", "roads.shp", "points.shp"},
          std::tuple{kelvane::TSampleFormat::sfTAB, "tab", "roads.tab", "points.tab"}}) {
        SCOPED_TRACE(sub);
        kelvane::TKelvaneDatabase db;
        const std::string target = (dir_ / sub).string();
        kelvane::TKelvaneConnection* c = kelvane::AddSampleData(db, format, (data / sub).string(), target);
        ASSERT_NE(c, nullptr);
        c->Open();
        std::set<std::string> names;
        for (const auto& t : c->Tables()) names.insert(t->Name);
        EXPECT_EQ(names, (std::set<std::string>{points, roads}));
        auto r = c->Tables().Locate(roads);
        auto p = c->Tables().Locate(points);
        ASSERT_TRUE(r && p);
        r->Scan();
        p->Scan();
        EXPECT_EQ(r->ObjectType(), kelvane::totLine);
        EXPECT_EQ(p->ObjectType(), kelvane::totPoint);
        EXPECT_EQ(r->RecordCount(true), 340);
        const int32_t np = p->RecordCount(true);
        EXPECT_GE(np, 10);
        EXPECT_LE(np, 20);
        c->Close();
    }
}

}  // namespace
}  // namespace kelvane_test
