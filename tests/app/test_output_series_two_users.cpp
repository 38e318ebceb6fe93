// For real, as two ordinary users A and B of a folder every user writes to
// (1777, as /tmp): the jobs that put several outputs there (a per-record
// isochrone, a network export of links and nodes, a topology check of
// short and loop links) look at the files of every output before the
// first. B's file of a later output refuses A's run with nothing changed,
// naming B; the same file made after A's first output was put in place
// stops the run saying which outputs were put in place and which not.
// Needs root, to become A and B.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.Log.h"
#include "Kelvane.Network.Export.h"
#include "Kelvane.Network.Topology.h"
#include "output/Kelvane.OutputFiles.h"
#include "output/Kelvane.OutputMove.h"
#include "output/Kelvane.OutputSeries.h"
#include "test_job_fixtures.h"
#include "two_users.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

// The run in a child stops here when the second output's put-in-place
// begins, the first being in place.
TMeeting* sMeeting = nullptr;
int32_t sJournals = 0;

void MeetAtTheSecondOutput(int32_t AStep) {
    if (AStep == 1 && ++sJournals == 2) sMeeting->Arrive();
}

class OutputSeriesTwoUsersTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        if (HasFatalFailure()) return;
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as two ordinary users";
        // A reads the network and the tables; the log is opened here, so
        // that the runs as A write to it.
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        GetLog().LogInfo("two users");
        shared_ = Path("shared");
        WritePointShp(dir_.string() + "/layers/stations.shp", {{"Town Hall", NW().Node2Coordinate(1)},
                                                                {"Central Station", NW().Node2Coordinate(2)},
                                                                {"Market", NW().Node2Coordinate(3)}});
    }
    void TearDown() override {
        OutputMoveStepHook = nullptr;
        JobTest::TearDown();
    }
    void MakeShared() {
        fs::remove_all(shared_);
        fs::create_directories(shared_);
        ASSERT_EQ(::chown(shared_.c_str(), 0, SharedGroup), 0);
        ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    }
    // The names in the shared folder.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(shared_)) names.insert(e.path().filename().string());
        return names;
    }
    // The shared folder's files with their bytes and owners.
    std::map<std::string, std::string> Content() const { return TreeContent(shared_); }

public:
    // The runs, in a child that is A.
    // The isochrone of three stations, one file per record, in SHP.
    std::string PerRecordIsochrone() {
        TKelvaneIsochrone job(*ws_->Network);
        job.FTable = FolderTable(*ws_->Connection, "stations.shp");
        job.FField = "ID";
        job.FSteps.Add(1);
        job.FCalculation = imSimplePerRecord;
        job.FOutput = shared_ + "/pr";
        job.FOutputFormat = tarnex::gfSHP;
        job.Run();
        return job.Outcome() == TJobOutcome::joCompleted ? std::string("ok") : job.FatalMessage();
    }
    std::string Export() {
        TExportParams p;
        p.Path = shared_;
        p.ExportLinks = p.ExportNodes = true;
        ws_->Network->ExportNetwork(p);
        return "ok";
    }
    std::string Topology() {
        TTopologyParams p;
        p.Path = shared_;
        p.ShortLinks = p.LoopLinks = true;
        p.ShortLinksValue = 1000000;
        ws_->Network->TopologyCheck(p);
        return "ok";
    }

protected:
    std::string shared_;
};

struct TSeriesCase {
    const char* Name;
    std::string (OutputSeriesTwoUsersTest::*Run)();
    // The outputs in the order the run writes them; B owns a file of the
    // last.
    std::vector<std::string> Outputs;
};

const TSeriesCase SeriesCases[] = {
    {"a per-record isochrone", &OutputSeriesTwoUsersTest::PerRecordIsochrone,
     {"pr_Town Hall", "pr_Central Station", "pr_Market"}},
    {"an export of links and nodes", &OutputSeriesTwoUsersTest::Export, {"Links", "Nodes"}},
    {"a topology check of short and loop links", &OutputSeriesTwoUsersTest::Topology, {"ShortLinks", "LoopLinks"}},
};

TEST_F(OutputSeriesTwoUsersTest, AnotherUsersFileOfALaterOutputRefusesTheRunWithNothingChanged) {
    const std::string b = UserText(UserB.Uid).substr(5);
    for (const TSeriesCase& c : SeriesCases) {
        SCOPED_TRACE(c.Name);
        MakeShared();
        const std::string blocked = shared_ + "/" + c.Outputs.back() + ".dbf";
        EXPECT_EQ(AsUser(UserB,
                         [&] {
                             tarnex::testfiles::WriteFileText(blocked, "B's table");
                             return std::string("ok");
                         }),
                  "ok");
        const auto before = Content();
        const std::string said = AsUser(UserA, [&] { return (this->*c.Run)(); });
        EXPECT_NE(said.find(blocked + " belongs to " + b), std::string::npos) << said;
        EXPECT_NE(said.find("ask " + b + " to remove it"), std::string::npos) << said;
        EXPECT_NE(said.find(MsgNothingChanged), std::string::npos) << said;
        EXPECT_EQ(Content(), before);
    }
}

// B makes the file only once A's first output is in place: the run stops
// at the output it belongs to, and the message and the log name the
// outputs put in place and those not. The outputs in place are whole.
TEST_F(OutputSeriesTwoUsersTest, AFileMadeAfterTheFirstOutputNamesTheOutputsPutInPlace) {
    const std::string b = UserText(UserB.Uid).substr(5);
    for (const TSeriesCase& c : SeriesCases) {
        SCOPED_TRACE(c.Name);
        MakeShared();
        const std::string blocked = shared_ + "/" + c.Outputs.back() + ".dbf";
        TMeeting meeting;
        TUserRun run(UserA, [&] {
            sMeeting = &meeting;
            OutputMoveStepHook = MeetAtTheSecondOutput;
            return (this->*c.Run)();
        });
        EXPECT_TRUE(meeting.Meet([&] {
            EXPECT_EQ(AsUser(UserB,
                             [&] {
                                 tarnex::testfiles::WriteFileText(blocked, "B's table");
                                 return std::string("ok");
                             }),
                      "ok");
        }));
        const std::string said = run.Wait();
        EXPECT_NE(said.find(blocked + " belongs to " + b), std::string::npos) << said;
        EXPECT_EQ(said.find(MsgNothingChanged), std::string::npos) << said;
        std::string placed;
        for (size_t k = 0; k + 1 < c.Outputs.size(); ++k)
            placed += (k ? ", " : "") + shared_ + "/" + c.Outputs[k];
        EXPECT_NE(said.find(MsgOutputsPutInPlace + placed + ". " + MsgOutputsNotPutInPlace + shared_ + "/" +
                            c.Outputs.back()),
                  std::string::npos)
            << said;
        // The outputs before it, whole, B's file, and nothing else.
        for (const std::string& name : Names()) {
            const std::string stem = name.substr(0, name.find('.'));
            EXPECT_TRUE(shared_ + "/" + name == blocked ||
                        std::find(c.Outputs.begin(), c.Outputs.end() - 1, stem) != c.Outputs.end() - 1)
                << name;
        }
        for (size_t k = 0; k + 1 < c.Outputs.size(); ++k) {
            // The writers made at least the shapefile's three files.
            for (const char* ext : {".shp", ".shx", ".dbf"}) {
                if (c.Outputs[k] == "LoopLinks") continue;
                EXPECT_TRUE(fs::exists(shared_ + "/" + c.Outputs[k] + ext)) << c.Outputs[k] << ext;
            }
        }
    }
    ShutdownLog();
    const std::string log = LogText();
    // The job's failure names them in the log; the tools log each output
    // they put in place (the program logs their failure as it shows it).
    EXPECT_NE(log.find(MsgOutputsPutInPlace + shared_ + "/pr_Town Hall, " + shared_ + "/pr_Central Station. " +
                       MsgOutputsNotPutInPlace + shared_ + "/pr_Market"),
              std::string::npos)
        << log;
    for (const char* placed : {"Links", "ShortLinks"})
        EXPECT_NE(log.find(std::string(MsgOutputPutInPlace) + shared_ + "/" + placed), std::string::npos) << log;
    for (const char* notPlaced : {"Nodes", "LoopLinks"})
        EXPECT_EQ(log.find(std::string(MsgOutputPutInPlace) + shared_ + "/" + notPlaced), std::string::npos) << log;
}

}  // namespace
