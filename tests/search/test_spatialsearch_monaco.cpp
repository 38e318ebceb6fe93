// The nearest link of the 1,000 Monaco points against PostGIS
// (reference/postgis_nearest_link_points1000.csv: geography KNN, distances
// on the WGS 84 spheroid), on the shared Monaco network (link i = road id
// i). Needs KELVANE_TEST_DATA.
//
// Our distances are on a sphere of 6378.13 km; at Monaco's latitude that
// differs from the spheroid by less than 0.25 % either way. Where the two
// links' distances differ by less than that, either link is right.
#include <gtest/gtest.h>

#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "search/spatialsearch_test_util.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

constexpr double SphereModelError = 0.0025;  // relative

class SpatialSearchMonaco : public MonacoNetworkTest {
protected:
    // Calls each(feature) for every feature of the file's first layer.
    template <class F>
    static void ReadLayer(const std::string& file, F&& each) {
        GDALAllRegister();
        GDALDataset* ds =
            static_cast<GDALDataset*>(GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
        ASSERT_NE(ds, nullptr) << file;
        for (auto& f : *ds->GetLayer(0)) each(*f);
        GDALClose(ds);
    }
};

TEST_F(SpatialSearchMonaco, NearestLinksAgreeWithPostGIS) {
    // The fixture found the data through KELVANE_TEST_DATA.
    const std::string dataDir = std::string(std::getenv("KELVANE_TEST_DATA")) + "/monaco/";
    TNetwork nw;
    nw.SetDirectory(Monaco().Directory);
    nw.Open(false, true, true, 0);
    TSpatialSearch s(nw);

    std::map<int, TFloatPoint> points;
    ReadLayer(dataDir + "points_1000.shp", [&](OGRFeature& f) {
        const OGRPoint* p = f.GetGeometryRef()->toPoint();
        points[f.GetFieldAsInteger("ID")] = {p->getX(), p->getY()};
    });
    ASSERT_EQ(points.size(), 1000u);

    std::ifstream csv(dataDir + "reference/postgis_nearest_link_points1000.csv");
    ASSERT_TRUE(csv) << "reference/postgis_nearest_link_points1000.csv";
    std::string line;
    std::getline(csv, line);  // point_id,road_id,dist_m
    int rows = 0, sameLink = 0, eitherRight = 0;
    double largestDiffM = 0;
    while (std::getline(csv, line)) {
        std::istringstream in(line);
        std::string a, b, c;
        std::getline(in, a, ',');
        std::getline(in, b, ',');
        std::getline(in, c, ',');
        const int id = std::stoi(a), road = std::stoi(b);
        const double refM = std::stod(c);
        const TFloatPoint P = points.at(id);
        ++rows;
        TLocation loc;
        int32_t side = 0;
        double km = 0;
        TFloatPoint Pnew;
        s.NearestLocation(P, loc, side, km, Pnew);
        const double oursM = km * 1000;
        largestDiffM = std::max(largestDiffM, std::fabs(oursM - refM));
        EXPECT_NEAR(oursM, refM, SphereModelError * refM + 0.01) << "point " << id;
        if (loc.link == road) {
            ++sameLink;
            ++eitherRight;
            continue;
        }
        // Another link: PostGIS's link, measured on our sphere, must be
        // as near within the model's error.
        const double theirsM = BruteLinkDistance(s, nw, P, road) * nw.DistFactor() * 1000;
        if (theirsM - oursM <= 2 * SphereModelError * theirsM + 0.01)
            ++eitherRight;
        else
            ADD_FAILURE() << "point " << id << ": link " << loc.link << " at " << oursM << " m, PostGIS road " << road
                          << " at " << refM << " m (" << theirsM << " m on the sphere)";
    }
    EXPECT_EQ(rows, 1000);
    EXPECT_EQ(eitherRight, rows);
    RecordProperty("same_link", sameLink);
    RecordProperty("largest_difference_m", std::to_string(largestDiffM));
    std::cout << "[ Monaco   ] same link as PostGIS: " << sameLink << " of " << rows << ", either right: "
              << eitherRight << ", largest distance difference " << largestDiffM << " m\n";
}

}  // namespace
