// Helpers of the tests that build a workspace on the shared settings
// registry and network folders on disk.
#pragma once

#include <filesystem>
#include <string>

#include "Kelvane.Config.h"
#include "Kelvane.Database.h"
#include "Kelvane.Factory.Connection.h"
#include "Kelvane.Network.h"
#include "support/test_files.h"

namespace kelvane_test {

// Registers the workspace's keys on the shared settings registry: the
// connection kinds (also into AFactory), the workspace's and the networks'.
inline void RegisterWorkspaceSettings(kelvane::TKelvaneFactory& AFactory) {
    kelvane::RegisterConnectionKinds(AFactory, kelvane::GetConfig());
    kelvane::TKelvaneDatabase::RegisterConfig(kelvane::GetConfig());
    kelvane::TKelvaneNetwork::RegisterConfig(kelvane::GetConfig());
}

// Makes AFolder (with its parents) holding only a network settings file
// with AText; answers AFolder.
inline std::string MakeNetworkSettingsFolder(const std::string& AFolder, const std::string& AText) {
    std::filesystem::create_directories(AFolder);
    tarnex::testfiles::WriteFileText(AFolder + "/Kelvane2_Network.ini", AText);
    return AFolder;
}

}  // namespace kelvane_test
