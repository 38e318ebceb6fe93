// The isochrone job on Monaco (KELVANE_TEST_DATA), against pgRouting: the
// network imported from the roads with the duration field minutes =
// cost_s / 60, a fastest one-way vehicle on that field, steps of 5 minutes.
//
// Method 0 from the vertex of reference/pgr_drivingdistance_v2673_300s.csv
// reaches exactly the vertices pgRouting lists within 300 s, at their costs;
// every method writes its outputs for the IDs A, B and C in SHP, MIF and
// GeoJSON, read back by GDAL with every polygon valid under GEOS.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "foundation/tarnex_format.h"
#include "isochrone_job_checks.h"
#include "monaco_job_fixture.h"

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

namespace {

constexpr int StartVertex = 2673;

std::string MonacoFile(const std::string& AName) {
    const char* root = std::getenv("KELVANE_TEST_DATA");
    return std::string(root ? root : "") + "/monaco/" + AName;
}

// vid -> cost_s of the reference.
std::map<int, double> ReferenceCosts() {
    std::ifstream in(MonacoFile("reference/pgr_drivingdistance_v2673_300s.csv"));
    std::map<int, double> m;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        if (comma != std::string::npos) m[std::stoi(line.substr(0, comma))] = std::stod(line.substr(comma + 1));
    }
    return m;
}

// A coordinate as a key, to 1e-7 degrees (about 1 cm).
using TKey = std::pair<long long, long long>;
TKey KeyOf(double x, double y) { return {std::llround(x * 1e7), std::llround(y * 1e7)}; }

// The vertices of the roads (fnode, tnode) at their coordinates, by GDAL.
struct TVertices {
    std::map<int, tarnex::TFloatPoint> ByID;
    std::map<TKey, std::set<int>> AtKey;
};

TVertices ReadVertices() {
    TVertices v;
    const auto layer = tarnex::gistest::ReadWithOgr(MonacoFile("roads.shp"));
    const int fnode = layer.FieldIndex("fnode"), tnode = layer.FieldIndex("tnode");
    for (const auto& f : layer.Features) {
        if (f.Parts.empty() || f.Parts[0].empty()) continue;
        const auto& part = f.Parts[0];
        const std::pair<int, tarnex::TFloatPoint> ends[] = {{std::stoi(f.Values[fnode]), part.front()},
                                                            {std::stoi(f.Values[tnode]), part.back()}};
        for (const auto& [id, p] : ends) {
            v.ByID[id] = p;
            v.AtKey[KeyOf(p.x, p.y)].insert(id);
        }
    }
    return v;
}

class MonacoIsochroneTest : public JobWorkspaceTest {
protected:
    void SetUp() override {
        JobWorkspaceTest::SetUp();
        net_ = MonacoNetwork();
        if (!net_) GTEST_SKIP() << "KELVANE_TEST_DATA does not hold monaco/roads.shp";
        vertices_ = ReadVertices();
    }

    // Records at the given vertices with these IDs.
    TKelvaneTablePtr Points(const std::string& AName, const std::vector<std::pair<std::string, int>>& ARecords) {
        std::string csv = "WKT,ID\n";
        for (const auto& [id, vertex] : ARecords) csv += "\"" + PointWkt(vertices_.ByID.at(vertex)) + "\"," + id + "\n";
        return PointLayer(AName, csv, "WKT,String(10)\n");
    }

    std::unique_ptr<TKelvaneIsochrone> Job(const TKelvaneTablePtr& ATable, int32_t AMethod, tarnex::TGISFormat AFormat) {
        auto job = std::make_unique<TKelvaneIsochrone>(*net_);
        job->FTable = ATable;
        job->FField = "ID";
        job->FSteps.Add(5);
        job->FCalculation = AMethod;
        job->FOutput = Output();
        job->FKeepIslands = true;
        job->FKeepHoles = true;
        job->FOutputFormat = AFormat;
        return job;
    }

    TKelvaneNetwork* net_ = nullptr;
    TVertices vertices_;
};

TEST_F(MonacoIsochroneTest, LinkBasedReachesExactlyThePgRoutingVertices) {
    const std::map<int, double> reference = ReferenceCosts();
    ASSERT_EQ(reference.size(), 727u);
    auto job = Job(Points("start", {{"A", StartVertex}}), imLinkBased, tarnex::gfSHP);
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");

    const OutputCheck out = CheckOutput(Output(), tarnex::gfSHP);
    ASSERT_TRUE(out.Opened) << out.Error;
    const int cost1 = out.Layer.FieldIndex("Cost1"), cost2 = out.Layer.FieldIndex("Cost2");
    const int center = out.Layer.FieldIndex("Center");
    ASSERT_GE(cost1, 0);
    ASSERT_GE(cost2, 0);
    ASSERT_GE(center, 0);
    // Each piece runs in travel direction from Cost1 to Cost2 (minutes); a
    // piece end on a vertex is that vertex reached at that cost.
    std::map<int, double> reached;  // vid -> seconds
    double maxCost = 0;
    for (const auto& f : out.Layer.Features) {
        ASSERT_EQ(f.Values[center], "A");
        ASSERT_FALSE(f.Parts.empty());
        const auto& part = f.Parts[0];
        const std::pair<tarnex::TFloatPoint, double> ends[] = {{part.front(), std::stod(f.Values[cost1])},
                                                              {part.back(), std::stod(f.Values[cost2])}};
        for (const auto& [p, minutes] : ends) {
            maxCost = std::max(maxCost, minutes);
            const auto at = vertices_.AtKey.find(KeyOf(p.x, p.y));
            if (at == vertices_.AtKey.end()) continue;
            for (int vid : at->second) {
                const auto [it, fresh] = reached.emplace(vid, minutes * 60);
                if (!fresh) it->second = std::min(it->second, minutes * 60);
            }
        }
    }
    EXPECT_LE(maxCost, 5.0);
    // Vertices sharing a coordinate are one node of the network: compare by
    // coordinate, and only the vids of the reference at a shared coordinate.
    std::set<TKey> reachedAt, expectedAt;
    for (const auto& [vid, s] : reached) reachedAt.insert(KeyOf(vertices_.ByID[vid].x, vertices_.ByID[vid].y));
    for (const auto& [vid, s] : reference) expectedAt.insert(KeyOf(vertices_.ByID[vid].x, vertices_.ByID[vid].y));
    EXPECT_EQ(reachedAt.size(), expectedAt.size());
    EXPECT_TRUE(reachedAt == expectedAt);
    int compared = 0;
    for (const auto& [vid, seconds] : reference) {
        const auto it = reached.find(vid);
        if (it == reached.end()) {
            ADD_FAILURE() << "vertex " << vid << " at " << seconds << " s not reached";
            continue;
        }
        // Minutes are single-precision sums: a few milliseconds.
        EXPECT_NEAR(it->second, seconds, 0.01) << "vertex " << vid;
        ++compared;
    }
    EXPECT_EQ(compared, 727);
    for (const auto& [vid, s] : reached)
        if (!reference.count(vid)) {
            const auto& others = vertices_.AtKey[KeyOf(vertices_.ByID[vid].x, vertices_.ByID[vid].y)];
            bool shared = false;
            for (int o : others) shared = shared || reference.count(o);
            EXPECT_TRUE(shared) << "vertex " << vid << " reached at " << s << " s, beyond pgRouting's 300 s";
        }
}

class MonacoMethodTest : public MonacoIsochroneTest, public ::testing::WithParamInterface<tarnex::TGISFormat> {};

TEST_P(MonacoMethodTest, EveryMethodWritesItsOutputsForABC) {
    const tarnex::TGISFormat format = GetParam();
    // A at the reference start, B and C at two vertices it reaches.
    const TKelvaneTablePtr table = Points("abc", {{"A", StartVertex}, {"B", 1}, {"C", 4}});
    for (int32_t method = 0; method < 8; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        fs::remove_all(OutFolder());
        fs::create_directories(OutFolder());
        auto job = Job(table, method, format);
        ASSERT_TRUE(job->TestUniqueness());
        job->Run();
        ASSERT_EQ(job->FatalMessage(), "");
        std::vector<std::string> outputs;
        if (IsochronePerRecord(method)) {
            for (const char* id : {"A", "B", "C"}) outputs.push_back(Output() + "_" + id);
        } else {
            outputs.push_back(Output());
        }
        EXPECT_EQ(job->Generated(), outputs);
        for (const std::string& o : outputs) ExpectGoodOutput(o, format, PolygonMethod(method));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MonacoMethodTest,
                         ::testing::Values(tarnex::gfSHP, tarnex::gfMIF, tarnex::gfGeoJSON),
                         [](const auto& info) { return FormatName(info.param); });

// points_10 with ID 13 at ID 3's point and ID 17 at ID 7's: ten areas,
// each holding its start's place on the network; 13 and 17 get none, and
// the note names them.
TEST_F(MonacoIsochroneTest, ServiceAreasOfStartsAtOneLocationGoToTheFirst) {
    const auto points = tarnex::gistest::ReadWithOgr(MonacoFile("points_10.shp"));
    ASSERT_TRUE(points.Opened) << points.Error;
    ASSERT_EQ(points.Features.size(), 10u);
    const int idField = points.FieldIndex("ID");
    std::map<std::string, tarnex::TFloatPoint> byID;
    std::string csv = "WKT,ID\n";
    const auto add = [&](const std::string& AID, const tarnex::TFloatPoint& P) {
        csv += "\"" + PointWkt(P) + "\"," + AID + "\n";
    };
    for (const auto& f : points.Features) {
        byID[f.Values.at(idField)] = f.Parts.at(0).at(0);
        add(f.Values.at(idField), f.Parts.at(0).at(0));
    }
    add("13", byID.at("3"));
    add("17", byID.at("7"));
    auto job = Job(PointLayer("points_12", csv, "WKT,String(10)\n"), imServiceArea, tarnex::gfSHP);
    job->Run();
    ASSERT_EQ(job->FatalMessage(), "");
    EXPECT_EQ(job->ResultNote(), "2 starts got no area of their own: 13, 17");
    const OutputCheck out = CheckOutput(Output(), tarnex::gfSHP);
    ASSERT_TRUE(out.Opened) << out.Error;
    EXPECT_EQ(out.Layer.Features.size(), 10u);
    std::map<std::string, tarnex::TFloatPoint> at;
    std::map<std::string, bool> expected;
    for (const auto& [id, p] : byID) {
        at[id] = SnappedPoint(net_->Network(), p);
        expected[id] = true;
    }
    EXPECT_EQ(AreasHolding(out, at), expected);
}

}  // namespace
