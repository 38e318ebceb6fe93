// The vehicles and speed files of an open network on real widgets: adding,
// copying, activating and deleting them from their nodes' menus, and the
// typed names that are refused.
#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "Kelvane.Frame.Vehicle.h"
#include "app/network_fixtures.h"
#include "main_form_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;

// Drives the vehicle and speed file nodes of an open network by mouse, menu and Delete key, then
// compares the tree, the network object, the recorded prompts and the files on disk. SetUp imports
// a sample network, lists it in the workspace and opens it before a test body runs. Menu carries
// most actions: answers go into prompts_.Script beforehand, and the boxes shown are read from
// prompts_.Records afterwards. Records keep piling up within a test, so tests that count boxes
// clear them first.
class TreeVehiclesTest : public MainFormTest {
protected:
    // The order matters: the network must be imported and named, and the workspace settings
    // written, before Start, because the "Sample" node is looked up right after it. The
    // double-click then opens the network, which the tests rely on being active.
    void SetUp() override {
        MainFormTest::SetUp();
        folder_ = ImportSample(dir_.string()).Folder;
        NameNetwork(folder_, "Sample");
        WriteIni("[network001]\r\npath=" + folder_ + "\r\n");
        Start();
        DoubleClick(Node("Sample"));
        ASSERT_TRUE(Network().Active()) << LogTextOrEmpty();
        // The sample may bring speed files of its own, so later checks compare with this starting
        // count instead of a fixed number.
        spdFiles_ = Node("Road Speed")->childCount();
    }
    // Looked up through the tree on each call and dereferenced without a check, so the "Sample"
    // node must exist.
    TKelvaneNetwork& Network() const { return *NodeAs<TNetworkNode>("Sample")->Network(); }
    std::string NetworkIni() const { return tarnex::testfiles::ReadFileText(folder_ + "/Kelvane2_Network.ini"); }

    // Opens the node's menu as a hand does and clicks the item; the input
    // box gets ATyped.
    void Menu(const QString& ANode, const QString& AItem, std::optional<std::string> ATyped = std::nullopt) {
        // The asserts in this helper end only the helper: after a fatal failure here the calling
        // test still runs on.
        Click(Node(ANode));
        ASSERT_TRUE(RightClick(Node(ANode))) << ANode.toStdString();
        QAction* a = MenuItem(AItem);
        ASSERT_NE(a, nullptr) << AItem.toStdString();
        Controller().PopupMenu()->hide();
        // The answer must be queued before the trigger, since the action asks for it while it
        // runs. With std::nullopt nothing is queued and the prompt gets its unscripted answer.
        if (ATyped) prompts_.Script.emplace_back(ATyped);
        a->trigger();
    }
    bool Bold(const QString& ANode) const { return Node(ANode)->data(0, Qt::FontRole).value<QFont>().bold(); }
    TKelvaneVehicle* Vehicle(const QString& ANode) const { return NodeAs<TVehicleNode>(ANode)->Vehicle(); }
    // Needs at least one recorded prompt, as back() on an empty list is undefined.
    const TPromptRecord& Last() const { return prompts_.Records.back(); }
    // Only joins the folder and the name; the caller gives the extension, or leaves it out to
    // check for a plain folder.
    std::string Spd(const std::string& AName) const { return folder_ + "/" + AName; }

    std::string folder_;
    int spdFiles_ = 0;
};

TEST_F(TreeVehiclesTest, TheFirstVehicleBecomesActiveAndANameInUseInOtherCaseIsRefused) {
    Menu("Vehicles", "Add Vehicle", "Car");
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Kind, "InputQuery");
    EXPECT_EQ(prompts_.Records[0].Title, "Add Vehicle");
    EXPECT_EQ(prompts_.Records[0].Text, "New Vehicle Name:");
    ASSERT_NE(Node("Car"), nullptr);
    EXPECT_EQ(Tree().currentItem(), Node("Car"));
    EXPECT_TRUE(Bold("Car"));
    EXPECT_EQ(NodeAs<TVehicleNode>("Car")->ImageIndex(), 27);
    // The line end belongs to the search, so a longer name such as "Car copy" would not match.
    EXPECT_NE(NetworkIni().find("Name=Car\r\n"), std::string::npos) << NetworkIni();

    Menu("Vehicles", "Add Vehicle", "Truck");
    EXPECT_TRUE(Bold("Car"));
    EXPECT_FALSE(Bold("Truck"));

    // Differs from "Car" in case only. The message repeats the name as typed, and the counts below
    // show that neither the tree nor the network gained an entry.
    Menu("Vehicles", "Add Vehicle", "cAR");
    EXPECT_EQ(Last().Text, "Vehicle Already Exist: cAR");
    EXPECT_EQ(Last().Icon, TMsgDlgType::mtError);
    EXPECT_EQ(Node("Vehicles")->childCount(), 2);
    EXPECT_EQ(Network().Vehicles().size(), 2u);

    // A double-click moves the active mark.
    DoubleClick(Node("Truck"));
    EXPECT_TRUE(Bold("Truck"));
    EXPECT_FALSE(Bold("Car"));
    EXPECT_EQ(Network().Vehicles().Active(), Vehicle("Truck"));
}

// A vehicle made with "Add Vehicle" has no speed file: its page shows none,
// though the folder holds link.spd, and saving the page keeps none.
TEST_F(TreeVehiclesTest, AnAddedVehicleShowsTheNoSpeedFileItHas) {
    tarnex::testfiles::WriteFileText(Spd("link.spd"), "[SETUP]\r\nSpeedUnits=Km\r\n");
    Menu("Vehicles", "Add Vehicle", "Car");
    ASSERT_EQ(Vehicle("Car")->SpeedFile, "");
    const std::string ini = NetworkIni();
    const size_t section = ini.find("Name=Car\r\n");
    ASSERT_NE(section, std::string::npos) << ini;
    // Both searches start at the vehicle's name. They agree when the first Speedfile entry after
    // it is empty, or when there is none; an entry such as "Speedfile=link.spd" would make the
    // positions differ.
    EXPECT_EQ(ini.find("Speedfile=", section), ini.find("Speedfile=\r\n", section)) << ini;
    Click(Node("Car"));
    auto* page = dynamic_cast<TFrameVehicle*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    auto* files = page->findChild<QComboBox*>("ComboBoxSpeedFile");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->currentText().toStdString(), "");
    // The file is offered in the list although it is not chosen, so the empty text above does not
    // come from an empty list.
    EXPECT_NE(files->findText("link.spd"), -1);
    // Ticking the box gives the save a visible effect: UseOneWay turning true proves that the page
    // was saved, so the SpeedFile that is still empty was kept empty by a real save.
    QTest::mouseClick(page->findChild<QCheckBox*>("CheckBoxUseOneWay"), Qt::LeftButton);
    QTest::mouseClick(page->findChild<QPushButton*>("ButtonSave"), Qt::LeftButton);
    EXPECT_EQ(Vehicle("Car")->SpeedFile, "");
    EXPECT_TRUE(Vehicle("Car")->UseOneWay);
}

TEST_F(TreeVehiclesTest, ACopyOfTheActiveVehicleIsInactiveWithItsSettingsSavedAtOnce) {
    Menu("Vehicles", "Add Vehicle", "Car");
    TKelvaneVehicle* car = Vehicle("Car");
    // These values are set on the object directly, not through its page, so the copy has to take
    // them from memory. The pointer is used again after the copy and must stay valid across it.
    car->MaxSpeed = 77;
    car->SpeedFile = "fast.spd";
    car->UseOneWay = true;
    car->RouteCriteria = 2;
    Menu("Car", "Copy", "Car copy");
    EXPECT_EQ(Last().Title, "Copy Vehicle");
    EXPECT_EQ(Last().Text, "New Vehicle Name:");
    ASSERT_NE(Node("Car copy"), nullptr) << Dump();
    EXPECT_EQ(Tree().currentItem(), Node("Car copy"));
    const TKelvaneVehicle* copy = Vehicle("Car copy");
    EXPECT_EQ(copy->Name, "Car copy");
    EXPECT_FALSE(copy->Active());
    EXPECT_TRUE(car->Active());
    EXPECT_EQ(copy->MaxSpeed, 77);
    EXPECT_EQ(copy->SpeedFile, "fast.spd");
    EXPECT_TRUE(copy->UseOneWay);
    EXPECT_EQ(copy->RouteCriteria, 2);
    const std::string ini = NetworkIni();
    // The search for MaxSpeed starts at the copy's name, so a value written earlier in the file
    // for "Car" cannot satisfy it.
    const size_t section = ini.find("Name=Car copy");
    ASSERT_NE(section, std::string::npos) << ini;
    EXPECT_NE(ini.find("MaxSpeed=77", section), std::string::npos) << ini;

    Menu("Car", "Copy", "CAR COPY");
    EXPECT_EQ(Last().Text, "Vehicle Already Exist: CAR COPY");
    EXPECT_EQ(Node("Vehicles")->childCount(), 2);
}

TEST_F(TreeVehiclesTest, TheActiveVehicleIsNeverDeletedAnotherOneAfterTheQuestion) {
    Menu("Vehicles", "Add Vehicle", "Car");
    Menu("Vehicles", "Add Vehicle", "Truck");
    prompts_.Records.clear();

    Click(Node("Car"));
    EXPECT_FALSE(Child("ActionDelete")->isEnabled());
    // For the active vehicle the key does nothing at all: no question and no warning is recorded.
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    EXPECT_TRUE(prompts_.Records.empty());
    ASSERT_TRUE(RightClick(Node("Car")));
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"Activate*", "-", "Copy", "Delete           DEL (disabled)"}));

    Click(Node("Truck"));
    ASSERT_TRUE(RightClick(Node("Truck")));
    EXPECT_EQ(MenuItems(), (std::vector<std::string>{"Activate*", "-", "Copy", "Delete           DEL"}));
    // Only one No is queued. The second key press below finds the script empty, and the unscripted
    // answer lets the deletion go ahead.
    prompts_.Script.emplace_back(TModalResult::mrNo);
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "Delete This Vehicle?");
    EXPECT_EQ(prompts_.Records[0].Buttons, TMsgDlgButtons::mbYesNo);
    ASSERT_NE(Node("Truck"), nullptr);

    QTest::keyClick(&Tree(), Qt::Key_Delete);
    EXPECT_EQ(Node("Truck"), nullptr);
    EXPECT_EQ(Network().Vehicles().size(), 1u);
    EXPECT_EQ(NetworkIni().find("Name=Truck"), std::string::npos) << NetworkIni();
    EXPECT_NE(Node("Car"), nullptr);
}

TEST_F(TreeVehiclesTest, TypedVehicleNamesThatCannotBeKeptChangeNothing) {
    Menu("Vehicles", "Add Vehicle", "Car");
    // The whole settings text is kept, so the comparison at the end catches any change to it, not
    // only an added vehicle.
    const std::string before = NetworkIni();
    prompts_.Records.clear();
    const struct {
        std::optional<std::string> Typed;
        std::string Error;  // empty: no box at all
    } cases[] = {
        {std::string("two\nlines"), "The name may not hold a line break or another control character."},
        {std::string(10000, 'v'), "The name is longer than 255 characters."},
        {std::string(" \t "), ""},
        {std::string(), ""},
        {std::nullopt, ""},  // Cancel
    };
    for (const auto& c : cases) {
        prompts_.Records.clear();
        Menu("Vehicles", "Add Vehicle", c.Typed);
        // One record is the input box alone, two are the input box and the error box. Blank names
        // and Cancel thus end silently, while a line break or 10000 characters brings an error.
        ASSERT_EQ(prompts_.Records.size(), c.Error.empty() ? 1u : 2u);
        if (!c.Error.empty()) {
            EXPECT_EQ(Last().Text, c.Error);
            EXPECT_EQ(Last().Icon, TMsgDlgType::mtError);
        }
        // Cleared again so that the boxes of Copy are counted apart from those of Add Vehicle.
        prompts_.Records.clear();
        Menu("Car", "Copy", c.Typed);
        EXPECT_EQ(prompts_.Records.size(), c.Error.empty() ? 1u : 2u);
    }
    EXPECT_EQ(Node("Vehicles")->childCount(), 1);
    EXPECT_EQ(Network().Vehicles().size(), 1u);
    EXPECT_EQ(NetworkIni(), before);
}

TEST_F(TreeVehiclesTest, AddRoadSpeedGivesTheExtensionSpdAndRefusesAFileThatExists) {
    Menu("Road Speed", "Add Road Speed", "fast");
    EXPECT_EQ(Last().Title, "New SPD File");
    EXPECT_EQ(Last().Text, "New SPD File Name:");
    EXPECT_TRUE(fs::is_regular_file(Spd("fast.spd")));
    EXPECT_NE(tarnex::testfiles::ReadFileText(Spd("fast.spd")).find("SpeedUnits=Km"), std::string::npos);
    ASSERT_NE(Node("fast.spd"), nullptr);
    EXPECT_EQ(NodeAs<TRoadSpeedNode>("fast.spd")->ImageIndex(), 29);
    // The new node is not selected.
    EXPECT_EQ(Tree().currentItem(), Node("Road Speed"));

    // The typed extension is replaced, not extended: "fast.txt" becomes "fast.spd", which the
    // first call has already created.
    Menu("Road Speed", "Add Road Speed", "fast.txt");
    EXPECT_EQ(Last().Text, "SPD File Already Exist: fast.spd");
    EXPECT_EQ(Last().Icon, TMsgDlgType::mtError);
    EXPECT_EQ(Node("Road Speed")->childCount(), spdFiles_ + 1);
}

TEST_F(TreeVehiclesTest, CopyingASpeedFileOntoAnExistingNameNamesTheFullPath) {
    Menu("Road Speed", "Add Road Speed", "fast");
    Menu("Road Speed", "Add Road Speed", "slow");
    // Rewritten after its node was made, with miles and a speed of 55, so the copy can only pass
    // by taking the file's present content; a newly made file has SpeedUnits=Km.
    tarnex::testfiles::WriteFileText(Spd("fast.spd"),
                                     "[SETUP]\r\nSpeedUnits=Mi\r\n[SPEED_VALUE]\r\nSpeed3=55\r\n[SPEED_NAME]\r\nName3=Main\r\n");
    prompts_.Records.clear();
    // "slow" becomes "slow.spd", which exists. Unlike Add Road Speed, the refusal here gives the
    // file with its folder.
    Menu("fast.spd", "Copy", "slow");
    ASSERT_EQ(prompts_.Records.size(), 2u);
    EXPECT_EQ(prompts_.Records[0].Title, "Copy SPD File");
    EXPECT_EQ(prompts_.Records[0].Text, "New SPD File Name:");
    EXPECT_EQ(Last().Text, "SPD File Already Exist: " + Spd("slow.spd"));

    Menu("fast.spd", "Copy", "faster.txt");
    ASSERT_NE(Node("faster.spd"), nullptr);
    const std::string copy = tarnex::testfiles::ReadFileText(Spd("faster.spd"));
    EXPECT_NE(copy.find("Speed3=55"), std::string::npos) << copy;
    EXPECT_NE(copy.find("SpeedUnits=Mi"), std::string::npos) << copy;
}

TEST_F(TreeVehiclesTest, ASpeedFileInUseIsKeptAnUnusedOneIsDeletedAfterTheQuestion) {
    Menu("Road Speed", "Add Road Speed", "fast");
    Menu("Road Speed", "Add Road Speed", "slow");
    Menu("Vehicles", "Add Vehicle", "Car");
    // The case differs from the file's name on purpose: the file still counts as used by the
    // vehicle.
    Vehicle("Car")->SpeedFile = "FAST.spd";
    prompts_.Records.clear();

    Menu("fast.spd", "Delete           DEL");
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "There is at least one Vehicle Using this SPD File: Car");
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtWarning);
    EXPECT_FALSE(Child("ActionDelete")->isEnabled());
    // The key still brings a box although the action is disabled: one record from the menu and one
    // from here make two.
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    EXPECT_EQ(prompts_.Records.size(), 2u);
    EXPECT_TRUE(fs::exists(Spd("fast.spd")));
    EXPECT_NE(Node("fast.spd"), nullptr);

    prompts_.Records.clear();
    Click(Node("slow.spd"));
    prompts_.Script.emplace_back(TModalResult::mrNo);
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "Delete slow.spd ?");
    EXPECT_TRUE(fs::exists(Spd("slow.spd")));
    // No answer is queued this time, so the question is accepted and both the file and its node
    // go; the selection moves to the parent node.
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    EXPECT_FALSE(fs::exists(Spd("slow.spd")));
    EXPECT_EQ(Node("slow.spd"), nullptr);
    EXPECT_EQ(Tree().currentItem(), Node("Road Speed"));
}

TEST_F(TreeVehiclesTest, ASpeedFileThatCannotBeDeletedIsReportedAndKeepsItsNode) {
    // A folder of that name with something in it cannot be removed.
    fs::create_directories(Spd("stuck.spd"));
    tarnex::testfiles::WriteFileText(Spd("stuck.spd/inside"), "x");
    // The node is added by hand, because the menu item would try to create a file of that name.
    NodeAs<TRoadSpeedsNode>("Road Speed")->AddRoadSpeedNode("stuck.spd");
    Click(Node("stuck.spd"));
    QTest::keyClick(&Tree(), Qt::Key_Delete);
    ASSERT_EQ(prompts_.Records.size(), 2u);
    EXPECT_EQ(prompts_.Records[0].Text, "Delete stuck.spd ?");
    EXPECT_EQ(prompts_.Records[1].Icon, TMsgDlgType::mtError);
    // rfind with position 0 tests for a prefix. The rest of the text is left open apart from the
    // file's name.
    EXPECT_EQ(prompts_.Records[1].Text.rfind("Error: ", 0), 0u) << prompts_.Records[1].Text;
    EXPECT_NE(prompts_.Records[1].Text.find("stuck.spd"), std::string::npos);
    EXPECT_NE(Node("stuck.spd"), nullptr);
    EXPECT_TRUE(fs::exists(Spd("stuck.spd/inside")));
}

TEST_F(TreeVehiclesTest, TypedSpeedFileNamesThatAreNoPlainFileNameWriteNothing) {
    // Gives the Copy half of the loop a node to start from, and accounts for the one extra file in
    // the final counts.
    Menu("Road Speed", "Add Road Speed", "fast");
    const std::string outside = dir_.string();
    const std::string folderProblem = "The file name may not name a folder (it holds \"/\" or \"\\\").";
    const struct {
        std::string Typed;
        std::string Error;
    } cases[] = {
        {"../x", folderProblem},
        {"a/b", folderProblem},
        {outside + "/abs", folderProblem},
        {"..", "The file name may not consist of dots only."},
        {"two\nlines", "The file name may not hold a line break or another control character."},
        {std::string(10000, 's'), "The file name is longer than 200 bytes."},
    };
    for (const auto& c : cases) {
        // Each name goes through both ways in, Add Road Speed and Copy, and must give the same
        // error in both.
        for (const QString& node : {QString("Road Speed"), QString("fast.spd")}) {
            prompts_.Records.clear();
            Menu(node, node == "Road Speed" ? "Add Road Speed" : "Copy", c.Typed);
            // Only the first 20 characters are printed, so the 10000 character name does not flood
            // a failure message.
            ASSERT_EQ(prompts_.Records.size(), 2u) << c.Typed.substr(0, 20);
            EXPECT_EQ(Last().Text, c.Error) << c.Typed.substr(0, 20);
            EXPECT_EQ(Last().Icon, TMsgDlgType::mtError);
        }
    }
    EXPECT_FALSE(fs::exists(outside + "/x.spd"));
    EXPECT_FALSE(fs::exists(outside + "/abs.spd"));
    EXPECT_FALSE(fs::exists(Spd("a")));
    EXPECT_EQ(Node("Road Speed")->childCount(), spdFiles_ + 1);
    size_t files = 0;
    // The comparison adds 1 for each entry with the extension .spd. The disk is counted as well as
    // the tree, so a file written without a node would be noticed.
    for (const auto& e : fs::directory_iterator(folder_)) files += e.path().extension() == ".spd";
    EXPECT_EQ(files, static_cast<size_t>(spdFiles_ + 1));
}

}  // namespace
