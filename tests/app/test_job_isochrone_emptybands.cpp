// The alpha-shape methods of the isochrone job name the bands that got no
// area (their step reached fewer than 3 sites) in the note beside "File
// generated" and in the log: the steps for the whole-table method, the
// records and steps for the per-record one; only the bands of the outputs
// put in place.
//
// The network is drawn in metres, searched by distance (steps in km), with
// node sites only, so which steps reach 3 sites follows from the drawing:
//
//   a 300 m x 300 m grid of 100 m links     an isolated road of 400 m
//   G at its node (100,100)                 I and J at its middle (2200,0)
//
// G reaches its own node at 0 and the four next ones at 0.1 km; I and J
// reach no node before 0.2 km.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "output/Kelvane.OutputSeries.h"
#include "Kelvane.Log.h"
#include "folder_put_later.h"
#include "hooked_progress_host.h"
#include "isochrone_job_checks.h"
#include "monaco_job_fixture.h"

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

namespace {

// The drawing is offset by this many metres in UTM zone 31N.
constexpr double Offset = 1000;

const tarnex::TFloatPoint AtG{100, 100}, AtI{2200, 0};

std::string Wkt(const std::vector<tarnex::TFloatPoint>& APoints) {
    std::string wkt = APoints.size() == 1 ? "POINT (" : "LINESTRING (";
    for (size_t i = 0; i < APoints.size(); ++i)
        wkt += (i ? "," : "") + tarnex::FloatToStrInvariant(APoints[i].x + Offset) + " " +
               tarnex::FloatToStrInvariant(APoints[i].y + Offset);
    return wkt + ")";
}

std::string Note(size_t ACount, const std::string& ANamed) {
    return std::to_string(ACount) + (ACount == 1 ? " band" : " bands") +
           " got no area (fewer than 3 sites reached, or all on one line): " + ANamed;
}

class EmptyBandsTest : public JobWorkspaceTest {
protected:
    void SetUp() override {
        JobWorkspaceTest::SetUp();
        std::string csv = "WKT,NR\n";
        int nr = 0;
        const auto line = [&](const std::vector<tarnex::TFloatPoint>& APoints) {
            csv += "\"" + Wkt(APoints) + "\"," + std::to_string(++nr) + "\n";
        };
        for (double a = 0; a <= 300; a += 100)
            for (double b = 0; b < 300; b += 100) {
                line({{a, b}, {a, b + 100}});
                line({{b, a}, {b + 100, a}});
            }
        line({{2000, 0}, {2400, 0}});
        const std::string src = WriteCsv(dir_.string(), "grid_src", csv, "WKT,Integer(4)\n");
        const std::string layer = DataFolder() + "/grid.shp";
        ASSERT_EQ(Ogr2Ogr(src, layer, "ESRI Shapefile", {"-a_srs", "EPSG:32631", "-nlt", "LINESTRING"}), "");
        ws_ = std::make_unique<JobWorkspace>(DataFolder(), layer, (dir_ / "grid").string(), TImportFields{});
        ws_->Vehicle->RouteCriteria = 0;
    }

    // A point layer of these records (ID and point) in the network's metres.
    TKelvaneTablePtr Starts(const std::string& AName,
                            const std::vector<std::pair<std::string, tarnex::TFloatPoint>>& ARecords) {
        std::string csv = "WKT,ID\n";
        for (const auto& [id, p] : ARecords) csv += "\"" + Wkt({p}) + "\"," + id + "\n";
        const std::string src = WriteCsv(dir_.string(), AName, csv, "WKT,String(20)\n");
        EXPECT_EQ(Ogr2Ogr(src, DataFolder() + "/" + AName + ".shp", "ESRI Shapefile", {"-a_srs", "EPSG:32631"}), "");
        return DataTable(AName + ".shp");
    }

    std::unique_ptr<TKelvaneIsochrone> Job(const TKelvaneTablePtr& ATable, int32_t AMethod,
                                           const std::vector<float>& ASteps) {
        auto job = std::make_unique<TKelvaneIsochrone>(*ws_->Network);
        job->FTable = ATable;
        job->FField = "ID";
        for (const float s : ASteps) job->FSteps.Add(s);
        job->FCalculation = AMethod;
        job->FOutput = Output();
        job->FAddNodes = 0;
        job->FKeepHoles = true;
        job->FKeepIslands = true;
        return job;
    }

    std::string Log() {
        ShutdownLog();
        return LogText();
    }
};

// The steps (1-based, ascending: the outputs' sequence field) whose band an
// output holds as a polygon.
std::set<int> StepsWithArea(const std::string& AOutput) {
    const OutputCheck c = CheckOutput(AOutput, tarnex::gfSHP);
    EXPECT_TRUE(c.Opened) << c.Error;
    EXPECT_EQ(c.InvalidPolygons, 0) << c.FirstInvalid;
    const int sequence = c.Layer.FieldIndex("sequence");
    std::set<int> steps;
    for (const auto& f : c.Layer.Features)
        if (f.GeomType == wkbPolygon || f.GeomType == wkbMultiPolygon) steps.insert(std::stoi(f.Values.at(sequence)));
    return steps;
}

struct TCase {
    const char* Name;
    int32_t Method;
    std::vector<std::pair<std::string, tarnex::TFloatPoint>> Records;
    std::vector<float> Steps;
    // The note; per output (the run's one, or each record's by ID), the
    // steps whose band has area.
    std::string Said;
    std::vector<std::pair<std::string, std::set<int>>> WithArea;
};

TEST_F(EmptyBandsTest, TheNoteNamesTheBandsWithoutArea) {
    const TCase cases[] = {
        {"wholeOneEmpty", imAlphaShape, {{"G", AtG}}, {0.05f, 0.15f}, Note(1, "step 0.05"), {{"", {2}}}},
        {"wholeAllEmpty", imAlphaShape, {{"I", AtI}}, {0.05f, 0.15f}, Note(2, "step 0.05, step 0.15"), {{"", {}}}},
        {"wholeNoneEmpty", imAlphaShape, {{"G", AtG}}, {0.15f, 0.25f}, "", {{"", {1, 2}}}},
        {"perRecordOneEmpty", imAlphaShapePerRecord, {{"G", AtG}}, {0.05f, 0.15f}, Note(1, "G (step 0.05)"),
         {{"G", {2}}}},
        {"perRecordRecordsAndSteps", imAlphaShapePerRecord, {{"G", AtG}, {"I", AtI}}, {0.05f, 0.15f},
         Note(3, "G (step 0.05), I (step 0.05), I (step 0.15)"), {{"G", {2}}, {"I", {}}}},
        // The first five are named.
        {"perRecordMany", imAlphaShapePerRecord, {{"G", AtG}, {"I", AtI}}, {0.01f, 0.02f, 0.03f, 0.05f, 0.15f},
         Note(9, "G (step 0.01), G (step 0.02), G (step 0.03), G (step 0.05), I (step 0.01), ..."),
         {{"G", {5}}, {"I", {}}}},
        {"perRecordNoneEmpty", imAlphaShapePerRecord, {{"G", AtG}, {"H", {200, 200}}}, {0.15f, 0.25f}, "",
         {{"G", {1, 2}}, {"H", {1, 2}}}},
    };
    std::vector<std::string> said;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(OutFolder());
        fs::create_directories(OutFolder());
        auto job = Job(Starts(c.Name, c.Records), c.Method, c.Steps);
        job->Run();
        ASSERT_EQ(job->FatalMessage(), "");
        EXPECT_EQ(job->Outcome(), TJobOutcome::joCompleted);
        EXPECT_EQ(job->ResultNote(), c.Said);
        if (!c.Said.empty()) said.push_back(c.Said);
        // The bands the note names are those the outputs lack.
        for (const auto& [id, steps] : c.WithArea) {
            const std::string output = id.empty() ? Output() : Output() + "_" + id;
            EXPECT_EQ(StepsWithArea(output), steps) << output;
        }
    }
    const std::string log = Log();
    for (const std::string& s : said) EXPECT_NE(log.find("WARNING  : " + s + "\r\n"), std::string::npos) << log;
}

// A cancel after the first record, and a failure at the second, leave the
// first record's output: the note names its bands and no other's.
TEST_F(EmptyBandsTest, APerRecordRunThatStopsNamesTheBandsOfTheOutputsWritten) {
    const TKelvaneTablePtr table = Starts("ijg", {{"I", AtI}, {"G", AtG}, {"J", AtI}});
    const std::vector<float> steps = {0.05f, 0.15f};
    auto whole = Job(table, imAlphaShapePerRecord, steps);
    whole->Run();
    ASSERT_EQ(whole->FatalMessage(), "");
    EXPECT_EQ(whole->ResultNote(),
              Note(5, "I (step 0.05), I (step 0.15), G (step 0.05), J (step 0.05), J (step 0.15)"));

    // The cancel comes while G is worked out, once I's output is in place.
    fs::remove_all(OutFolder());
    fs::create_directories(OutFolder());
    auto cancelled = Job(table, imAlphaShapePerRecord, steps);
    HookedProgressHost window;
    window.OnReport = [&](int32_t) {
        if (cancelled->Generated().size() == 1) window.CancelPressed = true;
    };
    SetProgressHost(&window);
    cancelled->Run();
    SetProgressHost(&host_);
    EXPECT_EQ(cancelled->FatalMessage(), "");
    EXPECT_EQ(cancelled->Outcome(), TJobOutcome::joPartial);
    EXPECT_EQ(cancelled->Generated(), std::vector<std::string>{Output() + "_I"});
    EXPECT_EQ(cancelled->ResultNote(), Note(2, "I (step 0.05), I (step 0.15)"));

    // G's output cannot be created: a folder put at its name once I's
    // output goes in.
    fs::remove_all(OutFolder());
    fs::create_directories(OutFolder());
    auto failed = Job(table, imAlphaShapePerRecord, steps);
    {
        const TFolderPutLater blocked(Output() + "_G.shp");
        failed->Run();
    }
    EXPECT_EQ(failed->FatalMessage(), "Cannot create file \"" + Output() + "_G.shp\". Is a directory. " +
                                          MsgOutputsPutInPlace + Output() + "_I. " + MsgOutputsNotPutInPlace +
                                          Output() + "_G, " + Output() + "_J");
    EXPECT_EQ(failed->Generated(), std::vector<std::string>{Output() + "_I"});
    EXPECT_EQ(failed->ResultNote(), Note(2, "I (step 0.05), I (step 0.15)"));
}

}  // namespace
