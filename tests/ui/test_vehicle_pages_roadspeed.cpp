// The road-speed page and its two dialogs on real widgets: the class list,
// the speed of a class, add (with the overwrite question), edit, delete, the
// unit, Verify against the network, and files of 32 classes, none, or
// damaged.
#include "test_vehicle_pages_fixture.h"

#include <QTest>

#include <chrono>

#include "Kelvane.Dialogs.RoadClassification.h"
#include "Kelvane.Dialogs.RoadDescription.h"

namespace kelvane_test {
namespace {

// The page is built bare here, with no network and no speed file behind it. That is why Add, Edit
// and Delete are expected to be disabled and SelectedIndex to be -1, while the tests on
// RoadSpeedPageTest further down start from a loaded file.
TEST(RoadSpeedPage, ControlsAsMade) {
    TFrameRoadSpeed page;
    const std::pair<const char*, const char*> captions[] = {
        {"GroupBoxRoadSpeeds", "Road Speeds"}, {"ButtonRSAdd", "Add"},       {"ButtonRSEdit", "Edit"},
        {"ButtonRSDelete", "Delete"},          {"ButtonVerify", "Verify"},   {"RadioButtonKmh", "Km/h"},
        {"RadioButtonMph", "Mph"},
    };
    // Widgets are looked up by object name, so these names are part of what the page must keep.
    // The ASSERT stops at the first missing one and names it.
    for (const auto& [name, caption] : captions) {
        QWidget* w = page.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(Caption(w).toStdString(), caption) << name;
    }
    for (const char* b : {"ButtonRSAdd", "ButtonRSEdit", "ButtonRSDelete"})
        EXPECT_FALSE(page.findChild<QPushButton*>(b)->isEnabled()) << b;
    // The comparison covers the page's whole set of labels in child order, so a label added or
    // moved in the page has to be entered here too.
    EXPECT_EQ(Labels(&page), (QStringList{"Road Class - Description", "Speed", "Verify Classes Against Network:"}));
    EXPECT_NE(page.findChild<QListWidget*>("ListBoxClasses"), nullptr);
    EXPECT_NE(page.findChild<QLineEdit*>("EditSpeed"), nullptr);
    EXPECT_NE(page.findChild<QWidget*>("RadioGroupSpeedUnit"), nullptr);
    EXPECT_EQ(page.SelectedIndex(), -1);
}

// Of the keys 7 a - 5 , 0 x the edit keeps 7, 5 and 0. Backspace must still pass the filter, which
// turns 750 into 75.
TEST(RoadSpeedPage, SpeedTakesDigitsOnly) {
    TFrameRoadSpeed page;
    auto* edit = page.findChild<QLineEdit*>("EditSpeed");
    QTest::keyClicks(edit, "7a-5,0x");
    EXPECT_EQ(edit->text(), "750");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "75");
}

TEST(RoadSpeedDialogs, ClassificationAsMadeAndItsOKButton) {
    TDialogRoadClassification d;
    EXPECT_EQ(d.windowTitle(), "Dialog");
    EXPECT_EQ(Caption(d.findChild<QGroupBox*>("GroupBoxClass")), "Class Details");
    EXPECT_EQ(Labels(&d), (QStringList{"Road Class", "Description"}));
    auto* spin = d.findChild<QSpinBox*>("SpinEditType");
    // The range 0 to 31 gives the 32 classes a speed file can hold. Class 0 is a real class, which
    // is why "nothing selected" is -1 elsewhere.
    EXPECT_EQ(spin->minimum(), 0);
    EXPECT_EQ(spin->maximum(), 31);
    EXPECT_EQ(spin->value(), 0);
    auto* ok = d.findChild<QPushButton*>("OKBtn");
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(d.findChild<QPushButton*>("CancelBtn")->text(), "Cancel");
    QTest::keyClicks(d.findChild<QLineEdit*>("EditDescription"), "Ferry");
    EXPECT_TRUE(ok->isEnabled());
    spin->setValue(40);  // out of range: held at 31
    EXPECT_EQ(d.ClassT(), 31);
    EXPECT_EQ(d.ClassDescription(), "Ferry");
    // Clearing from code rather than by key shows that OK follows the text itself and not the
    // keystrokes.
    d.findChild<QLineEdit*>("EditDescription")->clear();
    EXPECT_FALSE(ok->isEnabled());
}

TEST(RoadSpeedDialogs, DescriptionAsMadeAndItsOKButton) {
    TDialogRoadDescription d;
    EXPECT_EQ(d.windowTitle(), "Dialog");
    EXPECT_EQ(Caption(d.findChild<QGroupBox*>("GroupBoxDescription")), "Description");
    auto* ok = d.findChild<QPushButton*>("OKBtn");
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(d.findChild<QPushButton*>("CancelBtn")->text(), "Cancel");
    // The description is set from code, as for a class that already has one, and OK is enabled at
    // once without any typing.
    d.SetClassDescription("Main road");
    EXPECT_TRUE(ok->isEnabled());
    d.findChild<QLineEdit*>("EditDescription")->clear();
    EXPECT_FALSE(ok->isEnabled());
}

// The number at the end of a key is the class: Speed3 and Name3 together describe class 3. Classes
// 1 and 3 are also used by the network's links, 9 is not, and the network's class 5 is left out.
// Some tests compare the file with this text byte for byte, so its line ends and key order matter.
const char* const TownSpd =
    "[SETUP]\r\nSpeedUnits=Km\r\n[SPEED_VALUE]\r\nSpeed1=110\r\nSpeed3=50\r\nSpeed9=15\r\n"
    "[SPEED_NAME]\r\nName1=Motorway\r\nName3=Main road\r\nName9=Track\r\n";

// Runs the page inside the main form against a real file. ShowFile comes first, since it sets
// page_, which the widget helpers go through; the helpers then act by mouse and keyboard, and Spd
// reads the result back from disk.
class RoadSpeedPageTest : public VehiclePagesTest {
protected:
    // The network (classes 1, 3, 5 in use) with the speed file "town.spd".
    void ShowFile(const std::string& AText) {
        // The order matters: MakeTown creates the folder, the speed file is put in it, and then
        // the network is opened, so that the file is already there when its node is looked up.
        MakeTown("[Vehicle001]\r\nName=Car\r\n");
        tarnex::testfiles::WriteFileText(SpdPath(), AText);
        OpenTown();
        // An ASSERT in a helper leaves the helper, not the test. page_ then stays null, and a test
        // that wants to stop there has to check it.
        ASSERT_NE(Node("town.spd"), nullptr);
        Click(Node("town.spd"));
        page_ = dynamic_cast<TFrameRoadSpeed*>(Controller().CurrentFrame());
    }
    std::string SpdPath() const { return Folder() + "/town.spd"; }
    std::string Spd(const char* ASection, const std::string& AKey) const {
        tarnex::TMyinifile ini(SpdPath(), tarnex::ieUtf8);
        return ini.ReadString(ASection, AKey, "<none>");
    }
    template <class T>
    T* C(const char* AName) const {
        T* w = page_->findChild<T*>(AName);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
        // The name in the message tells which widget was missing.
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    QListWidget* List() const { return C<QListWidget>("ListBoxClasses"); }
    QStringList Lines() const {
        QStringList l;
        for (int i = 0; i < List()->count(); ++i) l << List()->item(i)->text();
        return l;
    }
    void SelectLine(int ARow) {
        QListWidgetItem* item = List()->item(ARow);
        // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to
        // the list widget around it.
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(item).center());
    }
    void Press(const char* AButton) { QTest::mouseClick(C<QPushButton>(AButton), Qt::LeftButton); }
    void TypeSpeed(const char* AText) {
        QLineEdit* e = C<QLineEdit>("EditSpeed");
        // With the old text selected, the first key replaces it and the rest append: typing 70
        // over 50 passes through 7. No Enter follows, so the page has to react to the text change
        // itself.
        e->selectAll();
        QTest::keyClicks(e, AText);
    }
    // "Add" with class AClass and description ADescription in the dialog.
    void Add(int AClass, const char* ADescription) {
        bool shown = false;
        // Queued before the button is pressed, because Press does not return while the modal
        // dialog is up. The step runs inside the dialog's own event loop and closes it from there.
        WhenModal([&](QWidget* w) {
            auto* d = dynamic_cast<TDialogRoadClassification*>(w);
            // Some other modal window is left untouched, and shown stays false, which fails the
            // check after Press.
            if (!d) return;
            shown = true;
            d->findChild<QSpinBox*>("SpinEditType")->setValue(AClass);
            // The description has to be typed before OK is clicked, as OK is disabled while it is
            // empty.
            QTest::keyClicks(d->findChild<QLineEdit*>("EditDescription"), ADescription);
            QTest::mouseClick(d->findChild<QPushButton*>("OKBtn"), Qt::LeftButton);
        });
        Press("ButtonRSAdd");
        EXPECT_TRUE(shown);
    }

    // Null until a file is shown. It points at the controller's current frame, and the fixture
    // does not delete it.
    TFrameRoadSpeed* page_ = nullptr;
};

TEST_F(RoadSpeedPageTest, ShowsTheClassesAndTheFirstSpeed) {
    ShowFile(TownSpd);
    ASSERT_NE(page_, nullptr);
    EXPECT_EQ(Lines(), (QStringList{"01 - Motorway", "03 - Main road", "09 - Track"}));
    // SelectedIndex gives the class number and not the row: row 0 is class 1 here, and row 2 below
    // is class 9.
    EXPECT_EQ(page_->SelectedIndex(), 1);
    EXPECT_EQ(C<QLineEdit>("EditSpeed")->text(), "110");
    for (const char* b : {"ButtonRSAdd", "ButtonRSEdit", "ButtonRSDelete", "ButtonVerify"})
        EXPECT_TRUE(C<QPushButton>(b)->isEnabled()) << b;
    EXPECT_TRUE(C<QRadioButton>("RadioButtonKmh")->isChecked());
    SelectLine(2);
    EXPECT_EQ(page_->SelectedIndex(), 9);
    EXPECT_EQ(C<QLineEdit>("EditSpeed")->text(), "15");
}

// Showing a class's speed wrote the file: in a read-only folder selecting a
// line failed, and the file's time changed. Only a change writes now.
TEST_F(RoadSpeedPageTest, ShowingSpeedsWritesNothing) {
    // The steps of ShowFile are written out because the file's time has to be set between writing
    // the file and opening the network.
    MakeTown("[Vehicle001]\r\nName=Car\r\n");
    tarnex::testfiles::WriteFileText(SpdPath(), TownSpd);
    // Two days back, so that a write during the test cannot leave the same time by chance.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(SpdPath(), old);
    OpenTown();
    Click(Node("town.spd"));
    page_ = dynamic_cast<TFrameRoadSpeed*>(Controller().CurrentFrame());
    ASSERT_NE(page_, nullptr);
    // Each click puts another speed in the edit from code, and that must not be taken for typing.
    // Leaving for Statistics and coming back does the same for showing the page again.
    for (int row : {1, 2, 0}) SelectLine(row);
    Click(Node("Statistics"));
    Click(Node("town.spd"));
    EXPECT_EQ(tarnex::testfiles::ReadFileText(SpdPath()), TownSpd);
    EXPECT_EQ(fs::last_write_time(SpdPath()), old);
    EXPECT_TRUE(prompts_.Records.empty());
}

TEST_F(RoadSpeedPageTest, ATypedSpeedIsWritten) {
    ShowFile(TownSpd);
    SelectLine(1);
    TypeSpeed("70");
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed3"), "70");
    EXPECT_EQ(Spd("SPEED_NAME", "Name3"), "Main road");
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed1"), "110");
    // An emptied edit is no number: the class gets 25.
    C<QLineEdit>("EditSpeed")->selectAll();
    QTest::keyClick(C<QLineEdit>("EditSpeed"), Qt::Key_Backspace);
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed3"), "25");
}

TEST_F(RoadSpeedPageTest, AddingAClassInUseAsksBeforeItOverwrites) {
    ShowFile(TownSpd);
    // Class 7 is free, so no question comes. It is listed by number between 3 and 9 and starts
    // with speed 0.
    Add(7, "Ferry");
    EXPECT_TRUE(prompts_.Records.empty());
    EXPECT_EQ(Lines(), (QStringList{"01 - Motorway", "03 - Main road", "07 - Ferry", "09 - Track"}));
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed7"), "0");
    EXPECT_EQ(Spd("SPEED_NAME", "Name7"), "Ferry");
    // The new class is selected: the speed typed next is its speed.
    EXPECT_EQ(page_->SelectedIndex(), 7);
    TypeSpeed("20");
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed7"), "20");

    // The answer is scripted before Add, since the question comes up while Add is still running.
    // No keeps both the name Ferry and the speed 20.
    prompts_.Script.emplace_back(TModalResult::mrNo);
    Add(7, "Boat");
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "Class type already exist, overwrite?");
    EXPECT_EQ(prompts_.Records[0].Buttons, TMsgDlgButtons::mbYesNo);
    EXPECT_EQ(Spd("SPEED_NAME", "Name7"), "Ferry");
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed7"), "20");

    // Yes replaces the whole class and not just its name: the speed 20 goes back to 0. Records
    // keeps the earlier question, hence the count of 2.
    prompts_.Script.emplace_back(TModalResult::mrYes);
    Add(7, "Boat");
    EXPECT_EQ(prompts_.Records.size(), 2u);
    EXPECT_EQ(Spd("SPEED_NAME", "Name7"), "Boat");
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed7"), "0");
    EXPECT_TRUE(Lines().contains("07 - Boat"));
}

TEST_F(RoadSpeedPageTest, EditChangesTheDescription) {
    ShowFile(TownSpd);
    SelectLine(1);
    QString before;
    WhenModal([&](QWidget* w) {
        auto* d = dynamic_cast<TDialogRoadDescription*>(w);
        if (!d) return;
        auto* e = d->findChild<QLineEdit*>("EditDescription");
        // Taken before typing, to show that the dialog opens with the class's present description.
        before = e->text();
        e->selectAll();
        QTest::keyClicks(e, "High Street");
        QTest::mouseClick(d->findChild<QPushButton*>("OKBtn"), Qt::LeftButton);
    });
    Press("ButtonRSEdit");
    EXPECT_EQ(before, "Main road");
    EXPECT_EQ(Lines()[1], "03 - High Street");
    EXPECT_EQ(Spd("SPEED_NAME", "Name3"), "High Street");
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed3"), "50");
}

TEST_F(RoadSpeedPageTest, CancelledDialogsChangeNothing) {
    ShowFile(TownSpd);
    for (const char* button : {"ButtonRSAdd", "ButtonRSEdit"}) {
        WhenModal([](QWidget* w) {
            if (auto* d = qobject_cast<QDialog*>(w)) QTest::mouseClick(d->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
        });
        Press(button);
    }
    // The whole file is compared, so even a rewrite with the same values in another layout would
    // fail.
    EXPECT_EQ(tarnex::testfiles::ReadFileText(SpdPath()), TownSpd);
}

TEST_F(RoadSpeedPageTest, DeleteDropsTheClassWithoutAsking) {
    ShowFile("[SETUP]\r\nSpeedUnits=Km\r\n[SPEED_VALUE]\r\nSpeed4=40\r\nSpeed6=60\r\n[SPEED_NAME]\r\nName4=A\r\nName6=B\r\n");
    // Row 1 is class 6. Both its speed and its name key must go, and class 4 must stay.
    SelectLine(1);
    Press("ButtonRSDelete");
    EXPECT_EQ(Lines(), QStringList{"04 - A"});
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed6"), "<none>");
    EXPECT_EQ(Spd("SPEED_NAME", "Name6"), "<none>");
    SelectLine(0);
    Press("ButtonRSDelete");
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_TRUE(C<QPushButton>("ButtonRSAdd")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("ButtonRSDelete")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("ButtonRSEdit")->isEnabled());  // as it was
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed4"), "<none>");
    EXPECT_TRUE(prompts_.Records.empty());
    // With no line, Delete, Edit and a typed speed touch no class.
    Press("ButtonRSDelete");
    // No WhenModal step is queued here, so Edit has to return without opening its dialog.
    Press("ButtonRSEdit");
    TypeSpeed("33");
    EXPECT_EQ(tarnex::testfiles::ReadFileText(SpdPath()).find("33"), std::string::npos);
}

TEST_F(RoadSpeedPageTest, MphWritesMiAndKeepsTheNumbers) {
    ShowFile(TownSpd);
    QTest::mouseClick(C<QRadioButton>("RadioButtonMph"), Qt::LeftButton);
    // The unit is a label on the file: 110 stays 110 and is not converted to miles.
    EXPECT_EQ(Spd("SETUP", "SpeedUnits"), "Mi");
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed1"), "110");
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed3"), "50");
    EXPECT_EQ(Spd("SPEED_NAME", "Name9"), "Track");
    Click(Node("Statistics"));
    Click(Node("town.spd"));
    // Fetched again because the page shown after coming back need not be the same object.
    page_ = dynamic_cast<TFrameRoadSpeed*>(Controller().CurrentFrame());
    EXPECT_TRUE(C<QRadioButton>("RadioButtonMph")->isChecked());
    QTest::mouseClick(C<QRadioButton>("RadioButtonKmh"), Qt::LeftButton);
    EXPECT_EQ(Spd("SETUP", "SpeedUnits"), "Km");
}

// The file lacks classes 1 and 5 that the network's links use; class 9 has
// no link and stays.
TEST_F(RoadSpeedPageTest, VerifyAddsTheNetworksMissingClasses) {
    ShowFile("[SETUP]\r\nSpeedUnits=Km\r\n[SPEED_VALUE]\r\nSpeed3=50\r\nSpeed9=15\r\n"
             "[SPEED_NAME]\r\nName3=Main road\r\nName9=Track\r\n");
    Press("ButtonVerify");
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "New classes added");
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtInformation);
    EXPECT_EQ(Lines(), (QStringList{"01 - Class 1", "03 - Main road", "05 - Class 5", "09 - Track"}));
    // A class added by Verify gets speed 25 and the name "Class N", unlike one added by hand,
    // which starts at 0.
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed1"), "25");
    EXPECT_EQ(Spd("SPEED_VALUE", "Speed5"), "25");
    EXPECT_EQ(Spd("SPEED_NAME", "Name5"), "Class 5");
    // The first run put 1 and 5 in the list, so the second finds nothing missing and reports that
    // instead.
    Press("ButtonVerify");
    ASSERT_EQ(prompts_.Records.size(), 2u);
    EXPECT_EQ(prompts_.Records[1].Text, "Check completed, all network classes were in the list");
}

TEST_F(RoadSpeedPageTest, AFileOfAllThirtyTwoClasses) {
    std::string values, names;
    for (int c = 0; c < 32; ++c) {
        // Speed is 10 plus the class, so each class has its own value and class 31 must show 41.
        // Keys carry the plain number, while the list pads it to two digits.
        values += "Speed" + std::to_string(c) + "=" + std::to_string(10 + c) + "\r\n";
        names += "Name" + std::to_string(c) + "=Class " + std::to_string(c) + "\r\n";
    }
    ShowFile("[SETUP]\r\nSpeedUnits=Mi\r\n[SPEED_VALUE]\r\n" + values + "[SPEED_NAME]\r\n" + names);
    ASSERT_EQ(List()->count(), 32);
    EXPECT_EQ(Lines().front(), "00 - Class 0");
    EXPECT_EQ(Lines().back(), "31 - Class 31");
    EXPECT_TRUE(C<QRadioButton>("RadioButtonMph")->isChecked());
    SelectLine(31);
    EXPECT_EQ(page_->SelectedIndex(), 31);
    EXPECT_EQ(C<QLineEdit>("EditSpeed")->text(), "41");
    Press("ButtonVerify");
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "Check completed, all network classes were in the list");
}

TEST_F(RoadSpeedPageTest, AFileWithoutClasses) {
    ShowFile("[SETUP]\r\nSpeedUnits=Km\r\n");
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_EQ(page_->SelectedIndex(), -1);
    // Edit and Delete start disabled when the file has no classes, whereas deleting the last line
    // of a loaded list leaves them enabled.
    EXPECT_FALSE(C<QPushButton>("ButtonRSEdit")->isEnabled());
    EXPECT_FALSE(C<QPushButton>("ButtonRSDelete")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("ButtonRSAdd")->isEnabled());
    TypeSpeed("80");
    EXPECT_EQ(tarnex::testfiles::ReadFileText(SpdPath()), "[SETUP]\r\nSpeedUnits=Km\r\n");
    Press("ButtonVerify");
    // The links have classes 1, 3, 5 and 3; the repeated 3 gives one line.
    EXPECT_EQ(Lines(), (QStringList{"01 - Class 1", "03 - Class 3", "05 - Class 5"}));
}

// A file the loader refuses is reported, shown as nothing, and never written.
TEST_F(RoadSpeedPageTest, ADamagedFileIsReportedAndLeftAlone) {
    // Speedx has no class number after "Speed". That one key makes the loader refuse the whole
    // file, so the valid Speed3 is not listed either.
    const std::string damaged = "[SETUP]\r\nSpeedUnits=Km\r\n[SPEED_VALUE]\r\nSpeed3=50\r\nSpeedx=7\r\n";
    ShowFile(damaged);
    ASSERT_NE(page_, nullptr);
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
    EXPECT_NE(prompts_.Records[0].Text.find("'x' is not a valid integer value"), std::string::npos);
    EXPECT_TRUE(Lines().isEmpty());
    for (const char* b : {"ButtonRSAdd", "ButtonRSEdit", "ButtonRSDelete", "ButtonVerify"})
        EXPECT_FALSE(C<QPushButton>(b)->isEnabled()) << b;
    EXPECT_FALSE(C<QRadioButton>("RadioButtonMph")->isEnabled());
    C<QRadioButton>("RadioButtonMph")->click();
    // Called directly, past the disabled buttons: the handlers themselves must do nothing when no
    // file is loaded. No step waits for a dialog, so Add must not open one.
    page_->ButtonRSAddClick();
    page_->ButtonVerifyClick();
    EXPECT_EQ(tarnex::testfiles::ReadFileText(SpdPath()), damaged);
}

}  // namespace
}  // namespace kelvane_test
