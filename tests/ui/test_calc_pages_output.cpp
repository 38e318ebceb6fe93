// The output name on the three calculation pages, with real widgets: a name
// typed without its folder is written in the network's folder, where the
// page's "..." picker looks for it, as on the export and topology pages.
#include <gtest/gtest.h>

#include <QAction>

#include <functional>
#include <set>
#include <tuple>

#include "Kelvane.Dialogs.ExecuteThread.h"
#include "Kelvane.Frame.SpatialJoin.h"
#include "Kelvane.UiCaller.h"
#include "app/staging_holder.h"
#include "output/Kelvane.OutputMove.h"
#include "test_calc_pages_fixture.h"

namespace kelvane_test {

namespace {

struct TPageCase {
    const char* Name;
    const char* Action;
    // Chooses what the page needs to run on the sample points.
    std::function<void(CalcPagesTest&)> Prepare;
    const char* Generated;
};

void PrintTo(const TPageCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class OutputNameTest : public CalcPagesTest, public ::testing::WithParamInterface<TPageCase> {};

TEST_P(OutputNameTest, ANameWithoutItsFolderIsWrittenInTheNetworksFolder) {
    Child(GetParam().Action)->trigger();
    QApplication::processEvents();
    ASSERT_NE(Controller().CurrentFrame(), nullptr);
    GetParam().Prepare(*this);
    fs::create_directories(Net().FolderPath + "/sub");
    const std::pair<const char*, std::string> names[] = {{"mine", Net().FolderPath}, {"sub/mine", Net().FolderPath + "/sub"}};
    for (const auto& [name, folder] : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(FilesStartingWith(folder, "mine").empty());
        Control<QLineEdit>("EditFolder")->setText(name);
        prompts_.Records.clear();
        ClickOn("ButtonExecute");
        EXPECT_EQ(Messages(), std::vector<std::string>{GetParam().Generated});
        EXPECT_FALSE(FilesStartingWith(folder, "mine").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, OutputNameTest,
    ::testing::Values(TPageCase{"Isochrone", "ActionIsochrone",
                                [](CalcPagesTest& t) {
                                    // One output for all points: link-based.
                                    t.ClickOn("RadioButtonMethod0");
                                    t.Choose("ComboBoxTable", CalcPagesTest::SampleTable());
                                    t.Choose("ComboBoxField", "NAME");
                                    QLineEdit* step = t.Control<QLineEdit>("EditStep");
                                    step->clear();
                                    QTest::keyClicks(step, "1");
                                    t.ClickOn("ButtonAdd");
                                },
                                MsgFileGenerated},
                      TPageCase{"DistanceMatrix", "ActionDistanceMatrix",
                                [](CalcPagesTest& t) {
                                    t.Choose("ComboBoxFromTable", CalcPagesTest::SampleTable());
                                    t.Choose("ComboBoxFromField", "NAME");
                                },
                                MsgFileGenerated},
                      TPageCase{"SpatialJoin", "ActionSpatialJoin",
                                [](CalcPagesTest& t) {
                                    t.Choose("ComboBoxTable", CalcPagesTest::SampleTable());
                                    t.Choose("ComboBoxIDField", "NAME");
                                },
                                MsgJoinFileGenerated}),
    [](const ::testing::TestParamInfo<TPageCase>& i) { return std::string(i.param.Name); });

// The distance-matrix page run again and again to one name, with and
// without route objects, as SHP and as TAB (each to a name of its own): after
// each run the name's files are those of the same run into an empty folder,
// and GDAL reads its rows.
TEST_F(CalcPagesTest, ARerunToANameLeavesOnlyItsOwnFiles) {
    int run = 0;
    for (const auto& [format, stem, table] :
         {std::tuple{"SHP1", "shp_out", ".dbf"}, std::tuple{"TAB1", "tab_out", ".tab"}}) {
        const auto names = [stem = std::string(stem)](const std::string& AFolder) {
            std::set<std::string> v;
            for (const std::string& f : FilesStartingWith(AFolder, stem + ".")) v.insert(f);
            return v;
        };
        SCOPED_TRACE(format);
        Child<QAction>(format)->trigger();
        Child<QAction>("ActionDistanceMatrix")->trigger();
        QApplication::processEvents();
        Choose("ComboBoxFromTable", SampleTable());
        Choose("ComboBoxFromField", "NAME");
        for (const bool routes : {true, false, true}) {
            SCOPED_TRACE(routes ? "with route objects" : "without");
            QCheckBox* box = Control<QCheckBox>("CheckBoxBuildRouteObjects");
            if (box->isChecked() != routes) ClickOn("CheckBoxBuildRouteObjects");
            const std::string fresh = "fresh" + std::to_string(++run);
            fs::create_directories(Net().FolderPath + "/" + fresh);
            for (const std::string& name : {fresh + "/" + stem, std::string(stem)}) {
                Control<QLineEdit>("EditFolder")->setText(QString::fromStdString(name));
                prompts_.Records.clear();
                ClickOn("ButtonExecute");
                EXPECT_EQ(Messages(), std::vector<std::string>{MsgFileGenerated});
            }
            const std::string freshFolder = Net().FolderPath + "/" + fresh;
            EXPECT_EQ(names(Net().FolderPath), names(freshFolder));
            const auto want = tarnex::gistest::ReadWithOgr(freshFolder + "/" + stem + table);
            const auto got = tarnex::gistest::ReadWithOgr(Net().FolderPath + "/" + stem + table);
            ASSERT_TRUE(want.Opened) << want.Error;
            ASSERT_TRUE(got.Opened) << got.Error;
            EXPECT_EQ(got.Features.size(), want.Features.size());
            EXPECT_GT(want.Features.size(), 0u);
        }
    }
}

// While the Spatial Join waits for another program's put-in-place into its
// folder, the user presses Cancel in the real window: the page says the run
// was cancelled with nothing written, and the earlier output stays.
// The click goes through the program's own call into the UI thread.
THolder* sOtherProgram = nullptr;
TUiCaller* sUi = nullptr;

void PressCancelThenLetGo() {
    sUi->Call([] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<TDialogExecuteThread*>(w); d && d->isVisible())
                QTest::mouseClick(d->findChild<QPushButton*>("ButtonCancel"), Qt::LeftButton);
    });
    sOtherProgram->Finish();
}

TEST_F(CalcPagesTest, TheJoinCancelledWhileWaitingForAnotherProgramSaysCancelled) {
    Child<QAction>("ActionSpatialJoin")->trigger();
    QApplication::processEvents();
    Choose("ComboBoxTable", SampleTable());
    Choose("ComboBoxIDField", "NAME");
    Control<QLineEdit>("EditFolder")->setText("joined");
    ClickOn("ButtonExecute");
    ASSERT_EQ(Messages(), std::vector<std::string>{MsgJoinFileGenerated});
    const std::string folder = Net().FolderPath;
    const std::map<std::string, std::string> before = OutputFiles(folder, "joined");
    ASSERT_GE(before.size(), 3u);

    THolder other(folder, THolder::hFolderLock);
    ASSERT_EQ(other.Path, folder);
    TUiCaller ui;
    sOtherProgram = &other;
    sUi = &ui;
    OutputLockWaitHook = PressCancelThenLetGo;
    struct TUnhook {
        ~TUnhook() {
            OutputLockWaitHook = nullptr;
            sOtherProgram = nullptr;
            sUi = nullptr;
        }
    } unhook;
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgCancelledNothingWritten});
    EXPECT_EQ(OutputFiles(folder, "joined"), before);
    EXPECT_EQ(Leftovers(folder), std::vector<std::string>{});
}

}  // namespace

}  // namespace kelvane_test
