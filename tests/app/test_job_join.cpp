// The spatial-join job: six fields and two-point lines read back with GDAL,
// the nearest link against a brute-force search, IDs with quotes and commas,
// street matching with road names open, skip links, cancel, bad input, and
// on Monaco the links of points_1000 against PostGIS's nearest roads.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "Kelvane.BatchJobs.Join.h"
#include "foundation/tarnex_format.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

// Points are written to shapefiles beside links of a sample network, a join job is built on them,
// and its output is read back through GDAL as one row per record. The fixture opens road names
// before each test, and its helpers place points and build jobs whose fields the tests adjust
// before Run. Expected values come from the network itself: distances to its links, their names
// and their skip bits. Cancel and refusal tests work through the progress host, which has to be
// set before the job runs. The last test takes real roads and a reference file in place of the
// sample network.
struct JoinRow {
    std::string ID;
    int32_t Link = 0;
    double Percent = 0, Distance = 0;
    int32_t Side = 0;
    int32_t Match = 0;
    std::vector<tarnex::TFloatPoint> Line;  // empty without geometry
};

// The check for an opened file is an EXPECT because gtest's ASSERT macros need a void function. A
// failed read therefore still returns, with whatever rows GDAL gave, and callers have to check the
// row count before indexing.
std::vector<JoinRow> ReadJoin(const std::string& output, tarnex::gistest::OgrLayer* layerOut = nullptr,
                              const char* ext = ".shp") {
    const auto layer = tarnex::gistest::ReadWithOgr(output + ext);
    EXPECT_TRUE(layer.Opened) << layer.Error;
    std::vector<JoinRow> rows;
    for (const auto& f : layer.Features) {
        JoinRow r;
        // Values are taken by column position, in the order of the names array of the six-field
        // test. std::stoi and std::stod throw on text that is not a number, so an empty numeric
        // cell ends the test with an exception.
        r.ID = f.Values[0];
        r.Link = std::stoi(f.Values[1]);
        r.Percent = std::stod(f.Values[2]);
        r.Distance = std::stod(f.Values[3]);
        r.Side = std::stoi(f.Values[4]);
        // The spelling of a logical value depends on the format read, so three forms of true are
        // accepted and anything else counts as 0.
        r.Match = f.Values[5] == "T" || f.Values[5] == "1" || f.Values[5] == "true" ? 1 : 0;
        if (!f.Parts.empty()) r.Line = f.Parts.front();
        rows.push_back(r);
    }
    if (layerOut) *layerOut = layer;
    return rows;
}

class JobJoinTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        // A fatal failure in the base set-up returns from that function alone. Without this check
        // the next lines would use a workspace that may not exist.
        if (HasFatalFailure()) return;
        // The set is both opened on the network and chosen as the one the job uses. Street
        // matching needs the two to agree, as the test that chooses set 2 shows.
        NW().OpenRoadName(1, true);
        ws_->Network->RoadName = 1;
    }
    // A point 30 m or so to the side of the middle of link L.
    tarnex::TFloatPoint Near(int32_t L, double dy = 0.0003) {
        // The midpoint is taken between the link's two end points, not along its shape, so on a
        // bent link the distance to the link can differ from dy. With dy in degrees of latitude,
        // 0.0003 times about 111 km is some 33 m.
        const tarnex::TFloatPointArrayEx s = NW().GetGISSection(L);
        tarnex::TFloatPoint a = s.Pnt[0], b = s.Pnt[static_cast<size_t>(s.Count - 1)];
        return {(a.x + b.x) / 2, (a.y + b.y) / 2 + dy};
    }
    // FOutput is a path without extension. The tests append .shp, .dbf or .geojson to it when they
    // look for the result.
    std::unique_ptr<TKelvaneSpatialJoin> Job(const std::string& table, const std::string& name) {
        auto job = std::make_unique<TKelvaneSpatialJoin>(*ws_->Network);
        job->FTable = FolderTable(*ws_->Connection, table);
        job->FField = "ID";
        job->FOutput = dir_.string() + "/" + name;
        return job;
    }
    // The nearest link by a walk over every link.
    std::pair<int32_t, double> BruteNearest(const tarnex::TFloatPoint& P) {
        int32_t best = 0;
        double d = 1e300;
        for (int32_t l = 1; l <= NW().LinkCount(); ++l) {
            const double x = NW().DistanceToLinkSimple(P, l);
            // Strictly less, so of several equally near links the lowest number wins. Links count
            // from 1 up to and including LinkCount.
            if (x < d) {
                d = x;
                best = l;
            }
        }
        return {best, d};
    }

};

TEST_F(JobJoinTest, SixFieldsTwoPointLinesAndTheNearestLink) {
    const std::vector<std::string> ids = {"plain", "a,b", "say \"hi\", ok", "\"", "é ü", ""};
    std::vector<TPointRow> rows;
    // The points go to links 1, 12, 23 and so on up to 320. Odd rows lie above the link and even
    // rows below, at one to three times 0.0002: row 0 gets -0.0002, row 1 gets 0.0004 and row 2
    // gets -0.0006.
    for (size_t i = 0; i < 30; ++i)
        rows.push_back({i < ids.size() ? ids[i] : "p" + std::to_string(i),
                        Near(1 + static_cast<int32_t>(i) * 11, (i % 2 ? 1 : -1) * 0.0002 * (1 + i % 3))});
    WritePointShp(dir_.string() + "/layers/pts.shp", rows);
    const char* names[] = {"PointID", "LinkID", "LinkPercent", "Distance", "SideOfRoad", "StreetNameMatch"};
    for (const bool geojson : {false, true}) {
        SCOPED_TRACE(geojson ? "GeoJSON" : "SHP");
        auto job = Job("pts.shp", geojson ? "joinjs" : "join");
        EXPECT_TRUE(job->TestUniqueness());
        if (geojson) job->FOutputFormat = tarnex::gfGeoJSON;
        job->Run();
        ASSERT_EQ(job->FatalMessage(), "");
        tarnex::gistest::OgrLayer layer;
        const auto out = ReadJoin(job->FOutput, &layer, geojson ? ".geojson" : ".shp");
        ASSERT_EQ(layer.Fields.size(), 6u);
        // A DBF keeps 10 characters of a name.
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(layer.Fields[i].Name, std::string(names[i]).substr(0, geojson ? 50 : 10));
        EXPECT_EQ(layer.Fields[0].Type, OFTString);
        if (!geojson) {
            EXPECT_EQ(layer.Fields[0].Width, 50);
        }
        // GDAL picks the 32-bit or the 64-bit integer type from the width of a DBF number, so
        // either one is right for a link number.
        EXPECT_TRUE(layer.Fields[1].Type == OFTInteger || layer.Fields[1].Type == OFTInteger64);
        EXPECT_EQ(layer.Fields[2].Type, OFTReal);
        EXPECT_EQ(layer.Fields[3].Type, OFTReal);
        ASSERT_EQ(out.size(), rows.size());
        for (size_t i = 0; i < out.size(); ++i) {
            SCOPED_TRACE(rows[i].ID);
            EXPECT_EQ(out[i].ID, rows[i].ID);
            const auto [link, dist] = BruteNearest(*rows[i].Point);
            EXPECT_EQ(out[i].Link, link);
            // The tolerance is relative: for a distance of 0.03 km it comes to 0.3 mm.
            EXPECT_NEAR(out[i].Distance, dist, dist * 1e-5);
            // Despite its name the value is a fraction of the link from 0 to 1, not a number up to
            // 100.
            EXPECT_GE(out[i].Percent, 0.0);
            EXPECT_LE(out[i].Percent, 1.0);
            // A row with a link has a side of 1 or -1; 0 is kept for rows without a link.
            EXPECT_TRUE(out[i].Side == 1 || out[i].Side == -1);
            EXPECT_EQ(out[i].Match, 0);
            ASSERT_EQ(out[i].Line.size(), 2u);
            // The line runs from the input point to the place found on the link. The first end is
            // compared with the table's point, and the second has to lie within 1e-6 km, or 1 mm,
            // of the link.
            EXPECT_NEAR(out[i].Line[0].x, rows[i].Point->x, 1e-12);
            EXPECT_NEAR(out[i].Line[0].y, rows[i].Point->y, 1e-12);
            EXPECT_NEAR(NW().DistanceToLinkSimple(out[i].Line[1], link), 0, 1e-6);
        }
    }
}

TEST_F(JobJoinTest, ARecordWithoutAPointGetsARowWithoutLink) {
    WritePointShp(dir_.string() + "/layers/nul.shp",
                  {{"a", Near(5)}, {"b", std::nullopt}, {"b", Near(9)}});
    // The job runs without a call of TestUniqueness, so the repeated "b" goes through. The record
    // without a point keeps its place in the output, which lets rows be matched to records by
    // position.
    auto job = Job("nul.shp", "nul");
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");
    const auto out = ReadJoin(job->FOutput);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].ID, "b");
    EXPECT_EQ(out[1].Link, -1);
    EXPECT_EQ(out[1].Distance, -1);
    EXPECT_EQ(out[1].Percent, 0);
    EXPECT_EQ(out[1].Side, 0);
    EXPECT_TRUE(out[1].Line.empty());
    // Repeated IDs are the join's business only as data.
    EXPECT_EQ(out[2].ID, "b");
    EXPECT_GT(out[2].Link, 0);
}

// Street matching with road-name set 1 open: the nearest link carrying the
// point's street; a street the network does not know falls back to the
// plain search; a street whose links are all skipped gets no link.
TEST_F(JobJoinTest, StreetMatchingFindsTheStreetsNearestLink) {
    const auto name = [&](int32_t l) { return NW().Link2RoadName(1, l); };
    // A link and another street's link next to it.
    const int32_t target = 30;
    const std::string street = name(target);
    int32_t other = 0;
    // Takes the lowest-numbered link of positive length whose name differs from the target's. The
    // loop ends as soon as one is found, and 0 means there was none.
    for (int32_t l = 1; l <= NW().LinkCount() && !other; ++l)
        if (name(l) != street && NW().LinkLength(l) > 0) other = l;
    ASSERT_GT(other, 0);
    const tarnex::TFloatPoint P = Near(other, 0.00005);  // nearest to `other`
    // Links of "Street 8" become skip links.
    int32_t skipped = 0;
    for (int32_t l = 1; l <= NW().LinkCount(); ++l)
        if (name(l) == "Street 8") {
            // The bit takes effect through UseSkipLinkBit, set on the vehicle below. The target's
            // own street must not be among the skipped ones, or the first record could find no
            // link.
            NW().AttributeSetBit(l, 15, true);
            ++skipped;
        }
    ASSERT_GT(skipped, 0);
    ASSERT_NE(street, "Street 8");
    ws_->Vehicle->UseSkipLinkBit = true;
    // The four records share one point and differ in the street asked for. "street 8" is in lower
    // case on purpose: an unknown name would fall back to the nearest link, so getting no link
    // shows that the name was recognised whatever its case.
    WritePointShp(dir_.string() + "/layers/st.shp",
                  {{"1", P, street}, {"2", P, "No Such Street"}, {"3", P, "street 8"}, {"4", P, name(other)}}, true);
    for (const bool matching : {true, false}) {
        SCOPED_TRACE(matching ? "matching" : "plain search, match reported");
        auto job = Job("st.shp", matching ? "st" : "st_plain");
        job->FStreetNameField = "STREET";
        job->FMatchStreetName = matching;
        job->Run();
        ASSERT_EQ(job->FatalMessage(), "");
        const auto out = ReadJoin(job->FOutput);
        ASSERT_EQ(out.size(), 4u);
        // The second record's street is unknown, so its link is the plain nearest one in both
        // passes and serves as the yardstick for the other rows.
        const int32_t plain = out[1].Link;
        EXPECT_EQ(name(plain), name(other));
        EXPECT_EQ(out[1].Match, 0);
        if (matching) {
            EXPECT_EQ(name(out[0].Link), street);
            EXPECT_EQ(out[0].Match, 1);
            EXPECT_GT(out[0].Distance, out[1].Distance);
            EXPECT_EQ(out[2].Link, -1);
            EXPECT_EQ(out[2].Distance, -1);
            EXPECT_TRUE(out[2].Line.empty());
            EXPECT_EQ(out[2].Match, 0);
        } else {
            // Without matching the street no longer steers the search, but the match field still
            // tells whether the link found carries that street. That is why the fourth record has
            // 1 in both passes.
            EXPECT_EQ(out[0].Link, plain);
            EXPECT_EQ(out[0].Match, 0);
            EXPECT_EQ(out[2].Match, 0);
        }
        EXPECT_EQ(out[3].Link, plain);
        EXPECT_EQ(out[3].Match, 1);
    }
}

// Records the prompts' way to the UI thread.
class TCountingHost final : public ProgressHost {
public:
    // The task is wrapped so that it receives a counting reporter instead of the inner one. Every
    // call is passed on unchanged, so the job behaves as it would under the inner host.
    void RunModal(const TProgressTask& ATask, const TProgressOptions& AOptions) override {
        Inner.RunModal(
            [&](TProgressReporter& r) {
                struct TCounting final : TProgressReporter {
                    TProgressReporter& R;
                    int32_t& N;
                    TCounting(TProgressReporter& AR, int32_t& AN) : R(AR), N(AN) {}
                    bool Report(int32_t P) override { return R.Report(P); }
                    void SetMax(int32_t M) override { R.SetMax(M); }
                    void StartRemainingTime() override { R.StartRemainingTime(); }
                    void SetText(const std::string& T) override { R.SetText(T); }
                    void StartUncancellable(const std::string& T) override { R.StartUncancellable(T); }
                    void Close() override { R.Close(); }
                    void Synchronize(const std::function<void()>& P) override {
                        ++N;
                        R.Synchronize(P);
                    }
                } counting(r, Synchronized);
                // The task must be given the wrapper and not r. With r the count would stay 0
                // whatever the job did, and a test expecting 0 would prove nothing.
                ATask(counting);
            },
            AOptions);
    }
    void RunHere(const TProgressTask& ATask) override { Inner.RunHere(ATask); }
    TSynchronousProgressHost Inner;
    int32_t Synchronized = 0;
};

TEST_F(JobJoinTest, EveryLinkSkippedIsLeftForThePageToSayAndWritesNothing) {
    TCountingHost host;
    SetProgressHost(&host);
    for (int32_t l = 1; l <= NW().LinkCount(); ++l) NW().AttributeSetBit(l, 15, true);
    ws_->Vehicle->UseSkipLinkBit = true;
    WritePointShp(dir_.string() + "/layers/pts.shp", {{"1", Near(3)}});
    auto job = Job("pts.shp", "none");
    job->Run();
    // The counting host is a local of this test, so the fixture's host is put back before any
    // check and before the local goes out of scope.
    SetProgressHost(&host_.Host);
    EXPECT_EQ(job->FatalMessage(), "");
    // Nothing to do: the page adds no box of its own.
    EXPECT_EQ(job->Outcome(), TJobOutcome::joRefused);
    EXPECT_EQ(job->RefusalMessage(), "All links are skipped in search process");
    // Said by the page once the progress dialog has closed.
    EXPECT_EQ(host.Synchronized, 0);
    EXPECT_TRUE(prompts_.Records.empty());
    EXPECT_FALSE(fs::exists(job->FOutput + ".shp"));
    EXPECT_FALSE(fs::exists(job->FOutput + ".dbf"));
}

TEST_F(JobJoinTest, CancelKeepsTheRowsUpToTheRecordInHand) {
    std::vector<TPointRow> rows;
    for (int32_t i = 0; i < 20; ++i) rows.push_back({std::to_string(i), Near(1 + i * 7)});
    WritePointShp(dir_.string() + "/layers/pts.shp", rows);
    // The join reports once before the first record, then after each.
    host_.Host.CancelAtReport = 5;
    // Report 1 comes before any record and reports 2 to 5 after records "0" to "3", so a cancel at
    // report 5 leaves four rows.
    auto job = Job("pts.shp", "cancel");
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");
    EXPECT_TRUE(job->FCancel);
    EXPECT_EQ(job->Outcome(), TJobOutcome::joPartial);
    EXPECT_EQ(host_.Host.Last.Max, 20);
    const auto out = ReadJoin(job->FOutput);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[3].ID, "3");

    // A cancel with the report of the last record stopped nothing.
    host_.Host.CancelAtReport = 21;
    auto last = Job("pts.shp", "last");
    last->Run();
    ASSERT_EQ(last->FatalMessage(), "");
    EXPECT_TRUE(last->FCancel);
    EXPECT_EQ(last->Outcome(), TJobOutcome::joCompleted);
    EXPECT_EQ(ReadJoin(last->FOutput).size(), 20u);
    host_.Host.CancelAtReport = 0;
}

// A table without a single record with a point is nothing to do: said
// before any work (also in the debug log), naming the table as the pick
// lists do, and no file.
TEST_F(JobJoinTest, ATableWithoutPointsIsRefusedBeforeAnyWork) {
    // The log is shut down first so that it starts again with the debug argument, and shut down
    // once more before its text is read.
    kelvane::ShutdownLog();
    kelvane::SetCommandLineArgs({"2", "debug"});
    WritePointShp(dir_.string() + "/layers/nopoints.shp", {});
    WritePointShp(dir_.string() + "/layers/nullpoints.shp", {{"A", std::nullopt}, {"B", std::nullopt}});
    for (const std::string name : {"nopoints.shp", "nullpoints.shp"}) {
        SCOPED_TRACE(name);
        prompts_.Records.clear();
        auto job = Job(name, "join_" + name);
        job->Run();
        ExpectRefusedWithoutPoints(*job, name);
        EXPECT_FALSE(fs::exists(job->FOutput + ".shp"));
        EXPECT_FALSE(fs::exists(job->FOutput + ".dbf"));
    }
    kelvane::ShutdownLog();
    EXPECT_NE(LogText().find("DEBUG    : Error: Table layers:nullpoints.shp has no records with a point"), std::string::npos)
        << LogText();
}

TEST_F(JobJoinTest, RoadNamesNotOpenStopTheMatchingJob) {
    // Set-up opened set 1 only, so choosing set 2 leaves the job without the names it needs for
    // matching.
    ws_->Network->RoadName = 2;
    WritePointShp(dir_.string() + "/layers/st.shp", {{"1", Near(3), "Street 1"}}, true);
    auto job = Job("st.shp", "st");
    job->FStreetNameField = "STREET";
    job->FMatchStreetName = true;
    job->Run();
    EXPECT_NE(job->FatalMessage(), "");
    // It failed before its first row: no file passes for an output, and
    // nothing of the run is left.
    EXPECT_EQ(OutputFiles(dir_.string(), "st"), (std::map<std::string, std::string>{}));
    EXPECT_EQ(Leftovers(dir_.string()), std::vector<std::string>{});
}

TEST_F(JobJoinTest, AnUnwritableOutputIsAnError) {
    WritePointShp(dir_.string() + "/layers/pts.shp", {{"1", Near(3)}});
    // An ordinary file stands where the output path needs a folder, so nothing can be created
    // beneath it.
    tarnex::testfiles::WriteFileText(dir_.string() + "/file", "x");
    auto job = Job("pts.shp", "file/out");
    job->Run();
    EXPECT_NE(job->FatalMessage(), "");
}

// ---- Monaco against PostGIS ----------------------------------------------------------------

class JobJoinMonaco : public AppTest {};

TEST_F(JobJoinMonaco, NearestRoadsMatchPostGIS) {
    const std::string roads = MonacoRoads();
    if (roads.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA with monaco/ is not set";
    AppFolder();
    tarnex::Initialize();
    ScopedSyncHost host;
    const std::string monaco = fs::path(roads).parent_path().string();
    const std::string folder = dir_.string() + "/layers";
    fs::create_directories(folder);
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj"})
        fs::copy_file(monaco + "/points_1000" + ext, folder + "/points_1000" + ext);
    const std::string layer = folder + "/roads.shp";
    ASSERT_EQ(Ogr2Ogr(roads, layer, "ESRI Shapefile", {}), "");
    const auto lines = tarnex::gistest::ReadWithOgr(layer);
    const int idField = lines.FieldIndex("id");
    JobWorkspace ws(folder, layer, dir_.string() + "/net", {});
    tarnex::TNetwork& nw = ws.Network->Network();
    // The map below takes feature i to be link i + 1. Equal counts guard that numbering against a
    // road dropped or split on import.
    ASSERT_EQ(nw.LinkCount(), static_cast<int32_t>(lines.Features.size()));
    std::map<int, int32_t> linkOfId;
    for (size_t i = 0; i < lines.Features.size(); ++i)
        linkOfId[std::stoi(lines.Features[i].Values[static_cast<size_t>(idField)])] = static_cast<int32_t>(i + 1);

    TKelvaneSpatialJoin job(*ws.Network);
    job.FTable = FolderTable(*ws.Connection, "points_1000.shp");
    job.FField = "ID";
    job.FOutput = dir_.string() + "/join1000";
    job.Run();
    ASSERT_EQ(job.FatalMessage(), "");
    const auto out = ReadJoin(job.FOutput);
    ASSERT_EQ(out.size(), 1000u);
    std::ifstream ref(monaco + "/reference/postgis_nearest_link_points1000.csv");
    std::string line;
    std::getline(ref, line);
    int32_t same = 0, ties = 0, total = 0;
    while (std::getline(ref, line)) {
        std::stringstream ss(line);
        std::string id, road, dist;
        std::getline(ss, id, ',');
        std::getline(ss, road, ',');
        std::getline(ss, dist, ',');
        // IDs run from 1 in table order, so ID 1 is row 0. The check that follows catches an
        // output in another order.
        const JoinRow& r = out[static_cast<size_t>(std::stoi(id) - 1)];
        ASSERT_EQ(r.ID, id);
        ++total;
        // The job's kilometres become metres. The allowance is 0.5 percent plus half a millimetre,
        // so 0.2005 m at a distance of 40 m.
        EXPECT_NEAR(r.Distance * 1000, std::stod(dist), std::stod(dist) * 0.005 + 0.0005) << "point " << id;
        const int32_t refLink = linkOfId.at(std::stoi(road));
        if (r.Link == refLink) {
            ++same;
        } else {
            // A near-tie: the reference road is as near within 0.5 m.
            ++ties;
            // The first end of the row's line is the input point, which saves reading the points
            // table as well.
            const tarnex::TFloatPoint P = r.Line.front();
            EXPECT_NEAR(nw.DistanceToLinkSimple(P, refLink) * 1000, r.Distance * 1000, 0.5) << "point " << id;
        }
    }
    EXPECT_EQ(total, 1000);
    // Near-ties pass one by one above, so this floor keeps them from standing in for real
    // agreement: at most 20 of the 1000 points may have another link.
    EXPECT_GE(same, 980) << ties << " near-ties";
}

}  // namespace
