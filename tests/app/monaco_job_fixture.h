// The isochrone-job tests' workspace (test_job_fixtures.h) on the sample
// network or on Monaco, the point layers they read, and the synchronous
// progress host.
//
// Monaco: the roads with the computed fields of network_fixtures.h plus
// `minutes` = cost_s / 60, the travel time pgRouting's references use, so a
// fastest one-way vehicle on that duration field reproduces them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Kelvane.ProgressHost.h"
#include "app_test_support.h"
#include "foundation/tarnex_format.h"
#include "gdal_fixtures.h"
#include "gis/tarnex_init.h"
#include "network_fixtures.h"
#include "test_job_fixtures.h"

namespace kelvane_test {

// The Monaco computed fields (attribute word with the one-way bits, limits,
// avoid, name) and minutes = cost_s / 60.
inline std::string MonacoJobSql() {
    std::string sql = MonacoComputedSql;
    const std::string from = " FROM roads";
    sql.insert(sql.rfind(from), ", cost_s / 60.0 AS minutes");
    return sql;
}

// WKT of a point, in the invariant number form.
inline std::string PointWkt(const tarnex::TFloatPoint& p) {
    return "POINT (" + tarnex::FloatToStrInvariant(p.x) + " " + tarnex::FloatToStrInvariant(p.y) + ")";
}

class JobWorkspaceTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        AppFolder();
        tarnex::Initialize();
        std::filesystem::create_directories(DataFolder());
        std::filesystem::create_directories(OutFolder());
        kelvane::SetProgressHost(&host_);
    }
    void TearDown() override {
        kelvane::SetProgressHost(nullptr);
        ws_.reset();
        AppTest::TearDown();
    }

    // Where the jobs write, and the output name they are given.
    std::string OutFolder() const { return (dir_ / "out").string(); }
    std::string Output() const { return OutFolder() + "/isochrone"; }

    // The folder of the workspace's connection.
    std::string DataFolder() const { return (dir_ / "layers").string(); }

    // The connection's table of that file name, scanned; the connection
    // lists its folder again first.
    kelvane::TKelvaneTablePtr DataTable(const std::string& AName) {
        ws_->Connection->Refresh();
        if (!ws_->Connection->Active()) ws_->Connection->Open();
        kelvane::TKelvaneTablePtr t = ws_->Connection->Tables().Locate(AName);
        if (t && !t->Scanned) t->Scan();
        return t;
    }

    // A point layer <name>.shp in the connection's folder, made by GDAL from
    // CSV text with a WKT column (types in ACsvt), in WGS 84.
    kelvane::TKelvaneTablePtr PointLayer(const std::string& AName, const std::string& ACsv, const std::string& ACsvt) {
        const std::string csv = WriteCsv(dir_.string(), AName, ACsv, ACsvt);
        const std::string err = Ogr2Ogr(csv, DataFolder() + "/" + AName + ".shp", "ESRI Shapefile",
                                        {"-a_srs", "EPSG:4326", "-nln", AName});
        if (!err.empty()) ADD_FAILURE() << err;
        return DataTable(AName + ".shp");
    }

    // Monaco with a fastest one-way vehicle on the duration field minutes;
    // nullptr without the data.
    kelvane::TKelvaneNetwork* MonacoNetwork() {
        if (MonacoRoads().empty()) return nullptr;
        const std::string layer = DataFolder() + "/monaco_job.shp";
        const std::string err = Ogr2Ogr(MonacoRoads(), layer, "ESRI Shapefile", {"-dialect", "SQLITE", "-sql", MonacoJobSql()});
        if (!err.empty()) {
            ADD_FAILURE() << err;
            return nullptr;
        }
        TImportFields f;
        f.Attribute = "attr";
        ws_ = std::make_unique<JobWorkspace>(DataFolder(), layer, (dir_ / "monaco").string(), f);
        kelvane::TKelvaneVehicle& v = *ws_->Vehicle;
        v.RouteCriteria = 1;
        v.UseOneWay = true;
        v.UseDurationField = true;
        v.DurationField = "minutes";
        return ws_->Network.get();
    }

    // The sample network with a fastest vehicle, 60 km/h on every class.
    kelvane::TKelvaneNetwork* SampleNetwork() {
        ws_ = SampleJobWorkspace(dir_.string());
        if (!ws_) return nullptr;
        ws_->Vehicle->RouteCriteria = 1;
        return ws_->Network.get();
    }

    std::unique_ptr<JobWorkspace> ws_;
    kelvane::TSynchronousProgressHost host_;
};

}  // namespace kelvane_test
