// The fixture of the tests that run a tool on an open network and read its
// output files back with GDAL: a debug-level log, the synchronous progress
// host, an empty output folder and the network object.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Kelvane.Database.h"
#include "Kelvane.Network.h"
#include "Kelvane.ProgressHost.h"
#include "app_test_support.h"
#include "gis/tarnex_init.h"
#include "support/gis_sample_layer.h"

namespace kelvane_test {

class NetworkOutputTest : public DebugAppTest {
protected:
    void SetUp() override {
        DebugAppTest::SetUp();
        tarnex::Initialize();
        kelvane::SetProgressHost(&host_);
        std::filesystem::create_directories(Out());
    }
    void TearDown() override {
        network_.reset();
        kelvane::SetProgressHost(nullptr);
        DebugAppTest::TearDown();
    }
    // Opens the network folder (with its spatial index when asked).
    kelvane::TKelvaneNetwork& OpenFolder(const std::string& AFolder, bool ASpatialIndex) {
        network_ = std::make_unique<kelvane::TKelvaneNetwork>(&db_);
        network_->FolderPath = kelvane::NormalizeFolderPath(AFolder);
        network_->SpatialIndex = ASpatialIndex;
        EXPECT_TRUE(network_->Open()) << LogText();
        EXPECT_TRUE(network_->Active()) << LogText();
        return *network_;
    }
    std::string Out() const { return Path("out"); }
    // The shapefile AFile of the output folder, as GDAL reads it.
    tarnex::gistest::OgrLayer Layer(const std::string& AFile) const {
        return tarnex::gistest::ReadWithOgr(Out() + "/" + AFile + ".shp");
    }

    kelvane::TSynchronousProgressHost host_;
    kelvane::TKelvaneDatabase db_;  // SHP output
    std::unique_ptr<kelvane::TKelvaneNetwork> network_;
};

}  // namespace kelvane_test
