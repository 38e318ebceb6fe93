// A run of several outputs whose later output's name is taken by something
// that is no file (a folder made by hand, a link to one): the look at the
// earlier files before the first output finds it, so the run places none of
// its outputs and says which entry stands in the way and that nothing was
// changed. The folder's content is compared before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.Network.Export.h"
#include "output/Kelvane.OutputReplace.h"
#include "support/test_files.h"
#include "test_job_fixtures.h"
#include "two_users.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

class OutputSeriesFolderTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        if (HasFatalFailure()) return;
        out_ = Path("out");
        WritePointShp(dir_.string() + "/layers/stations.shp", {{"Town Hall", NW().Node2Coordinate(1)},
                                                                {"Central Station", NW().Node2Coordinate(2)},
                                                                {"Market", NW().Node2Coordinate(3)}});
    }

public:
    // The runs; each answers "ok" or what it said of its failure.
    // The isochrone of three stations, one file per record, in SHP.
    std::string PerRecordIsochrone() {
        TKelvaneIsochrone job(*ws_->Network);
        job.FTable = FolderTable(*ws_->Connection, "stations.shp");
        job.FField = "ID";
        job.FSteps.Add(1);
        job.FCalculation = imSimplePerRecord;
        job.FOutput = out_ + "/pr";
        job.FOutputFormat = tarnex::gfSHP;
        job.Run();
        return job.Outcome() == TJobOutcome::joCompleted ? std::string("ok") : job.FatalMessage();
    }
    std::string Export() {
        TExportParams p;
        p.Path = out_;
        p.ExportLinks = p.ExportNodes = true;
        try {
            ws_->Network->ExportNetwork(p);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "ok";
    }

protected:
    std::string out_;
};

struct TFolderCase {
    const char* Name;
    std::string (OutputSeriesFolderTest::*Run)();
    // The file of the last output the run writes, which is no file here.
    const char* Blocked;
    // What stands there: a folder, or a link to a folder.
    bool Link;
};

const TFolderCase FolderCases[] = {
    {"a per-record isochrone, a folder", &OutputSeriesFolderTest::PerRecordIsochrone, "pr_Market.shp", false},
    {"a per-record isochrone, a link to a folder", &OutputSeriesFolderTest::PerRecordIsochrone, "pr_Market.dbf",
     true},
    {"an export of links and nodes, a folder", &OutputSeriesFolderTest::Export, "Nodes.shp", false},
    {"an export of links and nodes, a link to a folder", &OutputSeriesFolderTest::Export, "Nodes.dbf", true},
};

TEST_F(OutputSeriesFolderTest, AnEntryThatIsNoFileAtALaterOutputsNamePlacesNothing) {
    for (const TFolderCase& c : FolderCases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(out_);
        fs::create_directories(out_);
        const std::string blocked = out_ + "/" + c.Blocked;
        if (c.Link) {
            fs::create_directories(Path("elsewhere"));
            fs::create_directory_symlink(Path("elsewhere"), blocked);
        } else {
            fs::create_directories(blocked);
            tarnex::testfiles::WriteFileText(blocked + "/notes.txt", "kept");
        }
        const auto before = TreeContent(out_);
        const std::string said = (this->*c.Run)();
        EXPECT_NE(said.find(blocked + " is " + (c.Link ? "a link" : "a folder")), std::string::npos) << said;
        EXPECT_NE(said.find(MsgNothingChanged), std::string::npos) << said;
        // Named first, so that a failure shows what was put there.
        std::set<std::string> names, namesBefore;
        for (const auto& e : fs::directory_iterator(out_)) names.insert(e.path().filename().string());
        for (const auto& [path, content] : before) namesBefore.insert(fs::path(path).begin()->string());
        EXPECT_EQ(names, namesBefore);
        EXPECT_TRUE(TreeContent(out_) == before);
    }
}

}  // namespace
