// The real Monaco roads (OpenStreetMap) imported from SHP, MIF and TAB and
// checked against GDAL's reading of the same files, and the three imports
// against one another. Skipped without KELVANE_TEST_DATA.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "import/import_test_util.h"

namespace tarnex::importtest {
namespace {

struct TImported {
    int32_t links = 0, nodes = 0;
    std::vector<float> length;                    // km, index link - 1
    std::vector<std::vector<TFloatPoint>> shape;  // full polylines
};

TImported ImportAndRead(const std::string& file, const std::string& dir) {
    TImport imp;
    RunImport(imp, dir, {file});
    TNetwork nw;
    OpenNetwork(nw, dir);
    TImported r;
    r.links = nw.LinkCount();
    r.nodes = nw.NodeCount();
    for (int32_t L = 1; L <= nw.LinkCount(); ++L) {
        r.length.push_back(nw.LinkLength(L));
        std::vector<TFloatPoint> pts;
        if (nw.LinkLength(L) > 0) {
            const TFloatPointArrayEx s = nw.GetGISSection(L);
            pts.assign(s.Pnt.begin(), s.Pnt.begin() + s.Count);
        }
        r.shape.push_back(std::move(pts));
    }
    EXPECT_EQ(imp.LinkCount(), nw.LinkCount());
    EXPECT_EQ(imp.NodeCount(), nw.NodeCount());
    return r;
}

// Every link agrees with GDAL's line: same points (within tol degrees), a
// length equal to the haversine sum over them, and the node count equals the
// number of distinct end coordinates.
void ExpectMatchesGdal(const TImported& net, const std::vector<TRefLine>& ref, double tol) {
    ASSERT_EQ(static_cast<size_t>(net.links), ref.size());
    std::set<std::pair<double, double>> ends;
    int32_t valid = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const TRefLine& r = ref[i];
        const bool usable = r.isLine && r.pts.size() >= 2 && !(r.pts.front() == r.pts.back());
        if (!usable) {
            EXPECT_EQ(net.length[i], 0.0f) << "link " << i + 1;
            continue;
        }
        ++valid;
        ASSERT_EQ(net.shape[i].size(), r.pts.size()) << "link " << i + 1;
        double km = 0;
        for (size_t k = 0; k < r.pts.size(); ++k) {
            EXPECT_NEAR(net.shape[i][k].x, r.pts[k].x, tol) << "link " << i + 1 << " point " << k;
            EXPECT_NEAR(net.shape[i][k].y, r.pts[k].y, tol) << "link " << i + 1 << " point " << k;
            if (k > 0) km += HaversineKm(r.pts[k - 1], r.pts[k]);
        }
        EXPECT_NEAR(net.length[i], km, km * 1e-6) << "link " << i + 1;
        ends.insert({r.pts.front().x, r.pts.front().y});
        ends.insert({r.pts.back().x, r.pts.back().y});
    }
    EXPECT_GT(valid, 5000);
    EXPECT_EQ(static_cast<size_t>(net.nodes), ends.size());
}

class MonacoImport : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        data_ = MonacoDir();
        if (data_.empty()) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: Monaco roads not imported";
    }
    std::string data_;
};

TEST_F(MonacoImport, ShapefileMatchesGdalAndLengthField) {
    const TImported net = ImportAndRead(data_ + "roads.shp", out_);
    ExpectMatchesGdal(net, ReadOgrLines(data_ + "roads.shp"), 0.0);
    EXPECT_EQ(net.links, 5344);
    // length_m is geodesic on the ellipsoid; the network's sphere of radius
    // 6378.13 km stays within 0.5 % of it at Monaco's latitude.
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx((data_ + "roads.shp").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    ASSERT_NE(ds, nullptr);
    OGRLayer* layer = ds->GetLayer(0);
    const int field = layer->FindFieldIndex("length_m", TRUE);
    ASSERT_GE(field, 0);
    size_t i = 0;
    while (OGRFeature* f = layer->GetNextFeature()) {
        const double m = f->GetFieldAsDouble(field);
        if (net.length[i] > 0) {
            EXPECT_NEAR(net.length[i] * 1000.0, m, 0.005 * m + 0.05) << "link " << i + 1;
        }
        OGRFeature::DestroyFeature(f);
        ++i;
    }
    GDALClose(ds);
}

TEST_F(MonacoImport, MifMatchesGdal) {
    const TImported net = ImportAndRead(data_ + "roads.mif", out_);
    ExpectMatchesGdal(net, ReadOgrLines(data_ + "roads.mif"), 1e-12);
}

TEST_F(MonacoImport, TabMatchesGdal) {
    const TImported net = ImportAndRead(data_ + "roads.tab", out_);
    ExpectMatchesGdal(net, ReadOgrLines(data_ + "roads.tab"), 1e-9);
}

TEST_F(MonacoImport, ThreeFormatsAgree) {
    std::filesystem::create_directories(Path("shp"));
    std::filesystem::create_directories(Path("mif"));
    std::filesystem::create_directories(Path("tab"));
    const TImported shp = ImportAndRead(data_ + "roads.shp", Path("shp"));
    const TImported mif = ImportAndRead(data_ + "roads.mif", Path("mif"));
    const TImported tab = ImportAndRead(data_ + "roads.tab", Path("tab"));
    ASSERT_EQ(shp.links, mif.links);
    ASSERT_EQ(shp.links, tab.links);
    double worst = 0;
    for (size_t i = 0; i < shp.length.size(); ++i) {
        // MIF and TAB store about 6 decimals of a degree (0.11 m): each
        // point may move by half a unit in x and y, so a length may change by
        // up to about 1.2e-6 degree per point, besides the 1e-6 relative of
        // single precision.
        const double slack = 1.2e-6 * 111.2 * static_cast<double>(std::max<size_t>(shp.shape[i].size(), 2));
        EXPECT_NEAR(mif.length[i], shp.length[i], slack + shp.length[i] * 1e-6) << "link " << i + 1;
        EXPECT_NEAR(tab.length[i], shp.length[i], slack + shp.length[i] * 1e-6) << "link " << i + 1;
        if (shp.length[i] > 0) worst = std::max<double>(worst, std::abs(mif.length[i] - shp.length[i]) / shp.length[i]);
    }
    RecordProperty("worst_relative_mif_vs_shp", std::to_string(worst));
}

}  // namespace
}  // namespace tarnex::importtest
