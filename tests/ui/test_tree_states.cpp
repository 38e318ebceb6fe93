// What the tree shows after F5, a double-click open, a network that fails
// to open and a rebuild with a network open: the page shown, the status
// panels, the nodes and their folding, on real widgets.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <string>
#include <vector>

#include "Kelvane.Frame.Isochrone.h"
#include "Kelvane.Frame.Pages.h"
#include "modal_watch.h"
#include "test_calc_pages_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

// F5 in the window, here with the focus in the tree. (A shortcut goes to the
// active window: the offscreen platform gives the window its activation back
// only when asked, after a progress dialog.)
void PressF5(QTreeWidget& ATree) {
    ATree.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ATree.window()));
    ATree.setFocus();
    QTest::keyClick(&ATree, Qt::Key_F5);
    QApplication::processEvents();
}

class TreeStatesTest : public MainFormTest {
protected:
    // A folder "shapes" with a line and a point layer, and the sample network
    // "Sample" with the vehicle "Car" and the speed file "link.spd".
    void StartWithShapesAndNetwork() {
        const std::string d = Path("data");
        fs::create_directories(d);
        WriteShp(d + "/roads.shp", false);
        WriteShp(d + "/stops.shp", true);
        const std::string folder = ImportSample(dir_.string()).Folder;
        tarnex::testfiles::WriteFileText(folder + "/Kelvane2_Network.ini",
                                         "[Settings]\r\nName=Sample\r\n[Vehicle001]\r\nName=Car\r\nSpeedfile=link.spd\r\n");
        tarnex::testfiles::WriteFileText(folder + "/link.spd", "[SETUP]\r\n");
        WriteIni(FolderSection(1, "shapes", d) + "[network001]\r\npath=" + folder + "\r\n");
        Start();
    }
    std::string Panel(const char* AName) const { return Child<QLabel>(AName)->text().toStdString(); }
    // The menu of a node as a hand opens it.
    std::vector<std::string> MenuOf(const QString& ANode) {
        Click(Node(ANode));
        if (!RightClick(Node(ANode))) return {};
        return MenuItems();
    }
};

// ---- F5 ----

// The page of a folder table (or of one of its fields) goes with its node,
// which the refresh builds anew: the page of the node the tree selects
// instead is shown, with its status panels.
TEST_F(TreeStatesTest, F5OnAFolderTableShowsThePageOfTheNodeSelectedNow) {
    StartWithShapesAndNetwork();
    for (const char* shown : {"roads.shp", "SPEED"}) {
        SCOPED_TRACE(shown);
        Click(Node("shapes"));
        DoubleClick(Node("shapes"));
        Node("roads.shp")->setExpanded(true);
        Click(Node(shown));
        ASSERT_EQ(Controller().LastNode(), Node(shown));
        if (std::string(shown) == "roads.shp") { ASSERT_EQ(Panel("PanelRecordCount"), "2 records"); }

        PressF5(Tree());
        EXPECT_EQ(Tree().currentItem(), Node("shapes"));
        EXPECT_TRUE(Node("shapes")->isSelected());
        EXPECT_NE(dynamic_cast<TFrameConnectionFolder*>(Controller().CurrentFrame()), nullptr);
        EXPECT_EQ(Controller().LastNode(), Node("shapes"));
        EXPECT_EQ(Panel("PanelRecordCount"), "");
        EXPECT_TRUE(RightClick(Node("shapes")));
        MenuItems();
        // The tables are back.
        EXPECT_NE(Node("roads.shp"), nullptr);
    }
}

class TreeRefreshCalcPageTest : public CalcPagesTest {};

// A calculation page shown from the menu while a folder table was the node
// last handled: F5 refreshes the page (a table added since is listed) and
// does not take it away.
TEST_F(TreeRefreshCalcPageTest, F5RefreshesTheCalculationPageShownAfterAFolderTable) {
    DoubleClick(Node(SampleShpConnectionName));
    ASSERT_NE(Node("points.shp"), nullptr) << Dump();
    Click(Node("points.shp"));
    Child("ActionIsochrone")->trigger();
    QPointer<TKelvaneFrame> page = Controller().CurrentFrame();
    ASSERT_NE(dynamic_cast<TFrameIsochrone*>(page.data()), nullptr);
    const auto before = Items("ComboBoxTable");
    ASSERT_EQ(std::count(before.begin(), before.end(), TableEntry("later.shp")), 0);

    WritePoints("later.shp", 3);
    PressF5(Tree());
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(Controller().CurrentFrame(), page.data());
    const auto after = Items("ComboBoxTable");
    EXPECT_EQ(std::count(after.begin(), after.end(), TableEntry("later.shp")), 1);
}

// Each calculation page lists the point tables of every folder connection
// and so opens them: the tree shows each with its tables, unfolded, as a
// double-click does; so does F5 when the page's refresh opens one again.
TEST_F(TreeRefreshCalcPageTest, TheConnectionsAPageOpensShowTheirTables) {
    const auto closeAll = [&] {
        for (const char* c : {SampleShpConnectionName, SampleTabConnectionName}) {
            NodeAs<TConnectionNode>(c)->Close();
            ASSERT_EQ(Folding(Node(c)), std::string(c) + "\n");
        }
    };
    // What a double-click on it shows.
    const auto opened = [&](const char* AName) {
        TKelvaneConnection* c = NodeAs<TConnectionNode>(AName)->Connection();
        std::string s = std::string(AName) + " B +\n";
        for (const auto& t : c->Tables()) {
            s += " " + t->Name + (t->Fields().empty() ? "" : " -") + "\n";
            for (const auto& f : t->Fields()) s += "  " + f->Name + "\n";
        }
        return s;
    };
    for (const char* action : {"ActionIsochrone", "ActionDistanceMatrix", "ActionSpatialJoin"}) {
        SCOPED_TRACE(action);
        closeAll();
        Child(action)->trigger();
        ASSERT_NE(Controller().CurrentFrame(), nullptr);
        for (const char* c : {SampleShpConnectionName, SampleTabConnectionName}) {
            ASSERT_TRUE(NodeAs<TConnectionNode>(c)->Connection()->Active()) << c;
            EXPECT_GT(Node(c)->childCount(), 0) << c;
            EXPECT_EQ(Folding(Node(c)), opened(c));
            EXPECT_TRUE(Tree().model()->hasChildren(Tree().indexFromItem(Node(c)))) << c;
        }
    }
    closeAll();
    PressF5(Tree());
    for (const char* c : {SampleShpConnectionName, SampleTabConnectionName}) EXPECT_EQ(Folding(Node(c)), opened(c));
    EXPECT_TRUE(prompts_.Records.empty());
}

// ---- double-click ----

// A double-click opens a closed connection unfolded one level and a network
// unfolded with all its levels; a second one on the open node leaves it as
// it is.
TEST_F(TreeStatesTest, DoubleClickOpensUnfoldedAndASecondOneLeavesTheFolding) {
    StartWithShapesAndNetwork();
    struct TCase {
        const char* Node;
        const char* Folding;
    } const cases[] = {
        {"shapes", "shapes B +\n roads.shp -\n  NAME\n  SPEED\n stops.shp -\n  NAME\n  SPEED\n"},
        {"Sample", "Sample B +\n Vehicles +\n  Car\n Road Speed +\n  link.spd\n Statistics\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Node);
        DoubleClick(Node(c.Node));
        ASSERT_NE(Node(c.Node), nullptr);
        EXPECT_EQ(Folding(Node(c.Node)), c.Folding) << LogTextOrEmpty();
        DoubleClick(Node(c.Node));
        EXPECT_EQ(Folding(Node(c.Node)), c.Folding);
    }
}

// A node whose kind does nothing on a double-click folds and unfolds as a
// tree does.
TEST_F(TreeStatesTest, DoubleClickFoldsANodeWithoutAnAction) {
    StartWithShapesAndNetwork();
    ASSERT_TRUE(Node("Folder Connections")->isExpanded());
    DoubleClick(Node("Folder Connections"));
    EXPECT_FALSE(Node("Folder Connections")->isExpanded());
    DoubleClick(Node("Folder Connections"));
    EXPECT_TRUE(Node("Folder Connections")->isExpanded());
}

// ---- a network that fails to open ----


// The reason is said once in an error box after the progress dialog has
// closed (it is in the log too): a damaged folder leaves the network closed
// without children; a turn file that cannot be read leaves it open without
// its turns.
TEST_F(TreeStatesTest, AFailureToOpenIsSaidOnceInAnErrorBox) {
    struct TCase {
        const char* Name;
        bool Opens;
    } const cases[] = {{"no_config_file", false}, {"no_turn_file", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = ImportSample(dir_.string(), c.Name).Folder;
        if (c.Opens) {
            tarnex::testfiles::WriteFileText(folder + "/Kelvane2_Network.ini",
                                             "[Settings]\r\nName=Damaged\r\nTurn=1\r\nTurnfile=" + Path("none.txt") +
                                                 "\r\n");
        } else {
            NameNetwork(folder, "Damaged");
            ASSERT_TRUE(fs::remove(folder + "/tarnex_config.ini"));
        }
        WriteIni("[network001]\r\npath=" + folder + "\r\n");
        Start();
        prompts_.Records.clear();
        {
            TModalWatch watch(prompts_);
            DoubleClick(Node("Damaged"));
            EXPECT_EQ(watch.BoxesOverAModalWindow, 0);
        }
        ASSERT_EQ(prompts_.Records.size(), 1u) << LogTextOrEmpty();
        EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
        EXPECT_EQ(prompts_.Records[0].Buttons, TMsgDlgButtons::mbOK);
        ASSERT_FALSE(prompts_.Records[0].Text.empty());
        EXPECT_NE(LogTextOrEmpty().find(" : " + prompts_.Records[0].Text), std::string::npos)
            << prompts_.Records[0].Text << "\n" << LogTextOrEmpty();
        auto* node = NodeAs<TNetworkNode>("Damaged");
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Network()->Active(), c.Opens);
        EXPECT_EQ(node->childCount(), c.Opens ? 3 : 0);
        EXPECT_EQ(MenuOf("Damaged").front(), c.Opens ? "Open* (disabled)" : "Open*");
        Stop();
    }
}

// ---- rebuilding the tree ----

// File > "Add folder for SHP sample data" builds the tree anew: the open
// network keeps its children, its folding, its bold font and its menu.
TEST_F(TreeStatesTest, ARebuiltTreeShowsTheOpenNetworkAsItWas) {
    StartWithShapesAndNetwork();
    ChooseFromMenu("Sample", "Open");
    ASSERT_TRUE(NodeAs<TNetworkNode>("Sample")->Network()->Active()) << LogTextOrEmpty();
    // The user folded one of its nodes.
    Node("Road Speed")->setExpanded(false);
    const std::string before = Folding(Node("Sample"));
    ASSERT_EQ(before, "Sample B +\n Vehicles +\n  Car\n Road Speed -\n  link.spd\n Statistics\n");

    Child("AddSHPSample1")->trigger();
    ASSERT_NE(Node("OSM SHP Sample"), nullptr);
    EXPECT_EQ(Folding(Node("Sample")), before);
    EXPECT_TRUE(Child("ActionIsochrone")->isEnabled());
    EXPECT_EQ(MenuOf("Sample"),
              (std::vector<std::string>{"Open* (disabled)", "Re-Import (disabled)", "Check Connection (disabled)", "-",
                                        "Close", "-", "Delete           DEL (disabled)"}));
    Click(Node("Statistics"));
    EXPECT_NE(dynamic_cast<TFrameProperties*>(Controller().CurrentFrame()), nullptr);

    ChooseFromMenu("Sample", "Close");
    EXPECT_EQ(Folding(Node("Sample")), "Sample\n");
    ChooseFromMenu("Sample", "Open");
    EXPECT_EQ(Folding(Node("Sample")), "Sample B +\n Vehicles +\n  Car\n Road Speed +\n  link.spd\n Statistics\n");
}

// File > "Add folder for SHP sample data" and "... TAB sample data" build the
// tree anew: every open folder connection keeps its table nodes, its
// expander, its folding and its bold font, and its tables still show their
// pages; a closed connection stays closed.
TEST_F(TreeStatesTest, ARebuiltTreeShowsEveryOpenConnectionAsItWas) {
    // Three folders, each with a line and a point layer written by GDAL.
    std::string ini;
    int number = 0;
    for (const std::string name : {"east", "north", "west"}) {
        const std::string d = Path("data_" + name);
        fs::create_directories(d);
        WriteShp(d + "/" + name + "_roads.shp", false);
        WriteShp(d + "/" + name + "_stops.shp", true);
        ini += FolderSection(++number, name, d);
    }
    WriteIni(ini);
    Start();
    DoubleClick(Node("east"));
    DoubleClick(Node("north"));
    // The user unfolds a table of one and folds the other, then selects the
    // first.
    Node("east_roads.shp")->setExpanded(true);
    Node("north")->setExpanded(false);
    Click(Node("east"));
    const std::string east = Folding(Node("east"));
    const std::string north = Folding(Node("north"));
    ASSERT_EQ(east, "east B +\n east_roads.shp +\n  NAME\n  SPEED\n east_stops.shp -\n  NAME\n  SPEED\n");
    ASSERT_EQ(north, "north B -\n north_roads.shp -\n  NAME\n  SPEED\n north_stops.shp -\n  NAME\n  SPEED\n");

    const std::pair<const char*, const char*> rebuilds[] = {{"AddSHPSample1", "OSM SHP Sample"},
                                                            {"AddTABSample1", "OSM TAB Sample"}};
    for (const auto& [item, sample] : rebuilds) {
        SCOPED_TRACE(item);
        Child(item)->trigger();
        // The tree was built anew, with the sample's connection selected.
        ASSERT_NE(Node(sample), nullptr);
        EXPECT_EQ(Tree().currentItem(), Node(sample));
        EXPECT_EQ(Folding(Node("east")), east);
        EXPECT_EQ(Folding(Node("north")), north);
        EXPECT_EQ(Folding(Node("west")), "west\n");
        EXPECT_TRUE(prompts_.Records.empty());
        // Drawn with their expanders, and their tables work.
        for (const char* c : {"east", "north"}) EXPECT_TRUE(Tree().model()->hasChildren(Tree().indexFromItem(Node(c))));
        Tree().expandItem(Node("north"));
        Click(Node("north_stops.shp"));
        EXPECT_NE(dynamic_cast<TFrameTable*>(Controller().CurrentFrame()), nullptr);
        EXPECT_EQ(Panel("PanelRecordCount"), "2 records");
        Node("north")->setExpanded(false);
    }
}

}  // namespace
