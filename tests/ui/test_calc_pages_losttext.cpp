// The spatial-join page over a point table whose .cpg says UTF-8, with IDs
// that the output's code page (1252) cannot hold: the end box says "File
// generated" and, on the next line, how many IDs lost characters and the
// first as the table holds it.
#include <gtest/gtest.h>

#include <QAction>

#include "Kelvane.Frame.SpatialJoin.h"
#include "Kelvane.LostText.h"
#include "foundation/tarnex_format.h"
#include "test_calc_pages_fixture.h"

namespace kelvane_test {

namespace {

class LostTextPageTest : public CalcPagesTest {
public:
    void AddTables() override {
        std::vector<TPointRow> rows;
        const char* ids[] = {"Łódź Ω 0", "Zürich", "Łódź Ω 1", "plain"};
        for (int i = 0; i < 4; ++i) rows.push_back({ids[i], tarnex::TFloatPoint{5.01 + 0.005 * i, 50.01}});
        WriteRows("utf8ids.shp", rows, "UTF-8");
    }
};

TEST_F(LostTextPageTest, TheJoinSaysBesideFileGeneratedWhatItsIdsLost) {
    Child<QAction>("ActionSpatialJoin")->trigger();
    QApplication::processEvents();
    Choose("ComboBoxTable", TableEntry("utf8ids.shp"));
    Choose("ComboBoxIDField", "ID");
    Control<QLineEdit>("EditFolder")->setText(QString::fromStdString(Net().FolderPath + "/utf8join"));
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(),
              std::vector<std::string>{std::string(MsgJoinFileGenerated) + "\n" +
                                       tarnex::Format(MsgLostTextMany, {2, "PointID", "Łódź Ω 0"})});
    EXPECT_EQ(LastIcon(), TMsgDlgType::mtInformation);
}

}  // namespace

}  // namespace kelvane_test
