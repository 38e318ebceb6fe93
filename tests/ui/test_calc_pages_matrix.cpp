// The distance-matrix and spatial-join pages on the sample network with real
// widgets: captions, "Calculate Both Ways", the same-table field choice, the
// swap, the swap question, the rows written (read back with GDAL) and the
// street-name controls.
#include <gtest/gtest.h>

#include <QLabel>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "Kelvane.BatchJobs.Join.h"
#include "Kelvane.Frame.DistanceMatrix.h"
#include "Kelvane.Frame.Isochrone.h"
#include "Kelvane.Frame.SpatialJoin.h"
#include "support/test_files.h"
#include "test_calc_pages_fixture.h"

namespace kelvane_test {

namespace {

// Drives the distance-matrix, spatial-join and isochrone pages through their widgets and checks
// message boxes, control states and written files. A test opens a page through the form's client,
// picks tables and fields by widget name, presses Execute, then compares the recorded prompts and
// reads the output back from the network's folder. The prompt recorder keeps its records until
// they are cleared, so tests that compare the full message list clear it just before the step
// under test. The point tables are written by the fixtures' AddTables overrides. A last test pins
// the message texts themselves.
class MatrixPageTest : public CalcPagesTest {
public:
    // The first letter of the IDs tells the tables apart in the output: T for ten.shp, R for
    // three.shp. The sizes matter too: the row counts expected below follow from 10 and 3 points,
    // and 1000 against 10 is what brings up the swap question.
    void AddTables() override {
        WritePoints("many.shp", 1000, "M");
        WritePoints("ten.shp", 10, "T");
        WritePoints("three.shp", 3, "R");
        WriteRows("nopoints.shp", {});
        // The helper that cuts the file also returns the refusal to expect, so the test compares
        // against text made for this very table.
        CutSaid = WriteCutPoints("cut.shp", 12, 8);
    }
    // What the refusal of cut.shp's ID field says.
    std::string CutSaid;
    // Opens the page as the form's client does, then lets Qt handle pending events before asking
    // the controller for the current frame. The check is an EXPECT because gtest's ASSERT macros
    // need a function returning void; callers therefore assert on the returned pointer before
    // touching any control.
    TFrameDistanceMatrix* Open() {
        form_->Client().DistanceMatrix();
        QApplication::processEvents();
        auto* page = dynamic_cast<TFrameDistanceMatrix*>(Controller().CurrentFrame());
        EXPECT_NE(page, nullptr);
        return page;
    }
    QCheckBox* BothWays() const { return Control<QCheckBox>("CheckBoxCalculatebothways"); }
    // The page's default output name, without an extension; the caption test checks that the edit
    // box starts with it.
    std::string Output() const { return Net().FolderPath + "/distance_matrix"; }
    // The (from, to) pairs of the matrix output.
    static std::vector<std::pair<std::string, std::string>> Pairs(const std::string& AOutput) {
        // Reads the attribute table alone, since the matrix is judged by its ID columns.
        const auto layer = tarnex::gistest::ReadWithOgr(AOutput + ".dbf");
        EXPECT_TRUE(layer.Opened) << layer.Error;
        const int from = layer.FieldIndex("ID_from"), to = layer.FieldIndex("ID_to");
        std::vector<std::pair<std::string, std::string>> v;
        // A missing column yields an empty list, so the caller's row count fails instead of a
        // negative index being cast to a huge size_t.
        if (from < 0 || to < 0) return v;
        for (const auto& f : layer.Features)
            v.emplace_back(f.Values[static_cast<size_t>(from)], f.Values[static_cast<size_t>(to)]);
        return v;
    }
};

TEST_F(MatrixPageTest, ShowsItsCaptionsAndDefaults) {
    ASSERT_NE(Open(), nullptr);
    const std::vector<std::pair<const char*, const char*>> texts = {
        {"GroupBoxFrom", "From"}, {"GroupBoxTo", "To"}, {"LabelSwap", "Swap From Table with To Table"},
        {"CheckBoxBuildRouteObjects", "Build Route Objects (makes it slower)"},
        {"CheckBoxCalculatebothways", "Calculate Both Ways"},
        {"LabelFolder", "Output Filename (no extension needed)"}, {"SpeedButtonFolder", "..."},
        {"ButtonExecute", "Execute"}};
    ExpectCaptions(texts);
    // Both group boxes hold children named LabelTable and LabelField, so the labels are looked up
    // inside their own group and not by name on the whole page.
    for (const char* box : {"GroupBoxFrom", "GroupBoxTo"}) {
        auto* g = Control<QGroupBox>(box);
        EXPECT_EQ(g->findChild<QLabel*>("LabelTable")->text().toStdString(), "Table");
        EXPECT_EQ(g->findChild<QLabel*>("LabelField")->text().toStdString(), "ID Field");
    }
    // With no table picked there is nothing to exchange, so the swap button starts disabled.
    EXPECT_FALSE(Control("SpeedButtonSwap")->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>("CheckBoxBuildRouteObjects")->isChecked());
    EXPECT_TRUE(BothWays()->isChecked());
    EXPECT_TRUE(BothWays()->isEnabled());
    EXPECT_EQ(Items("ComboBoxFromTable").front(), PickATable);
    EXPECT_EQ(Items("ComboBoxFromTable"), Items("ComboBoxToTable"));
    EXPECT_EQ(Control<QLineEdit>("EditFolder")->text().toStdString(), Output());
}

TEST_F(MatrixPageTest, TwoTablesTickAndDisableBothWaysAndOneTableEnablesIt) {
    ASSERT_NE(Open(), nullptr);
    // Unticks the box first: it starts ticked, and only from the unticked state does the check
    // after choosing two tables prove that the page ticked it itself.
    ClickOn("CheckBoxCalculatebothways");
    ASSERT_FALSE(BothWays()->isChecked());
    Choose("ComboBoxFromTable", TableEntry("ten.shp"));
    Choose("ComboBoxToTable", TableEntry("three.shp"));
    EXPECT_TRUE(BothWays()->isChecked());
    EXPECT_FALSE(BothWays()->isEnabled());
    EXPECT_TRUE(Control("SpeedButtonSwap")->isEnabled());
    // The same table on both sides counts as one table: the choice is open again, the tick set
    // before stays, and swapping has no meaning.
    Choose("ComboBoxToTable", TableEntry("ten.shp"));
    EXPECT_TRUE(BothWays()->isEnabled());
    EXPECT_TRUE(BothWays()->isChecked());
    EXPECT_FALSE(Control("SpeedButtonSwap")->isEnabled());
    // Going back to no to-table must also leave the box enabled and the swap button disabled.
    Choose("ComboBoxToTable", PickATable);
    EXPECT_TRUE(BothWays()->isEnabled());
    EXPECT_FALSE(Control("SpeedButtonSwap")->isEnabled());
}

// The to-field follows the from-field only while it is still unchosen. KIND is copied across at
// first; the later change to NAME leaves KIND standing on the to side.
TEST_F(MatrixPageTest, AFromFieldOnTheSameTableSelectsTheSameToField) {
    ASSERT_NE(Open(), nullptr);
    Choose("ComboBoxFromTable", SampleTable());
    Choose("ComboBoxToTable", SampleTable());
    Choose("ComboBoxFromField", "KIND");
    EXPECT_EQ(Control<QComboBox>("ComboBoxToField")->currentText().toStdString(), "KIND");
    // A to-field already chosen stays.
    Choose("ComboBoxFromField", "NAME");
    EXPECT_EQ(Control<QComboBox>("ComboBoxToField")->currentText().toStdString(), "KIND");
}

// The two sides get different tables and different field names, so a swap that moved the tables
// but lost or mixed up the fields would show.
TEST_F(MatrixPageTest, SwapExchangesTablesAndFieldsAtOnce) {
    ASSERT_NE(Open(), nullptr);
    Choose("ComboBoxFromTable", SampleTable());
    Choose("ComboBoxFromField", "KIND");
    Choose("ComboBoxToTable", TableEntry("ten.shp"));
    Choose("ComboBoxToField", "ID");
    ClickOn("SpeedButtonSwap");
    EXPECT_EQ(Control<QComboBox>("ComboBoxFromTable")->currentText().toStdString(), TableEntry("ten.shp"));
    EXPECT_EQ(Control<QComboBox>("ComboBoxFromField")->currentText().toStdString(), "ID");
    EXPECT_EQ(Control<QComboBox>("ComboBoxToTable")->currentText().toStdString(), SampleTable());
    EXPECT_EQ(Control<QComboBox>("ComboBoxToField")->currentText().toStdString(), "KIND");
}

TEST_F(MatrixPageTest, ABigFromTableAsksTheSwapQuestionAndNoRunsNothing) {
    ASSERT_NE(Open(), nullptr);
    Choose("ComboBoxFromTable", TableEntry("many.shp"));
    Choose("ComboBoxFromField", "ID");
    Choose("ComboBoxToTable", TableEntry("ten.shp"));
    Choose("ComboBoxToField", "ID");
    // The answer is queued before the click, because the question is raised while Execute is being
    // handled.
    prompts_.Script.emplace_back(TModalResult::mrNo);
    ClickOn("ButtonExecute");
    // Exactly one record: after No there is neither a success box nor an error box.
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, MsgSwapQuestion);
    EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtWarning);
    EXPECT_EQ(prompts_.Records[0].Buttons, TMsgDlgButtons::mbYesNo);
    EXPECT_TRUE(FilesStartingWith(Net().FolderPath, "distance_matrix").empty());
}

// A points table cut inside record 8, as from- or as to-table: the records
// from there on read the ID 0, and the refusal names the value, two records
// that hold it and the table's damage, in one box; nothing is written.
TEST_F(MatrixPageTest, ATableCutShortIsRefusedNamingTheRepeatAndTheDamage) {
    // The first pass has the cut table as from-table with no to-table chosen; the second has a
    // sound from-table and the cut one as to-table, so both sides' ID checks are reached.
    for (const bool asTo : {false, true}) {
        SCOPED_TRACE(asTo ? "to-table" : "from-table");
        ASSERT_NE(Open(), nullptr);
        Choose("ComboBoxFromTable", TableEntry(asTo ? "three.shp" : "cut.shp"));
        Choose("ComboBoxFromField", "ID");
        if (asTo) {
            Choose("ComboBoxToTable", TableEntry("cut.shp"));
            Choose("ComboBoxToField", "ID");
        }
        prompts_.Records.clear();
        ClickOn("ButtonExecute");
        // Comparing the whole list, not just the last message, proves that the repeated ID and the
        // damage are told in a single box.
        EXPECT_EQ(Messages(), std::vector<std::string>{CutSaid});
        EXPECT_EQ(LastIcon(), TMsgDlgType::mtError);
        EXPECT_TRUE(FilesStartingWith(Net().FolderPath, "distance_matrix").empty());
    }
}

// Runs four choices of tables and direction on one open page and checks both the number of pairs
// and their content. Each case sets the from-table, the to-table and, where enabled, the tick box
// again, so nothing carries over from the case before.
TEST_F(MatrixPageTest, ExecuteWritesThePairsAsked) {
    ASSERT_NE(Open(), nullptr);
    struct Case {
        const char* Name;
        std::string To;  // "" for none
        bool BothWays;
        size_t Rows;
        std::vector<std::string> Said;
    };
    const std::vector<std::string> done{MsgFileGenerated};
    // With 10 points and no point paired with itself, both ways gives 10 * 9 = 90 rows and one way
    // half of that, 45. Naming the same table twice must give the same 45. Ten points to three
    // others give 10 * 3 = 30.
    const Case cases[] = {{"one table, symmetric", "", false, 45, done},
                          {"one table, both ways", "", true, 90, done},
                          {"same table twice", TableEntry("ten.shp"), false, 45, done},
                          // Yes to the swap question runs as chosen.
                          {"from-to", TableEntry("three.shp"), true, 30, {MsgSwapQuestion, MsgFileGenerated}}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Choose("ComboBoxFromTable", TableEntry("ten.shp"));
        Choose("ComboBoxFromField", "ID");
        if (c.To.empty()) Choose("ComboBoxToTable", PickATable);
        else {
            Choose("ComboBoxToTable", c.To);
            Choose("ComboBoxToField", "ID");
        }
        // With two different tables the box is ticked and disabled, so it is clicked only when it
        // is enabled and differs from the case's wish.
        if (BothWays()->isEnabled() && BothWays()->isChecked() != c.BothWays) ClickOn("CheckBoxCalculatebothways");
        // A new number for each run gives every case its own output file, so a run that wrote
        // nothing cannot pass on the rows of the one before.
        const std::string out = Output() + std::to_string(++run);
        Control<QLineEdit>("EditFolder")->setText(QString::fromStdString(out));
        prompts_.Records.clear();
        ClickOn("ButtonExecute");
        EXPECT_EQ(Messages(), c.Said);
        const auto pairs = Pairs(out);
        EXPECT_EQ(pairs.size(), c.Rows);
        std::set<std::pair<std::string, std::string>> unique(pairs.begin(), pairs.end());
        // The set drops repeats, so equal sizes mean no pair was written twice.
        EXPECT_EQ(unique.size(), pairs.size());
        for (const auto& [from, to] : pairs) {
            EXPECT_NE(from, to);
            EXPECT_EQ(from[0], 'T');
            // Only the case with three.shp has to-IDs beginning with R; with ten.shp on both sides
            // they begin with T.
            if (!c.To.empty() && c.To != TableEntry("ten.shp")) { EXPECT_EQ(to[0], 'R'); }
            // If (T1, T2) is in the file, (T2, T1) must not be. Together with the count of 45 this
            // shows that each pair of points appears in one direction.
            if (!c.BothWays) { EXPECT_EQ(unique.count({to, from}), 0u) << "each unordered pair once"; }
        }
    }
}

// Fills in one input at a time, so each press of Execute gets as far as the next check. The
// records are not cleared in between, which lets the loop at the end test the icon of every
// refusal.
TEST_F(MatrixPageTest, RefusalsAndAnOutputThatCannotBeWritten) {
    ASSERT_NE(Open(), nullptr);
    ClickOn("ButtonExecute");
    EXPECT_EQ(LastMessage(), MsgFromTableMustBeSelected);
    Choose("ComboBoxFromTable", TableEntry("ten.shp"));
    ClickOn("ButtonExecute");
    EXPECT_EQ(LastMessage(), MsgFromFieldMustBeSelected);
    Choose("ComboBoxFromField", "ID");
    Choose("ComboBoxToTable", TableEntry("three.shp"));
    ClickOn("ButtonExecute");
    EXPECT_EQ(LastMessage(), MsgToFieldMustBeSelected);
    Choose("ComboBoxToField", "ID");
    // The file name itself is fine but its folder does not exist; the message names the folder
    // without the file part.
    Control<QLineEdit>("EditFolder")->setText(QString::fromStdString(Path("gone/dm")));
    ClickOn("ButtonExecute");
    EXPECT_EQ(LastMessage(), MsgOutputFolderMissing + Path("gone"));
    // The output folder is still missing here, yet the vehicle is what is reported, so the vehicle
    // check comes before the folder check.
    Vehicle().SetActive(false);
    ClickOn("ButtonExecute");
    EXPECT_EQ(LastMessage(), MsgNoActiveVehicle);
    for (const TPromptRecord& r : prompts_.Records) EXPECT_EQ(r.Icon, TMsgDlgType::mtError) << r.Text;
}

// A from- or to-table without a single record with a point: one error box
// naming it, before any work; no success box, no file.
TEST_F(MatrixPageTest, ATableWithoutPointsIsSaidOnceAndNothingIsWritten) {
    ASSERT_NE(Open(), nullptr);
    const std::string said = "Error: Table " + TableEntry("nopoints.shp") + " has no records with a point";
    for (const bool asTo : {false, true}) {
        SCOPED_TRACE(asTo ? "to-table" : "from-table");
        Choose("ComboBoxFromTable", TableEntry(asTo ? "three.shp" : "nopoints.shp"));
        Choose("ComboBoxFromField", "ID");
        // The from-table pass sets the to-table back to no choice explicitly, so the empty
        // from-table is the only thing to complain of.
        Choose("ComboBoxToTable", asTo ? TableEntry("nopoints.shp") : std::string(PickATable));
        if (asTo) Choose("ComboBoxToField", "ID");
        prompts_.Records.clear();
        ClickOn("ButtonExecute");
        EXPECT_EQ(Messages(), std::vector<std::string>{said});
        EXPECT_EQ(LastIcon(), TMsgDlgType::mtError);
        EXPECT_FALSE(fs::exists(Output() + ".dbf"));
    }
}

// Pressing Cancel before a page's run has written anything: the page says
// "Cancelled; no file was written", and the output of the run before, of
// the same name, is there byte for byte; on the distance-matrix page (on the
// network and off-road) and on the spatial-join page.
TEST_F(MatrixPageTest, ACancelBeforeAnyRowWritesNothingAndSaysSo) {
    struct TCase {
        const char* Name;
        std::function<void()> Fill;  // opens the page and chooses its inputs
        bool OffRoad;
        std::string Stem;
        std::string Done;
    };
    // An ASSERT inside a lambda leaves the lambda only, not the test around it.
    const auto matrix = [this] {
        ASSERT_NE(Open(), nullptr);
        Choose("ComboBoxFromTable", TableEntry("ten.shp"));
        Choose("ComboBoxFromField", "ID");
        Choose("ComboBoxToTable", TableEntry("three.shp"));
        Choose("ComboBoxToField", "ID");
    };
    // Same role as the matrix filler, for the join page: open it, check the frame's type, choose
    // table and ID field.
    const auto join = [this] {
        form_->Client().SpatialJoin();
        QApplication::processEvents();
        ASSERT_NE(dynamic_cast<TFrameSpatialJoin*>(Controller().CurrentFrame()), nullptr);
        Choose("ComboBoxTable", TableEntry("ten.shp"));
        Choose("ComboBoxIDField", "ID");
    };
    const TCase cases[] = {{"matrix on the network", matrix, false, "distance_matrix", MsgFileGenerated},
                           {"matrix off-road", matrix, true, "distance_matrix", MsgFileGenerated},
                           {"spatial join", join, false, "spatialjoin", MsgJoinFileGenerated}};
    // This host can cancel at a chosen report, which makes the moment of the cancel repeatable
    // instead of depending on timing.
    TSynchronousProgressHost sync;
    SetProgressHost(&sync);
    // Files of the output with their bytes.
    const auto files = [this](const std::string& AStem) {
        std::map<std::string, std::string> m;
        for (const std::string& f : FilesStartingWith(Net().FolderPath, AStem + "."))
            m[f] = tarnex::testfiles::ReadFileText(Net().FolderPath + "/" + f);
        return m;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set anew for every case, since the spatial join follows the off-road matrix and must not
        // inherit its setting.
        Vehicle().UseOffRoad = c.OffRoad;
        Vehicle().OffRoadSpeed = 5;
        c.Fill();
        // Yes to a question about swapping the tables.
        prompts_.Script.assign(2, TModalResult::mrYes);
        // The first run goes to its end and leaves the output that the cancelled run must not
        // touch.
        sync.CancelAtReport = 0;
        prompts_.Records.clear();
        ClickOn("ButtonExecute");
        // Only the last message is compared, because the swap question may come before it on the
        // matrix page.
        EXPECT_EQ(LastMessage(), c.Done);
        const auto before = files(c.Stem);
        // Guards against an empty comparison: without files from the first run, the later check
        // for equality would prove nothing.
        ASSERT_GE(before.size(), 2u);

        // Cancels at the first report, before any row has been written; the inputs and the output
        // name are the same as in the first run.
        sync.CancelAtReport = 1;
        prompts_.Records.clear();
        ClickOn("ButtonExecute");
        EXPECT_EQ(LastMessage(), MsgCancelledNothingWritten);
        EXPECT_EQ(LastIcon(), TMsgDlgType::mtInformation);
        EXPECT_EQ(files(c.Stem), before);
        // No file whose name begins with .kelvane may stay behind in the output folder either.
        EXPECT_TRUE(FilesStartingWith(Net().FolderPath, ".kelvane").empty());
    }
    // Puts the fixture's own host back, since the local one ends with this test.
    SetProgressHost(&host_);
}

// Fixture for the spatial-join page. Beyond what the base fixture provides it needs just one
// table, without rows, for the refusal of a table that has no points.
class JoinPageTest : public CalcPagesTest {
public:
    void AddTables() override { WriteRows("nopoints.shp", {}); }
    TFrameSpatialJoin* Open() {
        form_->Client().SpatialJoin();
        QApplication::processEvents();
        auto* page = dynamic_cast<TFrameSpatialJoin*>(Controller().CurrentFrame());
        // An EXPECT for the same reason as in the matrix fixture: the function returns a pointer,
        // so callers do the asserting.
        EXPECT_NE(page, nullptr);
        return page;
    }
};

TEST_F(JoinPageTest, ShowsItsCaptionsAndWritesOneRowPerPoint) {
    // The sample's road names, opened.
    Net().RoadName = 1;
    // The road names are opened before the page, which is expected to show its street-name
    // controls enabled from the start.
    ASSERT_TRUE(Net().OpenRoadName());
    ASSERT_TRUE(Net().IsRoadNameOpen);
    ASSERT_NE(Open(), nullptr);
    const std::vector<std::pair<const char*, const char*>> texts = {
        {"GroupBoxPointInput", "Point Input"}, {"LabelTable", "Table"}, {"LabelIDField", "ID Field"},
        {"LabelStreetNameField", "Street Name Field (optional)"}, {"GroupBoxOptions", "Options"},
        {"CheckBoxMatchStreetname", "Match with Street Name"}, {"ButtonExecute", "Execute"}};
    ExpectCaptions(texts);
    EXPECT_EQ(Control<QLineEdit>("EditFolder")->text().toStdString(), Net().FolderPath + "/spatialjoin");
    EXPECT_TRUE(Control("CheckBoxMatchStreetname")->isEnabled());
    EXPECT_TRUE(Control("ComboBoxStreetNameField")->isEnabled());

    // Walks through the refusals in order: no table, no ID field, then no street field.
    ClickOn("ButtonExecute");
    EXPECT_EQ(LastMessage(), MsgTableMustBeSelected);
    Choose("ComboBoxTable", SampleTable());
    ClickOn("ButtonExecute");
    EXPECT_EQ(LastMessage(), MsgIDFieldMustBeSelected);
    Choose("ComboBoxIDField", "NAME");
    // The street field is optional until matching is ticked. Ticking it without a field gives the
    // refusal; unticking it again lets the same inputs run.
    ClickOn("CheckBoxMatchStreetname");
    ClickOn("ButtonExecute");
    EXPECT_EQ(LastMessage(), MsgStreetFieldMustBeSelected);
    ClickOn("CheckBoxMatchStreetname");
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgJoinFileGenerated});
    const auto points = tarnex::gistest::ReadWithOgr(ShpFolder() + "/points.shp");
    const auto rows = tarnex::gistest::ReadWithOgr(Net().FolderPath + "/spatialjoin.shp");
    ASSERT_TRUE(rows.Opened) << rows.Error;
    // Equal counts are asserted before the loop, which uses one index for both files. That pairing
    // also requires the output rows to keep the order of the input points.
    ASSERT_EQ(rows.Features.size(), points.Features.size());
    const int id = rows.FieldIndex("PointID"), link = rows.FieldIndex("LinkID"), name = points.FieldIndex("name");
    ASSERT_TRUE(id >= 0 && link >= 0 && name >= 0);
    for (size_t i = 0; i < rows.Features.size(); ++i) {
        // PointID must carry the value of the field chosen as ID, here the sample's name column.
        EXPECT_EQ(rows.Features[i].Values[static_cast<size_t>(id)], points.Features[i].Values[static_cast<size_t>(name)]);
        // Link numbers start at 1, so a positive value means the point was given a link.
        EXPECT_GT(std::stoi(rows.Features[i].Values[static_cast<size_t>(link)]), 0);
    }
}

TEST_F(JoinPageTest, WithoutOpenRoadNamesTheStreetControlsAreDisabled) {
    // The sample network's road names, closed.
    Net().RoadName = 0;
    // Opening with RoadName 0 still returns true, so success alone does not mean that names are
    // open; the flag on the next line is what tells the two states apart.
    ASSERT_TRUE(Net().OpenRoadName());
    ASSERT_FALSE(Net().IsRoadNameOpen);
    ASSERT_NE(Open(), nullptr);
    EXPECT_FALSE(Control("CheckBoxMatchStreetname")->isEnabled());
    EXPECT_FALSE(Control("ComboBoxStreetNameField")->isEnabled());
    Choose("ComboBoxTable", SampleTable());
    Choose("ComboBoxIDField", "NAME");
    // Disabled street controls must not block the join: it runs without a street field and still
    // writes the match column read below.
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgJoinFileGenerated});
    const auto rows = tarnex::gistest::ReadWithOgr(Net().FolderPath + "/spatialjoin.shp");
    // A shapefile keeps ten letters of a field name.
    const int match = rows.FieldIndex("StreetName");
    ASSERT_GE(match, 0);
    // A logical field: "F" for no match.
    for (const auto& f : rows.Features) EXPECT_EQ(f.Values[static_cast<size_t>(match)], "F");
}

// Every link a skip link: the job says so, and the page adds no "File
// Generated" after it; nothing is written.
TEST_F(JoinPageTest, EveryLinkSkippedIsSaidOnceAndNoFileIsSaidToBeGenerated) {
    tarnex::TNetwork& nw = Net().Network();
    // Links are numbered from 1, so the loop includes LinkCount itself; one link left without the
    // bit would give the join something to match.
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) nw.AttributeSetBit(l, 15, true);
    // The bits count only for a vehicle told to heed them, so this is needed as well as the loop.
    Vehicle().UseSkipLinkBit = true;
    ASSERT_NE(Open(), nullptr);
    Choose("ComboBoxTable", SampleTable());
    Choose("ComboBoxIDField", "NAME");
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{AllLinksSkippedMessage});
    EXPECT_EQ(LastIcon(), TMsgDlgType::mtError);
    EXPECT_TRUE(FilesStartingWith(Net().FolderPath, "spatialjoin").empty());
}

TEST_F(JoinPageTest, ATableWithoutPointsIsSaidOnceAndNothingIsWritten) {
    ASSERT_NE(Open(), nullptr);
    Choose("ComboBoxTable", TableEntry("nopoints.shp"));
    Choose("ComboBoxIDField", "ID");
    prompts_.Records.clear();
    ClickOn("ButtonExecute");
    // The full list is compared, so neither a second error nor a success message may follow the
    // first.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error: Table " + TableEntry("nopoints.shp") + " has no records with a point"});
    EXPECT_EQ(LastIcon(), TMsgDlgType::mtError);
    EXPECT_TRUE(FilesStartingWith(Net().FolderPath, "spatialjoin").empty());
}

// The vehicle is made inactive before the page opens, and the page must still open. No table is
// chosen either, so this also shows that the vehicle is checked before the table.
TEST_F(JoinPageTest, NoActiveVehicleIsRefused) {
    Vehicle().SetActive(false);
    ASSERT_NE(Open(), nullptr);
    ClickOn("ButtonExecute");
    EXPECT_EQ(Messages(), std::vector<std::string>{MsgNoActiveVehicleJoin});
}

// A closed folder connection whose folder has gone is tried once as a page
// lists the point tables: said once, however many table boxes the page has,
// each time a page opens; the other tables are still listed.
TEST_F(CalcPagesTest, AConnectionWhoseFolderIsGoneIsSaidOnceByEachPage) {
    // Removes the folder of the sample's TAB data from disk, while the points table looked for at
    // the end must still be offered.
    const std::string gone = SampleDataFolder(TSampleFormat::sfTAB);
    fs::remove_all(gone);
    const std::string said = "Folder " + gone + " no longer exists.";
    struct TPage {
        const char* Name;
        std::function<void()> Open;
        const char* TableBox;
    };
    // The matrix page fills two table boxes, which is where a message given per box would show up
    // twice.
    const std::vector<TPage> pages = {
        {"Distance Matrix", [this] { form_->Client().DistanceMatrix(); }, "ComboBoxFromTable"},
        {"Spatial Join", [this] { form_->Client().SpatialJoin(); }, "ComboBoxTable"},
        {"Isochrone", [this] { form_->Client().Isochrone(); }, "ComboBoxTable"},
    };
    for (const TPage& page : pages) {
        SCOPED_TRACE(page.Name);
        // Cleared before opening, because the message comes while the page is being built and not
        // on Execute.
        prompts_.Records.clear();
        page.Open();
        QApplication::processEvents();
        EXPECT_EQ(Messages(), std::vector<std::string>{said});
        const std::vector<std::string> tables = Items(page.TableBox);
        EXPECT_NE(std::find(tables.begin(), tables.end(), SampleTable()), tables.end());
    }
}

}  // namespace

}  // namespace kelvane_test

namespace kelvane_test {
namespace {

// The pages' texts, byte for byte.
TEST(CalcPagesTexts, AreTheProgramsOwn) {
    // Left is the constant, right the text expected. Several pairs differ in capitals alone, such
    // as "File generated" on the matrix page and "File Generated" on the join page, so those
    // constants cannot be merged. Holding both sides as std::string makes the comparison one of
    // content and not of pointers.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {MsgNoActiveVehicle, "There is no active vehicle"},
        {MsgNoActiveVehicleJoin, "There is no Active Vehicle"},
        {MsgTableMustBeSelected, "Table must be selected"},
        {MsgFieldMustBeSelected, "Field must be selected"},
        {MsgInvalidStep, "Invalid value: Only numbers, greater than 0"},
        {MsgInvalidAddNodes, "Invalid value for add nodes"},
        {MsgNegativeAddNodes, "Add nodes must be zero or higher"},
        {MsgNoStep, "At least one step must be defined"},
        {MsgIsochroneProjection, "Network has different projection than the input-table"},
        {MsgFromTableProjection, "Network has different projection than from-table"},
        {MsgToTableProjection, "Network has different projection than to-table"},
        {MsgJoinProjection, "Network has different projection than Table Data"},
        {std::string(MsgNotUniqueBegin) + "ID" + MsgNotUniqueEnd, "Field ID is not unique. Please choose another"},
        {MsgSwapQuestion, "If you swap from and to table, the calculations go faster. Do you want to continue?"},
        {MsgFileGenerated, "File generated"},
        {MsgFileGeneratedPartially, "File generated partially"},
        {MsgJoinFileGenerated, "File Generated"},
        {MsgJoinFileGeneratedPartially, "File Generated Partially"},
        {MsgErrorPrefix, "Error: "},
        {MsgFromTableMustBeSelected, "From-table must be selected"},
        {MsgFromFieldMustBeSelected, "From-field must be selected"},
        {MsgToFieldMustBeSelected, "If to-table is selected, a to-field must be selected"},
        {MsgIDFieldMustBeSelected, "ID Field must be selected"},
        {MsgStreetFieldMustBeSelected, "Streetname field must be selected"},
        {StepsInMinutes, "Steps in minutes"},
        {StepsInKm, "Steps in km"},
        {OutputFileTitle, "Output File"},
    };
    for (const auto& [used, own] : texts) EXPECT_EQ(used, own);
    // Copying the whole array into a vector checks the number and order of the captions as well as
    // their wording, so adding or moving a method fails here.
    const std::vector<std::string> methods(std::begin(IsochroneMethodCaptions), std::end(IsochroneMethodCaptions));
    EXPECT_EQ(methods, (std::vector<std::string>{"Link-based (+)", "Link-based (*)", "Simple (*)", "Voronoi-based",
                                                 "Voronoi-based (*)", "Alpha shapes", "Alpha shapes (*)",
                                                 "Service area"}));
}

}  // namespace
}  // namespace kelvane_test
