// The output name on the three calculation pages, with real widgets: a name
// typed without its folder is written in the network's folder, where the
// page's "..." picker looks for it, as on the export and topology pages.
#include <gtest/gtest.h>

#include <functional>

#include "Kelvane.Frame.SpatialJoin.h"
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

}  // namespace

}  // namespace kelvane_test
