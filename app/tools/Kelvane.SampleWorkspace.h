// The sample workspace scripts/run starts the program on: the shipped sample
// tables copied into the documents folder with their folder connections
// ("OSM SHP Sample", "OSM TAB Sample"), and a network imported from the
// sample roads with road classes, road names, "Vehicle 1" and link.spd.
// It works in whatever settings and documents folders the process has
// ($XDG_DATA_HOME, xdg-user-dir DOCUMENTS), through the shared client.
#pragma once

#include <string>

namespace kelvane {

class TKelvaneClient;
class TKelvaneNetwork;

inline constexpr const char* SampleNetworkName = "Sample Town";

// <documents>/Kelvane 2/Networks/Sample Town.
std::string SampleNetworkFolder();

// Loads the workspace, adds what is missing (an existing network of that
// folder is kept) and writes the settings. AShippedData: the folder holding
// sample/shp and sample/tab. Returns the sample network.
TKelvaneNetwork& MakeSampleWorkspace(TKelvaneClient& AClient, const std::string& AShippedData);

}  // namespace kelvane
