// The distance-matrix job: pairs written once or both ways, km and miles,
// cancel keeping the finished rows, bad input, and on Monaco the times
// against pgRouting's matrix of points_100 moved onto their road vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Kelvane.BatchJobs.Matrix.h"
#include "isochrone/tarnex_matrix.h"
#include "network/tarnex_locationlist.h"
#include "foundation/tarnex_functions.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

// Distance matrices are computed between points of small tables, read back from the .dbf and
// checked by counting pairs, by comparing one run with another and by comparing with a reference.
// The fixture writes twelve points near nodes and builds jobs from that table, to which tests add
// a second table, a unit or both directions before Run. LoadSL checks the IDs and can be called
// ahead of Run to see its verdict. The cancel tests first run a job whole, because its report
// counts tell where to cancel the next one. The Monaco test also computes the times in memory,
// without the rounding of the file.
struct MatrixRow {
    std::string From, To;
    double Distance = 0, Time = 0, Direct = 0;
};

// The rows of a matrix output (its .dbf) as GDAL reads them.
std::vector<MatrixRow> ReadMatrix(const std::string& output) {
    // The table is opened by its .dbf and the columns are found by name, so their order does not
    // matter here.
    const auto layer = tarnex::gistest::ReadWithOgr(output + ".dbf");
    EXPECT_TRUE(layer.Opened) << layer.Error;
    std::vector<MatrixRow> rows;
    const int from = layer.FieldIndex("ID_from"), to = layer.FieldIndex("ID_to"), dist = layer.FieldIndex("Distance"),
              time = layer.FieldIndex("Time"), direct = layer.FieldIndex("DirectDist");
    EXPECT_TRUE(from >= 0 && to >= 0 && dist >= 0 && time >= 0 && direct >= 0);
    // A missing column has a negative index, which would turn into a huge one when cast to size_t.
    // The failed EXPECT above does not leave the function, so this return has to.
    if (from < 0 || to < 0 || dist < 0 || time < 0 || direct < 0) return rows;
    for (const auto& f : layer.Features)
        rows.push_back({f.Values[static_cast<size_t>(from)], f.Values[static_cast<size_t>(to)],
                        std::stod(f.Values[static_cast<size_t>(dist)]), std::stod(f.Values[static_cast<size_t>(time)]),
                        std::stod(f.Values[static_cast<size_t>(direct)])});
    return rows;
}

// The search moves on by one character after each hit, so overlapping hits count too: "aa" is
// found twice in "aaa".
int32_t Count(const std::string& AText, const std::string& APart) {
    int32_t n = 0;
    for (size_t at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1)) ++n;
    return n;
}

class JobMatrixTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        if (HasFatalFailure()) return;
        ws_->Vehicle->SpeedFile = ws_->WriteSpeedFile("km.spd", "Km", {{3, "50"}});
        ws_->Vehicle->RouteCriteria = 1;
        // Twelve points near spread-out nodes of the sample network.
        tarnex::TNetwork& nw = ws_->Network->Network();
        std::vector<TPointRow> rows;
        for (int32_t i = 0; i < 12; ++i) {
            // The product is taken modulo the node count before 1 is added, so the number stays
            // between 1 and NodeCount: i = 0 gives node 1 and i = 1 gives node 24 in a network of
            // more than 23 nodes. The growing shift in x moves all points but the first off their
            // node.
            tarnex::TFloatPoint p = nw.Node2Coordinate(1 + i * 23 % nw.NodeCount());
            p.x += 0.00002 * i;
            rows.push_back({"P" + std::to_string(i + 1), p});
        }
        WritePointShp(dir_.string() + "/layers/pts.shp", rows);
        points_ = FolderTable(*ws_->Connection, "pts.shp");
        ASSERT_TRUE(points_);
    }
    // No to-table is set, which makes the job a matrix of the from-table with itself.
    std::unique_ptr<TKelvaneDistanceMatrix> Job(const std::string& name) {
        auto job = std::make_unique<TKelvaneDistanceMatrix>(*ws_->Network);
        job->FFromTable = points_;
        job->FFromField = "ID";
        job->FOutput = dir_.string() + "/" + name;
        return job;
    }

    TKelvaneTablePtr points_;
};

TEST_F(JobMatrixTest, OneTableWritesEachUnorderedPairOnceAndBothWaysWritesBoth) {
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "both ways" : "symmetric");
        auto job = Job(both ? "both" : "sym");
        job->FCalculateBothWays = both;
        ASSERT_TRUE(job->LoadSL());
        job->Run();
        ASSERT_EQ(job->FatalMessage(), "");
        EXPECT_FALSE(job->FCancel);
        EXPECT_TRUE(host_.Host.Last.RemainingTimeStarted);
        const auto rows = ReadMatrix(job->FOutput);
        // Twelve points have 12 * 11 = 132 ordered pairs without those of a point with itself, and
        // half as many, 66, when each pair is written once.
        EXPECT_EQ(rows.size(), both ? 132u : 66u);
        std::set<std::pair<std::string, std::string>> ordered, unordered;
        for (const auto& r : rows) {
            EXPECT_NE(r.From, r.To);
            ordered.insert({r.From, r.To});
            // std::minmax puts the smaller text first, so P1 to P2 and P2 to P1 become one key.
            // Having 66 keys in both modes shows that no pair is missing, while the ordered set
            // shows that none is written twice.
            unordered.insert(std::minmax(r.From, r.To));
        }
        EXPECT_EQ(ordered.size(), rows.size());
        EXPECT_EQ(unordered.size(), 66u);
        EXPECT_NE(LogText().find("File Generated: " + job->FOutput), std::string::npos);
    }
}

// The same table chosen as both sides is a matrix of the table with itself.
TEST_F(JobMatrixTest, TheSameTableOnBothSidesIsOneTable) {
    auto job = Job("same");
    // The name differs in case from the one used in set-up and still has to count as the same
    // table. The 66 rows are those of a single table with each pair once.
    job->FToTable = FolderTable(*ws_->Connection, "PTS.shp");
    job->FToField = "ID";
    ASSERT_TRUE(job->LoadSL());
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");
    EXPECT_EQ(ReadMatrix(job->FOutput).size(), 66u);
}

TEST_F(JobMatrixTest, MilesAreKilometresOverTheMile) {
    auto km = Job("km");
    km->Run();
    auto mi = Job("mi");
    mi->FDistanceUnit = tarnex::duMiles;
    mi->Run();
    ASSERT_EQ(km->FatalMessage(), "");
    ASSERT_EQ(mi->FatalMessage(), "");
    const auto a = ReadMatrix(km->FOutput), b = ReadMatrix(mi->FOutput);
    ASSERT_EQ(a.size(), b.size());
    int32_t compared = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].From, b[i].From);
        ASSERT_EQ(a[i].To, b[i].To);
        // Each file may be off by half of 0.001 in its own unit. The error in miles grows by
        // KmPerMile on conversion, so the bound is 0.0005 * (1 + 1.609), about 0.0013 km.
        EXPECT_NEAR(b[i].Distance * tarnex::KmPerMile, a[i].Distance, 0.0005 * (1 + tarnex::KmPerMile) + 1e-9);
        EXPECT_NEAR(b[i].Direct * tarnex::KmPerMile, a[i].Direct, 0.0005 * (1 + tarnex::KmPerMile) + 1e-9);
        EXPECT_EQ(b[i].Time, a[i].Time);
        // Very short distances would pass the comparison in either unit, so more than 30 pairs
        // have to be longer than 0.1 km.
        compared += a[i].Distance > 0.1;
    }
    EXPECT_GT(compared, 30);
}

TEST_F(JobMatrixTest, CancelKeepsTheFinishedRowsAndSaysSo) {
    // The rows' reports follow those of placing the points on the network.
    auto whole = Job("whole");
    whole->Run();
    ASSERT_EQ(whole->FatalMessage(), "");
    ASSERT_GE(host_.Host.Last.Steps.size(), 2u);
    ASSERT_EQ(host_.Host.Last.Steps[1].Text, MsgLocatingPoints);
    // The second step holds the reports made while points are located. Going four past their
    // number puts the cancel among the reports of the rows; the whole run before it is needed to
    // learn that number.
    host_.Host.CancelAtReport = host_.Host.Last.Steps[1].Reports + 4;
    auto job = Job("cancelled");
    // Both ways, each of the twelve origins has 11 rows, so the remainder by 11 shows whether an
    // origin was cut short. With each pair written once the origins would have different numbers
    // of rows.
    job->FCalculateBothWays = true;
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");
    EXPECT_TRUE(job->FCancel);
    EXPECT_EQ(job->Outcome(), TJobOutcome::joPartial);
    const auto rows = ReadMatrix(job->FOutput);
    EXPECT_GT(rows.size(), 0u);
    EXPECT_LT(rows.size(), 132u);
    EXPECT_EQ(rows.size() % 11, 0u);  // whole origins only
    EXPECT_NE(LogText().find("Distance Matrix Cancelled"), std::string::npos);
    // A cancelled job must not announce a generated file, although the rows it finished remain
    // readable.
    EXPECT_EQ(LogText().find("File Generated: " + job->FOutput), std::string::npos);
}

// The matrix output makes its last report when every row is written: a
// cancel first read there stopped nothing, so the file is whole and said to
// be, with the on-network and the off-road points, each pair once and both
// ways.
TEST_F(JobMatrixTest, ACancelReadOnlyAfterTheLastRowLeavesTheFileWhole) {
    for (const bool offRoad : {false, true})
        for (const bool both : {false, true}) {
            const std::string name = std::string(offRoad ? "offroad" : "onnet") + (both ? "_both" : "_sym");
            SCOPED_TRACE(name);
            V().UseOffRoad = offRoad;
            V().OffRoadSpeed = 5;
            // The previous pass leaves a cancel point behind, so it is cleared before the run that
            // has to go through whole.
            host_.Host.CancelAtReport = 0;
            auto whole = Job(name + "_whole");
            whole->FCalculateBothWays = both;
            whole->Run();
            ASSERT_EQ(whole->FatalMessage(), "");
            // The number of reports in the whole run is also the number of its last report, which
            // is where the next run is cancelled.
            const int32_t reports = host_.Host.Last.Reports;
            ASSERT_GT(reports, 2);
            const auto expected = ReadMatrix(whole->FOutput);

            host_.Host.CancelAtReport = reports;
            auto job = Job(name);
            job->FCalculateBothWays = both;
            job->Run();
            ASSERT_EQ(job->FatalMessage(), "");
            EXPECT_TRUE(job->FCancel);
            // The same number of reports shows that the cancel came at the very last one and that
            // no step was left out.
            EXPECT_EQ(host_.Host.Last.Reports, reports);
            EXPECT_EQ(job->Outcome(), TJobOutcome::joCompleted);
            const auto rows = ReadMatrix(job->FOutput);
            ASSERT_EQ(rows.size(), expected.size());
            for (size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(rows[i].From, expected[i].From);
                EXPECT_EQ(rows[i].To, expected[i].To);
                // Both runs do the same calculation and write it the same way, so the times are
                // compared without a tolerance.
                EXPECT_EQ(rows[i].Time, expected[i].Time);
            }
            EXPECT_NE(LogText().find("File Generated: " + job->FOutput), std::string::npos);

            // One report earlier the last origin is left undone.
            host_.Host.CancelAtReport = reports - 1;
            auto cut = Job(name + "_cut");
            cut->FCalculateBothWays = both;
            cut->Run();
            ASSERT_EQ(cut->FatalMessage(), "");
            EXPECT_EQ(cut->Outcome(), TJobOutcome::joPartial);
            EXPECT_LT(ReadMatrix(cut->FOutput).size(), expected.size());
        }
    host_.Host.CancelAtReport = 0;
    // The log gathers all twelve runs. One cut run in each of the four combinations says it was
    // cancelled; the runs cancelled at their last report must not add to that count.
    EXPECT_EQ(Count(LogText(), "Distance Matrix Cancelled"), 4);
}

// A from- or to-table without a single record with a point is nothing to
// do: said before any work, naming the table, and no file.
TEST_F(JobMatrixTest, ATableWithoutPointsIsRefusedBeforeAnyWork) {
    WritePointShp(dir_.string() + "/layers/nopoints.shp", {});
    WritePointShp(dir_.string() + "/layers/nullpoints.shp", {{"A", std::nullopt}});
    for (const std::string name : {"nopoints.shp", "nullpoints.shp"})
        for (const bool asTo : {false, true}) {
            SCOPED_TRACE(name + (asTo ? " as to-table" : " as from-table"));
            prompts_.Records.clear();
            auto job = Job(asTo ? "to" : "from");
            const TKelvaneTablePtr empty = FolderTable(*ws_->Connection, name);
            // As to-table the empty table is paired with the fixture's full from-table, so the
            // refusal can come from the to-side alone.
            if (asTo) {
                job->FToTable = empty;
                job->FToField = "ID";
            } else {
                job->FFromTable = empty;
            }
            // A table without points has no repeated IDs, so the ID check passes and the refusal
            // comes from Run.
            ASSERT_TRUE(job->LoadSL());
            job->Run();
            ExpectRefusedWithoutPoints(*job, name);
            EXPECT_FALSE(fs::exists(job->FOutput + ".dbf"));
        }
}

TEST_F(JobMatrixTest, BadInputGivesAClearErrorOrRefusal) {
    // IDs repeated by case, in the from- and in the to-table.
    WritePointShp(dir_.string() + "/layers/rep.shp", {{"a", tarnex::TFloatPoint{5.0, 50.0}}, {"A", tarnex::TFloatPoint{5.001, 50.0}}});
    auto rep = FolderTable(*ws_->Connection, "rep.shp");
    auto j1 = Job("rep");
    j1->FFromTable = rep;
    // IDs are compared without regard to case, so "a" and "A" are a repeat. The message names both
    // records, counted from 1, and both spellings.
    EXPECT_FALSE(j1->LoadSL());
    EXPECT_EQ(j1->FNonUniqueField, "ID");
    const std::string repeat = "\nRecords 1 and 2 hold \"a\" and \"A\", which differ only in letter case";
    EXPECT_EQ(j1->FNotUniqueMessage, "Field ID is not unique. Please choose another" + repeat);
    auto j2 = Job("rep2");
    j2->FToTable = rep;
    // The field is given in lower case although the table was written with "ID". It is still
    // found, and the message repeats the spelling the caller used.
    j2->FToField = "id";
    EXPECT_FALSE(j2->LoadSL());
    EXPECT_EQ(j2->FNonUniqueField, "id");
    EXPECT_EQ(j2->FNotUniqueMessage, "Field id is not unique. Please choose another" + repeat);
    // A record without a point.
    WritePointShp(dir_.string() + "/layers/nul.shp",
                  {{"a", tarnex::TFloatPoint{5.0, 50.0}}, {"b", std::nullopt}, {"c", tarnex::TFloatPoint{5.001, 50.0}}});
    auto j3 = Job("nul");
    j3->FFromTable = FolderTable(*ws_->Connection, "nul.shp");
    ASSERT_TRUE(j3->LoadSL());
    j3->Run();
    // One missing point among others is an error that names the record, whereas a table with no
    // point at all is refused as nothing to do. LoadSL looks at the IDs and lets this table
    // through.
    EXPECT_EQ(j3->FatalMessage(), "Record 2 of nul.shp has no point geometry");
    // An output folder that cannot exist (a file stands in its place).
    tarnex::testfiles::WriteFileText(dir_.string() + "/file", "x");
    auto j4 = Job("file/out");
    j4->Run();
    EXPECT_NE(j4->FatalMessage(), "");
    EXPECT_FALSE(fs::exists(dir_.string() + "/file/out.dbf"));
}

// 10^5 IDs: a repeat by case at the very end is found.
TEST_F(JobMatrixTest, AHundredThousandIdsAreCheckedForRepeats) {
    // The points all share one position because this test never runs the job and just loads the
    // IDs.
    std::vector<TPointRow> rows;
    for (int32_t i = 0; i < 100000; ++i) rows.push_back({"Id" + std::to_string(i), tarnex::TFloatPoint{5.0, 50.0}});
    WritePointShp(dir_.string() + "/layers/many.shp", rows);
    auto job = Job("many");
    job->FFromTable = FolderTable(*ws_->Connection, "many.shp");
    EXPECT_TRUE(job->LoadSL());
    ASSERT_TRUE(job->FSL1);
    EXPECT_EQ(job->FSL1->size(), 100000u);
    // The IDs are kept in record order, so the last record's is at the back.
    EXPECT_EQ(job->FSL1->back(), "Id99999");
    // The last ID made "iD0" in a copy (the .dbf's text padded with blanks).
    for (const char* ext : {".shp", ".shx", ".dbf"})
        fs::copy_file(dir_.string() + "/layers/many" + ext, dir_.string() + "/layers/many2" + ext);
    std::string dbf = tarnex::testfiles::ReadFileText(dir_.string() + "/layers/many2.dbf");
    // Searching from the end finds the last record's ID. The new text has the same 7 bytes, "iD0"
    // and four blanks, so record lengths and the file header still hold.
    const size_t at = dbf.rfind("Id99999");
    ASSERT_NE(at, std::string::npos);
    dbf.replace(at, 7, "iD0    ");
    tarnex::testfiles::WriteFileText(dir_.string() + "/layers/many2.dbf", dbf);
    // The same job object is used again, so LoadSL has to read the new table rather than keep its
    // earlier list. "iD0" repeats the "Id0" of the first record, so comparing neighbouring records
    // would not find it.
    job->FFromTable = FolderTable(*ws_->Connection, "many2.shp");
    EXPECT_FALSE(job->LoadSL());
    EXPECT_EQ(job->FNonUniqueField, "ID");
}

// ---- Monaco against pgRouting ------------------------------------------------------------

// The Monaco roads with the duration field minutes = cost_s / 60 and the
// one-way bits in attr, made by ogr2ogr -sql.
const char* MonacoMatrixSql =
    "SELECT Geometry, id, 5 + CASE oneway WHEN 1 THEN 512 WHEN -1 THEN 1024 ELSE 0 END AS attr, "
    "cost_s / 60.0 AS minutes, fnode, tnode FROM roads";

struct RefPair {
    std::string From, To;
    std::optional<double> Cost;
};

// Splits plain comma-separated text and drops the header line. Quoted commas are not handled. A
// file that cannot be opened gives no rows, so the caller checks for that.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, ',')) cells.push_back(c);
        // std::getline gives no cell after a final comma, so "1,2,7,8," would yield four cells.
        // The empty fifth is added because a blank cost is how the reference marks a pair without
        // a route.
        if (!line.empty() && line.back() == ',') cells.push_back("");
        rows.push_back(cells);
    }
    return rows;
}

class JobMatrixMonaco : public AppTest {};

TEST_F(JobMatrixMonaco, TimesMatchPgRoutingOnPointsAtTheirVertices) {
    const std::string roads = MonacoRoads();
    if (roads.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA with monaco/ is not set";
    const std::string dir = dir_.string();
    AppFolder();
    tarnex::Initialize();
    ScopedSyncHost host;
    const std::string monaco = fs::path(roads).parent_path().string();
    const std::string folder = dir + "/layers";
    fs::create_directories(folder);
    const std::string layer = folder + "/monaco_job.shp";
    ASSERT_EQ(Ogr2Ogr(roads, layer, "ESRI Shapefile", {"-dialect", "SQLITE", "-sql", MonacoMatrixSql}), "");
    // Vertex coordinates from the road ends, by fnode / tnode.
    const auto lines = tarnex::gistest::ReadWithOgr(layer);
    ASSERT_TRUE(lines.Opened);
    std::map<int, tarnex::TFloatPoint> vertex;
    const int fn = lines.FieldIndex("fnode"), tn = lines.FieldIndex("tnode");
    for (const auto& f : lines.Features) {
        // The first point of a road belongs to its fnode and the last to its tnode. Roads that
        // meet at a vertex write the same key again.
        vertex[std::stoi(f.Values[static_cast<size_t>(fn)])] = f.Parts.front().front();
        vertex[std::stoi(f.Values[static_cast<size_t>(tn)])] = f.Parts.front().back();
    }
    const auto ref = ReadCsv(monaco + "/reference/pgr_matrix_points100.csv");
    ASSERT_FALSE(ref.empty());
    std::map<std::string, int> pointVertex;
    // Column 0 is the origin's ID and column 2 its vertex. An origin comes back on many rows, and
    // each one sets the same entry again.
    for (const auto& r : ref) pointVertex[r[0]] = std::stoi(r[2]);
    std::vector<TPointRow> pts;
    for (int i = 1; i <= 100; ++i) pts.push_back({std::to_string(i), vertex.at(pointVertex.at(std::to_string(i)))});
    WritePointShp(folder + "/p100.shp", pts);

    TImportFields f;
    // The attribute field carries the one-way bits made by the SQL above, which UseOneWay needs on
    // the imported links.
    f.Attribute = "attr";
    {
        JobWorkspace ws(folder, layer, dir + "/net", f);
        TKelvaneVehicle& v = *ws.Vehicle;
        v.RouteCriteria = 1;
        v.UseOneWay = true;
        // Travel times come from the minutes field, the reference cost in seconds divided by 60,
        // so both sides weigh each road alike.
        v.UseDurationField = true;
        v.DurationField = "minutes";
        TKelvaneDistanceMatrix job(*ws.Network);
        job.FFromTable = FolderTable(*ws.Connection, "p100.shp");
        job.FFromField = "ID";
        job.FCalculateBothWays = true;
        job.FOutput = dir + "/m100";
        ASSERT_TRUE(job.LoadSL());
        job.Run();
        ASSERT_EQ(job.FatalMessage(), "");
        // The job's set-up and snapping themselves, unrounded, within 0.01 s.
        class TArrayJob final : public TKelvaneThreadJob {
        public:
            using TKelvaneThreadJob::TKelvaneThreadJob;
            void ExecuteJob() override {
                // The order matters: the preparation comes before FSS and FCalc are used, and the
                // points must be located on links before the matrix is computed from the same list
                // as origins and destinations.
                PrepareCalculation();
                for (const auto& p : Points) L.Add3(p);
                FSS->NearestLocationSimpleList(L);
                M = tarnex::MatrixDyn2(*FCalc, L, L);
            }
            std::vector<tarnex::TFloatPoint> Points;
            tarnex::TLocationList L;
            tarnex::TMatrix M;
        } arrays(*ws.Network);
        for (const auto& p : pts) arrays.Points.push_back(*p.Point);
        arrays.Run();
        ASSERT_EQ(arrays.FatalMessage(), "");
        // A point on a vertex snaps to one of its links. At the start of a
        // one-way link the library's location search leaves only along
        // that link, where pgRouting leaves the vertex by any of its links:
        // from such origins (4 of points_100) a time may be longer, never shorter.
        std::set<std::string> oneWayStarts;
        for (int32_t i = 0; i < arrays.L.Count(); ++i) {
            const tarnex::TLocation& l = arrays.L[i].loc;
            const uint16_t ow = ws.Network->Network().OneWayGet(l.link);
            // The start of a one-way link depends on its direction. With 512, set for roads open
            // along their drawn direction, it is at fraction 0; with 1024, for the opposite
            // direction, it is at fraction 1.
            if ((l.percent == 0 && ow == 512) || (l.percent == 1 && ow == 1024))
                oneWayStarts.insert(std::to_string(i + 1));
        }
        // Origins in this set are left out of the close comparisons, so their number is limited to
        // keep the test from excusing too much.
        EXPECT_LE(oneWayStarts.size(), 5u);
        RecordProperty("OneWayStartOrigins", static_cast<int>(oneWayStarts.size()));
        std::map<std::pair<std::string, std::string>, double> got;
        for (const auto& r : ReadMatrix(job.FOutput)) got[{r.From, r.To}] = r.Time;
        // One hundred points both ways make 100 * 99 = 9900 pairs. The reference rows of a point
        // with itself are passed over below because the file has none.
        EXPECT_EQ(got.size(), 9900u);
        // The file holds minutes with 2 decimals: within half of 0.01 minute.
        int32_t reachable = 0, unreachable = 0;
        for (const auto& r : ref) {
            if (r[0] == r[1]) continue;
            const double t = got.at({r[0], r[1]});
            if (oneWayStarts.count(r[0])) {
                if (r.size() >= 5 && !r[4].empty() && t >= 0) {
                    // Half of 0.01 minute is 0.3 s, which is the rounding allowed. There is no
                    // upper bound here because a longer time is expected from these origins.
                    EXPECT_GE(t * 60.0, std::stod(r[4]) - 0.3 - 1e-6);
                }
                continue;
            }
            if (r.size() < 5 || r[4].empty()) {
                // The job writes a time of -1 for a pair without a route, where the reference has
                // a blank cost.
                EXPECT_EQ(t, -1) << r[0] << "->" << r[1];
                ++unreachable;
            } else {
                EXPECT_NEAR(t * 60.0, std::stod(r[4]), 0.3 + 1e-6) << r[0] << "->" << r[1];
                ++reachable;
            }
        }
        // These floors keep the loop from passing with hardly any pairs compared, and make sure
        // that pairs with and without a route both occur.
        EXPECT_GT(reachable, 7000);
        EXPECT_GT(unreachable, 0);
        for (const auto& r : ref) {
            if (r.size() < 5 || r[4].empty() || oneWayStarts.count(r[0])) continue;
            // Points were added in ID order, so ID 1 is index 0 for rows and columns alike. The
            // values are minutes that never went through the file, which allows a bound of 0.01 s
            // instead of 0.3 s.
            const float c = arrays.M[static_cast<size_t>(std::stoi(r[0]) - 1)][static_cast<size_t>(std::stoi(r[1]) - 1)];
            EXPECT_NEAR(c * 60.0, std::stod(r[4]), 0.01) << r[0] << "->" << r[1];
        }
    }
}

}  // namespace
