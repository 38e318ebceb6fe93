// The network page on real widgets: what it shows of a network's settings
// file and files, which controls it enables, saving to the network's own
// settings file, opening through the node, and a folder that went away.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>

#include "Kelvane.Frame.Pages.h"
#include "Kelvane.Network.h"
#include "Kelvane.SampleWorkspace.h"
#include "app/network_fixtures.h"
#include "conn_pages_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

// Drives the network page with real clicks and typing against a network folder on disk. A test
// writes the folder and the workspace file that points to it, starts the window, clicks the
// network's node and works with the page that appears. Results are then read back from the
// controls, the network's settings file, the node tree and the recorded prompts. The folder has to
// be in place before the window starts, because the node that ShowPage clicks comes from it.
// Controls are looked up by object name, so renaming one breaks the tests that use it.
class NetworkPage : public ConnPagesTest {
protected:
    std::string Net() const { return (dir_ / "net").string(); }
    // Reads the file from disk at each call, so a text taken before Save can be compared with one
    // taken after it.
    std::string NetIni() const { return tarnex::testfiles::ReadFileText(Net() + "/Kelvane2_Network.ini"); }
    // A network folder "net" named "Roads" with these settings and info
    // lines and empty files of these names, in the workspace.
    void StartWithNetwork(const std::string& ASettings, const std::string& AInfo,
                          const std::vector<std::string>& AFiles) {
        // ASettings follows the Name line inside [Settings] and AInfo ends the file under [Info].
        // The caller ends its own lines with \r\n; without that the [Info] header would be glued
        // to the last setting.
        fs::create_directories(Net());
        tarnex::testfiles::WriteFileText(Net() + "/Kelvane2_Network.ini",
                                         "[Settings]\r\nName=Roads\r\n" + ASettings + "[Info]\r\n" + AInfo);
        // The files stay empty: these tests depend on which names exist in the folder, not on
        // contents.
        for (const auto& f : AFiles) tarnex::testfiles::WriteFileText(Net() + "/" + f, "");
        WriteIni("[network001]\r\npath=" + Net() + "\r\n");
        Start();
    }
    // Selects the node as a user would and takes the frame the controller then shows. It throws
    // instead of using ASSERT, since gtest's fatal assertions need a function that returns void
    // and this one returns a reference.
    TFrameNetwork& ShowPage(const QString& ANode = "Roads") {
        Click(Node(ANode));
        auto* page = dynamic_cast<TFrameNetwork*>(Controller().CurrentFrame());
        if (!page) throw std::runtime_error("no network page: " + Dump());
        return *page;
    }
    // Shortens the lookup of a child by type and object name, which nearly each check here needs.
    template <class T>
    static T& C(TFrameNetwork& APage, const char* AName) {
        return ChildOf<T>(APage, AName);
    }
    // Clicks 5 pixels from the left edge at half height, on the box itself. The default spot of
    // mouseClick is the widget's centre, which on a check box stretched wider than its text can
    // miss the part that reacts.
    static void Toggle(QCheckBox& ABox) { QTest::mouseClick(&ABox, Qt::LeftButton, {}, QPoint(5, ABox.height() / 2)); }
    // Finds the checked one among RadioExternalID0 to RadioExternalID3 and gives its number, or -1
    // when none is checked.
    static int RadioIndex(TFrameNetwork& APage) {
        for (int i = 0; i < 4; ++i)
            if (C<QRadioButton>(APage, ("RadioExternalID" + std::to_string(i)).c_str()).isChecked()) return i;
        return -1;
    }
};

// Two complete sets, 01 and 02, each with a name file and a number file. With the skip entry in
// front, the list built from them has three entries.
const std::vector<std::string> TwoRoadNameSets = {"roadname01.bin", "roadname02.bin", "roadnumber01.bin",
                                                  "roadnumber02.bin"};

// Stored is written to the settings file before the start. Index and Text are what the list must
// then select, and Index is also the number expected in the file after a save.
struct RoadNameCase {
    int Stored;
    int Index;
    const char* Text;
};

class RoadNameList : public NetworkPage, public testing::WithParamInterface<RoadNameCase> {};

// Three stored values against two sets: 2 selects the entry "2", 3 names a set that is not there
// and falls back to "<skip>" at index 0, and -1 leaves the list without a selection and its text
// empty.
TEST_P(RoadNameList, SelectsTheStoredSetOrSkip) {
    const RoadNameCase c = GetParam();
    StartWithNetwork("Roadname=" + std::to_string(c.Stored) + "\r\n", "", TwoRoadNameSets);
    TFrameNetwork& page = ShowPage();
    auto& combo = C<QComboBox>(page, "ComboBoxRoadname");
    // Stops here on a wrong count, because the entry checks below rely on these three positions.
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), "<skip>");
    EXPECT_EQ(combo.itemText(1), "1");
    EXPECT_EQ(combo.itemText(2), "2");
    EXPECT_EQ(combo.currentIndex(), c.Index);
    EXPECT_EQ(combo.currentText(), c.Text);
    // Showing the page is not a change, even where the stored 3 is displayed as skip. That is why
    // an unrelated box is toggled next: it enables Save without touching the list.
    EXPECT_FALSE(C<QPushButton>(page, "ButtonSave").isEnabled());
    // Saving without touching the list keeps what it shows.
    Toggle(C<QCheckBox>(page, "CheckBoxOpenAttributes"));
    Press(C<QPushButton>(page, "ButtonSave"));
    // The file receives the list index, so a stored 3 is rewritten as 0 while -1 stays -1.
    // Searching with the line end keeps "Roadname=2" from matching a longer number such as 20.
    EXPECT_NE(NetIni().find("Roadname=" + std::to_string(c.Index) + "\r\n"), std::string::npos) << NetIni();
}

INSTANTIATE_TEST_SUITE_P(Stored, RoadNameList,
                         testing::Values(RoadNameCase{2, 2, "2"}, RoadNameCase{3, 0, "<skip>"},
                                         RoadNameCase{-1, -1, ""}),
                         [](const testing::TestParamInfo<RoadNameCase>& AInfo) {
                             // Test names may not contain a minus sign, so -1 becomes
                             // "RoadNameNegative1" and 2 becomes "RoadName2".
                             return "RoadName" + std::string(AInfo.param.Stored < 0 ? "Negative" : "") +
                                    std::to_string(AInfo.param.Stored < 0 ? -AInfo.param.Stored : AInfo.param.Stored);
                         });

// Files are the names laid into the folder, Enabled the expected state of the group, Checked the
// number of the selected radio button and Saved the value found in the file after a save.
struct ExternalIdCase {
    std::vector<std::string> Files;
    bool Enabled;
    int Checked;
    int Saved;
};

class ExternalIdGroup : public NetworkPage, public testing::WithParamInterface<ExternalIdCase> {};

// The settings file asks for 2 in each case. Only with both index files present does that 2
// survive; otherwise the group is disabled, choice 0 is shown, and a save replaces the stored 2
// with 0.
TEST_P(ExternalIdGroup, NeedsBothIndexFiles) {
    const ExternalIdCase c = GetParam();
    StartWithNetwork("Externalid=2\r\n", "", c.Files);
    TFrameNetwork& page = ShowPage();
    EXPECT_EQ(C<QGroupBox>(page, "RadioGroupExternalID").isEnabled(), c.Enabled);
    EXPECT_EQ(RadioIndex(page), c.Checked);
    // An unrelated change, made to enable Save while the radio buttons stay as the page set them.
    Toggle(C<QCheckBox>(page, "CheckBoxOpenAttributes"));
    Press(C<QPushButton>(page, "ButtonSave"));
    EXPECT_NE(NetIni().find("Externalid=" + std::to_string(c.Saved) + "\r\n"), std::string::npos) << NetIni();
}

// Each index file is also tried alone, so a page that accepted either one of them would fail.
INSTANTIATE_TEST_SUITE_P(Files, ExternalIdGroup,
                         testing::Values(ExternalIdCase{{}, false, 0, 0}, ExternalIdCase{{"index1.bin"}, false, 0, 0},
                                         ExternalIdCase{{"index2.bin"}, false, 0, 0},
                                         ExternalIdCase{{"index1.bin", "index2.bin"}, true, 2, 2}),
                         [](const testing::TestParamInfo<ExternalIdCase>& AInfo) {
                             // Joins the names without their extensions, as a dot is not allowed
                             // in a test name: both files give "With_index1_index2". An empty list
                             // would leave a bare "With", so it gets a name of its own.
                             std::string name = "With";
                             for (const auto& f : AInfo.param.Files) name += "_" + f.substr(0, f.find('.'));
                             return AInfo.param.Files.empty() ? std::string("WithoutIndexFiles") : name;
                         });

// Imports one numeric limit and the avoid field. The avoid field appears in the fourth row of
// controls: Avoid1field fills Limit4Combobox and Avoid1_2 fills Limit4Bit2. Rows 2 and 3 have no
// field and must stay off.
TEST_F(NetworkPage, LimitControlsFollowTheImportedFields) {
    StartWithNetwork("Avoid1_2=Trucks\r\n", "Limit1field=maxweight\r\nAvoid1field=avoid\r\n", {});
    TFrameNetwork& page = ShowPage();
    EXPECT_EQ(C<QLineEdit>(page, "Limit1Combobox").text(), "maxweight");
    EXPECT_EQ(C<QLineEdit>(page, "Limit2Combobox").text(), "");
    EXPECT_EQ(C<QLineEdit>(page, "Limit4Combobox").text(), "avoid");
    EXPECT_EQ(C<QLineEdit>(page, "Limit4Bit2").text(), "Trucks");
    // The field names come from the import, so all four edits are read-only. The 0 to 255 hint is
    // checked for the first three only, since the fourth names a bit pattern.
    for (const char* f : {"Limit1Combobox", "Limit2Combobox", "Limit3Combobox", "Limit4Combobox"}) {
        EXPECT_TRUE(C<QLineEdit>(page, f).isReadOnly()) << f;
        if (std::string(f) != "Limit4Combobox") {
            EXPECT_EQ(C<QLineEdit>(page, f).toolTip(), "Values should be integers from 0 to 255") << f;
        }
    }
    // A caption and its open box are enabled exactly where the row has a field. For the avoid bits
    // the first and the last of the eight stand for the rest.
    const std::pair<const char*, bool> enabled[] = {
        {"Limit1Caption", true},       {"CheckBoxOpenLimit1", true}, {"Limit2Caption", false},
        {"CheckBoxOpenLimit2", false}, {"Limit3Caption", false},     {"CheckBoxOpenLimit3", false},
        {"CheckBoxOpenLimit4", true},  {"Limit4Bit1", true},         {"Limit4Bit8", true}};
    for (const auto& [name, on] : enabled) EXPECT_EQ(page.findChild<QWidget*>(name)->isEnabled(), on) << name;
}

// The opposite case: with an empty [Info] section no row has a field, so the captions, the open
// boxes and all eight bit names are off.
TEST_F(NetworkPage, WithoutLimitFieldsCaptionsAndOpenBoxesAreDisabled) {
    StartWithNetwork("", "", {});
    TFrameNetwork& page = ShowPage();
    for (const char* name : {"Limit1Caption", "Limit2Caption", "Limit3Caption", "CheckBoxOpenLimit1",
                             "CheckBoxOpenLimit2", "CheckBoxOpenLimit3", "CheckBoxOpenLimit4", "Limit4Bit1",
                             "Limit4Bit2", "Limit4Bit3", "Limit4Bit4", "Limit4Bit5", "Limit4Bit6", "Limit4Bit7",
                             "Limit4Bit8"})
        EXPECT_FALSE(page.findChild<QWidget*>(name)->isEnabled()) << name;
    // These do not depend on imported fields and stay usable, including the button that opens the
    // network.
    for (const char* name : {"EditNetworkName", "CheckBoxOpenAttributes", "ComboBoxRoadname", "CheckBoxTurn",
                             "EditTurnRestriction", "SpeedButtonTurnRestriction", "ButtonOpen"})
        EXPECT_TRUE(page.findChild<QWidget*>(name)->isEnabled()) << name;
}

// Gathers the texts of labels, buttons and group boxes and compares them as sorted lists. The
// order of the widgets does not matter, but the number of equal texts does: "Caption" must occur
// three times and "Open" five times. A new label or button therefore needs an entry here.
TEST_F(NetworkPage, CaptionsAndHints) {
    StartWithNetwork("", "", {});
    TFrameNetwork& page = ShowPage();
    std::vector<std::string> texts;
    for (QLabel* l : page.findChildren<QLabel*>()) texts.push_back(l->text().toStdString());
    // QAbstractButton covers check boxes, radio buttons, tool buttons and push buttons in one
    // search.
    for (QAbstractButton* b : page.findChildren<QAbstractButton*>()) texts.push_back(b->text().toStdString());
    for (QGroupBox* g : page.findChildren<QGroupBox*>()) texts.push_back(g->title().toStdString());
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> expected = {"Network Name", "Network Path", "Roadname", "Field 1", "Field 2", "Field 3",
                                         "Caption", "Caption", "Caption", "Field", "Bit 1", "Bit 2", "Bit 3", "Bit 4",
                                         "Bit 5", "Bit 6", "Bit 7", "Bit 8", "Open Attributes", "Open Spatial Index",
                                         "Cache Coord3 Files", "Skip", "Open, but no caching", "Open, cache index",
                                         "Open, full caching", "Open turn restriction file", "...", "Open", "Open",
                                         "Open", "Open", "Save Settings", "Open", "External ID", "Limits",
                                         "Avoid - BitPattern", "Captions for avoid bits"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(C<QToolButton>(page, "SpeedButtonTurnRestriction").toolTip(), "Locate a turn restriction file");
    EXPECT_TRUE(C<QLineEdit>(page, "EditNetworkPath").isReadOnly());
    EXPECT_EQ(C<QLineEdit>(page, "EditNetworkPath").text().toStdString(), Net());
}

// Changes one control of each kind, saves, and follows the values into the file under the keys
// used there: Limit4Bit3 becomes Avoid1_3, CheckBoxOpenLimit1 becomes Limit1=1 and CheckBoxTurn
// becomes Turn=1.
TEST_F(NetworkPage, SaveWritesTheNetworkSettingsFileAndRenamesTheNode) {
    StartWithNetwork("", "Limit1field=maxweight\r\nAvoid1field=avoid\r\n", {});
    TFrameNetwork& page = ShowPage();
    TypeInto(C<QLineEdit>(page, "EditNetworkName"), "Main roads");
    EXPECT_TRUE(C<QPushButton>(page, "ButtonSave").isEnabled());
    TypeInto(C<QLineEdit>(page, "Limit1Caption"), "Weight");
    TypeInto(C<QLineEdit>(page, "Limit4Bit3"), "Hazmat");
    Toggle(C<QCheckBox>(page, "CheckBoxOpenLimit1"));
    Toggle(C<QCheckBox>(page, "CheckBoxTurn"));
    // The answer is queued before the click, because the file question is asked and answered while
    // the click is being handled.
    prompts_.Script.emplace_back(std::optional<std::string>(Net() + "/turns.txt"));
    QTest::mouseClick(&C<QToolButton>(page, "SpeedButtonTurnRestriction"), Qt::LeftButton);
    // Guards the reads of Records[0] below.
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Kind, "SelectOpenFile");
    EXPECT_EQ(prompts_.Records[0].Title, "Select Turn Restriction File");
    // The file question starts in the network's own folder, passed with a trailing slash.
    EXPECT_EQ(prompts_.Records[0].Text, Net() + "/");
    EXPECT_EQ(C<QLineEdit>(page, "EditTurnRestriction").text().toStdString(), Net() + "/turns.txt");

    Press(C<QPushButton>(page, "ButtonSave"));
    const std::string ini = NetIni();
    for (const std::string& line : std::vector<std::string>{"Name=Main roads", "Limit1caption=Weight", "Avoid1_3=Hazmat", "Limit1=1", "Turn=1",
                                   "Turnfile=" + Net() + "/turns.txt"})
        EXPECT_NE(ini.find(line + "\r\n"), std::string::npos) << line << "\n" << ini;
    // The tree must show the new name at once, without a restart.
    EXPECT_NE(Node("Main roads"), nullptr) << Dump();
    // After a save nothing is left to write, so Save goes off again, while Open stays available.
    EXPECT_FALSE(C<QPushButton>(page, "ButtonSave").isEnabled());
    EXPECT_TRUE(C<QPushButton>(page, "ButtonOpen").isEnabled());
}

// Uses the imported sample, since opening needs a network with real contents; the empty files of
// StartWithNetwork would not do.
TEST_F(NetworkPage, OpenFromThePageDisablesEverySettingsControl) {
    const std::string folder = ImportSample(dir_.string()).Folder;
    NameNetwork(folder, "Sample");
    WriteIni("[network001]\r\npath=" + folder + "\r\n");
    Start();
    TFrameNetwork& page = ShowPage("Sample");
    Press(C<QPushButton>(page, "ButtonOpen"));
    auto* node = NodeAs<TNetworkNode>("Sample");
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->Network()->Active()) << LogTextOrEmpty();
    // Asks the controller for the frame again instead of reusing the page from before the opening,
    // so the checks apply to whatever is shown now.
    auto* shown = dynamic_cast<TFrameNetwork*>(Controller().CurrentFrame());
    ASSERT_NE(shown, nullptr);
    // Looks at the kinds of widget a user can operate and passes over the others, such as labels.
    for (QWidget* w : shown->findChildren<QWidget*>()) {
        if (!dynamic_cast<QLineEdit*>(w) && !dynamic_cast<QAbstractButton*>(w) && !dynamic_cast<QComboBox*>(w) &&
            !dynamic_cast<QGroupBox*>(w))
            continue;
        // The groups hold the controls.
        if (w->objectName().startsWith("GroupBox")) continue;
        // The name test above skips only names that start with "GroupBox". RadioGroupExternalID
        // does not, so that group itself has to be disabled.
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
}

// The sample workspace's network comes with its road names chosen.
TEST_F(NetworkPage, TheSampleNetworkShowsItsRoadNameSet) {
    MakeSampleWorkspace(GetClient(), std::string(KELVANE_SOURCE_DIR) + "/data");
    ShutdownShared();
    Start();
    TFrameNetwork& page = ShowPage(SampleNetworkName);
    auto& combo = C<QComboBox>(page, "ComboBoxRoadname");
    // Two entries: skip and the sample's single set, which must be the selected one.
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(1), "1");
    EXPECT_EQ(combo.currentText(), "1");
}

// Save on a folder deleted behind the page's back must report it once, leave the name in memory as
// it was and not create the folder anew.
TEST_F(NetworkPage, AFolderThatWentAwayKeepsTheSettingsAndSaysSo) {
    StartWithNetwork("", "", {});
    TFrameNetwork& page = ShowPage();
    // Removed only after the page is shown, so the page still holds the settings it read from the
    // folder.
    fs::remove_all(Net());
    TypeInto(C<QLineEdit>(page, "EditNetworkName"), "Renamed");
    Press(C<QPushButton>(page, "ButtonSave"));
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "Network " + Net() + " no longer exists / Kelvane2_Network.ini is missing");
    auto* node = NodeAs<TNetworkNode>("Roads");
    ASSERT_NE(node, nullptr) << Dump();
    // The typed "Renamed" must not reach the network object, or the tree and the file would
    // disagree after the failed save.
    EXPECT_EQ(node->Network()->Name, "Roads");
    EXPECT_FALSE(fs::exists(Net()));
    // The page shows again, with nothing to list.
    Click(Node("Networks"));
    TFrameNetwork& again = ShowPage();
    // With the folder gone no set is found, and the one entry left is skip.
    EXPECT_EQ(C<QComboBox>(again, "ComboBoxRoadname").count(), 1);
}

// A line break inside a value would split it over two lines of the settings file, so the save is
// refused as a whole. Length alone is no reason to refuse.
TEST_F(NetworkPage, TypedTextsWithLineBreaksAreRefusedAndLongOnesKept) {
    StartWithNetwork("", "Avoid1field=avoid\r\n", {});
    TFrameNetwork& page = ShowPage();
    const std::string before = NetIni();
    TypeInto(C<QLineEdit>(page, "Limit4Bit5"), "two\nlines");
    Press(C<QPushButton>(page, "ButtonSave"));
    ASSERT_EQ(prompts_.Records.size(), 1u);
    // The message names the field by its label on the page, not by its key in the file.
    EXPECT_EQ(prompts_.Records[0].Text, "Bit 5 may not contain line breaks or other control characters");
    EXPECT_EQ(NetIni(), before);
    // The refused text must not stay in memory either, where a later save could write it.
    EXPECT_EQ(NodeAs<TNetworkNode>("Roads")->Network()->GetLimitBit(1, 5), "");

    // 10000 characters are far more than a usual name, yet below the 32767 a QLineEdit accepts by
    // default, so the edit itself does not cut the text.
    const std::string longName(10000, 'r');
    // The refused text is cleared first; left in place it would block this save too.
    TypeInto(C<QLineEdit>(page, "Limit4Bit5"), "");
    TypeInto(C<QLineEdit>(page, "EditNetworkName"), QString::fromStdString(longName));
    Press(C<QPushButton>(page, "ButtonSave"));
    // Still the one record from the refusal: the long name raised no question or message.
    EXPECT_EQ(prompts_.Records.size(), 1u);
    EXPECT_NE(NetIni().find("Name=" + longName + "\r\n"), std::string::npos);
    EXPECT_NE(Node(QString::fromStdString(longName)), nullptr);
}

}  // namespace
