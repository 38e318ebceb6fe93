// The vehicle page on real widgets: its controls as made, the turn rules, the
// avoid boxes, the limit and speed bounds, the field lists and Save.
#include "test_vehicle_pages_fixture.h"

#include <QTest>

namespace kelvane_test {
namespace {

// A fresh page, as the tree makes it before it shows a vehicle.
TEST(VehiclePage, ControlsAsMade) {
    // The page stands alone here, with no network or vehicle given to it, so every value checked
    // is one it has before anything is shown in it.
    TFrameVehicle page;
    // Pairs of object name and caption. The controls are found by object name, so renaming one
    // fails the test even when its caption is unchanged. The "&&" is how Qt writes a literal
    // ampersand in a button's text; a single one would mark a shortcut letter.
    const std::pair<const char*, const char*> captions[] = {
        {"GroupBoxVehicle", "Vehicle Properties"},
        {"GroupBoxCalculation", "Calculation"},
        {"GroupBoxSpeed", "Speed Profile"},
        {"GroupBoxAvoid", "Avoid"},
        {"GroupBoxLimits", "Limit Scalar Values"},
        {"RadioButtonShortest", "Shortest Route"},
        {"RadioButtonFastest", "Fastest Route"},
        {"CheckBoxUseOneWay", "Use One-way"},
        {"CheckBoxUseTurnRestrictions", "Use Turn Restrictions"},
        {"CheckBoxUseSkipLinkBit", "Use SkipLink Bit"},
        {"CheckBoxUTurnsAllowed", "Allow U-Turns"},
        {"CheckBoxNoDriveThrough", "Use No Drive Through Bit"},
        {"CheckBoxReverseOneWay", "Reverse Oneway && Turn restrictions"},
        {"CheckBoxUseSpeedField", "Use a speed field"},
        {"CheckBoxSpeedFieldMPH", "Speed field is Mph"},
        {"CheckBoxUseDurationField", "Use duration field"},
        {"CheckBoxUseOffRoad", "Use Offroad speed"},
        {"Limit1Caption", "Limit 1"},
        {"Limit2Caption", "Limit 2"},
        {"Limit3Caption", "Limit 3"},
        {"ButtonSave", "Save Settings"},
    };
    for (const auto& [name, caption] : captions) {
        QWidget* w = page.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(Caption(w).toStdString(), caption) << name;
    }
    const QStringList labels = Labels(&page);
    for (const char* l : {"Name", "Max Speed", "Km/h"}) EXPECT_TRUE(labels.contains(l)) << l;
    // The loop above is content with one "Km/h"; the count makes sure that there are two such
    // labels.
    EXPECT_EQ(labels.count("Km/h"), 2);
    // The boxes are numbered from 1, so the names run from Limit4Bit1 to Limit4Bit8. Without a
    // network no bit has a name, and all eight show the placeholder.
    for (int k = 1; k <= 8; ++k) {
        auto* box = page.findChild<QCheckBox*>(QString("Limit4Bit%1").arg(k));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "<unused>");
    }
    EXPECT_TRUE(page.findChild<QRadioButton*>("RadioButtonShortest")->isChecked());
    EXPECT_FALSE(page.findChild<QCheckBox*>("CheckBoxUTurnsAllowed")->isEnabled());
    EXPECT_FALSE(page.findChild<QPushButton*>("ButtonSave")->isEnabled());
    EXPECT_EQ(page.findChild<QSpinBox*>("SpinEditMaxSpeed")->value(), 0);
    EXPECT_EQ(page.findChild<QSpinBox*>("SpinEditOffRoadSpeed")->value(), 5);
    for (const char* n : {"EditName", "ComboBoxSpeedFile", "ComboBoxSpeedField", "ComboBoxDurationField",
                          "SpinEditLimit1", "SpinEditLimit2", "SpinEditLimit3"})
        EXPECT_NE(page.findChild<QWidget*>(n), nullptr) << n;
}

// The vehicle "Car": fastest, one-way, speed file ASpeedFile, limits 4, 9,
// 12, avoiding bits 1 and 3, speeds from the field "SPEED"; AExtra adds keys.
std::string CarSection(const std::string& AExtra = "", const std::string& ASpeedFile = "fast.spd") {
    // AExtra is appended last and lands in the same section, so each key in it must end with its
    // own line break. An empty ASpeedFile still writes the key, as "Speedfile=" with no value.
    return "[Vehicle001]\r\nName=Car\r\nMaxSpeed=90\r\nRouteCriteria=1\r\nSpeedfile=" + ASpeedFile +
           "\r\nUseOneWay=1\r\nLimit1=4\r\nLimit2=9\r\nLimit3=12\r\nAvoid1_1=1\r\nAvoid1_3=1\r\n"
           "UseSpeedField=1\r\nSpeedField=SPEED\r\nDurationField=DURATION\r\n" + AExtra;
}

// ShowCar must run before any other helper, because they all go through network_, page_ or the
// folder it fills. Both pointers are borrowed, from the open network and from the controller's
// current frame, so a test that selects another node has to fetch page_ again.
class VehiclePageTest : public VehiclePagesTest {
protected:
    // Puts the vehicle section and the speed files on disk first, then opens the network and
    // clicks the node, so the page is filled the way a user would get it. It returns void because
    // the ASSERT macros need that.
    void ShowCar(const std::string& AVehicle = CarSection(), const std::string& ATable = "roads.shp") {
        MakeTown(AVehicle, ATable);
        // The tests of the speed file list count on exactly these two files, with "fast.spd" as
        // the first.
        for (const char* f : {"fast.spd", "slow.spd"})
            tarnex::testfiles::WriteFileText(Folder() + "/" + f, "[SETUP]\r\nSpeedUnits=Km\r\n");
        network_ = &OpenTown();
        ASSERT_NE(Node("Car"), nullptr);
        Click(Node("Car"));
        page_ = dynamic_cast<TFrameVehicle*>(Controller().CurrentFrame());
        ASSERT_NE(page_, nullptr);
    }
    template <class T>
    T* C(const char* AName) const {
        // findChild matches the type as well as the name, so asking for the wrong widget class
        // gives null just as a wrong name does. EXPECT is used because ASSERT cannot stand in a
        // function that returns a value.
        T* w = page_->findChild<T*>(AName);
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    QCheckBox* Box(const char* AName) const { return C<QCheckBox>(AName); }
    // Looked up by name at each call, so it serves only while the vehicle is still called "Car",
    // not after a test has renamed it.
    TKelvaneVehicle& Car() const { return *network_->Vehicles().LocateName("Car"); }
    // A real click, which a disabled button ignores: a test has to change something on the page
    // first for this to write anything.
    void Save() { QTest::mouseClick(C<QPushButton>("ButtonSave"), Qt::LeftButton); }
    // The vehicle section as the file on disk has it now.
    std::string Stored(const char* AKey) const {
        tarnex::TMyinifile ini(Folder() + "/Kelvane2_Network.ini");
        return ini.ReadString("Vehicle001", AKey, "<none>");
    }

    TKelvaneNetwork* network_ = nullptr;
    TFrameVehicle* page_ = nullptr;
};

TEST_F(VehiclePageTest, ShowsTheVehicle) {
    ShowCar();
    EXPECT_EQ(C<QLineEdit>("EditName")->text(), "Car");
    EXPECT_EQ(C<QSpinBox>("SpinEditMaxSpeed")->value(), 90);
    EXPECT_TRUE(C<QRadioButton>("RadioButtonFastest")->isChecked());
    EXPECT_TRUE(Box("CheckBoxUseOneWay")->isChecked());
    // The section sets UseOneWay and says nothing of turn restrictions, so Reverse is available
    // and U-turns are not.
    EXPECT_TRUE(Box("CheckBoxReverseOneWay")->isEnabled());
    EXPECT_FALSE(Box("CheckBoxUTurnsAllowed")->isEnabled());
    EXPECT_EQ(C<QComboBox>("ComboBoxSpeedFile")->currentText(), "fast.spd");
    EXPECT_EQ(C<QComboBox>("ComboBoxSpeedFile")->count(), 2);
    // Filling the controls from the vehicle must not count as a change by the user.
    EXPECT_FALSE(C<QPushButton>("ButtonSave")->isEnabled());
}

// Reverse is available with one-way on and turn restrictions off. The clicks go through the states
// in order: both on disables it, turn restrictions off again enables it, and one-way off disables
// it once more. U-turns simply follow the turn restrictions box.
TEST_F(VehiclePageTest, TurnRestrictionsEnableUTurnsAndDisableReverse) {
    ShowCar();
    QCheckBox* turns = Box("CheckBoxUseTurnRestrictions");
    QCheckBox* reverse = Box("CheckBoxReverseOneWay");
    QCheckBox* uturns = Box("CheckBoxUTurnsAllowed");
    // Ticked while it is still enabled, so that the check further down can show the tick outliving
    // the disabling.
    QTest::mouseClick(reverse, Qt::LeftButton);
    ASSERT_TRUE(reverse->isChecked());
    QTest::mouseClick(turns, Qt::LeftButton);
    EXPECT_TRUE(uturns->isEnabled());
    EXPECT_FALSE(reverse->isEnabled());
    EXPECT_TRUE(reverse->isChecked());  // a disabled box keeps its tick
    QTest::mouseClick(turns, Qt::LeftButton);
    EXPECT_FALSE(uturns->isEnabled());
    EXPECT_TRUE(reverse->isEnabled());
    QTest::mouseClick(Box("CheckBoxUseOneWay"), Qt::LeftButton);
    EXPECT_FALSE(reverse->isEnabled());
    EXPECT_TRUE(C<QPushButton>("ButtonSave")->isEnabled());
}

TEST_F(VehiclePageTest, AvoidBoxesShowTheNamedBitsOnly) {
    ShowCar();
    struct {
        const char* Box;
        const char* Text;
        bool Enabled, Ticked;
    } const cases[] = {
        {"Limit4Bit1", "Motorway", true, true},
        {"Limit4Bit2", "Ferry && Toll", true, false},  // shows as one "&"
        {"Limit4Bit3", "<unused>", false, false},      // the vehicle avoids it, but it has no name
        {"Limit4Bit4", "Steps", true, false},
        {"Limit4Bit5", "<unused>", false, false},
        {"Limit4Bit8", "<unused>", false, false},
    };
    // text() returns the string with its escape, so the expected caption has both ampersands
    // although the user sees one.
    for (const auto& c : cases) {
        QCheckBox* b = Box(c.Box);
        EXPECT_EQ(b->text().toStdString(), c.Text) << c.Box;
        EXPECT_EQ(b->isEnabled(), c.Enabled) << c.Box;
        EXPECT_EQ(b->isChecked(), c.Ticked) << c.Box;
    }
}

TEST_F(VehiclePageTest, LimitSpinEditsOnlyForTheNetworksLimits) {
    ShowCar();
    EXPECT_TRUE(C<QSpinBox>("SpinEditLimit1")->isEnabled());
    // Limit 2 is disabled and keeps its default caption, yet it shows the stored 9. Saving can
    // therefore write the same 9 back, which the Save test checks.
    EXPECT_FALSE(C<QSpinBox>("SpinEditLimit2")->isEnabled());
    EXPECT_TRUE(C<QSpinBox>("SpinEditLimit3")->isEnabled());
    EXPECT_EQ(C<QSpinBox>("SpinEditLimit1")->value(), 4);
    EXPECT_EQ(C<QSpinBox>("SpinEditLimit2")->value(), 9);
    EXPECT_EQ(C<QSpinBox>("SpinEditLimit3")->value(), 12);
    EXPECT_EQ(C<QLabel>("Limit1Caption")->text(), "Height");
    EXPECT_EQ(C<QLabel>("Limit2Caption")->text(), "Limit 2");
    EXPECT_EQ(C<QLabel>("Limit3Caption")->text(), "Weight");
}

// One click on this box alone is enough. It is not the only control that enables Save, but later
// tests use it as the smallest change to make before saving.
TEST_F(VehiclePageTest, OnlyNoDriveThroughEnablesSave) {
    ShowCar();
    QTest::mouseClick(Box("CheckBoxNoDriveThrough"), Qt::LeftButton);
    EXPECT_TRUE(C<QPushButton>("ButtonSave")->isEnabled());
}

TEST_F(VehiclePageTest, SaveWritesTheVehicleSectionAndKeepsUnnamedAvoidBits) {
    ShowCar();
    QLineEdit* name = C<QLineEdit>("EditName");
    name->selectAll();
    QTest::keyClicks(name, "Truck & Trailer");
    QTest::mouseClick(Box("CheckBoxNoDriveThrough"), Qt::LeftButton);
    // Bit 1 goes from stored 1 to 0 and bit 4 from unset to 1. Bit 3 is the delicate one: its box
    // is disabled and unticked while the file says 1, so saving must not take its value from the
    // box.
    QTest::mouseClick(Box("Limit4Bit1"), Qt::LeftButton);  // untick
    QTest::mouseClick(Box("Limit4Bit4"), Qt::LeftButton);  // tick
    QTest::mouseClick(C<QRadioButton>("RadioButtonShortest"), Qt::LeftButton);
    C<QComboBox>("ComboBoxSpeedFile")->setCurrentText("slow.spd");
    C<QSpinBox>("SpinEditLimit3")->setValue(200);
    Save();
    EXPECT_FALSE(C<QPushButton>("ButtonSave")->isEnabled());
    // The tree must show the new name after saving, with the ampersand as typed and not doubled.
    EXPECT_NE(Node("Truck & Trailer"), nullptr);

    // Untouched values such as MaxSpeed, Limit2 and the field names stand beside the changed ones,
    // to show that saving one change does not lose the rest. RouteCriteria goes from 1, fastest,
    // to 0, shortest.
    const std::pair<const char*, const char*> stored[] = {
        {"Name", "Truck & Trailer"}, {"RouteCriteria", "0"}, {"NoDriveThrough", "1"}, {"Speedfile", "slow.spd"},
        {"Avoid1_1", "0"}, {"Avoid1_2", "0"},
        {"Avoid1_3", "1"},  // no name: kept as stored
        {"Avoid1_4", "1"}, {"Limit1", "4"}, {"Limit2", "9"}, {"Limit3", "200"}, {"MaxSpeed", "90"},
        {"UseOneWay", "1"}, {"SpeedField", "SPEED"}, {"DurationField", "DURATION"}};
    for (const auto& [key, value] : stored) EXPECT_EQ(Stored(key), value) << key;
}

TEST_F(VehiclePageTest, ADeletedSpeedFileShowsTheFoldersFirstFile) {
    ShowCar(CarSection("", "gone.spd"));
    // The vehicle itself still holds the missing file's name; only the list falls back to the
    // first file. Saving for any other reason then stores that fallback, though the user never
    // picked it.
    ASSERT_EQ(Car().SpeedFile, "gone.spd");
    EXPECT_EQ(C<QComboBox>("ComboBoxSpeedFile")->currentText(), "fast.spd");
    QTest::mouseClick(Box("CheckBoxNoDriveThrough"), Qt::LeftButton);
    Save();
    EXPECT_EQ(Stored("Speedfile"), "fast.spd");
}

// A vehicle without a speed file shows an empty entry before the folder's
// files; saving keeps none until a file is chosen, and a vehicle with a file
// is offered the files only.
TEST_F(VehiclePageTest, AVehicleWithoutASpeedFileShowsNone) {
    ShowCar(CarSection("", ""));
    ASSERT_EQ(Car().SpeedFile, "");
    QComboBox* files = C<QComboBox>("ComboBoxSpeedFile");
    EXPECT_EQ(files->currentText().toStdString(), "");
    // The empty entry and the two files that ShowCar wrote.
    EXPECT_EQ(files->count(), 3);
    EXPECT_FALSE(C<QPushButton>("ButtonSave")->isEnabled());
    QTest::mouseClick(Box("CheckBoxNoDriveThrough"), Qt::LeftButton);
    Save();
    EXPECT_EQ(Stored("Speedfile"), "");
    EXPECT_EQ(Stored("NoDriveThrough"), "1");

    files->setCurrentText("slow.spd");
    EXPECT_TRUE(C<QPushButton>("ButtonSave")->isEnabled());
    Save();
    EXPECT_EQ(Stored("Speedfile"), "slow.spd");
    // Leaving the node and coming back fills the page from the vehicle again. It now has a file,
    // so the empty entry is gone and the count drops from 3 to 2.
    Click(Node("Vehicles"));
    Click(Node("Car"));
    page_ = dynamic_cast<TFrameVehicle*>(Controller().CurrentFrame());
    ASSERT_NE(page_, nullptr);
    EXPECT_EQ(C<QComboBox>("ComboBoxSpeedFile")->currentText(), "slow.spd");
    EXPECT_EQ(C<QComboBox>("ComboBoxSpeedFile")->count(), 2);
}

// The calculator takes limits as bytes: a value above 255 wrapped (300 became
// 44), and negative speeds reached it. The page keeps them in range, also
// for values stored out of range.
TEST_F(VehiclePageTest, LimitsStayBytesAndSpeedsStayPositive) {
    // A stored value out of range goes to the nearest bound and does not wrap: 300 becomes 255,
    // and -1, -20 and -3 become 0.
    ShowCar(
        "[Vehicle001]\r\nName=Car\r\nMaxSpeed=-20\r\nOffRoadSpeed=-3\r\nLimit1=300\r\nLimit3=-1\r\n");
    EXPECT_EQ(C<QSpinBox>("SpinEditLimit1")->value(), 255);
    EXPECT_EQ(C<QSpinBox>("SpinEditLimit3")->value(), 0);
    EXPECT_EQ(C<QSpinBox>("SpinEditMaxSpeed")->value(), 0);
    EXPECT_EQ(C<QSpinBox>("SpinEditOffRoadSpeed")->value(), 0);

    // Types key by key, so the text passes the spin box's own validation, which setValue would
    // skip. A key that would take the number over the maximum can be refused, so "300" may end as
    // 30; the checks below therefore ask for the range and not for an exact value.
    const auto type = [&](const char* AName, const char* AText) {
        QSpinBox* s = C<QSpinBox>(AName);
        s->setFocus();
        s->selectAll();
        QTest::keyClicks(s, AText);
        return s->value();
    };
    EXPECT_LE(type("SpinEditLimit3", "300"), 255);
    EXPECT_GE(type("SpinEditMaxSpeed", "-5"), 0);
    EXPECT_GE(type("SpinEditOffRoadSpeed", "-5"), 0);
    Save();
    // Nothing was typed into this limit, so the 255 shows that the corrected value replaces the
    // stored 300 on saving.
    EXPECT_EQ(Stored("Limit1"), "255");
    const int limit3 = std::stoi(Stored("Limit3"));
    EXPECT_GE(limit3, 0);
    EXPECT_LE(limit3, 255);
    EXPECT_GE(std::stoi(Stored("MaxSpeed")), 0);
    EXPECT_GE(std::stoi(Stored("OffRoadSpeed")), 0);
}

TEST_F(VehiclePageTest, FieldListsOfTheSourceTable) {
    ShowCar();
    QComboBox* speed = C<QComboBox>("ComboBoxSpeedField");
    QStringList items;
    for (int i = 0; i < speed->count(); ++i) items << speed->itemText(i);
    // The placeholder comes first, then the fields of the source table.
    EXPECT_EQ(items, (QStringList{"<pick a field>", "ROADCLASS", "LIM1", "LIM3", "AVOID", "SPEED", "DURATION"}));
    EXPECT_EQ(speed->currentText(), "SPEED");
    EXPECT_EQ(C<QComboBox>("ComboBoxDurationField")->currentText(), "DURATION");
    EXPECT_TRUE(prompts_.Records.empty());
    // Each field list is enabled by its own box. The section sets UseSpeedField but not
    // UseDurationField, so the duration list starts disabled although it already shows its stored
    // field.
    EXPECT_TRUE(speed->isEnabled());
    EXPECT_TRUE(Box("CheckBoxSpeedFieldMPH")->isEnabled());
    EXPECT_FALSE(C<QComboBox>("ComboBoxDurationField")->isEnabled());
    QTest::mouseClick(Box("CheckBoxUseSpeedField"), Qt::LeftButton);
    EXPECT_FALSE(speed->isEnabled());
    EXPECT_FALSE(Box("CheckBoxSpeedFieldMPH")->isEnabled());
    QTest::mouseClick(Box("CheckBoxUseDurationField"), Qt::LeftButton);
    EXPECT_TRUE(C<QComboBox>("ComboBoxDurationField")->isEnabled());
    // "<pick a field>" stores no field.
    C<QComboBox>("ComboBoxDurationField")->setCurrentIndex(0);
    Save();
    EXPECT_EQ(Stored("DurationField"), "");
    EXPECT_EQ(Stored("UseDurationField"), "1");
}

TEST_F(VehiclePageTest, ATableOfAnotherSizeClearsTheFieldFlags) {
    ShowCar(CarSection("UseDurationField=1\r\n"), "small.shp");
    // Both flags are set in this section, so each gives its own message, speed before duration.
    // With "roads.shp" the same page opens without any.
    ASSERT_EQ(prompts_.Records.size(), 2u);
    EXPECT_EQ(prompts_.Records[0].Text, "Table for Speed Field is not of the same size as Network");
    EXPECT_EQ(prompts_.Records[1].Text, "Table for Duration Field is not of the same size as Network");
    // Cleared in the vehicle in memory, just by showing the page and before anything is saved.
    EXPECT_FALSE(Car().UseSpeedField);
    EXPECT_FALSE(Car().UseDurationField);
    // The boxes keep their ticks; saving sets the flags again.
    EXPECT_TRUE(Box("CheckBoxUseSpeedField")->isChecked());
    EXPECT_EQ(C<QComboBox>("ComboBoxSpeedField")->currentText(), "SPEED");
    Save();
    EXPECT_EQ(Stored("UseSpeedField"), "1");
}

TEST_F(VehiclePageTest, WithoutItsSourceTableTheVehiclesFieldsAreKept) {
    ShowCar(CarSection(), "missing.shp");
    EXPECT_NE(LogTextOrEmpty().find("Could not locate source table to retrieve fields missing.shp"),
              std::string::npos);
    // There is no table to list fields from, so the name shown can only come from the vehicle.
    // Saving an unrelated change must then leave both field names as they were.
    EXPECT_EQ(C<QComboBox>("ComboBoxSpeedField")->currentText(), "SPEED");
    QTest::mouseClick(Box("CheckBoxNoDriveThrough"), Qt::LeftButton);
    Save();
    EXPECT_EQ(Stored("SpeedField"), "SPEED");
    EXPECT_EQ(Stored("DurationField"), "DURATION");
}

}  // namespace
}  // namespace kelvane_test
