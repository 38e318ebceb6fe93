// The connection tree on real widgets: built from a settings file, driven by
// mouse clicks, right clicks and the Delete key.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "Kelvane.Application.h"
#include "fake_connection.h"

#include "Kelvane.Frame.Pages.h"
#include "main_form_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

// The tests drive the tree with clicks and keys and compare it as text. Dump gives one line for
// each node: a space for each level, the caption, a B when it is drawn bold, and the number of its
// picture. So "  shapes B 3" is an open connection two levels below the root, with picture 3.
class TreeTest : public MainFormTest {
protected:
    // A data folder with a line layer, a point layer and, when asked, a
    // broken shapefile between them.
    std::string DataFolder(bool ABroken = false) {
        const std::string d = Path("data");
        // create_directories accepts a folder that is already there, so a test may call DataFolder
        // twice, as for two connections over the same data.
        fs::create_directories(d);
        WriteShp(d + "/roads.shp", false);
        WriteShp(d + "/stops.shp", true);
        if (ABroken) tarnex::testfiles::WriteFileText(d + "/broken.shp", std::string(20, 'x'));
        return d;
    }
    std::string Panel(const char* AName) const { return Child<QLabel>(AName)->text().toStdString(); }
};

TEST_F(TreeTest, EmptyWorkspaceShowsTheCatalogWithItsThreeLists) {
    Start();
    // The three lists are there although they have no entries, so a user can add the first one
    // from their menus.
    EXPECT_EQ(Dump(), "Catalog 0\n Database Connections 2\n Folder Connections 1\n Networks 17\n");
    EXPECT_EQ(form_->windowTitle(), "Kelvane 2");
    EXPECT_EQ(Controller().CurrentFrame(), nullptr);
}

TEST_F(TreeTest, SettingsFileGivesTheTreeInNameOrderWithPictures) {
    const std::string data = DataFolder();
    const std::string n1 = Path("net1"), n2 = Path("net2");
    NameNetwork(n1, "Zeta");
    // The name holds markup that must appear letter for letter and not be drawn as italics. It
    // also starts in lower case: by plain character codes "Zeta" would come first, so the expected
    // order shows that case is ignored.
    NameNetwork(n2, "alpha <i>net</i>");
    // Section 1 is "b" and section 2 is "a", the reverse of the expected order, so a tree in file
    // order would fail.
    WriteIni(FolderSection(1, "b <b>bold</b>", data) + FolderSection(2, "a", data) + "[network001]\r\npath=" + n1 +
             "\r\n[network002]\r\npath=" + n2 + "\r\n[Main]\r\nGISoutput=SHP\r\nUnit=Km\r\n");
    Start();
    EXPECT_EQ(Dump(),
              "Catalog 0\n Database Connections 2\n Folder Connections 1\n  a 3\n  b <b>bold</b> 3\n Networks 17\n"
              "  alpha <i>net</i> 7\n  Zeta 7\n");
    EXPECT_TRUE(prompts_.Records.empty());
}

TEST_F(TreeTest, AConnectionOfAnUnknownKindIsShownOnceAndTheRestLoads) {
    // The unknown kind comes first and the good connection second, so "a" in the tree shows that
    // reading went on after the error.
    WriteIni("[connection001]\r\nprovider=nosuchkind\r\nconnectionname=X\r\n" + FolderSection(2, "a", DataFolder()));
    Start();
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text.rfind(AnErrorOcurred, 0), 0u) << prompts_.Records[0].Text;
    EXPECT_NE(Node("a"), nullptr);
}

TEST_F(TreeTest, ClickShowsThePageAndSetsTheStatusPanels) {
    WriteIni(FolderSection(1, "shapes", DataFolder()));
    Start();
    // The panel is filled by hand first. Without that it would be empty both before and after the
    // click, and the check that the click clears it would prove nothing.
    Controller().Client().SetPanelMapCatalog(true);
    EXPECT_EQ(Panel("PanelMapCatalog"), "MapCatalog");
    Click(Node("shapes"));
    EXPECT_NE(dynamic_cast<TFrameConnectionFolder*>(Controller().CurrentFrame()), nullptr);
    EXPECT_EQ(Panel("PanelMapCatalog"), "");
    EXPECT_EQ(Controller().LastNode(), Node("shapes"));

    // The table nodes exist only once the connection is open, so it has to be opened before a
    // table can be clicked.
    DoubleClick(Node("shapes"));
    ASSERT_NE(Node("roads.shp"), nullptr);
    Click(Node("roads.shp"));
    EXPECT_NE(dynamic_cast<TFrameTable*>(Controller().CurrentFrame()), nullptr);
    EXPECT_EQ(Panel("PanelRecordCount"), "2 records");
    EXPECT_EQ(Child<QLabel>("PanelRecordCount")->width(), 100);

    // A list node frees the page; the root keeps the empty state.
    Click(Node("Folder Connections"));
    // Lets the work queued by the click run before the page is expected to be gone.
    QApplication::processEvents();
    EXPECT_EQ(Controller().CurrentFrame(), nullptr);
    EXPECT_EQ(Panel("PanelRecordCount"), "");
    Click(Node("Catalog"));
    EXPECT_EQ(Controller().CurrentFrame(), nullptr);
}

TEST_F(TreeTest, ClickOnTheSelectedNodeShowsItsPageAgain) {
    WriteIni(FolderSection(1, "shapes", DataFolder()));
    Start();
    Click(Node("shapes"));
    // Takes the page away while the node stays selected. The next click changes no selection, so
    // the page can come back only if the click itself is handled.
    Controller().KillFrame();
    Click(Node("shapes"));
    EXPECT_NE(dynamic_cast<TFrameConnectionFolder*>(Controller().CurrentFrame()), nullptr);
}

TEST_F(TreeTest, OpenedFolderConnectionIsBoldWithTablesAndFields) {
    WriteIni(FolderSection(1, "shapes", DataFolder()));
    Start();
    DoubleClick(Node("shapes"));
    // The pictures tell the line layer (24) from the point layer (23), and the two fields of each
    // table from one another. The B on "shapes" marks the open connection.
    EXPECT_EQ(Dump(),
              "Catalog 0\n Database Connections 2\n Folder Connections 1\n  shapes B 3\n   roads.shp 24\n"
              "    NAME 16\n    SPEED 15\n   stops.shp 23\n    NAME 16\n    SPEED 15\n Networks 17\n");
}

TEST_F(TreeTest, MenuOpensOnlyOnTheLastHandledNode) {
    WriteIni(FolderSection(1, "shapes", DataFolder()));
    Start();
    Click(Node("shapes"));
    // The last handled node is still "shapes", so a right click elsewhere opens nothing. Otherwise
    // the menu of one node could act on another.
    EXPECT_FALSE(RightClick(Node("Networks")));
    EXPECT_FALSE(Controller().PopupMenu()->isVisible());
    EXPECT_TRUE(RightClick(Node("shapes")));
    MenuItems();
    // The root has no menu at all.
    Click(Node("Catalog"));
    EXPECT_FALSE(RightClick(Node("Catalog")));
}

TEST_F(TreeTest, MenusOfAClosedAndAnOpenConnection) {
    WriteIni(FolderSection(1, "shapes", DataFolder()));
    Start();
    Click(Node("shapes"));
    ASSERT_TRUE(RightClick(Node("shapes")));
    // In these lists "-" is a separator and "(disabled)" marks an item that cannot be chosen. The
    // run of spaces before DEL belongs to the caption and has to match exactly.
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"Open*", "-", "Close (disabled)", "-", "Delete           DEL"}));
    MenuItem("Open")->trigger();
    EXPECT_TRUE(NodeAs<TConnectionNode>("shapes")->Connection()->Active());
    // The menu is opened anew, because the states read before belong to the closed connection.
    ASSERT_TRUE(RightClick(Node("shapes")));
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"Open* (disabled)", "-", "Close", "-",
                                                     "Delete           DEL (disabled)"}));
    MenuItem("Close")->trigger();
    EXPECT_FALSE(NodeAs<TConnectionNode>("shapes")->Connection()->Active());
    // Closing takes the table nodes away, so a pointer to one of them must not be kept across it.
    EXPECT_EQ(Node("shapes")->childCount(), 0);
}

TEST_F(TreeTest, MenusOfTheListNodes) {
    Start();
    const std::pair<const char*, const char*> cases[] = {
        {"Database Connections", "New Connection"}, {"Folder Connections", "New Connection"}, {"Networks", "Add Network"}};
    for (const auto& [node, item] : cases) {
        // The click has to come first, since a right click opens a menu only on the node handled
        // last.
        Click(Node(node));
        ASSERT_TRUE(RightClick(Node(node))) << node;
        EXPECT_EQ(MenuItems(), std::vector<std::string>{item}) << node;
    }
}

TEST_F(TreeTest, DeleteKeyOnAClosedFolderConnectionAsksAndYesRemovesNodeAndSection) {
    // Two connections over the same data: the one that stays shows that only the chosen node and
    // its section were removed.
    WriteIni(FolderSection(1, "keep", DataFolder()) + FolderSection(2, "gone", DataFolder()));
    Start();
    Click(Node("gone"));
    EXPECT_TRUE(Child("ActionDelete")->isEnabled());
    // No answer is scripted, and an unscripted question of this kind is answered with Yes. The
    // test for No has to put its answer in the script.
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "Delete Connection ? No folder/files will be deleted.");
    EXPECT_EQ(prompts_.Records[0].Buttons, TMsgDlgButtons::mbYesNo);
    EXPECT_EQ(Node("gone"), nullptr);
    EXPECT_NE(Node("keep"), nullptr);
    // The section is looked for by the connection's name and not by its number, so the check does
    // not depend on how the sections are numbered.
    EXPECT_EQ(IniText().find("connectionname=gone"), std::string::npos);
    EXPECT_NE(IniText().find("connectionname=keep"), std::string::npos);
    EXPECT_TRUE(fs::exists(Path("data/roads.shp")));
}

TEST_F(TreeTest, NoToTheDeleteQuestionKeepsConnectionAndSection) {
    WriteIni(FolderSection(1, "keep", DataFolder()));
    Start();
    Click(Node("keep"));
    // The answer must be in the script before the key is sent, because the question is asked and
    // answered inside the key press.
    prompts_.Script.emplace_back(TModalResult::mrNo);
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    EXPECT_NE(Node("keep"), nullptr);
    EXPECT_NE(IniText().find("connectionname=keep"), std::string::npos);
}

TEST_F(TreeTest, AFailingScanIsShownOnceAndTheOtherTablesStillGetNodes) {
    TestDbConnection::Register();
    // Of the tables a, b and c the middle one fails, so the fields under c show that the scan went
    // on after the error. In the tree b keeps its node but has no field below it.
    TestDbConnection::FailTable = "b";
    TestDbConnection::TableFolder = Path("tables");
    WriteIni(TestDbConnection::Section("db"));
    Start();
    DoubleClick(Node("db"));
    ASSERT_EQ(prompts_.Records.size(), 1u) << Dump();
    // The folder and the name joined as this platform writes paths.
    EXPECT_EQ(prompts_.Records[0].Text, "Error Scanning Table " + Path("tables") + "/b");
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
    EXPECT_EQ(Dump(), "Catalog 0\n Database Connections 2\n  db B 4\n   a 9\n    id 16\n   b 9\n   c 9\n    id 16\n"
                      " Folder Connections 1\n Networks 17\n");
    // The box names only the table. The cause goes to the log.
    EXPECT_NE(LogTextOrEmpty().find("unreadable"), std::string::npos);
}

TEST_F(TreeTest, AddNetworkAsksForAFolderAndSelectsTheNewNode) {
    const std::string n1 = Path("net1");
    NameNetwork(n1, "added");
    Start();
    Click(Node("Networks"));
    ASSERT_TRUE(RightClick(Node("Networks")));
    prompts_.Script.emplace_back(std::optional<std::string>(n1));
    MenuItem("Add Network")->trigger();
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Title, "Select a Folder with Valid Network to be Added");
    ASSERT_NE(Node("added"), nullptr);
    EXPECT_EQ(Tree().currentItem(), Node("added"));
}

TEST_F(TreeTest, AddNetworkOfAFolderInTheWorkspaceSelectsItsNode) {
    const std::string n1 = Path("net1");
    NameNetwork(n1, "known");
    WriteIni("[network001]\r\npath=" + n1 + "\r\n");
    Start();
    Click(Node("Networks"));
    ASSERT_TRUE(RightClick(Node("Networks")));
    // The trailing slash spells the same folder in another way. Compared as plain text it would
    // look new and get a second node and a section [network002].
    prompts_.Script.emplace_back(std::optional<std::string>(n1 + "/"));
    MenuItem("Add Network")->trigger();
    EXPECT_EQ(Node("Networks")->childCount(), 1) << Dump();
    EXPECT_EQ(Tree().currentItem(), Node("known"));
    EXPECT_EQ(IniText().find("[network002]"), std::string::npos) << IniText();
}

TEST_F(TreeTest, NodeTextsAreEditedNever) {
    WriteIni(FolderSection(1, "shapes", DataFolder()));
    Start();
    Click(Node("shapes"));
    // F2 is the usual key to edit an item in Qt. An editor would appear as a line edit inside the
    // tree, so finding none shows that the name cannot be changed there.
    QTest::keyClick(&Tree(), Qt::Key_F2);
    EXPECT_EQ(Tree().findChildren<QLineEdit*>().size(), 0);
}

TEST_F(TreeTest, AThousandConnectionsAndNetworksWithLongNames) {
    const std::string data = DataFolder();
    std::string ini;
    // Only number 7 gets the extra 10000 letters, so one very long name stands among ordinary
    // ones.
    for (int i = 1; i <= 1000; ++i) ini += FolderSection(i, "c" + std::to_string(i) + std::string(i == 7 ? 10000 : 0, 'y'), data);
    for (int i = 1; i <= 1000; ++i) {
        const std::string f = Path("nets/n" + std::to_string(i));
        NameNetwork(f, "n" + std::to_string(i));
        // These sections run from [network1001] to [network2000], with four digits where other
        // tests use three. All of them must be read, as the count of 1000 shows.
        ini += "[network" + std::to_string(1000 + i) + "]\r\npath=" + f + "\r\n";
    }
    WriteIni(ini);
    Start();
    EXPECT_EQ(Node("Folder Connections")->childCount(), 1000);
    EXPECT_EQ(Node("Networks")->childCount(), 1000);
    // The key goes to the window and not to the tree. The same count afterwards shows that the
    // entries were neither doubled nor lost.
    QTest::keyClick(form_.get(), Qt::Key_F5);
    EXPECT_EQ(Node("Folder Connections")->childCount(), 1000);
}

// The tree repaints while the open thread works: drawing the network's node
// asks whether it is open, and that answer must not read what the worker is
// writing at the same moment.
TEST_F(TreeTest, RepaintsWhileTheNetworkOpensReadNothingTheWorkerWrites) {
    StartWithSampleNetwork();
    auto* node = NodeAs<TNetworkNode>("Sample");
    ASSERT_NE(node, nullptr);
    int paintsWhileOpening = 0;
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, [&] {
        // Ticks outside the opening are skipped, so the counter holds only paints that really ran
        // beside the worker. Without the check on it at the end the test could pass with no such
        // paint.
        if (!Controller().Openning()) return;
        ++paintsWhileOpening;
        (void)node->data(0, Qt::FontRole);
        // repaint draws at once, inside this tick. update would only ask for a paint later,
        // perhaps after the opening had ended.
        Tree().viewport()->repaint();
    });
    // With an interval of 0 the timer fires whenever events are handled. During the test that
    // happens inside Open, which handles events while the thread works and returns when it is
    // done.
    repaint.start(0);
    node->Open();
    repaint.stop();
    EXPECT_GT(paintsWhileOpening, 0);
    // Drawn bold once the runs have ended.
    EXPECT_TRUE(node->Network()->Active());
    EXPECT_TRUE(node->data(0, Qt::FontRole).value<QFont>().bold());
}

}  // namespace

namespace {

using namespace kelvane;
using namespace kelvane_test;

// Tree events that arrive while a connection opens (its node lets events
// through to repaint " (expanding...)").
class TreeReentryTest : public MainFormTest {
protected:
    // The kind has to be registered before Start, because the settings file names it as a
    // provider. The click then makes "db" the handled node, so the tests can use its menu and the
    // Delete key at once.
    void SetUp() override {
        MainFormTest::SetUp();
        TestDbConnection::Register();
        WriteIni(TestDbConnection::Section("db"));
        Start();
        Click(Node("db"));
    }
    void TearDown() override {
        // The callback is static and outlives the test, while the lambdas in it refer to the
        // test's local variables. It is cleared here so that no later opening calls into variables
        // that are gone.
        TestDbConnection::OnRetrieve = nullptr;
        MainFormTest::TearDown();
    }
};

TEST_F(TreeReentryTest, ADatabaseConnectionAsksTheShortQuestionAlsoWhileOpen) {
    MenuItem("Open")->trigger();
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    ASSERT_EQ(prompts_.Records.size(), 1u);
    // The question says nothing about folders or files, and it comes although the connection is
    // open. A folder connection in that state has its Delete item disabled.
    EXPECT_EQ(prompts_.Records[0].Text, "Delete Connection ?");
    EXPECT_EQ(Node("db"), nullptr);
    EXPECT_TRUE(Controller().Client().Database().Connections().empty());
}

TEST_F(TreeReentryTest, InputWhileAConnectionOpensIsNotTaken) {
    QString during;
    // The callback runs in the middle of Open. Only there can a test see the caption with
    // "(expanding...)" and send input at the critical moment.
    TestDbConnection::OnRetrieve = [&] {
        during = Node("db (expanding...)") ? "expanding" : "";
        // Both inputs must be dropped. A Delete that got through would leave a question in the
        // records, and a double click could start a second opening.
        QTest::keyClick(&Tree(), Qt::Key_Delete);
        QTest::mouseDClick(Tree().viewport(), Qt::LeftButton, {}, Center(Tree().currentItem()));
    };
    MenuItem("Open")->trigger();
    EXPECT_EQ(during, "expanding");
    EXPECT_TRUE(prompts_.Records.empty());
    ASSERT_NE(Node("db"), nullptr);
    EXPECT_EQ(Node("db")->childCount(), 3);
}

TEST_F(TreeReentryTest, TheExpandingNodeRefusesDeleteAndASecondOpen) {
    int retrieves = 0;
    TestDbConnection::OnRetrieve = [&] {
        ++retrieves;
        // The node is taken as the current item, because its caption carries "(expanding...)" just
        // now and a search for "db" would not find it.
        auto* n = dynamic_cast<TConnectionNode*>(Tree().currentItem());
        // These calls go straight to the node and pass by the block on mouse and keyboard, so the
        // node itself has to refuse. If the second Open went through, this callback would run
        // again and the count would exceed 1.
        n->DeleteNode();
        n->Open();
        EXPECT_FALSE(n->CanDeleteNode());
    };
    NodeAs<TConnectionNode>("db")->Open();
    EXPECT_EQ(retrieves, 1);
    EXPECT_TRUE(prompts_.Records.empty());
    EXPECT_EQ(Node("db")->childCount(), 3);
}

TEST_F(TreeReentryTest, ANodeRemovedWhileItOpensIsNotTouchedAfterwards) {
    // The rebuild removes the very node whose Open is still running further up the stack. Once the
    // callback returns, that Open must not use its own node any more.
    TestDbConnection::OnRetrieve = [&] { form_->UpdateView(true); };
    NodeAs<TConnectionNode>("db")->Open();
    // The rebuilt tree holds a new node for the connection, now open.
    ASSERT_NE(Node("db"), nullptr);
    EXPECT_TRUE(NodeAs<TConnectionNode>("db")->Connection()->Active());
    // The new node was made halfway through the opening, and the old one, which would have added
    // the tables, is gone. So the connection is open but its node has no children.
    EXPECT_EQ(Node("db")->childCount(), 0);
}

}  // namespace
