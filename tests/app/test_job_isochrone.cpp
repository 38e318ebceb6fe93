// The isochrone job on the project's sample network (always run): the eight
// methods in the SHP, MIF and GeoJSON formats read back by GDAL with every
// polygon valid under GEOS, the per-record names, TestUniqueness, cancel,
// and bad input (IDs that are no file name, repeats, records without a
// point, a layer of lines, an output that cannot be written).
//
// The point layer is generated from the sample roads: points a little off
// the first vertex of three of its two-point lines, IDs A, B and C (and,
// for the cancel of the whole-table methods, thousands of points spread
// over the network).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "output/Kelvane.OutputSeries.h"
#include "Kelvane.Log.h"
#include "folder_put_later.h"
#include "isochrone_job_checks.h"
#include "monaco_job_fixture.h"
#include "test_job_handover_host.h"
#include "foundation/tarnex_format.h"
#include "search/tarnex_calc.h"
#include "support/items_reported_in_turn.h"
#include "support/test_files.h"

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

namespace {

const tarnex::TGISFormat Formats[] = {tarnex::gfSHP, tarnex::gfMIF, tarnex::gfGeoJSON};

// The first points of the "Line" objects of the sample MIF.
std::vector<tarnex::TFloatPoint> SampleLineStarts() {
    std::ifstream in(SampleMif());
    std::vector<tarnex::TFloatPoint> v;
    std::string word;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        tarnex::TFloatPoint p;
        if (s >> word && word == "Line" && s >> p.x >> p.y) v.push_back(p);
    }
    return v;
}

// The job with its calculator's clock standing still: the calculator then
// reports only when its position moves, never because time went by (the
// alpha shape's heartbeat, a position that stood still too long), so two
// runs of one job report alike however slow the machine is.
class TStillClockIsochrone final : public TKelvaneIsochrone {
public:
    using TKelvaneIsochrone::TKelvaneIsochrone;

protected:
    void ConfigureCalculator(const TKelvaneVehicle& V) override {
        TKelvaneIsochrone::ConfigureCalculator(V);
        FCalc->SetTickSource([] { return uint32_t{0}; });
    }
};

class IsochroneJobTest : public JobWorkspaceTest {
protected:
    void SetUp() override {
        JobWorkspaceTest::SetUp();
        net_ = SampleNetwork();
        const std::vector<tarnex::TFloatPoint> starts = SampleLineStarts();
        ASSERT_GE(starts.size(), 60u);
        for (size_t i : {size_t(5), size_t(30), size_t(55)}) points_.push_back({starts[i].x + 0.0002, starts[i].y + 0.0001});
    }

    // ACount points spread over the sample network's extent (a fixed
    // sequence), so that they snap to many different nodes; IDs P0, P1 ...
    TKelvaneTablePtr ManyPoints(int32_t ACount) {
        const tarnex::TFloatRect box = net_->Network().MBR();
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0.05, 0.95);
        std::string csv = "WKT,ID\n";
        for (int32_t i = 0; i < ACount; ++i) {
            const tarnex::TFloatPoint p{box.xmin + u(rng) * (box.xmax - box.xmin), box.ymin + u(rng) * (box.ymax - box.ymin)};
            csv += "\"" + PointWkt(p) + "\",P" + std::to_string(i) + "\n";
        }
        return PointLayer("many" + std::to_string(ACount), csv, "WKT,String(20)\n");
    }

    // A point layer of the generated points with these IDs (cycling through
    // the points); an empty WKT is a record without geometry.
    TKelvaneTablePtr Points(const std::string& AName, const std::vector<std::string>& AIDs,
                            const std::vector<std::string>& AWkt = {}) {
        // Made once per name.
        if (fs::exists(DataFolder() + "/" + AName + ".shp")) return DataTable(AName + ".shp");
        std::string csv = "WKT,ID\n";
        for (size_t i = 0; i < AIDs.size(); ++i) {
            const std::string wkt = i < AWkt.size() ? AWkt[i] : PointWkt(points_[i % points_.size()]);
            csv += "\"" + wkt + "\",\"" + AIDs[i] + "\"\n";
        }
        return PointLayer(AName, csv, "WKT,String(20)\n");
    }

    std::unique_ptr<TKelvaneIsochrone> Job(const TKelvaneTablePtr& ATable, int32_t AMethod,
                                           tarnex::TGISFormat AFormat = tarnex::gfSHP) {
        return Configured(std::make_unique<TKelvaneIsochrone>(*net_), ATable, AMethod, AFormat);
    }

    // As Job, for a test that counts the calculator's reports.
    std::unique_ptr<TKelvaneIsochrone> StillClockJob(const TKelvaneTablePtr& ATable, int32_t AMethod) {
        return Configured(std::make_unique<TStillClockIsochrone>(*net_), ATable, AMethod, tarnex::gfSHP);
    }

    std::unique_ptr<TKelvaneIsochrone> Configured(std::unique_ptr<TKelvaneIsochrone> AJob, const TKelvaneTablePtr& ATable,
                                                  int32_t AMethod, tarnex::TGISFormat AFormat) {
        AJob->FTable = ATable;
        AJob->FField = "ID";
        AJob->FSteps.Add(1);
        AJob->FSteps.Add(2);
        AJob->FCalculation = AMethod;
        AJob->FOutput = Output();
        AJob->FAddNodes = 0.05f;
        AJob->FKeepHoles = true;
        AJob->FKeepIslands = true;
        AJob->FOutputFormat = AFormat;
        return AJob;
    }

    // Names of the files in the output folder, sorted.
    std::vector<std::string> OutFiles() const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(OutFolder())) v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }

    std::string Log() {
        ShutdownLog();
        return LogText();
    }

    TKelvaneNetwork* net_ = nullptr;
    std::vector<tarnex::TFloatPoint> points_;
};

// ---- every method in every format ---------------------------------------------------

class IsochroneMethodTest : public IsochroneJobTest,
                            public ::testing::WithParamInterface<std::tuple<int32_t, tarnex::TGISFormat>> {};

TEST_P(IsochroneMethodTest, WritesItsOutputsAndGdalReadsThemBack) {
    const auto [method, format] = GetParam();
    auto job = Job(Points("abc", {"A", "B", "C"}), method, format);
    ASSERT_TRUE(job->TestUniqueness());
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");
    EXPECT_FALSE(job->FCancel);
    std::vector<std::string> outputs;
    if (IsochronePerRecord(method)) {
        for (const char* id : {"A", "B", "C"}) outputs.push_back(Output() + "_" + id);
        EXPECT_FALSE(fs::exists(OutputFile(Output(), format)));
        // The points placed under their own step, then each record named
        // under its own (the alpha shape's stages under it), one report per
        // record on a bar as long as the table; the methods whose
        // calculator reports (the site search) report also while a record
        // is worked out, the bar at the records done.
        const std::vector<TSynchronousProgressHost::TStep>& steps = host_.Last.Steps;
        ASSERT_GE(steps.size(), 6u);
        EXPECT_EQ(steps[1].Text, MsgLocatingPoints);
        EXPECT_EQ(steps[2].Text, ExecutingText);
        EXPECT_EQ(steps[2].Reports, 0);
        std::vector<std::string> records;
        int32_t reports = 0;
        for (size_t k = 3; k < steps.size(); ++k) {
            const std::string record = steps[k].Text.substr(0, steps[k].Text.find('\n'));
            if (records.empty() || records.back() != record) records.push_back(record);
            reports += steps[k].Reports;
        }
        EXPECT_EQ(records, (std::vector<std::string>{"Record 1 of 3 (ID A)", "Record 2 of 3 (ID B)",
                                                     "Record 3 of 3 (ID C)"}));
        if (method == imLinkBasedPerRecord || method == imSimplePerRecord)
            EXPECT_EQ(reports, 3);
        else
            EXPECT_GT(reports, 3);
        EXPECT_EQ(host_.Last.Max, 3);
        EXPECT_EQ(host_.Last.LastProgress, 3);
    } else {
        outputs.push_back(Output());
    }
    EXPECT_EQ(job->Generated(), outputs);
    const std::string log = Log();
    for (const std::string& o : outputs) {
        ExpectGoodOutput(o, format, PolygonMethod(method));
        EXPECT_NE(log.find("File Generated: " + o + "\r\n"), std::string::npos) << log;
    }
    if (method == imServiceArea) {
        // One area per record, named by its ID.
        const OutputCheck c = CheckOutput(Output(), format);
        std::vector<std::string> ids;
        for (const auto& f : c.Layer.Features) ids.push_back(f.Values.at(0));
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        EXPECT_EQ(ids, (std::vector<std::string>{"A", "B", "C"}));
    }
}

std::string MethodFormatName(const ::testing::TestParamInfo<std::tuple<int32_t, tarnex::TGISFormat>>& info) {
    return "Method" + std::to_string(std::get<0>(info.param)) + "_" + FormatName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(All, IsochroneMethodTest,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::ValuesIn(Formats)), MethodFormatName);

// The options of the polygon methods, each giving valid polygons.
struct OptionCase {
    const char* Name;
    int32_t Method;
    bool Holes, Islands, Doughnut, Smoothing;
    double Angle;
    // A third step after the fixture's 1 and 2; 0 keeps those two only.
    double ExtraStep = 3;
};

TEST_F(IsochroneJobTest, PolygonOptionsGiveValidPolygons) {
    const OptionCase cases[] = {
        {"simpleSmoothedAngle", imSimplePerRecord, false, false, false, true, 20},
        {"simpleConvex", imSimplePerRecord, false, false, false, false, 0},
        {"voronoiNothingKept", imVoronoi, false, false, false, false, 0},
        {"voronoiDoughnut", imVoronoi, true, true, true, false, 0},
        {"voronoiSmoothing", imVoronoiPerRecord, true, true, false, true, 0},
        // The sample network gives these bands an island in a dropped hole.
        {"voronoiIslandsWithoutHoles", imVoronoi, false, true, false, false, 0, 0},
        {"voronoiPerRecordIslandsWithoutHoles", imVoronoiPerRecord, false, true, false, false, 0, 0},
        {"alphaWithoutIslands", imAlphaShape, false, false, false, false, 0},
        {"alphaPerRecordWithoutIslands", imAlphaShapePerRecord, false, false, false, false, 0},
        {"serviceAreaNothingKept", imServiceArea, false, false, false, false, 0},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(OutFolder());
        fs::create_directories(OutFolder());
        auto job = Job(Points("abc", {"A", "B", "C"}), c.Method);
        if (c.ExtraStep > 0) job->FSteps.Add(static_cast<float>(c.ExtraStep));
        job->FKeepHoles = c.Holes;
        job->FKeepIslands = c.Islands;
        job->FDoughnut = c.Doughnut;
        job->FSmoothing = c.Smoothing;
        job->FAngle = c.Angle;
        job->Run();
        ASSERT_EQ(job->FatalMessage(), "");
        ASSERT_FALSE(job->Generated().empty());
        for (const std::string& o : job->Generated()) ExpectGoodOutput(o, tarnex::gfSHP, true);
    }
}

// A MapInfo TAB point layer serves as input as well.
TEST_F(IsochroneJobTest, ReadsATabPointLayer) {
    std::string csv = "WKT,ID\n";
    for (size_t i = 0; i < points_.size(); ++i) csv += "\"" + PointWkt(points_[i]) + "\",T" + std::to_string(i) + "\n";
    const std::string src = WriteCsv(dir_.string(), "tabpoints", csv, "WKT,String(10)\n");
    ASSERT_EQ(Ogr2Ogr(src, DataFolder() + "/tabpoints.tab", "MapInfo File", {"-a_srs", "EPSG:4326"}), "");
    const TKelvaneTablePtr table = DataTable("tabpoints.tab");
    ASSERT_TRUE(table);
    auto job = Job(table, imSimplePerRecord);
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");
    EXPECT_EQ(job->Generated(), (std::vector<std::string>{Output() + "_T0", Output() + "_T1", Output() + "_T2"}));
    for (const std::string& o : job->Generated()) ExpectGoodOutput(o, tarnex::gfSHP, true);
}

// ---- names and uniqueness -------------------------------------------------------------

struct UniquenessCase {
    const char* Name;
    std::vector<std::string> IDs;
    bool Unique;
};

TEST_F(IsochroneJobTest, TestUniquenessComparesTheFinalNamesWithoutCase) {
    const UniquenessCase cases[] = {
        {"distinct", {"A", "B", "C"}, true},
        {"case", {"x", "X"}, false},
        {"caseInLongerIds", {"Road 1", "ROAD 1"}, false},
        {"slashBecomesUnderscore", {"a/b", "a_b"}, false},
        {"emptyAndDot", {"", "."}, false},
        {"dotsAndUnderscores", {"..", "__"}, false},
        {"unsafeButDistinct", {"../x", "a/b", ".", "ok"}, true},
    };
    for (const UniquenessCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto job = Job(Points(c.Name, c.IDs), imLinkBasedPerRecord);
        EXPECT_EQ(job->TestUniqueness(), c.Unique);
    }
    // A field the table does not have is an error, so not unique.
    auto job = Job(Points("nofield", {"A"}), imLinkBasedPerRecord);
    job->FField = "NOPE";
    EXPECT_FALSE(job->TestUniqueness());
}

TEST_F(IsochroneJobTest, UnsafeIdsStayInTheOutputFolder) {
    auto job = Job(Points("unsafe", {"../x", "a/b", "."}), imLinkBasedPerRecord);
    ASSERT_TRUE(job->TestUniqueness());
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");
    const std::vector<std::string> expected = {Output() + "_.._x", Output() + "_a_b", Output() + "__"};
    EXPECT_EQ(job->Generated(), expected);
    for (const std::string& o : expected) ExpectGoodOutput(o, tarnex::gfSHP, false);
    // Nothing beside the output folder, nothing in a sub-folder.
    EXPECT_FALSE(fs::exists(dir_ / "x.shp"));
    EXPECT_FALSE(fs::exists(dir_ / "isochrone_.."));
    for (const auto& e : fs::directory_iterator(OutFolder())) EXPECT_TRUE(e.is_regular_file()) << e.path();
}

TEST_F(IsochroneJobTest, AnEmptyIdNamesAFileToo) {
    auto job = Job(Points("empty", {""}), imSimplePerRecord);
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");
    EXPECT_EQ(job->Generated(), std::vector<std::string>{Output() + "__"});
    ExpectGoodOutput(Output() + "__", tarnex::gfSHP, true);
}

// Run without TestUniqueness (a page that skipped it, or a table changed
// since): the job itself refuses before writing anything.
TEST_F(IsochroneJobTest, RepeatedIdsStopAPerRecordRunBeforeAnyFile) {
    const std::pair<std::vector<std::string>, const char*> repeats[] = {
        {{"A", "B", "a"}, "\nRecords 1 and 3 hold \"A\" and \"a\", which name one file"},
        {{"a/b", "a_b"}, "\nRecords 1 and 2 hold \"a/b\" and \"a_b\", which name one file"}};
    for (const auto& [ids, said] : repeats) {
        auto job = Job(Points("rep" + std::to_string(ids.size()), ids), imSimplePerRecord);
        job->Run();
        EXPECT_EQ(job->FatalMessage(), std::string("Field ID is not unique. Please choose another") + said);
        EXPECT_TRUE(job->Generated().empty());
        EXPECT_TRUE(OutFiles().empty());
    }
    // The whole-table methods do not name files by ID.
    auto job = Job(Points("rep0", {"A", "A"}), imLinkBased);
    job->Run();
    EXPECT_EQ(job->FatalMessage(), "");
    ExpectGoodOutput(Output(), tarnex::gfSHP, false);
}

// Method 0 takes a node twice when two records snap to it: the run goes
// through, and the reach is that of the node alone, each piece carrying one
// of the two IDs.
TEST_F(IsochroneJobTest, LinkBasedTakesOneNodeTwice) {
    points_.resize(1);
    auto one = Job(Points("once", {"first"}), imLinkBased);
    one->Run();
    ASSERT_EQ(one->FatalMessage(), "");
    const OutputCheck alone = CheckOutput(Output(), tarnex::gfSHP);
    auto job = Job(Points("twice", {"first", "second"}), imLinkBased);
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");
    const OutputCheck c = CheckOutput(Output(), tarnex::gfSHP);
    ASSERT_TRUE(c.Opened);
    EXPECT_EQ(c.Layer.Features.size(), alone.Layer.Features.size());
    const int center = c.Layer.FieldIndex("Center");
    ASSERT_GE(center, 0);
    for (const auto& f : c.Layer.Features) EXPECT_TRUE(f.Values[center] == "first" || f.Values[center] == "second");
}

// IDs are attribute values of the whole-table outputs: quotes and commas
// come back as they were.
TEST_F(IsochroneJobTest, IdsWithQuotesAndCommasReadBack) {
    const std::vector<std::string> ids = {"say \"\"hi\"\", ok", "a,b", "plain"};
    for (int32_t method : {imLinkBased, imServiceArea}) {
        SCOPED_TRACE(method);
        auto job = Job(Points("quotes", ids), method);
        job->Run();
        ASSERT_EQ(job->FatalMessage(), "");
        const OutputCheck c = CheckOutput(Output(), tarnex::gfSHP);
        ASSERT_TRUE(c.Opened);
        std::set<std::string> read;
        for (const auto& f : c.Layer.Features) read.insert(f.Values.at(method == imLinkBased ? c.Layer.FieldIndex("Center") : 0));
        EXPECT_EQ(read, (std::set<std::string>{"say \"hi\", ok", "a,b", "plain"}));
    }
}

// ---- cancel ---------------------------------------------------------------------

// The reports a run made before its searches: those of the steps up to
// the one that places the points on the network.
int32_t ReportsBeforeTheSearches(const TSynchronousProgressHost::TRecord& ARecord) {
    int32_t n = 0;
    for (const auto& step : ARecord.Steps) {
        n += step.Reports;
        if (step.Text == MsgLocatingPoints || step.Text == MsgLocatingNodes) return n;
    }
    return 0;
}

// On a worker thread behind a host that serves its calls on this one, with
// the calculator's own workers inside, a whole-table run ends whole.
TEST_F(IsochroneJobTest, RunsOnAWorkerThreadWithCalculatorWorkers) {
    THandOverHost worker;
    SetProgressHost(&worker);
    for (int32_t method : {imLinkBased, imServiceArea}) {
        auto whole = Job(Points("abc", {"A", "B", "C"}), method);
        whole->FThreads = 4;
        whole->Run();
        EXPECT_EQ(whole->FatalMessage(), "");
        ExpectGoodOutput(Output(), tarnex::gfSHP, method == imServiceArea);
    }
    SetProgressHost(&host_);
}

// The step texts of a run in order, those that cannot stop marked with "!".
std::vector<std::string> StepTexts(const TSynchronousProgressHost::TRecord& ARecord) {
    std::vector<std::string> v;
    for (const auto& step : ARecord.Steps) v.push_back((step.Uncancellable ? "!" : "") + step.Text);
    return v;
}

// The job's own step texts of a run (those StepTexts gives), without the
// alpha shape's stages, which it says under them or in place of
// "Executing...", and a text said again at once (back from a stage) once.
std::vector<std::string> JobStepTexts(const TSynchronousProgressHost::TRecord& ARecord) {
    const std::set<std::string> own = {ExecutingText,      MsgLocatingPoints,
                                       MsgLocatingNodes,   MsgSearchingFromPoints,
                                       std::string("!") + MsgWritingPolygons, std::string("!") + MsgWritingFinishedPart};
    std::vector<std::string> v;
    for (const std::string& t : StepTexts(ARecord))
        if (own.count(t) && (v.empty() || v.back() != t)) v.push_back(t);
    return v;
}

// A whole-table polygon method on thousands of points: the nearest
// locations are found under their own step, reporting as they go, then the
// searches run under their own, then (the alpha shape saying its stages)
// the polygons are written under a step that cannot stop; the window is
// closed once, after everything. A cancel while the locations are found
// stops the run there: no search, no file, cancelled. A cancel during the
// searches leaves the finished part to be written, and the window says so.
TEST_F(IsochroneJobTest, WholeTablePolygonMethodsShowTheirStepsAndStopWhileLocating) {
    const TKelvaneTablePtr many = ManyPoints(3000);
    ASSERT_TRUE(many);
    const std::string executing = ExecutingText;
    const std::string searching = MsgSearchingFromPoints;
    // Runs the method on the points, cancelling at report ACancelAt (0:
    // never); the run's window is host_.Last. On one thread the searches
    // report once per finished percent, so the runs number their reports
    // alike; a pool's reporter folds as many finished searches into one
    // report as the machine's load lets it.
    const auto RunCancellingAt = [&](int32_t AMethod, int32_t ACancelAt) {
        host_.CancelAtReport = ACancelAt;
        auto job = Job(many, AMethod);
        job->FSteps.Add(100);
        job->FThreads = 1;
        job->Run();
        EXPECT_EQ(job->FatalMessage(), "");
        return job;
    };
    for (const int32_t method : {imVoronoi, imAlphaShape, imServiceArea}) {
        SCOPED_TRACE(method);
        fs::remove_all(OutFolder());
        fs::create_directories(OutFolder());
        auto whole = RunCancellingAt(method, 0);
        EXPECT_EQ(whole->Outcome(), TJobOutcome::joCompleted);
        const TSynchronousProgressHost::TRecord w = host_.Last;
        std::vector<std::string> steps{executing, MsgLocatingPoints, executing, searching};
        if (method == imAlphaShape) steps.push_back(executing);
        steps.push_back(std::string("!") + MsgWritingPolygons);
        EXPECT_EQ(JobStepTexts(w), steps);
        ASSERT_GE(w.Steps.size(), 5u);
        EXPECT_EQ(w.Steps[0].Reports, 0);
        EXPECT_GT(w.Steps[1].Reports, 20);
        EXPECT_EQ(w.Steps[2].Reports, 0);
        EXPECT_EQ(w.Steps[3].Text, searching);
        EXPECT_GT(w.Steps[3].Reports, 2);
        EXPECT_EQ(w.Steps.back().Reports, 0);
        EXPECT_TRUE(w.Closed);
        EXPECT_EQ(w.CallsAfterClose, 0);
        const int32_t locating = w.Steps[1].Reports;

        // Cancel while the locations are found.
        fs::remove_all(OutFolder());
        fs::create_directories(OutFolder());
        auto located = RunCancellingAt(method, 3);
        EXPECT_TRUE(located->FCancel);
        EXPECT_EQ(located->Outcome(), TJobOutcome::joCancelled);
        EXPECT_EQ(StepTexts(host_.Last), (std::vector<std::string>{executing, MsgLocatingPoints}));
        EXPECT_EQ(host_.Last.Reports, 3);
        EXPECT_TRUE(located->Generated().empty());
        EXPECT_TRUE(OutFiles().empty());
        EXPECT_EQ(host_.Last.CallsAfterClose, 0);

        // Cancel at the searches' second report.
        auto searched = RunCancellingAt(method, locating + 2);
        EXPECT_EQ(searched->Outcome(), TJobOutcome::joPartial);
        EXPECT_EQ(JobStepTexts(host_.Last), (std::vector<std::string>{executing, MsgLocatingPoints, executing,
                                                                     searching,
                                                                     std::string("!") + MsgWritingFinishedPart}));
        EXPECT_EQ(host_.Last.Steps[1].Reports, locating);
        EXPECT_EQ(host_.Last.Steps.back().Reports, 0);
        EXPECT_EQ(host_.Last.CallsAfterClose, 0);
        ExpectGoodOutput(Output(), tarnex::gfSHP, PolygonMethod(method));
    }
    host_.CancelAtReport = 0;
    const std::string log = Log();
    EXPECT_NE(log.find("Isochrone Cancelled"), std::string::npos) << log;
}

// A cancel during a whole-table method stops the calculator's searches at
// its next report, on one thread and on the pool: the one file is written
// from what was searched, logged and said to be partial. Without a cancel
// the calculator reports while it runs, and the file is whole.
TEST_F(IsochroneJobTest, ACancelStopsAWholeTableMethodAtTheCalculatorsNextReport) {
    const TKelvaneTablePtr points = ManyPoints(3000);
    ASSERT_TRUE(points);
    // The pool's workers wait for each report: the cancel comes with
    // searches left whatever the machine's load.
    const tarnex_test::TItemsReportedInTurn inTurn;
    for (const int32_t method : {imLinkBased, imVoronoi, imAlphaShape, imServiceArea})
        for (const int32_t threads : {1, 4}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", threads " + std::to_string(threads));
            fs::remove_all(OutFolder());
            fs::create_directories(OutFolder());
            host_.CancelAtReport = 0;
            auto whole = Job(points, method);
            whole->FSteps.Add(100);
            whole->FThreads = threads;
            whole->Run();
            ASSERT_EQ(whole->FatalMessage(), "");
            EXPECT_FALSE(whole->FCancel);
            EXPECT_EQ(whole->Outcome(), TJobOutcome::joCompleted);
            // Reports while the searches run, then the end's zero.
            // The searches' reports follow those of the nearest locations.
            const int32_t before = ReportsBeforeTheSearches(host_.Last);
            const int32_t wholeReports = host_.Last.Reports - before;
            EXPECT_GT(wholeReports, 2);
            const std::string wholeFile = tarnex::testfiles::ReadFileText(Output() + ".shp");

            host_.CancelAtReport = before + 2;
            auto cut = Job(points, method);
            cut->FSteps.Add(100);
            cut->FThreads = threads;
            cut->Run();
            ASSERT_EQ(cut->FatalMessage(), "");
            EXPECT_TRUE(cut->FCancel);
            EXPECT_EQ(cut->Outcome(), TJobOutcome::joPartial);
            EXPECT_EQ(cut->Generated(), std::vector<std::string>{Output()});
            ExpectGoodOutput(Output(), tarnex::gfSHP, PolygonMethod(method));
            // The searches stopped: the reports end soon after the cancel
            // (the pool's workers finish the searches in hand).
            EXPECT_LT(host_.Last.Reports - before, wholeReports / 2);
            // One thread stops after a few dozen of the thousands of
            // searches: what they reach is not the whole file. (The pool's
            // share before the cancel may reach all the whole run does.)
            if (threads == 1) {
                EXPECT_FALSE(tarnex::testfiles::ReadFileText(Output() + ".shp") == wholeFile);
            }
        }
    host_.CancelAtReport = 0;
    const std::string log = Log();
    EXPECT_NE(log.find("File Generated Partially: " + Output() + "\r\n"), std::string::npos) << log;
}

// A cancel that comes only at the calculator's last report (after its last
// search) stopped nothing: the file is whole and said to be. The
// calculator's clock stands still, so that the cancelled run reports as the
// counted one did.
TEST_F(IsochroneJobTest, ACancelAfterTheCalculatorsLastReportLeavesTheFileWhole) {
    for (const int32_t method : {imLinkBased, imVoronoi, imAlphaShape, imServiceArea}) {
        SCOPED_TRACE(method);
        host_.CancelAtReport = 0;
        // The first alpha-shape run on a network reports also while it
        // triangulates the roads its sites reach, which the network keeps.
        Job(Points("abc", {"A", "B", "C"}), method)->Run();
        auto whole = StillClockJob(Points("abc", {"A", "B", "C"}), method);
        whole->FThreads = 1;
        whole->Run();
        ASSERT_EQ(whole->FatalMessage(), "");
        const int32_t reports = host_.Last.Reports;
        ASSERT_GT(reports, 2);
        const std::string expected = tarnex::testfiles::ReadFileText(Output() + ".shp");

        host_.CancelAtReport = reports;
        auto job = StillClockJob(Points("abc", {"A", "B", "C"}), method);
        job->FThreads = 1;
        job->Run();
        EXPECT_EQ(job->FatalMessage(), "");
        EXPECT_TRUE(job->FCancel);
        EXPECT_EQ(job->Outcome(), TJobOutcome::joCompleted);
        EXPECT_EQ(host_.Last.Reports, reports);
        EXPECT_TRUE(tarnex::testfiles::ReadFileText(Output() + ".shp") == expected);
    }
    host_.CancelAtReport = 0;
    const std::string log = Log();
    EXPECT_EQ(log.find("File Generated Partially"), std::string::npos) << log;
}

// The first alpha-shape run on a network triangulates the roads its sites
// reach, reporting as it goes: a cancel there writes no band and leaves the
// earlier output as it was. The calculator's clock stands still, so that
// the runs' reports differ only by those of the roads.
TEST_F(IsochroneJobTest, ACancelWhileAnAlphaShapeRunTriangulatesTheRoadsWritesNothing) {
    const auto run = [&](int32_t ACancelAt) {
        host_.CancelAtReport = ACancelAt;
        auto job = StillClockJob(Points("abc", {"A", "B", "C"}), imAlphaShape);
        job->FThreads = 1;
        job->Run();
        EXPECT_EQ(job->FatalMessage(), "");
        return job;
    };
    run(0);
    const int32_t first = host_.Last.Reports;
    const std::string earlier = tarnex::testfiles::ReadFileText(Output() + ".shp");
    run(0);
    const int32_t searches = host_.Last.Reports;
    ASSERT_GT(first, searches);

    net_ = SampleNetwork();  // opened afresh: nothing triangulated yet
    ASSERT_TRUE(net_);
    auto cancelled = run(searches + 1);
    host_.CancelAtReport = 0;
    EXPECT_TRUE(cancelled->FCancel);
    EXPECT_EQ(cancelled->Outcome(), TJobOutcome::joCancelled);
    EXPECT_TRUE(cancelled->Generated().empty());
    EXPECT_EQ(host_.Last.Reports, searches + 1);
    EXPECT_TRUE(tarnex::testfiles::ReadFileText(Output() + ".shp") == earlier);
}

// The calculator spreads the whole-table searches over its threads; the
// files are the same byte for byte with one thread and with eight.
TEST_F(IsochroneJobTest, OutputsAreTheSameForOneAndEightThreads) {
    for (int32_t method = 0; method < 8; ++method) {
        SCOPED_TRACE(method);
        std::vector<std::string> bytes[2];
        for (int t = 0; t < 2; ++t) {
            fs::remove_all(OutFolder());
            fs::create_directories(OutFolder());
            auto job = Job(Points("abc", {"A", "B", "C"}), method);
            job->FThreads = t == 0 ? 1 : 8;
            job->Run();
            ASSERT_EQ(job->FatalMessage(), "");
            for (const std::string& f : OutFiles())
                bytes[t].push_back(f + ":" + tarnex::testfiles::ReadFileText(OutFolder() + "/" + f));
        }
        EXPECT_FALSE(bytes[0].empty());
        EXPECT_TRUE(bytes[0] == bytes[1]);
    }
}

// ---- bad input ---------------------------------------------------------------------

TEST_F(IsochroneJobTest, RecordsWithoutAPointStopTheRunBeforeAnyFile) {
    const std::string p = PointWkt(points_[0]);
    for (int32_t method : {imLinkBased, imLinkBasedPerRecord, imVoronoi, imServiceArea}) {
        SCOPED_TRACE(method);
        auto job = Job(Points("nullgeom", {"A", "B", "C"}, {p, "", p}), method);
        job->Run();
        EXPECT_EQ(job->FatalMessage(), "Record 2 of table nullgeom.shp has no point");
        EXPECT_TRUE(job->Generated().empty());
        EXPECT_TRUE(OutFiles().empty());
    }
}

// Many records: the names are checked in one pass, and a repeat by case at
// the end is found.
TEST_F(IsochroneJobTest, TestUniquenessOnAHundredThousandIds) {
    std::string csv = "WKT,ID\n", repeated;
    for (int i = 0; i < 100000; ++i) csv += "\"POINT (5.01 50.01)\",id" + std::to_string(i) + "\n";
    repeated = csv + "\"POINT (5.01 50.01)\",ID99999\n";
    auto job = Job(PointLayer("many", csv, "WKT,String(10)\n"), imSimplePerRecord);
    EXPECT_TRUE(job->TestUniqueness());
    job->FTable = PointLayer("manyrep", repeated, "WKT,String(10)\n");
    EXPECT_FALSE(job->TestUniqueness());
}

// A table without a single record with a point is nothing to do, for every
// method: said before any work, naming the table as the pick lists do, and
// nothing written.
TEST_F(IsochroneJobTest, ATableWithoutPointsIsRefusedBeforeAnyWork) {
    WritePointShp(DataFolder() + "/nopoints.shp", {});
    WritePointShp(DataFolder() + "/nullpoints.shp", {{"A", std::nullopt}, {"B", std::nullopt}});
    for (const std::string name : {"nopoints.shp", "nullpoints.shp"})
        for (int32_t method = 0; method < 8; ++method) {
            SCOPED_TRACE(name + ", method " + std::to_string(method));
            prompts_.Records.clear();
            auto job = Job(DataTable(name), method);
            job->Run();
            const std::string said = "Error: Table layers:" + name + " has no records with a point";
            EXPECT_EQ(job->FatalMessage(), "");
            EXPECT_EQ(job->Outcome(), TJobOutcome::joRefused);
            EXPECT_EQ(job->RefusalMessage(), said);
            // The page says it once the progress dialog has closed.
            EXPECT_TRUE(prompts_.Records.empty());
            // Before any work: no report, no file.
            EXPECT_EQ(host_.Last.Reports, 0);
            EXPECT_TRUE(job->Generated().empty());
            EXPECT_TRUE(OutFiles().empty());
        }
    EXPECT_EQ(std::string(MsgTableHasNoPoints), "Table %s has no records with a point");
}

TEST_F(IsochroneJobTest, ATableOfLinesIsRefused) {
    auto job = Job(DataTable("roads_job.shp"), imLinkBasedPerRecord);
    job->FField = "name";
    job->Run();
    EXPECT_EQ(job->FatalMessage(), "Table roads_job.shp does not hold points");
    EXPECT_TRUE(OutFiles().empty());
}

TEST_F(IsochroneJobTest, MissingFieldTableOrOutputAreClearErrors) {
    auto job = Job(Points("abc", {"A", "B", "C"}), imSimplePerRecord);
    job->FField = "NAME";
    job->Run();
    EXPECT_EQ(job->FatalMessage(), "Field NAME does not exist in table abc.shp");
    job->FField = "ID";
    job->FOutput.clear();
    job->Run();
    EXPECT_EQ(job->FatalMessage(), "Output filename must be given");
    job->FTable = nullptr;
    job->Run();
    EXPECT_EQ(job->FatalMessage(), "Table must be selected");
    EXPECT_TRUE(OutFiles().empty());
}

// The library's own checks end the job with their messages.
TEST_F(IsochroneJobTest, LibraryErrorsEndTheJob) {
    auto job = Job(Points("abc", {"A", "B", "C"}), imSimplePerRecord);
    job->FAngle = 46;
    job->Run();
    EXPECT_EQ(job->FatalMessage(), "Angle must be in 0 to 45 range");
    job->FAngle = 0;
    job->FSteps.Clear();
    job->FCalculation = imLinkBasedPerRecord;
    job->Run();
    EXPECT_EQ(job->FatalMessage(), "Steplist is empty");
    EXPECT_TRUE(OutFiles().empty());
}

TEST_F(IsochroneJobTest, AnUnwritableOutputIsAnErrorAndEarlierFilesAreReported) {
    // The folder is gone: nothing can be written.
    auto job = Job(Points("abc", {"A", "B", "C"}), imVoronoi);
    job->FOutput = OutFolder() + "/gone/isochrone";
    job->Run();
    EXPECT_THAT(job->FatalMessage(), ::testing::StartsWith("Cannot create file \"" + OutFolder() + "/gone/isochrone."));
    EXPECT_TRUE(job->Generated().empty());
    EXPECT_FALSE(fs::exists(OutFolder() + "/gone"));

    // B's output cannot be created (a folder put at its name once A's
    // output goes in): A's file stays and is reported, C is not tried.
    for (int32_t method : {imLinkBasedPerRecord, imSimplePerRecord, imVoronoiPerRecord, imAlphaShapePerRecord}) {
        SCOPED_TRACE(method);
        fs::remove_all(Output() + "_B.shp");
        auto per = Job(Points("abc", {"A", "B", "C"}), method);
        {
            const TFolderPutLater blocked(Output() + "_B.shp");
            per->Run();
        }
        EXPECT_EQ(per->FatalMessage(), "Cannot create file \"" + Output() + "_B.shp\". Is a directory. " +
                                           MsgOutputsPutInPlace + Output() + "_A. " + MsgOutputsNotPutInPlace +
                                           Output() + "_B, " + Output() + "_C");
        EXPECT_EQ(per->Generated(), std::vector<std::string>{Output() + "_A"});
        ExpectGoodOutput(Output() + "_A", tarnex::gfSHP, PolygonMethod(method));
        EXPECT_FALSE(fs::exists(Output() + "_C.shp"));
    }
    const std::string log = Log();
    EXPECT_NE(log.find("File Generated: " + Output() + "_A\r\n"), std::string::npos) << log;
}

// A method number outside 0..7 runs the set-up and nothing else.
TEST_F(IsochroneJobTest, AnUnknownMethodWritesNothing) {
    auto job = Job(Points("abc", {"A", "B", "C"}), 8);
    job->Run();
    EXPECT_EQ(job->FatalMessage(), "");
    EXPECT_TRUE(job->Generated().empty());
    EXPECT_TRUE(OutFiles().empty());
}

// The points of every polygon ring of an output, in reading order.
size_t RingPoints(const std::string& AOutput) {
    const OutputCheck c = CheckOutput(AOutput, tarnex::gfSHP);
    EXPECT_TRUE(c.Opened) << c.Error;
    size_t n = 0;
    for (const auto& f : c.Layer.Features)
        for (const auto& part : f.Parts) n += part.size();
    return n;
}

// The Smoothing box smooths the Voronoi bands as it smooths the hulls of
// method 2: the rings gain the points that cutting their corners makes,
// and every polygon stays valid.
TEST_F(IsochroneJobTest, SmoothingSmoothsTheVoronoiBands) {
    for (const int32_t method : {imVoronoi, imVoronoiPerRecord}) {
        SCOPED_TRACE(method);
        std::vector<size_t> points;
        for (const bool smoothing : {false, true}) {
            fs::remove_all(OutFolder());
            fs::create_directories(OutFolder());
            auto job = Job(Points("abc", {"A", "B", "C"}), method);
            job->FSteps.Add(3);
            job->FSmoothing = smoothing;
            job->Run();
            ASSERT_EQ(job->FatalMessage(), "");
            ASSERT_FALSE(job->Generated().empty());
            size_t n = 0;
            for (const std::string& o : job->Generated()) {
                ExpectGoodOutput(o, tarnex::gfSHP, true);
                n += RingPoints(o);
            }
            points.push_back(n);
        }
        // Five passes of corner cutting leave many more points than they met.
        EXPECT_GT(points[1], 2 * points[0]);
    }
}

// The whole-table methods number their starts in 16 bits: a table of more
// than 65535 points is refused before its points are located (minutes on
// a large table), naming the table and its count; nothing is written.
TEST_F(IsochroneJobTest, WholeTableMethodsRefuseMoreThan65535StartsBeforeLocating) {
    std::string csv = "WKT,ID\n";
    const std::string wkt = PointWkt(points_[0]);
    for (int i = 0; i < 65536; ++i) csv += "\"" + wkt + "\",P" + std::to_string(i) + "\n";
    const TKelvaneTablePtr big = PointLayer("big", csv, "WKT,String(10)\n");
    for (const int32_t method : {imLinkBased, imVoronoi, imAlphaShape, imServiceArea}) {
        SCOPED_TRACE(method);
        auto job = Job(big, method);
        job->Run();
        EXPECT_EQ(job->Outcome(), TJobOutcome::joFailed);
        EXPECT_EQ(job->FatalMessage(), "Table layers:big.shp has 65536 points: this method takes no more than 65535");
        for (const std::string& step : StepTexts(host_.Last)) {
            EXPECT_NE(step, MsgLocatingNodes);
            EXPECT_NE(step, MsgLocatingPoints);
        }
        EXPECT_TRUE(job->Generated().empty());
        EXPECT_TRUE(OutFiles().empty());
    }
}

// A start at the very point of another gets no service area of its own
// when the other one's covers it: the run says how many and names the
// first five by their IDs, in its result and in the log. Those are exactly
// the starts whose IDs GDAL does not read back from the areas written; one
// such start is said in the singular.
TEST_F(IsochroneJobTest, ServiceAreasSayWhichStartsGotNoAreaOfTheirOwn) {
    // IDs over the fixture's three points: from D on each repeats a point.
    const std::vector<std::string> ids = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"};
    const std::string oneNote = "1 start got no area of its own: D";
    std::string lastNote;
    for (const size_t records : {size_t(3), size_t(4), size_t(5), size_t(12)}) {
        SCOPED_TRACE(records);
        fs::remove_all(OutFolder());
        fs::create_directories(OutFolder());
        const std::vector<std::string> these(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(records));
        auto job = Job(Points("repeat" + std::to_string(records), these), imServiceArea);
        job->Run();
        ASSERT_EQ(job->FatalMessage(), "");
        EXPECT_EQ(job->Outcome(), TJobOutcome::joCompleted);
        const OutputCheck out = CheckOutput(Output(), tarnex::gfSHP);
        ASSERT_TRUE(out.Opened) << out.Error;
        std::set<std::string> written;
        for (const auto& f : out.Layer.Features) written.insert(f.Values.at(0));
        std::vector<std::string> missing;
        for (const std::string& id : these)
            if (!written.count(id)) missing.push_back(id);
        EXPECT_TRUE(written.count("A") && written.count("B") && written.count("C"));
        if (records == 3) {
            EXPECT_TRUE(missing.empty());
            EXPECT_EQ(job->ResultNote(), "");
            continue;
        }
        if (records == 4) {
            EXPECT_EQ(missing, std::vector<std::string>{"D"});
            EXPECT_EQ(job->ResultNote(), oneNote);
            continue;
        }
        // Only repeated points lose their area; the twelve lose more than
        // five, which the note cuts short.
        ASSERT_FALSE(missing.empty());
        for (const std::string& id : missing) EXPECT_GE(id, "D");
        if (records == 12) { EXPECT_GT(missing.size(), 5u); }
        std::string named;
        for (size_t k = 0; k < missing.size() && k < 5; ++k) named += (k ? ", " : "") + missing[k];
        if (missing.size() > 5) named += ", ...";
        lastNote = std::to_string(missing.size()) +
                   " starts got no area of their own: " + named;
        EXPECT_EQ(job->ResultNote(), lastNote);
    }
    const std::string log = Log();
    EXPECT_NE(log.find("WARNING  : " + oneNote), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING  : " + lastNote), std::string::npos) << log;
}

// Starts at one location are one start for the service areas: the first
// of them in the table gets the whole area, holding its place on the
// network, and the others none, which the note names in table order.
TEST_F(IsochroneJobTest, StartsAtOneLocationLeaveTheWholeAreaToTheFirst) {
    // D at A's point, E at B's.
    const std::vector<std::string> ids = {"A", "B", "C", "D", "E"};
    auto job = Job(Points("shared", ids), imServiceArea);
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");
    EXPECT_EQ(job->Outcome(), TJobOutcome::joCompleted);
    EXPECT_EQ(job->ResultNote(), "2 starts got no area of their own: D, E");
    const OutputCheck out = CheckOutput(Output(), tarnex::gfSHP);
    ASSERT_TRUE(out.Opened) << out.Error;
    std::map<std::string, tarnex::TFloatPoint> at;
    for (size_t i = 0; i < ids.size(); ++i) at[ids[i]] = SnappedPoint(net_->Network(), points_[i % points_.size()]);
    const std::map<std::string, bool> holds = AreasHolding(out, at);
    EXPECT_EQ(holds, (std::map<std::string, bool>{{"A", true}, {"B", true}, {"C", true}}));
}

}  // namespace
