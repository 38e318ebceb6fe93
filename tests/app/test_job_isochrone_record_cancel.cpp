// A cancel while a per-record isochrone run works out a record: the run
// stops at once, that record's file is not put in place (an earlier file of
// its name stays byte for byte), the files of the records before it are
// whole and in place, and the run is partial (cancelled when no file was
// put in place). The cancel is pressed from the window's side at a report
// chosen by what the run has done, never by time: the calculator's clock
// moves on at every read, so that every question an alpha shape asks of
// the window reaches it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "hooked_progress_host.h"
#include "isochrone_job_checks.h"
#include "monaco_job_fixture.h"
#include "search/tarnex_calc.h"
#include "test_job_handover_host.h"

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

namespace {

using TFiles = std::map<std::string, std::string>;

const std::vector<std::string> IDs = {"A", "B", "C"};

class RecordCancelTest : public JobWorkspaceTest {
protected:
    void SetUp() override {
        JobWorkspaceTest::SetUp();
        net_ = SampleNetwork();
        ASSERT_TRUE(net_);
        // Three starts at nodes spread over the network, a little off them.
        const tarnex::TNetwork& nw = net_->Network();
        std::string csv = "WKT,ID\n";
        for (size_t k = 0; k < IDs.size(); ++k) {
            const tarnex::TFloatPoint p = nw.Node2Coordinate_raw(static_cast<int32_t>(nw.NodeCount() * (k + 1) / 4));
            csv += "\"" + PointWkt({p.x + 0.0002, p.y + 0.0001}) + "\"," + IDs[k] + "\n";
        }
        table_ = PointLayer("abc", csv, "WKT,String(20)\n");
        ASSERT_TRUE(table_);
    }

    std::unique_ptr<TKelvaneIsochrone> Job(int32_t AMethod, std::vector<float> ASteps) {
        auto job = std::make_unique<TKelvaneIsochrone>(*net_);
        job->FTable = table_;
        job->FField = "ID";
        for (const float s : ASteps) job->FSteps.Add(s);
        job->FCalculation = AMethod;
        job->FOutput = Output();
        job->FAddNodes = 0.05f;
        job->FKeepHoles = true;
        job->FKeepIslands = true;
        return job;
    }

    std::string Stem(const std::string& AID) const { return fs::path(Output()).filename().string() + "_" + AID; }
    TFiles Files(const std::string& AID) const { return OutputFiles(OutFolder(), Stem(AID)); }

    // Every record's files after a run to its end.
    std::map<std::string, TFiles> RunWhole(int32_t AMethod, std::vector<float> ASteps) {
        auto job = Job(AMethod, std::move(ASteps));
        job->Run();
        EXPECT_EQ(job->FatalMessage(), "");
        EXPECT_EQ(job->Outcome(), TJobOutcome::joCompleted);
        std::map<std::string, TFiles> files;
        for (const std::string& id : IDs) {
            files[id] = Files(id);
            EXPECT_FALSE(files[id].empty()) << id;
        }
        return files;
    }

    TKelvaneNetwork* net_ = nullptr;
    TKelvaneTablePtr table_;
};

// When the cancel is pressed while record ID is worked out.
enum class TMoment {
    // At its first report: the search for its sites, where the method
    // reports, else the last look before its file is put in place.
    FirstReport,
    // At the first report with its file begun in the run's hidden folder:
    // inside the alpha shape (tiles made, costs given, bands traced).
    OutputBegun,
};

struct TCase {
    int32_t Method;
    TMoment Moment;
};

TEST_F(RecordCancelTest, ACancelWhileARecordIsWorkedOutAbandonsItAndKeepsTheRecordsBefore) {
    const size_t logged = LogText().size();
    int32_t partial = 0, cancelled = 0;
    const std::vector<TCase> cases = {
        {imAlphaShapePerRecord, TMoment::OutputBegun}, {imAlphaShapePerRecord, TMoment::FirstReport},
        {imVoronoiPerRecord, TMoment::FirstReport},    {imVoronoiPerRecord, TMoment::OutputBegun},
        {imLinkBasedPerRecord, TMoment::FirstReport},  {imSimplePerRecord, TMoment::OutputBegun},
    };
    HookedProgressHost window;
    for (const TCase& c : cases) {
        // What a whole run writes, and the earlier run's files (of one step
        // less, so other bytes) that a cancelled run finds in place.
        SetProgressHost(&host_);
        fs::remove_all(OutFolder());
        fs::create_directories(OutFolder());
        const std::map<std::string, TFiles> whole = RunWhole(c.Method, {1, 2});
        const std::map<std::string, TFiles> earlier = RunWhole(c.Method, {1});
        for (const std::string& id : IDs) ASSERT_NE(whole.at(id), earlier.at(id)) << id;

        SetProgressHost(&window);
        for (size_t k = 0; k < IDs.size(); ++k) {
            const std::string& id = IDs[k];
            SCOPED_TRACE("method " + std::to_string(c.Method) + ", moment " +
                         std::to_string(static_cast<int>(c.Moment)) + ", record " + id);
            uint32_t clock = 0;
            int32_t pressedAt = 0, reports = 0;
            auto job = Job(c.Method, {1, 2});
            // One thread: the site search reports once and ends with its zero.
            job->FThreads = 1;
            window.CancelPressed = false;
            window.Texts.clear();
            window.OnReport = [&](int32_t) {
                ++reports;
                if (job->FCalc) job->FCalc->SetTickSource([&clock] { return clock += 1000; });
                if (window.CancelPressed) return;
                // The window names the record in hand (with the alpha
                // shape's stage under it).
                const std::string named = "Record " + std::to_string(k + 1) + " of ";
                const bool inRecord = !window.Texts.empty() && window.Texts.back().rfind(named, 0) == 0 &&
                                      job->Generated().size() == k;
                if (inRecord && (c.Moment == TMoment::FirstReport || OutputBegun(OutFolder(), Stem(id)))) {
                    window.CancelPressed = true;
                    pressedAt = reports;
                }
            };
            job->Run();
            window.OnReport = nullptr;
            ASSERT_EQ(job->FatalMessage(), "");
            ASSERT_GT(pressedAt, 0);
            EXPECT_TRUE(job->FCancel);
            // At once: the report that read the cancel, and at most the end
            // of the site search's reports and the last look before the
            // file would have been put in place.
            EXPECT_LE(reports - pressedAt, 2);
            std::vector<std::string> generated;
            for (size_t j = 0; j < k; ++j) generated.push_back(Output() + "_" + IDs[j]);
            EXPECT_EQ(job->Generated(), generated);
            EXPECT_EQ(job->Outcome(), k == 0 ? TJobOutcome::joCancelled : TJobOutcome::joPartial);
            (k == 0 ? cancelled : partial) += 1;
            for (size_t j = 0; j < IDs.size(); ++j) {
                SCOPED_TRACE(IDs[j]);
                EXPECT_TRUE(Files(IDs[j]) == (j < k ? whole : earlier).at(IDs[j]));
            }
            EXPECT_EQ(Leftovers(OutFolder()), std::vector<std::string>{});
            // The earlier files go back for the next case.
            for (size_t j = 0; j < k; ++j)
                for (const auto& [name, bytes] : earlier.at(IDs[j]))
                    tarnex::testfiles::WriteFileText(OutFolder() + "/" + name, bytes);
        }
    }
    SetProgressHost(&host_);
    ShutdownLog();
    const std::string log = LogText().substr(logged);
    const auto count = [&](const std::string& ALine) {
        int32_t n = 0;
        for (size_t at = log.find(ALine); at != std::string::npos; at = log.find(ALine, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("File Generated Partially: " + Output() + "\r\n"), partial) << log;
    EXPECT_EQ(count("Isochrone Cancelled\r\n"), cancelled) << log;
}

// A whole alpha-shape record asks the window many times while its file is
// begun, so the cancel above cut its work short rather than finding it done.
TEST_F(RecordCancelTest, AnAlphaShapeRecordAsksForTheCancelWhileItsBandsAreMade) {
    HookedProgressHost window;
    SetProgressHost(&window);
    uint32_t clock = 0;
    int32_t asked = 0;
    auto job = Job(imAlphaShapePerRecord, {1, 2});
    window.OnReport = [&](int32_t) {
        if (job->FCalc) job->FCalc->SetTickSource([&clock] { return clock += 1000; });
        if (OutputBegun(OutFolder(), Stem("B"))) ++asked;
    };
    job->Run();
    window.OnReport = nullptr;
    SetProgressHost(&host_);
    ASSERT_EQ(job->FatalMessage(), "");
    EXPECT_EQ(job->Outcome(), TJobOutcome::joCompleted);
    EXPECT_GT(asked, 3);
}

// On a worker thread behind a host that serves its calls on this one, with
// the calculator's own workers inside: a cancel while the second record's
// sites are searched leaves the first record's file and abandons the rest.
TEST_F(RecordCancelTest, RunsOnAWorkerThreadWithCalculatorWorkers) {
    // The reports of placing the points, then the same number per record.
    Job(imVoronoiPerRecord, {1, 2})->Run();
    ASSERT_GE(host_.Last.Steps.size(), 2u);
    ASSERT_EQ(host_.Last.Steps[1].Text, MsgLocatingPoints);
    const int32_t locating = host_.Last.Steps[1].Reports;
    THandOverHost worker;
    SetProgressHost(&worker);
    auto whole = Job(imVoronoiPerRecord, {1, 2});
    whole->FThreads = 4;
    whole->Run();
    ASSERT_EQ(whole->FatalMessage(), "");
    const int32_t all = worker.Reports;
    const int32_t records = static_cast<int32_t>(IDs.size());
    ASSERT_EQ((all - locating) % records, 0);
    const int32_t perRecord = (all - locating) / records;
    ASSERT_GE(perRecord, 2);

    fs::remove_all(OutFolder());
    fs::create_directories(OutFolder());
    worker.Reports = 0;
    worker.CancelAtReport = locating + perRecord + 1;
    auto job = Job(imVoronoiPerRecord, {1, 2});
    job->FThreads = 4;
    job->Run();
    SetProgressHost(&host_);
    EXPECT_EQ(job->FatalMessage(), "");
    EXPECT_TRUE(job->FCancel);
    EXPECT_EQ(job->Outcome(), TJobOutcome::joPartial);
    EXPECT_EQ(job->Generated(), std::vector<std::string>{Output() + "_A"});
    EXPECT_LT(worker.Reports, all);
    ExpectGoodOutput(Output() + "_A", tarnex::gfSHP, true);
    EXPECT_TRUE(Files("B").empty());
}

}  // namespace
