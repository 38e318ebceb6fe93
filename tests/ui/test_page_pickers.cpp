// The "..." buttons of the pages that write a result, on the sample network:
// each picker is asked to start at the page's current output (the folder of
// the named file, with its name), and an output named without its folder is
// taken in the network's folder, where the page's default output goes, not
// in the program's working folder.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "Kelvane.Frame.ExportNetwork.h"
#include "Kelvane.Frame.OutputPanel.h"
#include "test_calc_pages_fixture.h"

namespace kelvane_test {
namespace {

using PagePickersTest = CalcPagesTest;

TEST_F(PagePickersTest, TheOutputFilePickerStartsAtTheCurrentOutput) {
    const struct {
        const char* Action;
        const char* Default;
    } pages[] = {
        {"ActionIsochrone", "isochrone"},
        {"ActionDistanceMatrix", "distance_matrix"},
        {"ActionSpatialJoin", "spatialjoin"},
    };
    const std::string net = Net().FolderPath;
    for (const auto& p : pages) {
        SCOPED_TRACE(p.Action);
        Child(p.Action)->trigger();
        QApplication::processEvents();
        QLineEdit* edit = Control<QLineEdit>("EditFolder");
        ASSERT_NE(edit, nullptr);
        // The text as shown, then one typed without a folder.
        const std::pair<QString, std::string> starts[] = {
            {edit->text(), net + "/" + p.Default},
            {"mine", net + "/mine"},
            {"sub/mine", net + "/sub/mine"},
        };
        for (const auto& [text, start] : starts) {
            edit->setText(text);
            prompts_.Records.clear();
            ClickOn("SpeedButtonFolder");
            ASSERT_EQ(prompts_.Records.size(), 1u);
            EXPECT_EQ(prompts_.Records[0].Kind, "SelectSaveFile");
            EXPECT_EQ(prompts_.Records[0].Title, "Output File");
            EXPECT_EQ(prompts_.Records[0].Text, start);
            // Cancel leaves the text as it was.
            EXPECT_EQ(edit->text(), text);
        }
        // The chosen file replaces the text.
        prompts_.Script.emplace_back(std::optional<std::string>(Path("chosen")));
        ClickOn("SpeedButtonFolder");
        EXPECT_EQ(edit->text().toStdString(), Path("chosen"));
    }
}

// The export page's folder: the picker starts in it, and a folder typed
// without its path lies in the network's folder for the picker and for the
// export alike.
TEST_F(PagePickersTest, TheExportFolderPickerAndTheExportTakeAFolderInTheNetworksFolder) {
    Child("ActionNetworkExport")->trigger();
    QApplication::processEvents();
    auto* page = dynamic_cast<TFrameExportNetwork*>(Controller().CurrentFrame());
    ASSERT_NE(page, nullptr);
    const std::string net = Net().FolderPath;
    for (const auto& [text, start] : std::vector<std::pair<std::string, std::string>>{
             {net, net}, {"out", net + "/out"}, {Path("elsewhere"), Path("elsewhere")}}) {
        page->PanelBottom->EditFolder->setText(QString::fromStdString(text));
        prompts_.Records.clear();
        ClickOn("SpeedButtonFolder");
        ASSERT_EQ(prompts_.Records.size(), 1u);
        EXPECT_EQ(prompts_.Records[0].Kind, "SelectFolder");
        EXPECT_EQ(prompts_.Records[0].Text, start);
    }
    fs::create_directories(net + "/out");
    page->PanelBottom->EditFolder->setText("out");
    ClickOn("cbExportNodes");
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Network Export Completed"}));
    EXPECT_TRUE(fs::exists(net + "/out/Nodes.shp"));
}

}  // namespace
}  // namespace kelvane_test
