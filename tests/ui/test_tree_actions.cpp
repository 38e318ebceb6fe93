// The menus and actions of table and network nodes on real widgets: import
// from a table, "Import with params from", Re-Import, Check Connection and
// the menu states of a network.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <chrono>
#include <filesystem>

#include "Kelvane.Connection.h"
#include "Kelvane.Factory.Connection.h"
#include "Kelvane.Frame.Import.h"
#include "Kelvane.Frame.ImportSQL.h"
#include "app/network_fixtures.h"
#include "main_form_fixture.h"
#include "network/tarnex_configfile.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

// A database kind with one table "a" whose record count the test sets.
class CountDbConnection final : public TKelvaneConnection {
public:
    // Static, because the factory makes the connection and the test has no object to set the
    // number on.
    static inline int32_t Count = 0;

    // The class and type set here decide how the program treats the tables: as an SQL kind they
    // get the item "Record Count" and the SQL import page.
    CountDbConnection() {
        FConnectionClass = ccSQL;
        FConnectionType = ctPOSTGRE;
    }
    // The factory outlives a single test, so a second call must not register the kind again. Count
    // is reset before that early return, so each test that registers starts from 0 whatever an
    // earlier one left.
    static void Register() {
        Count = 0;
        TKelvaneFactory& f = GetConnectionFactory();
        if (f.IsRegistered("countdb")) return;
        f.RegisterFactoryMethod("countdb", [](TFactoryArg) { return std::make_unique<CountDbConnection>(); });
        f.RegisterParam("countdb", "Count Database", ccSQL);
    }
    bool CheckMapCatalog() override { return false; }
    std::string Name() const override { return "countdb"; }
    std::string Title() const override { return "Count Database"; }
    bool LoadFromDialog(void*) override { return true; }
    void Open() override {
        // Set before the base class runs, so that its Open already finds the connection active.
        FActive = true;
        TKelvaneConnection::Open();
    }
    void RetrieveTables() override { AddTable("a"); }
    // Reads Count at the moment of the call. A test can change it between two checks and see
    // whether the program really asks again.
    void RetrieveCount(TKelvaneTable& ATable) override { ATable.SetRecordCount(Count); }
    std::unique_ptr<TKelvaneDataset> RetrieveTable(const std::string&, const std::string&) override { return nullptr; }
    void Scan(TKelvaneTable& ATable) override {
        // A table may be scanned more than once. The field is added only while there is none, so
        // "id" is not doubled.
        if (ATable.Fields().empty()) ATable.AddField().Name = "id";
        ATable.Scanned = true;
    }
};

// The imports run for real on copies of the sample data. The helpers open menus the way a hand
// does, and read back the last box and the number of network sections in the settings file.
class TreeActionsTest : public MainFormTest {
protected:
    // The project's sample roads and points as shapefiles in a data folder.
    std::string DataFolder() {
        const std::string d = Path("data");
        fs::create_directories(d);
        const fs::path sample = fs::path(KELVANE_SOURCE_DIR) / "data" / "sample" / "shp";
        // The tests work on copies, since some of them change the time of a file or delete it.
        // copy_file fails when the target exists, so a test may call this only once.
        for (const auto& e : fs::directory_iterator(sample)) fs::copy_file(e.path(), fs::path(d) / e.path().filename());
        return d;
    }
    // The folder connection "shapes" over the sample data, opened.
    void StartWithShapes() {
        WriteIni(FolderSection(1, "shapes", DataFolder()));
        Start();
        DoubleClick(Node("shapes"));
        ASSERT_NE(Node("roads.shp"), nullptr) << Dump();
    }
    // The import page has made the folder by the time it starts the import.
    TImportParams Params(const std::string& AFolder, const std::string& AName) const {
        fs::create_directories(AFolder);
        TImportParams p;
        p.Path = AFolder;
        p.NetworkName = AName;
        // Attribute and Roadname name columns of the sample roads, so they have to change together
        // with that data.
        p.Attribute = "roadclass";
        p.Roadname = "name";
        return p;
    }
    // The menu of a node as a hand opens it.
    std::vector<std::string> MenuOf(const QString& ANode) {
        // The click makes the node the handled one, without which the right click would open
        // nothing. An empty list means that the node has no menu.
        Click(Node(ANode));
        if (!RightClick(Node(ANode))) return {};
        return MenuItems();
    }
    void Trigger(const QString& ANode, const QString& AItem) { ChooseFromMenu(ANode, AItem); }
    // Gives an empty text when no box was shown, so a comparison fails in the ordinary way and
    // nothing is read from an empty list.
    std::string LastMessage() const { return prompts_.Records.empty() ? "" : prompts_.Records.back().Text; }
    size_t NetworkSections() const {
        size_t n = 0;
        const std::string ini = IniText();
        // The search goes on one character behind each hit. Starting at the hit itself would find
        // the same section for ever.
        for (size_t at = ini.find("[network"); at != std::string::npos; at = ini.find("[network", at + 1)) ++n;
        return n;
    }
};

TEST_F(TreeActionsTest, ImportFromTheTableRegistersAndSelectsTheNetworkAndTheSameFolderUpdatesIt) {
    SetCommandLineArgs({"2", "debug"});
    StartWithShapes();
    const std::string net = Path("net");
    // Whatever cursor an earlier test left is the cursor after the import.
    const QCursor* cursor = QApplication::overrideCursor();
    // The parameters are handed over directly, in place of the import page. The call returns when
    // the import has ended, so its result can be checked on the next line.
    ASSERT_TRUE(NodeAs<TTableNode>("roads.shp")->ActionImport(Params(net, "roads one"))) << LogTextOrEmpty();
    EXPECT_EQ(QApplication::overrideCursor(), cursor);
    ASSERT_NE(Node("roads one"), nullptr) << Dump();
    EXPECT_EQ(Tree().currentItem(), Node("roads one"));
    EXPECT_EQ(Node("Networks")->childCount(), 1);
    EXPECT_NE(LogTextOrEmpty().find("Import Started..."), std::string::npos);
    auto* network = NodeAs<TNetworkNode>("roads one")->Network();
    // The network remembers where it came from: 1 is the number of the folder connection's
    // section, and the table is kept by name. Re-Import and Check Connection find the source
    // through these two.
    EXPECT_EQ(network->ConnectionID(), 1);
    EXPECT_EQ(network->TableName(), "roads.shp");

    // The same folder again, written another way: the entry is updated.
    ASSERT_TRUE(NodeAs<TTableNode>("roads.shp")->ActionImport(Params(net + "/./", "roads two")));
    // "net/./" and "net" are the same folder once the path is put in order, so there is still one
    // entry, now under the new name.
    EXPECT_EQ(Node("Networks")->childCount(), 1) << Dump();
    EXPECT_EQ(Node("roads one"), nullptr);
    ASSERT_NE(Node("roads two"), nullptr) << Dump();
    // The pointer was taken before the second import. That it is the same shows the existing
    // network object was updated and not replaced.
    EXPECT_EQ(NodeAs<TNetworkNode>("roads two")->Network(), network);
    EXPECT_EQ(Tree().currentItem(), Node("roads two"));
    EXPECT_EQ(NetworkSections(), 1u) << IniText();

    // Another folder is another entry.
    ASSERT_TRUE(NodeAs<TTableNode>("roads.shp")->ActionImport(Params(Path("net2"), "roads three")));
    EXPECT_EQ(Node("Networks")->childCount(), 2);
    EXPECT_EQ(NetworkSections(), 2u);
}

TEST_F(TreeActionsTest, AFailedImportIsShownOnceAndChangesNothing) {
    StartWithShapes();
    // A file where the network folder would be.
    const std::string blocker = Path("blocker");
    // Built with another folder on purpose: Params creates the folder it is given, and that would
    // fail on a path where a file stands. The real target is put in afterwards.
    TImportParams params = Params(Path("unused"), "never");
    tarnex::testfiles::WriteFileText(blocker, "x");
    params.Path = blocker;
    // The pointer is compared as it is, null included, so the test does not depend on whether a
    // cursor was set before it.
    const QCursor* cursor = QApplication::overrideCursor();
    EXPECT_FALSE(NodeAs<TTableNode>("roads.shp")->ActionImport(params));
    EXPECT_EQ(QApplication::overrideCursor(), cursor);
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
    EXPECT_FALSE(prompts_.Records[0].Text.empty());
    // The log must hold the same text as the box, so the cause can still be found once the box is
    // closed.
    EXPECT_NE(LogTextOrEmpty().find(prompts_.Records[0].Text), std::string::npos);
    EXPECT_EQ(Node("Networks")->childCount(), 0);
    // The file in the way must be left as it was, neither emptied nor replaced by a folder.
    EXPECT_EQ(tarnex::testfiles::ReadFileText(blocker), "x");
}

TEST_F(TreeActionsTest, ACancelledImportSaysNothingMoreAndChangesNothing) {
    StartWithShapes();
    // The user presses Cancel at the first progress report.
    TSynchronousProgressHost cancelling;
    cancelling.CancelAtReport = 1;
    SetProgressHost(&cancelling);
    const bool imported = NodeAs<TTableNode>("roads.shp")->ActionImport(Params(Path("net"), "never"));
    // The fixture's host is put back before anything is checked. The cancelling host is a local
    // object and must not stay registered after the test, even if a check fails.
    SetProgressHost(&host_);
    EXPECT_FALSE(imported);
    // Shows that the import got as far as reporting progress. Without this an import that failed
    // earlier could pass for a cancelled one.
    EXPECT_GT(cancelling.Last.Reports, 0);
    EXPECT_TRUE(prompts_.Records.empty());
    EXPECT_EQ(Node("Networks")->childCount(), 0);
    // The folder itself exists, since Params made it, so the check has to look for the settings
    // file inside it.
    EXPECT_FALSE(fs::exists(Path("net/Kelvane2_Network.ini")));
}

TEST_F(TreeActionsTest, MenusOfFolderTablesBeforeAndAfterAnImportAndWhileANetworkIsOpen) {
    StartWithShapes();
    // A point layer cannot be imported: no menu at all.
    Click(Node("points.shp"));
    EXPECT_FALSE(RightClick(Node("points.shp")));
    EXPECT_EQ(MenuOf("roads.shp"), std::vector<std::string>{"Import"});

    ASSERT_TRUE(NodeAs<TTableNode>("roads.shp")->ActionImport(Params(Path("net"), "R&D roads")));
    // The second item appears once there is a network imported from this table whose parameters
    // can be taken over.
    EXPECT_EQ(MenuOf("roads.shp"), (std::vector<std::string>{"Import", "Import with params from"}));
    Click(Node("roads.shp"));
    ASSERT_TRUE(RightClick(Node("roads.shp")));
    QMenu* sub = MenuItem("Import with params from")->menu();
    ASSERT_NE(sub, nullptr);
    // In a Qt menu a single "&" marks the next letter as the key, and "&&" shows one "&". So "R&D
    // roads" has to become "&R&&D roads", which reads as the name with R as its key.
    ASSERT_EQ(sub->actions().size(), 1);
    // The name's "&" is text; its first letter chooses it.
    EXPECT_EQ(sub->actions()[0]->text(), "&R&&D roads");
    // The action is triggered from code and not by a click in the menu, so the open popup has to
    // be closed by hand.
    Controller().PopupMenu()->hide();
    sub->actions()[0]->trigger();
    EXPECT_NE(dynamic_cast<TFrameImport*>(Controller().CurrentFrame()), nullptr);

    // "Import" waits until no network is open.
    DoubleClick(Node("R&D roads"));
    ASSERT_TRUE(NodeAs<TNetworkNode>("R&D roads")->Network()->Active()) << LogTextOrEmpty();
    EXPECT_EQ(MenuOf("roads.shp"),
              (std::vector<std::string>{"Import (disabled)", "Import with params from (disabled)"}));
}

TEST_F(TreeActionsTest, ADatabaseTableOffersImportAndRecordCount) {
    CountDbConnection::Register();
    CountDbConnection::Count = 1234;
    WriteIni("[connection001]\r\nprovider=countdb\r\nconnectionname=db\r\n");
    Start();
    DoubleClick(Node("db"));
    EXPECT_EQ(MenuOf("a"), (std::vector<std::string>{"Import", "Record Count"}));
    Trigger("a", "Record Count");
    // The label is compared with the text the client holds, so the test does not fix how the
    // number 1234 is written. The next check only makes sure that it is a record count.
    EXPECT_EQ(Child<QLabel>("PanelRecordCount")->text().toStdString(),
              Controller().Client().GetStatusPanel(spiRecordCount));
    EXPECT_NE(Controller().Client().GetStatusPanel(spiRecordCount).find("records"), std::string::npos);
    Trigger("a", "Import");
    // A table of an SQL kind leads to the SQL import page, where a shapefile gets TFrameImport.
    EXPECT_NE(dynamic_cast<TFrameImportSQL*>(Controller().CurrentFrame()), nullptr);
}

TEST_F(TreeActionsTest, NetworkMenuFollowsItsStateAndItsSource) {
    StartWithShapes();
    ASSERT_TRUE(NodeAs<TTableNode>("roads.shp")->ActionImport(Params(Path("net"), "roads")));
    EXPECT_EQ(MenuOf("roads"), (std::vector<std::string>{"Open*", "Re-Import", "Check Connection", "-",
                                                          "Close (disabled)", "-", "Delete           DEL"}));
    DoubleClick(Node("roads"));
    ASSERT_TRUE(NodeAs<TNetworkNode>("roads")->Network()->Active());
    EXPECT_EQ(MenuOf("roads"),
              (std::vector<std::string>{"Open* (disabled)", "Re-Import (disabled)", "Check Connection (disabled)", "-",
                                        "Close", "-", "Delete           DEL (disabled)"}));
    // Closed first, because an open network has Re-Import disabled anyway. Only on a closed one
    // does the disabled item show that the source is missing.
    Trigger("roads", "Close");
    // Without its source connection a network cannot be re-imported.
    auto* shapes = NodeAs<TConnectionNode>("shapes");
    // Deletes through the client and not through the menu, so no question is asked. The pointer to
    // the node must not be used after this.
    Controller().Client().DeleteConnection(shapes->Connection(), shapes);
    EXPECT_EQ(MenuOf("roads"), (std::vector<std::string>{"Open*", "Re-Import (disabled)", "Check Connection", "-",
                                                          "Close (disabled)", "-", "Delete           DEL"}));
}

TEST_F(TreeActionsTest, ReImportShowsTheImportPageOfTheSourceTable) {
    StartWithShapes();
    ASSERT_TRUE(NodeAs<TTableNode>("roads.shp")->ActionImport(Params(Path("net"), "roads")));
    // The source connection closed: Re-Import opens it again.
    NodeAs<TConnectionNode>("shapes")->Close();
    // With the connection closed the table has no node, so Re-Import must open the source before
    // it can select the table.
    ASSERT_EQ(Node("roads.shp"), nullptr);
    Trigger("roads", "Re-Import");
    EXPECT_NE(dynamic_cast<TFrameImport*>(Controller().CurrentFrame()), nullptr);
    auto* table = dynamic_cast<TTableNode*>(Tree().currentItem());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Table()->Name, "roads.shp");
    EXPECT_TRUE(prompts_.Records.empty());
}

TEST_F(TreeActionsTest, CheckConnectionSaysWhatChangedInTheSourceFolder) {
    StartWithShapes();
    ASSERT_TRUE(NodeAs<TTableNode>("roads.shp")->ActionImport(Params(Path("net"), "roads")));
    const QCursor* cursor = QApplication::overrideCursor();
    const auto check = [&] {
        // Cleared for each call, so that the number of boxes belongs to this check alone.
        prompts_.Records.clear();
        Trigger("roads", "Check Connection");
        EXPECT_EQ(QApplication::overrideCursor(), cursor);
        // With no box or several, the helper returns their number as text. The comparison then
        // fails with "boxes: 0" or the like, and no missing record is read.
        if (prompts_.Records.size() != 1) return std::string("boxes: ") + std::to_string(prompts_.Records.size());
        EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtInformation);
        EXPECT_EQ(prompts_.Records[0].Buttons, TMsgDlgButtons::mbOK);
        return prompts_.Records[0].Text;
    };
    EXPECT_EQ(check(), "Network is Up to Date");

    const fs::path dbf = Path("data/roads.dbf");
    // Only the time of the file changes, by an hour, which is far more than the rounding of file
    // times. Its content is the same, so the answer rests on the time stamp alone.
    fs::last_write_time(dbf, fs::last_write_time(dbf) + std::chrono::hours(1));
    EXPECT_EQ(check(), "Files were changed since last import");

    // The table gone from a closed connection.
    NodeAs<TConnectionNode>("shapes")->Close();
    // Every part of the layer goes, so that none can still pass for the table. remove only returns
    // false for a file that is not there, so a missing extension does no harm.
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) fs::remove(Path(std::string("data/roads") + ext));
    EXPECT_EQ(check(), "Table Not Found roads.shp");

    auto* shapes = NodeAs<TConnectionNode>("shapes");
    // Comes last, since the steps before it need the connection.
    Controller().Client().DeleteConnection(shapes->Connection(), shapes);
    EXPECT_EQ(check(), "Connection not found");
}

TEST_F(TreeActionsTest, CheckConnectionCountsTheDatabaseTableAnew) {
    CountDbConnection::Register();
    const std::string folder = ImportSample(dir_.string()).Folder;
    // The imported network gets a new settings file that names the database as its source. It says
    // table "A" while the connection offers "a", so the check succeeds only if the case of the
    // name is ignored.
    tarnex::testfiles::WriteFileText(folder + "/Kelvane2_Network.ini",
                                     "[Settings]\r\nName=dbnet\r\n[Info]\r\nConnection=1\r\nTable=A\r\n");
    // The same source, but no network files.
    const std::string empty = Path("empty");
    fs::create_directories(empty);
    tarnex::testfiles::WriteFileText(empty + "/Kelvane2_Network.ini",
                                     "[Settings]\r\nName=nofiles\r\n[Info]\r\nConnection=1\r\nTable=a\r\n");
    WriteIni("[connection001]\r\nprovider=countdb\r\nconnectionname=db\r\n[network001]\r\npath=" + folder +
             "\r\n[network002]\r\npath=" + empty + "\r\n");
    Start();
    // The number of links in the network is what the check compares with the record count of the
    // table, so Count set to this number means nothing has changed.
    const int32_t links = tarnex::ReadConfigFile(folder + "/").LinkCount;
    // With 0 links the reset value of Count would match by itself and the first check would prove
    // nothing.
    ASSERT_GT(links, 0);

    CountDbConnection::Count = links;
    Trigger("dbnet", "Check Connection");
    EXPECT_EQ(LastMessage(), "Network is Up to Date");
    // A row added since: the count is asked again, not taken from before.
    CountDbConnection::Count = links + 1;
    Trigger("dbnet", "Check Connection");
    EXPECT_EQ(LastMessage(), "Tables differ in number of records");

    Trigger("nofiles", "Check Connection");
    EXPECT_EQ(LastMessage().rfind("Error retrieving Network Config: ", 0), 0u) << LastMessage();
    // Longer than the prefix alone, so the box also has to give a reason and not just the heading.
    EXPECT_GT(LastMessage().size(), std::string("Error retrieving Network Config: ").size());
}

TEST_F(TreeActionsTest, DeletingANetworkAsksAndKeepsItsFolder) {
    StartWithShapes();
    ASSERT_TRUE(NodeAs<TTableNode>("roads.shp")->ActionImport(Params(Path("net"), "roads")));
    Click(Node("roads"));
    // Only the first question is answered with No. The second deletion, through the menu, finds
    // the script empty and gets Yes.
    prompts_.Script.emplace_back(TModalResult::mrNo);
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    ASSERT_NE(Node("roads"), nullptr);
    EXPECT_EQ(LastMessage(), "Delete Network from Kelvane? No folder/files will be deleted.");
    Trigger("roads", "Delete           DEL");
    EXPECT_EQ(Node("roads"), nullptr);
    EXPECT_EQ(NetworkSections(), 0u);
    // The entry and its section are gone, but the imported network stays on disk, as the question
    // promised.
    EXPECT_TRUE(fs::exists(Path("net/Kelvane2_Network.ini")));
}

}  // namespace

#include "fake_connection.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

using TreeExpandingTest = MainFormTest;

// The tree rebuilt while a connection opens: the windows take input again
// and the wait cursor goes, although the node that showed them is gone.
TEST_F(TreeExpandingTest, ANodeRemovedWhileItOpensGivesBackInputAndCursor) {
    TestDbConnection::Register();
    WriteIni(TestDbConnection::Section("db"));
    Start();
    // Taken before the opening, so that afterwards the test can tell whether the wait cursor was
    // removed again.
    const QCursor* cursor = QApplication::overrideCursor();
    TestDbConnection::OnRetrieve = [&] { form_->UpdateView(true); };
    NodeAs<TConnectionNode>("db")->Open();
    // Cleared by hand, because this fixture has no TearDown of its own to do it and the static
    // callback would still refer to this test's window.
    TestDbConnection::OnRetrieve = nullptr;
    // The old node began the waiting state and was then destroyed. If ending that state were left
    // to the node, the window would stay blocked.
    EXPECT_FALSE(Controller().Busy());
    EXPECT_EQ(QApplication::overrideCursor(), cursor);
}

}  // namespace
