#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_drivetime.h"
#include "support/test_files.h"

using namespace tarnex;

namespace {

class IsochroneOutput : public ::testing::Test {
protected:
    void SetUp() override {
        Initialize();
        GDALAllRegister();
        dir = testfiles::MakeTempDir("tarnex_isooutput");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::unique_ptr<TGISWriter> Writer(const std::string& name, const std::vector<std::pair<std::string, TGISField>>& fields) {
        auto w = TGISWriter::GetGISObject(gfSHP);
        w->FileName = dir + "/" + name;
        w->StartHeader(static_cast<int32_t>(fields.size()), otRegion);
        for (const auto& [n, f] : fields) w->AddField(n, f, 0, 0);
        return w;
    }

    // The layer's features read with OGR.
    std::vector<OGRFeatureUniquePtr> Read(const std::string& name) {
        std::vector<OGRFeatureUniquePtr> out;
        ds.reset(GDALDataset::Open((dir + "/" + name + ".shp").c_str(), GDAL_OF_VECTOR));
        if (!ds) return out;
        for (auto& f : ds->GetLayer(0)) out.emplace_back(f.release());
        return out;
    }

    std::string dir;
    GDALDatasetUniquePtr ds;
};

TFloatPointArrayEx2 Square(double lo, double hi) {
    TFloatPointArrayEx2 r;
    r.Pnt = {{lo, lo}, {lo, hi}, {hi, hi}, {hi, lo}, {lo, lo}};
    r.Last = 4;
    return r;
}

}  // namespace

// The cases of a link reached within step s = 10 (costs 4 each way unless
// the row says otherwise), by the node costs A and D and the one-way code.
TEST(DriveTimeLinkParts, Table) {
    struct Row {
        std::string name;
        uint16_t d;
        float wFT, wTF, A, D;
        std::vector<TLinkPart> parts;
    };
    const float U = 1e38f;
    const std::vector<Row> rows = {
        {"neither end reached", 0, 4, 4, 11, 12, {}},
        {"one-way from an unreached from-node", 1, 4, 4, U, 5, {}},
        {"one-way against travel from an unreached to-node", 2, 4, 4, 5, U, {}},
        {"one-way from-to, only the to-node reached", 1, 4, 4, 12, 5, {}},
        {"one-way to-from, only the from-node reached", 2, 4, 4, 5, 12, {}},
        {"from the from-node, crossed", 0, 4, 4, 5, 12, {{0, 1}}},
        {"from the from-node, part way", 0, 8, 8, 6, 12, {{0, 0.5}}},
        {"one-way from-to, both reached, part way", 1, 8, 8, 6, 3, {{0, 0.5}}},
        {"from the to-node, part way", 0, 8, 8, 12, 6, {{0.5, 1}}},
        {"from the to-node, crossed", 0, 4, 4, 12, 5, {{0, 1}}},
        {"both ends, crossed from one", 0, 4, 4, 5, 9, {{0, 1}}},
        {"both ends, the parts meet", 0, 8, 8, 5, 6, {{0, 1}}},
        {"both ends, a gap in the middle", 0, 20, 20, 6, 8, {{0, 0.2}, {0.9, 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<TLinkPart> got = DriveTimeLinkParts(r.d, r.wFT, r.wTF, r.A, r.D, 10);
        ASSERT_EQ(got.size(), r.parts.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, r.parts[i].start, 1e-6);
            EXPECT_NEAR(got[i].stop, r.parts[i].stop, 1e-6);
        }
    }
}

// The start link at 40 %: within s = 10 the part reaches back to where the
// from-node's cost 20 would be spent (G = 0.4 * (1 - 10/20) = 0.2) and ahead
// as far as the to-node's cost 40 allows (H = 0.4 + 10/40 * 0.6 = 0.55);
// a one-way link keeps only its travel side.
TEST(DriveTimeLinkParts, StartLink) {
    EXPECT_EQ(DriveTimeStartLinkPart(0, 0.4, 20, 40, 10), (TLinkPart{0.4 * 0.5, 0.4 + 0.25 * 0.6}));
    EXPECT_EQ(DriveTimeStartLinkPart(1, 0.4, 20, 40, 10), (TLinkPart{0.4, 0.4 + 0.25 * 0.6}));
    EXPECT_EQ(DriveTimeStartLinkPart(2, 0.4, 20, 40, 10), (TLinkPart{0.4 * 0.5, 0.4}));
    EXPECT_EQ(DriveTimeStartLinkPart(0, 0.4, 5, 6, 10), (TLinkPart{0, 1}));
}

// Doughnut hulls read back with GDAL: the first written step has Cost_start 0
// and no hole, the next ones the ring before as their hole; a step without a
// ring is left out and the next hole is the last ring written.
TEST_F(IsochroneOutput, DriveTimeHullsWithDoughnut) {
    const TFloatPointArrayEx2Array rings = {TFloatPointArrayEx2{}, Square(4, 6), Square(3, 7), TFloatPointArrayEx2{},
                                            Square(0, 10)};
    auto w = Writer("hulls", {{"Sequence", gfInteger}, {"Cost_start", gfFloat}, {"Cost_end", gfFloat}});
    EXPECT_EQ(WriteDriveTimeHulls(*w, rings, {1, 2, 3, 4, 5}, true, 0.5, true), 3);
    w->Close();
    const auto f = Read("hulls");
    ASSERT_EQ(f.size(), 3u);
    const std::vector<std::vector<double>> attrs = {{2, 0, 1}, {3, 1, 1.5}, {5, 1.5, 2.5}};
    const std::vector<double> holeArea = {0, 4, 16};
    for (size_t i = 0; i < f.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f[i]->GetFieldAsInteger("Sequence"), attrs[i][0]);
        EXPECT_EQ(f[i]->GetFieldAsDouble("Cost_start"), attrs[i][1]);
        EXPECT_EQ(f[i]->GetFieldAsDouble("Cost_end"), attrs[i][2]);
        const OGRPolygon* p = f[i]->GetGeometryRef()->toPolygon();
        ASSERT_EQ(p->getNumInteriorRings(), holeArea[i] > 0 ? 1 : 0);
        if (holeArea[i] > 0) {
            EXPECT_DOUBLE_EQ(p->getInteriorRing(0)->get_Area(), holeArea[i]);
        }
    }
    // Without doughnut every step is a plain polygon.
    auto w2 = Writer("plain", {{"Sequence", gfInteger}, {"Cost_start", gfFloat}, {"Cost_end", gfFloat}});
    EXPECT_EQ(WriteDriveTimeHulls(*w2, rings, {1, 2, 3, 4, 5}, false, 1, true), 3);
    w2->Close();
    for (const auto& g : Read("plain")) {
        EXPECT_EQ(g->GetFieldAsDouble("Cost_start"), 0);
        EXPECT_EQ(g->GetGeometryRef()->toPolygon()->getNumInteriorRings(), 0);
    }
}

TEST_F(IsochroneOutput, NoHullWritesNothing) {
    auto w = Writer("none", {{"Sequence", gfInteger}, {"Cost_start", gfFloat}, {"Cost_end", gfFloat}});
    EXPECT_EQ(WriteDriveTimeHulls(*w, {TFloatPointArrayEx2{}, TFloatPointArrayEx2{}}, {1, 2}, true, 1, true), 0);
    w->Drop();
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.shp"));
}

// Alpha-shape objects from SHP with GDAL: a grid with a block missing is one
// polygon with one interior ring; two pieces are one multi-polygon.
TEST_F(IsochroneOutput, AlphaShapeObjectsReadBack) {
    std::vector<TFloatPoint> lake, pieces;
    for (int y = 0; y <= 20; ++y)
        for (int x = 0; x <= 20; ++x) {
            if (x < 5 || x > 15 || y < 5 || y > 15) lake.push_back({double(x), double(y)});
            if (y <= 5 && (x <= 5 || x >= 15)) pieces.push_back({double(x), double(y)});
        }
    auto w = Writer("alpha", {{"sequence", gfInteger}, {"cost", gfFloat}});
    WriteAlphaShapeObject(*w, AlphaShapeStepObject(pieces, 1, {{1, 1}, {16, 1}}, false, true), 2, 15);
    WriteAlphaShapeObject(*w, AlphaShapeStepObject(lake, 1, {{1, 1}}, false, true), 1, 10);
    w->Close();
    const auto f = Read("alpha");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0]->GetFieldAsInteger("sequence"), 3);
    EXPECT_EQ(f[0]->GetFieldAsDouble("cost"), 15);
    EXPECT_EQ(wkbFlatten(f[0]->GetGeometryRef()->getGeometryType()), wkbMultiPolygon);
    EXPECT_EQ(f[0]->GetGeometryRef()->toMultiPolygon()->getNumGeometries(), 2);
    EXPECT_EQ(f[1]->GetFieldAsInteger("sequence"), 2);
    ASSERT_EQ(wkbFlatten(f[1]->GetGeometryRef()->getGeometryType()), wkbPolygon);
    const OGRPolygon* p = f[1]->GetGeometryRef()->toPolygon();
    EXPECT_EQ(p->getNumInteriorRings(), 1);
    EXPECT_TRUE(p->IsValid());
}
