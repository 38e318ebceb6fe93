// The isochrone page on the sample network with real widgets: its captions
// and defaults, the method table, steps in the order of their values, a run
// behind the real
// progress window read back with GDAL, the refusals, the saved settings and
// numbers typed under either decimal separator.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

#include <unistd.h>

#include <clocale>
#include <functional>
#include <future>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.Dialogs.ExecuteThread.h"
#include "Kelvane.Frame.Isochrone.h"
#include "Kelvane.SafeName.h"
#include "enter_filter_installed.h"
#include "modal_watch.h"
#include "support/items_reported_in_turn.h"
#include "test_calc_pages_fixture.h"

namespace kelvane_test {

namespace {

class IsochronePageTest : public CalcPagesTest {
public:
    void AddTables() override {
        WriteRows("dup.shp", {{"a1", tarnex::TFloatPoint{5.01, 50.01}}, {"A1", tarnex::TFloatPoint{5.02, 50.01}}});
        WriteRows("nopoints.shp", {});
        CutSaid = WriteCutPoints("cut.shp", 12, 8);
    }
    // What the refusal of cut.shp's ID field says.
    std::string CutSaid;
    TFrameIsochrone* Open() {
        form_->Client().Isochrone();
        QApplication::processEvents();
        auto* page = dynamic_cast<TFrameIsochrone*>(Controller().CurrentFrame());
        EXPECT_NE(page, nullptr);
        return page;
    }
    void AddStep(const char* AText) {
        QLineEdit* e = Control<QLineEdit>("EditStep");
        e->clear();
        QTest::keyClicks(e, AText);
        ClickOn("ButtonAdd");
    }
    void SetCheck(const char* AName, bool AChecked) {
        if (Control<QCheckBox>(AName)->isChecked() != AChecked) ClickOn(AName);
    }
    // Every step deleted as a hand does it.
    void ClearSteps() {
        QListWidget* l = Control<QListWidget>("ListBoxSteps");
        while (l->count() > 0) {
            l->setCurrentRow(0);
            ClickOn("ButtonDelete");
        }
    }
    std::vector<std::string> Steps() const {
        std::vector<std::string> v;
        QListWidget* l = Control<QListWidget>("ListBoxSteps");
        for (int i = 0; i < l->count(); ++i) v.push_back(l->item(i)->text().toStdString());
        return v;
    }
    void ChooseMethod(int AMethod) { ClickOn(("RadioButtonMethod" + std::to_string(AMethod)).c_str()); }
    // The sample points with their names, ready to run.
    void ChoosePoints() {
        Choose("ComboBoxTable", SampleTable());
        Choose("ComboBoxField", "NAME");
    }
    std::string NetworkIni() const { return tarnex::testfiles::ReadFileText(Net().SettingsFileName()); }
    std::string Output(const char* AName) const { return Net().FolderPath + "/" + AName; }
};

TEST_F(IsochronePageTest, ShowsEveryCaptionHintAndDefault) {
    TFrameIsochrone* page = Open();
    ASSERT_NE(page, nullptr);
    const std::vector<std::pair<const char*, const char*>> texts = {
        {"GroupBoxCalculation", "Method"}, {"Label4", "(*) = One table as output per input record"},
        {"Label7", "(+) = Node based (less accurate)"}, {"GroupBoxInput", "Input"}, {"LabelTable", "Table"},
        {"LabelField", "ID Field"}, {"LabelStep", "Step"}, {"ButtonAdd", "Add"}, {"ButtonDelete", "Delete"},
        {"GroupBoxOptions", "Options"}, {"CheckBoxKeepIslands", "Keep Islands"}, {"CheckBoxKeepHoles", "Keep Holes"},
        {"CheckBoxDoughnut", "Doughnut"}, {"CheckBoxSmoothing", "Smoothing"}, {"LabelAddNodes", "Add Nodes"},
        {"LabelAngle", "Angle"}, {"LabelFolder", "Output Filename (no extension needed)"},
        {"SpeedButtonFolder", "..."}, {"ButtonExecute", "Execute"},
    };
    ExpectCaptions(texts);
    for (int i = 0; i < 8; ++i) {
        auto* b = Control<QRadioButton>(("RadioButtonMethod" + std::to_string(i)).c_str());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text().toStdString(), IsochroneMethodCaptions[i]);
        EXPECT_EQ(b->isChecked(), i == 2) << i;
    }
    EXPECT_EQ(std::string(IsochroneMethodCaptions[0]), "Link-based (+)");
    EXPECT_EQ(std::string(IsochroneMethodCaptions[7]), "Service area");
    EXPECT_EQ(Control<QLineEdit>("EditAddNodes")->toolTip().toStdString(), "Max distance (km) between nodes");
    QSpinBox* angle = Control<QSpinBox>("SpinEditAngle");
    EXPECT_EQ(angle->toolTip().toStdString(), "In degrees, 0-45");
    EXPECT_EQ(angle->value(), 0);
    EXPECT_EQ(angle->minimum(), 0);
    EXPECT_EQ(angle->maximum(), 45);
    EXPECT_FALSE(Control<QPushButton>("ButtonDelete")->isEnabled());
    EXPECT_EQ(Items("ComboBoxTable").front(), PickATable);
    EXPECT_NE(Control<QComboBox>("ComboBoxTable")->findText(QString::fromStdString(SampleTable())), -1);
    EXPECT_EQ(Control<QLineEdit>("EditFolder")->text().toStdString(), Output("isochrone"));
    // "Vehicle 1" takes the shortest route.
    EXPECT_EQ(Control<QGroupBox>("GroupBoxSteps")->title().toStdString(), StepsInKm);
}

TEST_F(IsochronePageTest, TheMethodEnablesItsControls) {
    ASSERT_NE(Open(), nullptr);
    // Per method: Doughnut, Smoothing, Keep Holes, Keep Islands, Add Nodes,
    // Angle, ID Field ("1" enabled).
    const char* expected[8] = {"0000001", "0000001", "1100011", "1111110",
                               "1111101", "1101100", "0001101", "0011101"};
    const char* names[7] = {"CheckBoxDoughnut", "CheckBoxSmoothing", "CheckBoxKeepHoles", "CheckBoxKeepIslands",
                            "EditAddNodes", "SpinEditAngle", "ComboBoxField"};
    for (int m = 0; m < 8; ++m) {
        ChooseMethod(m);
        std::string got;
        for (const char* n : names) got += Control(n)->isEnabled() ? '1' : '0';
        EXPECT_EQ(got, expected[m]) << IsochroneMethodCaptions[m];
        EXPECT_TRUE(Control("ListBoxSteps")->isEnabled());
        EXPECT_TRUE(Control("EditStep")->isEnabled());
        EXPECT_TRUE(Control("ButtonAdd")->isEnabled());
        EXPECT_EQ(Control("LabelAddNodes")->isEnabled(), Control("EditAddNodes")->isEnabled());
        EXPECT_EQ(Control("LabelAngle")->isEnabled(), Control("SpinEditAngle")->isEnabled());
        EXPECT_EQ(Control("LabelField")->isEnabled(), Control("ComboBoxField")->isEnabled());
    }
}

TEST_F(IsochronePageTest, LinkBasedPerRecordWritesOneFilePerPointBehindTheProgressWindow) {
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    for (const char* s : {"5", "10", "15"}) AddStep(s);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"5", "10", "15"}));
    EXPECT_NE(NetworkIni().find("Steps=5,10,15"), std::string::npos);
    ChooseMethod(1);
    for (const char* n : {"CheckBoxKeepIslands", "CheckBoxKeepHoles", "CheckBoxDoughnut", "CheckBoxSmoothing",
                          "EditAddNodes", "SpinEditAngle"})
        EXPECT_FALSE(Control(n)->isEnabled()) << n;
    ChoosePoints();
    // The first event the run lets through is served by the progress window.
    QString modal;
    QTimer::singleShot(0, [&modal] {
        if (QWidget* w = QApplication::activeModalWidget()) modal = w->objectName();
    });
    ClickOn("ButtonExecute");
    EXPECT_EQ(modal.toStdString(), "DialogExecuteThread");
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgFileGenerated});
    EXPECT_EQ(LastIcon(), TMsgDlgType::mtInformation);

    const auto points = tarnex::gistest::ReadWithOgr(ShpFolder() + "/points.shp");
    ASSERT_EQ(points.Features.size(), 15u);
    const int name = points.FieldIndex("name");
    ASSERT_GE(name, 0);
    for (const auto& p : points.Features) {
        const std::string file = PerRecordFileName(Output("isochrone"), p.Values[static_cast<size_t>(name)]) + ".shp";
        const auto layer = tarnex::gistest::ReadWithOgr(file);
        EXPECT_TRUE(layer.Opened) << file << " " << layer.Error;
        EXPECT_GT(layer.Features.size(), 0u) << file;
    }
    EXPECT_EQ(FilesStartingWith(Net().FolderPath, "isochrone_").size(), 15u * 5u);  // shp, shx, dbf, prj, cpg
}

// Each row: what makes the run wrong, and the message that refuses it.
struct Refusal {
    const char* Name;
    std::function<void(IsochronePageTest&)> Set;
    std::string Message;
};

class IsochroneRefusalTest : public IsochronePageTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(IsochroneRefusalTest, RefusesWithItsMessageAndWritesNothing) {
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    AddStep("5");
    ChoosePoints();
    GetParam().Set(*this);
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{GetParam().Message});
    EXPECT_EQ(LastIcon(), TMsgDlgType::mtError);
    EXPECT_TRUE(FilesStartingWith(Net().FolderPath, "isochrone").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Page, IsochroneRefusalTest,
    ::testing::Values(
        Refusal{"NoActiveVehicle", [](IsochronePageTest& t) { t.Vehicle().SetActive(false); }, MsgNoActiveVehicle},
        Refusal{"NoTable", [](IsochronePageTest& t) { t.Choose("ComboBoxTable", PickATable); },
                MsgTableMustBeSelected},
        Refusal{"NoField", [](IsochronePageTest& t) { t.Choose("ComboBoxField", PickAField); },
                MsgFieldMustBeSelected},
        Refusal{"RepeatedIdByCase",
                [](IsochronePageTest& t) {
                    t.Choose("ComboBoxTable", CalcPagesTest::TableEntry("dup.shp"));
                    t.Choose("ComboBoxField", "ID");
                },
                "Field ID is not unique. Please choose another\nRecords 1 and 2 hold \"a1\" and \"A1\", which "
                "name one file"},
        Refusal{"AddNodesNotANumber",
                [](IsochronePageTest& t) { t.Control<QLineEdit>("EditAddNodes")->setText("x1"); },
                MsgInvalidAddNodes},
        Refusal{"AddNodesNegative",
                [](IsochronePageTest& t) { t.Control<QLineEdit>("EditAddNodes")->setText("-1"); },
                MsgNegativeAddNodes},
        Refusal{"NoStep",
                [](IsochronePageTest& t) { t.ClearSteps(); }, MsgNoStep},
        Refusal{"OutputEmpty", [](IsochronePageTest& t) { t.Control<QLineEdit>("EditFolder")->clear(); },
                MsgOutputEmpty}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.Name); });

// A points table cut inside record 8: the records from there on read the
// ID 0, and the refusal names the value, two records that hold it and the
// table's damage, in one box; nothing is written.
TEST_F(IsochronePageTest, ATableCutShortIsRefusedNamingTheRepeatAndTheDamage) {
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    AddStep("5");
    Choose("ComboBoxTable", TableEntry("cut.shp"));
    Choose("ComboBoxField", "ID");
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{CutSaid});
    EXPECT_EQ(LastIcon(), TMsgDlgType::mtError);
    EXPECT_TRUE(FilesStartingWith(Net().FolderPath, "isochrone").empty());
}

TEST_F(IsochronePageTest, AMissingOutputFolderIsNamed) {
    ASSERT_NE(Open(), nullptr);
    AddStep("5");
    ChoosePoints();
    const std::string folder = Path("none");
    Control<QLineEdit>("EditFolder")->setText(QString::fromStdString(folder + "/iso"));
    ClickOn("ButtonExecute");
    EXPECT_EQ(LastMessage(), MsgOutputFolderMissing + folder);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(IsochronePageTest, AReadOnlyOutputFolderIsSaidBeforeAnyFile) {
    ASSERT_NE(Open(), nullptr);
    ChooseMethod(1);
    ChoosePoints();
    const std::string folder = Path("locked");
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // A privileged user writes anywhere in a folder of the disk; the process
    // folder of the system refuses new files for everyone.
    const std::string locked = ::geteuid() == 0 ? std::string("/proc") : folder;
    Control<QLineEdit>("EditFolder")->setText(QString::fromStdString(locked + "/iso"));
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgOutputFolderReadOnly + locked});
    EXPECT_EQ(LastIcon(), TMsgDlgType::mtError);
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(folder));
}

// The steps are listed and kept in the order of their values, decimals
// among them, whatever the order they were added in; so they come back.
TEST_F(IsochronePageTest, StepsAreListedAndSavedInTheOrderOfTheirValues) {
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    const std::string half = WithUserSeparator("7.5"), quarter = WithUserSeparator("10.25");
    for (const std::string& s : {std::string("10"), std::string("5"), half, std::string("15"), quarter,
                                 std::string("100"), std::string("0.5")})
        AddStep(WithUserSeparator(s).c_str());
    const std::vector<std::string> byValue = {WithUserSeparator("0.5"), "5", half, "10", quarter, "15", "100"};
    EXPECT_EQ(Steps(), byValue);
    EXPECT_NE(NetworkIni().find("Steps=0.5,5,7.5,10,10.25,15,100\r\n"), std::string::npos) << NetworkIni();
    Stop();
    StartOnSample();
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Steps(), byValue);
}

// Enter in the Step box adds the step, as Add does. A key held down adds
// nothing more: the box it emptied gives no error box for the repeats,
// marked as such or (under X) a release and a press of one time.
TEST_F(IsochronePageTest, EnterInTheStepBoxAddsTheStepOnceHoweverLongHeld) {
    const TEnterFilterInstalled enter;
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    QLineEdit* e = Control<QLineEdit>("EditStep");
    e->setFocus();
    ASSERT_TRUE(e->hasFocus());
    const std::vector<std::string> added{WithUserSeparator("12.5")};
    QTest::keyClicks(e, QString::fromStdString(added[0]));
    prompts_.Records.clear();
    HoldEnter(e, 1000);
    EXPECT_EQ(Steps(), added);
    EXPECT_TRUE(e->text().isEmpty());
    EXPECT_NE(NetworkIni().find("Steps=12.5\r\n"), std::string::npos) << NetworkIni();
    EXPECT_TRUE(Messages().empty());
    // Pressed again on the empty box, it says so as Add does.
    SendKey(e, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, false, 3000);
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgInvalidStep});
    EXPECT_EQ(Steps(), added);
}

TEST_F(IsochronePageTest, BadStepsAreRefusedAndLargeOrManyStepsRun) {
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    for (const char* bad : {"0", "", "000"}) {
        prompts_.Records.clear();
        AddStep(bad);
        EXPECT_EQ(Messages(), std::vector<std::string>{MsgInvalidStep}) << "'" << bad << "'";
        EXPECT_TRUE(Steps().empty());
    }
    // Letters never reach the edit: "1e9" types as "19".
    QLineEdit* e = Control<QLineEdit>("EditStep");
    e->clear();
    QTest::keyClicks(e, "1e9");
    EXPECT_EQ(e->text().toStdString(), "19");
    e->clear();

    // A step of a thousand million reaches the whole network.
    prompts_.Records.clear();
    AddStep("1000000000");
    ChooseMethod(0);
    ChoosePoints();
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgFileGenerated});
    EXPECT_GT(tarnex::gistest::ReadWithOgr(Output("isochrone") + ".shp").Features.size(), 0u);

    // A thousand steps.
    Control<QListWidget>("ListBoxSteps")->clear();
    for (int i = 1; i <= 1000; ++i) AddStep(std::to_string(i).c_str());
    EXPECT_EQ(Steps().size(), 1000u);
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgFileGenerated});
}

// A table without a single record with a point: one error box naming the
// table, before any work, for every method; no success box, no file. The
// box says "Error: " as the others do, and shows once the progress dialog
// has gone (a box under it is hidden where no window manager raises it).
TEST_F(IsochronePageTest, ATableWithoutPointsIsSaidOnceAndNothingIsWritten) {
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    AddStep("5");
    const std::string said = "Error: Table " + TableEntry("nopoints.shp") + " has no records with a point";
    TModalWatch watch(prompts_);
    for (int method = 0; method < 8; ++method) {
        SCOPED_TRACE(IsochroneMethodCaptions[method]);
        ChooseMethod(method);
        Choose("ComboBoxTable", TableEntry("nopoints.shp"));
        if (Control("ComboBoxField")->isEnabled()) Choose("ComboBoxField", "ID");
        prompts_.Records.clear();
        ClickOn("ButtonExecute");
        EXPECT_EQ(Messages(), std::vector<std::string>{said});
        EXPECT_EQ(LastIcon(), TMsgDlgType::mtError);
        EXPECT_EQ(watch.BoxesOverAModalWindow, 0);
        EXPECT_TRUE(FilesStartingWith(Net().FolderPath, "isochrone").empty());
    }
}

// A cancel read while a record is worked out abandons that record: the page
// says "File generated partially" when files of earlier records were put in
// place, and that nothing was written when the first record was cancelled.
TEST_F(IsochronePageTest, PartiallyIsSaidWhenTheCancelLeftEarlierFilesInPlace) {
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    AddStep("5");
    ChooseMethod(1);
    ChoosePoints();
    TSynchronousProgressHost sync;
    SetProgressHost(&sync);
    // Each record reports once before its files are put in place; the
    // reports of placing the points come first.
    ClickOn("ButtonExecute");
    ASSERT_GE(sync.Last.Steps.size(), 2u);
    ASSERT_EQ(sync.Last.Steps[1].Text, MsgLocatingPoints);
    const int32_t locating = sync.Last.Steps[1].Reports;
    EXPECT_EQ(sync.Last.Reports, locating + 15);  // the sample's 15 points
    for (const std::string& f : FilesStartingWith(Net().FolderPath, "isochrone_")) fs::remove(Net().FolderPath + "/" + f);
    sync.CancelAtReport = locating + 15;  // while the last record is worked out
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgFileGeneratedPartially});
    EXPECT_EQ(sync.Last.Reports, locating + 15);
    EXPECT_EQ(FilesStartingWith(Net().FolderPath, "isochrone_").size(), 14u * 5u);
    sync.CancelAtReport = locating + 1;  // while the first is
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgCancelledNothingWritten});
    SetProgressHost(&host_);
}

// Thousands of points, so that the whole-table methods have searches left
// to stop when the cancel comes, on the machine's threads; their workers
// wait for each report, so that the cancel comes with searches left
// whatever the machine's load.
class IsochroneManyPointsTest : public IsochronePageTest {
public:
    void AddTables() override {
        IsochronePageTest::AddTables();
        WritePoints("many.shp", 3000);
    }

private:
    tarnex_test::TItemsReportedInTurn inTurn_;
};

// A cancel while a whole-table method runs stops its searches: the page says
// "File generated partially"; without a cancel the bar moves while it runs
// and the page says "File generated"; a cancel before the searches writes
// nothing and says so.
TEST_F(IsochroneManyPointsTest, ACancelStopsAWholeTableMethodAndIsSaidPartially) {
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    AddStep("100");
    TSynchronousProgressHost sync;
    SetProgressHost(&sync);
    // (The link-based (+) method and the alpha shapes are cut short the
    // same way; the job's tests run them.)
    for (const int method : {3, 7}) {
        SCOPED_TRACE(IsochroneMethodCaptions[method]);
        ChooseMethod(method);
        // Sites every 2 m along the links: each start's search is costed on
        // tens of thousands of sites, work enough for the machine's threads
        // to be busy when the cancel comes.
        Control<QLineEdit>("EditAddNodes")->setText(QString::fromStdString(WithUserSeparator("0.002")));
        Choose("ComboBoxTable", TableEntry("many.shp"));
        if (Control("ComboBoxField")->isEnabled()) Choose("ComboBoxField", "ID");
        sync.CancelAtReport = 0;
        prompts_.Records.clear();
        // The first line of each box: the service areas add a line for the
        // starts that got no area of their own.
        const auto firstLines = [this] {
            std::vector<std::string> v;
            for (const std::string& m : Messages()) v.push_back(m.substr(0, m.find('\n')));
            return v;
        };
        ClickOn("ButtonExecute");
        EXPECT_EQ(firstLines(), std::vector<std::string>{MsgFileGenerated});
        // The searches report after the nearest locations of the points.
        ASSERT_GE(sync.Last.Steps.size(), 3u);
        ASSERT_EQ(sync.Last.Steps[1].Text, MsgLocatingPoints);
        const int32_t locating = sync.Last.Steps[1].Reports;
        const int32_t wholeReports = sync.Last.Reports - locating;
        EXPECT_GT(wholeReports, 2);
        for (const char* ext : {".shp", ".shx", ".dbf"}) std::filesystem::remove(Output("isochrone") + ext);
        sync.CancelAtReport = locating + 2;
        prompts_.Records.clear();
        ClickOn("ButtonExecute");
        EXPECT_EQ(firstLines(), std::vector<std::string>{MsgFileGeneratedPartially});
        // The searches stopped soon after the cancel; the file is there.
        EXPECT_LT(sync.Last.Reports - locating, wholeReports / 2);
        EXPECT_GT(tarnex::gistest::ReadWithOgr(Output("isochrone") + ".shp").Features.size(), 0u);

        // A cancel while the points are located stops the run before any
        // output: the page says so, and the file of the run before stays
        // as it was.
        ASSERT_GT(locating, 2);
        const std::string before = tarnex::testfiles::ReadFileText(Output("isochrone") + ".shp");
        sync.CancelAtReport = 2;
        prompts_.Records.clear();
        ClickOn("ButtonExecute");
        EXPECT_EQ(Messages(), std::vector<std::string>{MsgCancelledNothingWritten});
        EXPECT_EQ(sync.Last.Steps.back().Text, MsgLocatingPoints);
        EXPECT_EQ(tarnex::testfiles::ReadFileText(Output("isochrone") + ".shp"), before);
    }
    SetProgressHost(&host_);
}

// The page's run behind the real window, watched on its way: at the first
// report of the searches the real Cancel is pressed; when the job says it
// writes what it has, the worker holds there (as while it writes) until the
// UI thread, waiting for it, has looked at the real dialog.
class TWatchedRunHost final : public ProgressHost {
public:
    explicit TWatchedRunHost(TQtProgressHost& AHost) : FHost(AHost) {}
    void RunModal(const TProgressTask& ATask, const TProgressOptions& AOptions) override {
        FHost.RunModal(
            [&](TProgressReporter& r) {
                TWatch watch(r, *this);
                ATask(watch);
            },
            AOptions);
    }
    void RunHere(const TProgressTask& ATask) override { FHost.RunHere(ATask); }

    // What the UI thread saw (read after the run).
    bool ShownAfterCancel = false;
    bool ShownWhileWriting = false;
    bool Busy = false;
    bool CancelEnabled = true;
    std::string TextWhileWriting;

private:
    static TDialogExecuteThread* Dialog() {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<TDialogExecuteThread*>(w); d && d->isVisible()) return d;
        return nullptr;
    }
    struct TWatch final : TProgressReporter {
        TWatch(TProgressReporter& AR, TWatchedRunHost& AH) : R(AR), H(AH) {}
        bool Report(int32_t P) override {
            if (Searching && !Pressed) {
                Pressed = true;
                R.Synchronize([&] {
                    TDialogExecuteThread* d = Dialog();
                    if (!d) return;
                    QTest::mouseClick(d->findChild<QPushButton*>("ButtonCancel"), Qt::LeftButton);
                    H.ShownAfterCancel = d->isVisible();
                });
            }
            return R.Report(P);
        }
        void SetMax(int32_t M) override { R.SetMax(M); }
        void StartRemainingTime() override { R.StartRemainingTime(); }
        void SetText(const std::string& T) override {
            Searching = T == MsgSearchingFromPoints;
            R.SetText(T);
        }
        void StartUncancellable(const std::string& T) override {
            R.StartUncancellable(T);
            std::promise<void> seen;
            R.Synchronize([&] {
                QTimer::singleShot(0, [&] {
                    if (TDialogExecuteThread* d = Dialog()) {
                        H.ShownWhileWriting = true;
                        H.TextWhileWriting = d->findChild<QLabel*>("LabelText")->text().toStdString();
                        H.Busy = d->findChild<QProgressBar*>("ProgressBar")->maximum() == 0;
                        H.CancelEnabled = d->findChild<QPushButton*>("ButtonCancel")->isEnabled();
                    }
                    seen.set_value();
                });
            });
            seen.get_future().wait();
        }
        void Close() override { R.Close(); }
        void Synchronize(const std::function<void()>& AProc) override { R.Synchronize(AProc); }

        TProgressReporter& R;
        TWatchedRunHost& H;
        bool Searching = false, Pressed = false;
    };
    TQtProgressHost& FHost;
};

// Cancel pressed in the real window while the Voronoi-based method searches:
// the window stays, says that the finished part is written and cannot be
// stopped, with a busy bar and Cancel disabled, until the work has ended;
// then the page says "File generated partially" and the file is there.
TEST_F(IsochroneManyPointsTest, AfterCancelTheWindowShowsTheWritingUntilTheWorkEnds) {
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    AddStep("100");
    ChooseMethod(3);
    Control<QLineEdit>("EditAddNodes")->setText(QString::fromStdString(WithUserSeparator("0.002")));
    Choose("ComboBoxTable", TableEntry("many.shp"));
    TWatchedRunHost watched(host_);
    SetProgressHost(&watched);
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    SetProgressHost(&host_);
    EXPECT_TRUE(watched.ShownAfterCancel);
    EXPECT_TRUE(watched.ShownWhileWriting);
    EXPECT_EQ(watched.TextWhileWriting, MsgWritingFinishedPart);
    EXPECT_TRUE(watched.Busy);
    EXPECT_FALSE(watched.CancelEnabled);
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgFileGeneratedPartially});
    EXPECT_GT(tarnex::gistest::ReadWithOgr(Output("isochrone") + ".shp").Features.size(), 0u);
    // The window is gone with the work.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<TDialogExecuteThread*>(w)) { EXPECT_FALSE(d->isVisible()); }
}

TEST_F(IsochronePageTest, AnAngleStaysWithin0To45) {
    ASSERT_NE(Open(), nullptr);
    QSpinBox* angle = Control<QSpinBox>("SpinEditAngle");
    angle->setValue(60);
    EXPECT_EQ(angle->value(), 45);
    angle->setValue(-5);
    EXPECT_EQ(angle->value(), 0);
    // A settings file that says more shows the largest angle.
    Net().Isochrone().Angle = 99;
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Control<QSpinBox>("SpinEditAngle")->value(), 45);
}

// As the guide says: the steps and options are kept with the network; the
// method, table and ID field are not.
TEST_F(IsochronePageTest, ReopeningShowsTheSavedStepsAndOptionsAndResetsTheOutputName) {
    ASSERT_NE(Open(), nullptr);
    Choose("ComboBoxTable", SampleTable());
    ClearSteps();
    AddStep("7");
    AddStep("12");
    ChooseMethod(3);
    SetCheck("CheckBoxKeepIslands", true);
    SetCheck("CheckBoxSmoothing", true);
    SetCheck("CheckBoxKeepHoles", false);
    SetCheck("CheckBoxDoughnut", false);
    QLineEdit* add = Control<QLineEdit>("EditAddNodes");
    add->clear();
    // Typed as the user's regional settings write it.
    const std::string addNodes = WithUserSeparator("0.25");
    QTest::keyClicks(add, QString::fromStdString(addNodes));
    Control<QSpinBox>("SpinEditAngle")->setValue(30);
    Control<QLineEdit>("EditFolder")->setText("/elsewhere/out");

    // A new run of the program reads the network's settings file.
    Stop();
    StartOnSample();
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"7", "12"}));
    EXPECT_TRUE(Control<QCheckBox>("CheckBoxKeepIslands")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>("CheckBoxSmoothing")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("CheckBoxKeepHoles")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("CheckBoxDoughnut")->isChecked());
    EXPECT_EQ(Control<QLineEdit>("EditAddNodes")->text().toStdString(), addNodes);
    EXPECT_DOUBLE_EQ(Net().Isochrone().AddNodes, 0.25);
    EXPECT_EQ(Control<QSpinBox>("SpinEditAngle")->value(), 30);
    EXPECT_EQ(Control<QLineEdit>("EditFolder")->text().toStdString(), Output("isochrone"));
    // The method and the table are not kept.
    EXPECT_TRUE(Control<QRadioButton>("RadioButtonMethod2")->isChecked());
    EXPECT_EQ(Control<QComboBox>("ComboBoxTable")->currentIndex(), 0);

    // Nor once another page has been shown; the steps are.
    ChooseMethod(3);
    Choose("ComboBoxTable", SampleTable());
    Click(Node("Sample Town"));
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(Control<QRadioButton>("RadioButtonMethod2")->isChecked());
    EXPECT_EQ(Control<QComboBox>("ComboBoxTable")->currentIndex(), 0);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"7", "12"}));
}

TEST_F(IsochronePageTest, TheFolderButtonPicksTheOutputFile) {
    ASSERT_NE(Open(), nullptr);
    const std::string chosen = Path("iso_out");
    prompts_.Script.emplace_back(std::optional<std::string>(chosen));
    ClickOn("SpeedButtonFolder");
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Kind, "SelectSaveFile");
    EXPECT_EQ(prompts_.Records[0].Title, "Output File");
    EXPECT_EQ(prompts_.Records[0].Text, Output("isochrone"));
    EXPECT_EQ(Control<QLineEdit>("EditFolder")->text().toStdString(), chosen);
    // Cancel keeps the name.
    ClickOn("SpeedButtonFolder");
    EXPECT_EQ(Control<QLineEdit>("EditFolder")->text().toStdString(), chosen);
}

TEST_F(IsochronePageTest, TheStepsCaptionFollowsTheVehiclesCriterion) {
    Vehicle().RouteCriteria = 1;
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Control<QGroupBox>("GroupBoxSteps")->title().toStdString(), StepsInMinutes);
    Vehicle().RouteCriteria = 0;
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Control<QGroupBox>("GroupBoxSteps")->title().toStdString(), StepsInKm);
}

// A vehicle activated from the tree while the page is shown (the menu of the
// vehicle's node, which the tree still has selected): the caption follows at
// once, so the user types steps in the unit the run reads them in.
TEST_F(IsochronePageTest, TheStepsCaptionFollowsAVehicleActivatedWhileThePageIsShown) {
    prompts_.Script.emplace_back(std::optional<std::string>("Fast"));
    ChooseFromMenu("Vehicles", "Add Vehicle");
    ASSERT_NE(NodeAs<TVehicleNode>("Fast"), nullptr);
    NodeAs<TVehicleNode>("Fast")->Vehicle()->RouteCriteria = 1;
    const struct {
        const char* Vehicle;
        const char* Before;
        const char* After;
    } steps[] = {{"Fast", StepsInKm, StepsInMinutes}, {"Vehicle 1", StepsInMinutes, StepsInKm}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Vehicle);
        Click(Node(s.Vehicle));
        TFrameIsochrone* page = Open();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Control<QGroupBox>("GroupBoxSteps")->title().toStdString(), s.Before);
        ASSERT_TRUE(RightClick(Node(s.Vehicle)));
        QAction* activate = MenuItem("Activate");
        ASSERT_NE(activate, nullptr);
        Controller().PopupMenu()->hide();
        activate->trigger();
        QApplication::processEvents();
        ASSERT_EQ(Controller().CurrentFrame(), page);
        EXPECT_EQ(Net().Vehicles().Active(), NodeAs<TVehicleNode>(s.Vehicle)->Vehicle());
        EXPECT_EQ(Control<QGroupBox>("GroupBoxSteps")->title().toStdString(), s.After);
    }
}

// Under a decimal comma (de_DE).
class IsochroneCommaTest : public IsochronePageTest {
protected:
    void SetUp() override {
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = old ? old : "C";
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
        IsochronePageTest::SetUp();
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        IsochronePageTest::TearDown();
    }
    std::string saved_;
};

TEST_F(IsochroneCommaTest, AStepIsTypedWithACommaStoredWithAPointAndShownWithAComma) {
    ASSERT_NE(Open(), nullptr);
    QLineEdit* e = Control<QLineEdit>("EditStep");
    // The point is no separator here and never reaches the edit.
    QTest::keyClicks(e, "2.5");
    EXPECT_EQ(e->text().toStdString(), "25");
    e->clear();
    ClearSteps();
    AddStep("2,5");
    EXPECT_EQ(Steps(), std::vector<std::string>{"2,5"});
    EXPECT_NE(NetworkIni().find("Steps=2.5"), std::string::npos);
    Stop();
    StartOnSample();
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Steps(), std::vector<std::string>{"2,5"});
}

// Under a decimal comma too the steps go by value.
TEST_F(IsochroneCommaTest, StepsWithACommaAreListedAndSavedInTheOrderOfTheirValues) {
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    for (const char* s : {"10", "7,5", "5", "10,25"}) AddStep(s);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"5", "7,5", "10", "10,25"}));
    EXPECT_NE(NetworkIni().find("Steps=5,7.5,10,10.25\r\n"), std::string::npos) << NetworkIni();
}

TEST_F(IsochroneCommaTest, NumbersTypedBeforeTheRegionalSettingsChangedStillRead) {
    ASSERT_NE(Open(), nullptr);
    ClearSteps();
    AddStep("1,5");
    ChooseMethod(3);
    QLineEdit* add = Control<QLineEdit>("EditAddNodes");
    add->clear();
    QTest::keyClicks(add, "0,5");
    ChoosePoints();
    // The user switches to a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    Control<QLineEdit>("EditStep")->setText("2,5");
    prompts_.Records.clear();
    ClickOn("ButtonAdd");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Steps(), (std::vector<std::string>{"1,5", "2,5"}));
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgFileGenerated});
    EXPECT_DOUBLE_EQ(Net().Isochrone().AddNodes, 0.5);
}

}  // namespace

}  // namespace kelvane_test
