// The batch-job framework: the set-up's travel times against GDAL's reading
// of the source table, the speed-file cases, the reversal undone on every
// path, progress and cancel through the progress host, the worker's
// exception kept for the page and written to the log, and the safe
// per-record file names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "Kelvane.BatchJobs.h"
#include "Kelvane.SafeName.h"
#include "foundation/tarnex_functions.h"
#include "network/tarnex_roadclassspeed.h"
#include "isochrone/tarnex_drivetimelinks.h"
#include "isochrone/tarnex_steplist.h"
#include "output_move_fixture.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

// A job whose body is given by the test (after the set-up when asked).
class TLambdaJob final : public TKelvaneThreadJob {
public:
    TLambdaJob(TKelvaneNetwork& N, std::function<void(TLambdaJob&)> Body, bool Prepare = true)
        : TKelvaneThreadJob(N), FBody(std::move(Body)), FPrepare(Prepare) {}
    void ExecuteJob() override {
        if (FPrepare) PrepareCalculation();
        if (FBody) FBody(*this);
    }

private:
    std::function<void(TLambdaJob&)> FBody;
    bool FPrepare;
};

class JobFrameworkTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        if (HasFatalFailure()) return;
        layer_ = tarnex::gistest::ReadWithOgr(dir_.string() + "/layers/roads_job.shp");
        ASSERT_TRUE(layer_.Opened) << layer_.Error;
        ASSERT_EQ(static_cast<int32_t>(layer_.Features.size()), NW().LinkCount());
    }
    double Field(int32_t link, const char* name) const {
        const int f = layer_.FieldIndex(name);
        return std::stod(layer_.Features[static_cast<size_t>(link - 1)].Values[static_cast<size_t>(f)]);
    }
    // Runs the set-up through Run; the job's fatal message ("" for none).
    std::string Prepare() {
        TLambdaJob job(*ws_->Network, nullptr);
        job.Run();
        return job.FatalMessage();
    }

    tarnex::gistest::OgrLayer layer_;
};

// Every link's time in set 0 against length / speed x 60 (minutes), the
// speed coming from the case; links of no length are skipped.
struct TimeCase {
    const char* Name;
    const char* Units;  // "" for no SpeedUnits key; nullptr for no speed file
    std::vector<std::pair<int, std::string>> Speeds;
    bool SpeedField = false, MPH = false, DurationField = false;
    // km/h for a link of road class c (speed file cases)
    std::function<double(int c)> ClassSpeed;
};

TEST_F(JobFrameworkTest, SetUpTimesFollowSpeedFileSpeedFieldAndDuration) {
    const auto mi = [](double v) { return v * tarnex::RoadClassKmPerMile; };
    const std::vector<TimeCase> cases = {
        {"KmFile", "Km", {{1, "50"}, {2, "30"}, {3, "20"}}, false, false, false,
         [](int c) { return c == 1 ? 50.0 : c == 2 ? 30.0 : c == 3 ? 20.0 : 60.0; }},
        // A class the "Mi" file lacks runs at 60 mph; a value <= 0 keeps 60 km/h.
        {"MiFile", "Mi", {{1, "50"}, {2, "0"}, {3, "-5"}}, false, false, false,
         [mi](int c) { return c == 1 ? mi(50) : c == 2 || c == 3 ? 60.0 : mi(60); }},
        // Only "Mi" exactly means miles.
        {"LowerCaseMiIsKm", "mi", {{2, "45"}}, false, false, false, [](int c) { return c == 2 ? 45.0 : 60.0; }},
        {"NoSpeedFile", nullptr, {}, false, false, false, [](int) { return 60.0; }},
        {"DamagedSpeedFile", "", {{1, "abc"}, {2, "1e60"}, {3, "nan"}}, false, false, false,
         [](int) { return 60.0; }},
        {"SpeedField", "Km", {{1, "50"}}, true, false, false, nullptr},
        {"SpeedFieldMph", "Km", {{1, "50"}}, true, true, false, nullptr},
        {"DurationField", "Km", {{1, "50"}}, false, false, true, [](int c) { return c == 1 ? 50.0 : 60.0; }},
    };
    for (const TimeCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        V().SpeedFile = tc.Units ? ws_->WriteSpeedFile(std::string(tc.Name) + ".spd", tc.Units, tc.Speeds) : "";
        V().UseSpeedField = tc.SpeedField;
        V().SpeedField = "kmh";
        V().SpeedFieldMPH = tc.MPH;
        V().UseDurationField = tc.DurationField;
        V().DurationField = "minutes";
        ASSERT_EQ(Prepare(), "");
        int32_t checked = 0;
        for (int32_t link = 1; link <= NW().LinkCount(); ++link) {
            const double len = NW().LinkLength(link);
            if (len == 0) continue;
            double expected;
            if (tc.DurationField && Field(link, "minutes") > 0) {
                expected = Field(link, "minutes");
            } else if (tc.DurationField) {
                // No positive duration: the road-class time stays.
                expected = len / tc.ClassSpeed(static_cast<int>(Field(link, "attr")) & 31) * 60.0;
            } else {
                const double speed = tc.SpeedField ? Field(link, "kmh") * (tc.MPH ? tarnex::KmPerMile : 1.0)
                                                   : tc.ClassSpeed(static_cast<int>(Field(link, "attr")) & 31);
                expected = len / speed * 60.0;
            }
            ASSERT_NEAR(NW().GetTime(0, link), expected, expected * 2e-6) << "link " << link;
            ++checked;
        }
        EXPECT_GT(checked, 300);
    }
}

// The miles cases pinned as numbers: 60 mph is 96.54 km/h for a class the
// file lacks.
TEST_F(JobFrameworkTest, MilesFileGivesMissingClassNinetySixPointFiveFour) {
    V().SpeedFile = ws_->WriteSpeedFile("mi.spd", "Mi", {{3, "0"}});
    ASSERT_EQ(Prepare(), "");
    for (int32_t link = 1; link <= NW().LinkCount(); ++link) {
        const double len = NW().LinkLength(link);
        if (len == 0) continue;
        const int cls = static_cast<int>(Field(link, "attr")) & 31;
        const double kmh = len / NW().GetTime(0, link) * 60.0;
        EXPECT_NEAR(kmh, cls == 3 ? 60.0 : 96.54, 1e-3) << "link " << link;
    }
}

TEST_F(JobFrameworkTest, BadSpeedFieldsOfAFolderNetworkStopWithTheNetworksMessage) {
    V().UseSpeedField = true;
    V().SpeedField = "nosuchfield";
    EXPECT_EQ(Prepare(), "ReadSpeed: Invalid fieldname");
    V().UseSpeedField = false;
    V().UseDurationField = true;
    V().DurationField = "nosuchfield";
    EXPECT_EQ(Prepare(), "ReadTime: Invalid fieldname");
    // A table of another length than the links.
    V().DurationField = "minutes";
    const std::string dbf = dir_.string() + "/layers/roads_job.dbf";
    const std::string other = dir_.string() + "/short.shp";
    ASSERT_EQ(Ogr2Ogr(dir_.string() + "/layers/roads_job.shp", other, "ESRI Shapefile", {"-limit", "10"}), "");
    fs::copy_file(dir_.string() + "/short.dbf", dbf, fs::copy_options::overwrite_existing);
    EXPECT_EQ(Prepare(), "ReadTime: Wrong record count");
    fs::remove(dbf);
    EXPECT_EQ(Prepare(), "ReadTime: File does not exist");
    // The source connection gone.
    ws_->db.Connections().clear();
    EXPECT_EQ(Prepare(), "Could not locate source connection to retrieve fields");
}

// ---- the reversal -----------------------------------------------------------------------

struct NetworkState {
    std::vector<uint16_t> OneWay;
    std::string Turns;
    bool operator==(const NetworkState&) const = default;
};

class JobReversalTest : public JobFrameworkTest {
protected:
    NetworkState State() {
        NetworkState s;
        for (int32_t l = 1; l <= NW().LinkCount(); ++l) s.OneWay.push_back(NW().OneWayGet(l));
        if (ws_->Network->TurnsHasBeenLoaded) {
            const std::string f = dir_.string() + "/turns.txt";
            NW().TurnExportTxt(0, f);
            s.Turns = tarnex::testfiles::ReadFileText(f);
        }
        return s;
    }
    void LoadTurns() {
        NW().CreateArrayTurn(1);
        NW().TurnRestriction(0, 1, 2, 1.5f);
        NW().TurnRestriction(0, 2, 3, 2.5f);
        ws_->Network->TurnsHasBeenLoaded = true;
    }
    void Reversed(bool turns) {
        V().Reverse = true;
        V().UseOneWay = true;
        V().UseTurnRestrictions = turns;
        V().RouteCriteria = 1;
    }
};

TEST_F(JobReversalTest, OneWayAndTurnsComeBackWhenTheBodyEndsOrThrows) {
    LoadTurns();
    Reversed(true);
    const NetworkState before = State();
    ASSERT_NE(std::count(before.OneWay.begin(), before.OneWay.end(), 0), static_cast<long>(before.OneWay.size()));
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "body throws" : "body ends");
        bool swapped = false;
        TLambdaJob job(*ws_->Network, [&](TLambdaJob& j) {
            swapped = j.FSwapOneWayBack && j.FSwapTurnBack && !(State() == before);
            if (fail) throw std::runtime_error("body failed");
        });
        job.Run();
        EXPECT_EQ(job.FatalMessage(), fail ? "body failed" : "");
        EXPECT_TRUE(swapped);
        EXPECT_TRUE(State() == before);
        EXPECT_FALSE(job.FSwapOneWayBack);
        EXPECT_FALSE(job.FSwapTurnBack);
    }
}

// A set-up that fails after the swap (here at the calculator's settings,
// where a criterion the network cannot serve stops it) leaves the network
// as it was, and the next job starts from there.
class TFailingSetUpJob final : public TKelvaneThreadJob {
public:
    using TKelvaneThreadJob::TKelvaneThreadJob;
    void ExecuteJob() override {
        PrepareCalculation();
        ADD_FAILURE() << "the body ran after a failed set-up";
    }

protected:
    void ConfigureCalculator(const TKelvaneVehicle& V) override {
        TKelvaneThreadJob::ConfigureCalculator(V);
        swapped = FSwapOneWayBack && FSwapTurnBack;
        throw tarnex::Exception("criterion failed");
    }

public:
    bool swapped = false;
};

TEST_F(JobReversalTest, OneWayAndTurnsComeBackWhenTheSetUpFailsAfterTheSwap) {
    LoadTurns();
    Reversed(true);
    const NetworkState before = State();
    TFailingSetUpJob failing(*ws_->Network);
    failing.Run();
    EXPECT_EQ(failing.FatalMessage(), "criterion failed");
    EXPECT_TRUE(failing.swapped);
    EXPECT_TRUE(State() == before);
    // The next job reverses the network once, not back to its first state.
    bool reversedOnce = false;
    TLambdaJob job(*ws_->Network, [&](TLambdaJob&) {
        const NetworkState now = State();
        reversedOnce = now.OneWay != before.OneWay && now.Turns != before.Turns;
    });
    job.Run();
    EXPECT_EQ(job.FatalMessage(), "");
    EXPECT_TRUE(reversedOnce);
    EXPECT_TRUE(State() == before);
}

// ---- the calculator's settings -----------------------------------------------------------

TEST_F(JobFrameworkTest, CalculatorTakesTheVehiclesSettingsAndTheMachinesThreads) {
    V().RouteCriteria = 1;
    V().MaxSpeed = 80;
    V().UseOneWay = false;
    V().UTurnAllowed = true;
    V().NoDriveThrough = true;
    V().UseSkipLinkBit = true;
    TLambdaJob job(*ws_->Network, [&](TLambdaJob& j) {
        const tarnex::TCalc& c = *j.FCalc;
        EXPECT_EQ(c.RouteCriteria(), tarnex::rcTime);
        EXPECT_FLOAT_EQ(c.MaxSpeed(), 80.0f);
        EXPECT_TRUE(c.IgnoreOneway());
        EXPECT_TRUE(c.UTurnAllowed());
        EXPECT_TRUE(c.NoDriveThrough());
        EXPECT_EQ(c.DecimalsDist(), 3);
        EXPECT_EQ(c.DecimalsTime(), 2);
        EXPECT_EQ(c.DistanceUnit(), tarnex::duMiles);
        EXPECT_EQ(c.Threads(), MachineThreads());
        EXPECT_EQ(j.FSS->SkipLinks(), &j.FBA);
        EXPECT_EQ(j.FBA.Size(), j.FNW->LinkCount() + 1);
    });
    job.FDistanceUnit = tarnex::duMiles;
    job.Run();
    EXPECT_EQ(job.FatalMessage(), "");
    EXPECT_GE(MachineThreads(), 1);
}

// A limit outside a byte in a hand-edited settings file reaches the search
// as the nearest byte (what the vehicle page shows), not wrapped around:
// 300 would otherwise become 44 and close roads the vehicle may take.
TEST_F(JobFrameworkTest, LimitsOutsideAByteAreClampedNotWrapped) {
    ws_->Network->Limit1 = true;
    ws_->Network->Limit2 = true;
    ws_->Network->Limit3 = true;
    V().Limit1 = 300;
    V().Limit2 = -5;
    V().Limit3 = 120;
    TLambdaJob job(*ws_->Network, [&](TLambdaJob& j) {
        EXPECT_EQ(int{j.FCalc->Limit(1)}, 255);
        EXPECT_EQ(int{j.FCalc->Limit(2)}, 0);
        EXPECT_EQ(int{j.FCalc->Limit(3)}, 120);
    });
    job.Run();
    EXPECT_EQ(job.FatalMessage(), "");
}

// The calculator runs on the machine's cores; the library's products are
// the same for every thread count, so a job's files are byte for byte the
// same with 1 and 8 threads.
TEST_F(JobFrameworkTest, OutputFilesAreTheSameWithOneAndEightThreads) {
    V().RouteCriteria = 1;
    V().UseOneWay = true;
    V().SpeedFile = ws_->WriteSpeedFile("km.spd", "Km", {{2, "40"}, {3, "50"}});
    const auto run = [&](int32_t threads) {
        const std::string out = dir_.string() + "/iso" + std::to_string(threads);
        int32_t used = 0;
        TLambdaJob job(*ws_->Network, [&](TLambdaJob& j) {
            used = j.FCalc->Threads();
            tarnex::TIntegerList nodes;
            std::vector<std::string> ids;
            for (int32_t n = 1; n <= j.FNW->NodeCount(); n += 9) {
                nodes.Add(n);
                ids.push_back("N" + std::to_string(n));
            }
            tarnex::TStepList steps;
            for (const float s : {0.5f, 1.0f, 2.0f}) steps.Add(s);
            tarnex::IsoLinkDriveTime(*j.FCalc, out, tarnex::gfSHP, nodes, {}, steps, &ids);
        });
        job.FThreads = threads;
        job.Run();
        EXPECT_EQ(job.FatalMessage(), "");
        EXPECT_EQ(used, threads);
        return out;
    };
    const std::string one = run(1), eight = run(8);
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
        const std::string a = tarnex::testfiles::ReadFileText(one + ext), b = tarnex::testfiles::ReadFileText(eight + ext);
        EXPECT_GT(a.size(), 1000u) << ext;
        EXPECT_TRUE(a == b) << ext;
    }
}

// ---- progress, cancel, failure --------------------------------------------------------

TEST_F(JobFrameworkTest, CancelStopsAPerRecordLoopAtTheNextReport) {
    host_.Host.CancelAtReport = 3;
    int32_t done = 0;
    TLambdaJob job(*ws_->Network, [&](TLambdaJob& j) {
        j.StartProgress(10);
        j.StartRemainingTime();
        for (int32_t i = 0; i < 10; ++i) {
            ++done;
            if (!j.Progress()) break;
        }
    }, false);
    job.Run();
    EXPECT_EQ(job.FatalMessage(), "");
    EXPECT_TRUE(job.FCancel);
    EXPECT_EQ(done, 3);
    const auto& rec = host_.Host.Last;
    EXPECT_TRUE(rec.Modal);
    EXPECT_TRUE(rec.ShowCancel);
    EXPECT_TRUE(rec.Closed);
    EXPECT_TRUE(rec.RemainingTimeStarted);
    EXPECT_EQ(rec.Max, 10);
    EXPECT_EQ(rec.LastProgress, 3);
}

TEST_F(JobFrameworkTest, AWorkersExceptionIsKeptForThePageAndTheWindowCloses) {
    TLambdaJob job(*ws_->Network, [](TLambdaJob&) { throw tarnex::EOutOfRange("out of range"); }, false);
    job.Run();
    ASSERT_TRUE(job.FatalException());
    EXPECT_THROW(std::rethrow_exception(job.FatalException()), tarnex::EOutOfRange);
    EXPECT_EQ(job.FatalMessage(), "out of range");
    EXPECT_TRUE(host_.Host.Last.Closed);
    // A later run starts clean.
    TLambdaJob ok(*ws_->Network, nullptr, false);
    ok.Run();
    EXPECT_FALSE(ok.FatalException());
}

// The page says a failed run's message in a box; the log keeps it too, as
// an exception entry, once, at the default logging level: whether the work
// failed or another program's move into the output's folder, which has not
// ended, refused the run.
TEST_F(JobFrameworkTest, AFailedRunWritesItsMessageToTheLogOnce) {
    const std::string folder = Path("out");
    const auto writeRoads = [&] {
        WriteStagedOutput(folder + "/roads", tarnex::gfSHP, [](const std::string& APath) {
            WriteFiles(fs::path(APath).parent_path().string(), New);
        });
    };
    // A journal of a run on another machine, an hour old, where the folder
    // takes no locks: nothing here can tell whether that move goes on.
    const auto plantOthersJournal = [&] {
        kelvane::OutputLockCall = RefuseLocks;
        const std::string stage = std::string(StagingFolderPrefix) + "Plant1";
        const std::string owner = "elsewhere.example some-boot 1234 42 4026531836";
        fs::create_directories(folder + "/" + stage);
        WriteFiles(folder + "/" + stage, {{"roads.shp", "planted shp"}, {StagingOwnerFile, owner + "\n"}});
        const std::string journal = folder + "/" + OutputMoveJournal;
        WriteFiles(folder, {{OutputMoveJournal, "kelvane output move 2\nowner " + owner + "\nfrom " + stage +
                                                     "\nmove roads.shp\nend\n"}});
        struct stat st {};
        ASSERT_EQ(::lstat(journal.c_str(), &st), 0);
        const struct timespec times[2] = {{st.st_atim.tv_sec - 3600, 0}, {st.st_mtim.tv_sec - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, journal.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    const struct {
        const char* Name;
        std::function<void()> Before;
        std::function<void()> Body;
        const char* Class;
        const char* Says;
    } cases[] = {
        {"an error of the work", {}, [] { throw tarnex::EOutOfRange("out of range"); }, "EOutOfRange", "out of range"},
        {"another program's move that has not ended", plantOthersJournal, writeRoads, "Exception",
         "Could not put the output in place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (c.Before) c.Before();
        TLambdaJob job(*ws_->Network, [&](TLambdaJob&) { c.Body(); }, false);
        job.Run();
        kelvane::OutputLockCall = ::flock;
        EXPECT_EQ(job.Outcome(), TJobOutcome::joFailed);
        const std::string message = job.FatalMessage();
        EXPECT_NE(message.find(c.Says), std::string::npos) << message;
        ShutdownLog();
        const std::string log = LogText();
        const std::string entry = std::string(LogTagException) + c.Class + " : " + message;
        EXPECT_NE(log.find(entry), std::string::npos) << log;
        size_t times = 0;
        for (size_t at = log.find(message); at != std::string::npos; at = log.find(message, at + 1)) ++times;
        EXPECT_EQ(times, 1u) << log;
        fs::remove(AppFolder() + "/" + LogFileName);
    }
}

TEST_F(JobFrameworkTest, NoActiveVehicleIsAnError) {
    V().SetActive(false);
    EXPECT_EQ(Prepare(), "No active vehicle");
}

// ---- safe names ---------------------------------------------------------------------------

TEST(SafeName, IdsBecomeOneComponentInsideTheFolder) {
    const struct {
        std::string In, Out;
    } cases[] = {
        {"../x", ".._x"},  {"a/b", "a_b"},     {".", "_"},         {"..", "__"},   {"", "_"},
        {"A", "A"},        {"a\\b:c", "a_b_c"}, {"x\ny", "x_y"},   {"Rue d'Été 3", "Rue d'Été 3"},
        {"...", "___"},    {".hidden", ".hidden"}, {std::string("a\0b", 3), "a_b"},
    };
    const fs::path folder = "/out/dir";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(SafeNameComponent(c.In), c.Out);
        const fs::path p = PerRecordFileName((folder / "isochrone").string(), c.In);
        EXPECT_EQ(p.parent_path(), folder);
        EXPECT_EQ(p.filename().string(), "isochrone_" + c.Out);
    }
    // Long IDs are cut on a character boundary.
    std::string longId;
    for (int i = 0; i < 150; ++i) longId += "é";
    const std::string cut = SafeNameComponent(longId);
    EXPECT_LE(cut.size(), MaxSafeNameBytes);
    EXPECT_EQ(cut.size() % 2, 0u);
    EXPECT_EQ(cut, longId.substr(0, cut.size()));
}

// Repeats of file names are found on the final names, of texts on the texts,
// both without case; the first record that repeats is named with the
// earlier one it repeats, by their own numbers.
TEST(RepeatedID, IsFoundOnTheFinalNamesOrTheTextsWithoutCase) {
    const struct {
        std::vector<std::string> IDs;
        TIDRepeat Kind;
        std::optional<std::pair<size_t, size_t>> Repeat;  // positions
    } cases[] = {
        {{"A", "B", "C"}, TIDRepeat::SameFileName, std::nullopt},
        {{"a/b", "x", "a_b"}, TIDRepeat::SameFileName, std::make_pair(0u, 2u)},
        {{"a/b", "x", "a_b"}, TIDRepeat::SameText, std::nullopt},
        {{"x", "y", "y", "X"}, TIDRepeat::SameFileName, std::make_pair(1u, 2u)},
        {{"x", "X"}, TIDRepeat::SameText, std::make_pair(0u, 1u)},
        {{"", "_"}, TIDRepeat::SameFileName, std::make_pair(0u, 1u)},
        {{"é", "É"}, TIDRepeat::SameFileName, std::make_pair(0u, 1u)},
        {{"é", "É"}, TIDRepeat::SameText, std::make_pair(0u, 1u)},
    };
    for (const auto& c : cases) {
        std::vector<TPointRecord> records;
        // Record numbers with gaps, as records marked deleted leave them.
        for (size_t i = 0; i < c.IDs.size(); ++i)
            records.push_back({c.IDs[i], {}, true, static_cast<int32_t>(10 * i + 3)});
        const std::optional<TRepeatedID> r = FindRepeatedID(records, c.Kind);
        ASSERT_EQ(r.has_value(), c.Repeat.has_value()) << ::testing::PrintToString(c.IDs);
        if (!r) continue;
        EXPECT_EQ(r->FirstRecord, records[c.Repeat->first].Record);
        EXPECT_EQ(r->SecondRecord, records[c.Repeat->second].Record);
        EXPECT_EQ(r->FirstID, c.IDs[c.Repeat->first]);
        EXPECT_EQ(r->SecondID, c.IDs[c.Repeat->second]);
    }
}

TEST(QuotedCommaItem, SplitsBackToTheSameText) {
    for (const std::string id : {"plain", "a,b", "say \"hi\"", "\"", "", " lead", "x\"\",y"}) {
        std::vector<std::string> fields;
        tarnex::SplitCommaText(QuotedCommaItem(id) + ",7", fields);
        ASSERT_EQ(fields.size(), 2u) << id;
        EXPECT_EQ(fields[0], id);
        EXPECT_EQ(fields[1], "7");
    }
}

}  // namespace
