// Shared pieces of the network geometry and point-to-link tests: opening a
// drawn network, finding nodes by coordinate, and PROJ's geodesics as the
// independent reference for the angular units.
#pragma once

#include <gtest/gtest.h>

#include <geodesic.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/io_test_util.h"
#include "network/network_test_util.h"
#include "foundation/tarnex_functions_geometry.h"
#include "network/tarnex_network.h"

namespace tarnex_test {

// The earth sphere of the library (km) and the WGS 84 ellipsoid (km).
struct TGeodesics {
    geod_geodesic Sphere{};
    geod_geodesic Wgs84{};
    TGeodesics() {
        geod_init(&Sphere, tarnex::EarthRadiusKm, 0);
        geod_init(&Wgs84, 6378.137, 1 / 298.257223563);
    }
    // Distance in km between two points given as (lon, lat) degrees.
    static double Distance(const geod_geodesic& g, const tarnex::TFloatPoint& a, const tarnex::TFloatPoint& b) {
        double s12 = 0, azi1 = 0, azi2 = 0;
        geod_inverse(&g, a.y, a.x, b.y, b.x, &s12, &azi1, &azi2);
        return s12;
    }
    // Azimuth in degrees, clockwise from north, of b seen from a.
    static double Azimuth(const geod_geodesic& g, const tarnex::TFloatPoint& a, const tarnex::TFloatPoint& b) {
        double s12 = 0, azi1 = 0, azi2 = 0;
        geod_inverse(&g, a.y, a.x, b.y, b.x, &s12, &azi1, &azi2);
        return azi1;
    }
};

inline TTestLink Polyline(std::vector<tarnex::TFloatPoint> shape, float length = -1) {
    TTestLink l;
    l.Shape = std::move(shape);
    l.Length = length;
    return l;
}

class NetworkGeometryTestBase : public TempDirTest {
protected:
    // Writes the network into a sub-folder and opens it (shapes cached or not).
    std::unique_ptr<tarnex::TNetwork> OpenNetwork(const TTestNetwork& net, bool cache = false) {
        const std::string sub = (dir_ / ("net" + std::to_string(folders_++))).string();
        std::filesystem::create_directories(sub);
        const TTestNetworkFolder f = WriteNetworkFolder(sub, net);
        auto nw = std::make_unique<tarnex::TNetwork>();
        nw->SetDirectory(f.Directory);
        nw->Open(false, cache, false, 0);
        return nw;
    }

    // The node at (x, y); fails the test when there is none.
    static int32_t NodeAt(const tarnex::TNetwork& nw, double x, double y) { return ExpectNodeAt(nw, x, y); }

    static std::vector<tarnex::TFloatPoint> Points(const tarnex::TFloatPointArrayEx& a) {
        return {a.Pnt.begin(), a.Pnt.begin() + a.Count};
    }

    TGeodesics geo_;

private:
    int folders_ = 0;
};

// Compares point lists with a tolerance, printing both on failure.
inline ::testing::AssertionResult PointsNear(const std::vector<tarnex::TFloatPoint>& expected,
                                             const std::vector<tarnex::TFloatPoint>& actual, double tol) {
    auto text = [](const std::vector<tarnex::TFloatPoint>& v) {
        std::string s;
        for (const auto& p : v) s += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
        return s;
    };
    bool ok = expected.size() == actual.size();
    for (size_t i = 0; ok && i < expected.size(); ++i)
        ok = std::fabs(expected[i].x - actual[i].x) <= tol && std::fabs(expected[i].y - actual[i].y) <= tol;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << text(expected) << "\n  actual " << text(actual);
}

}  // namespace tarnex_test
