// File > "Add folder for SHP sample data" / "Add folder for TAB sample data":
// the folder "OSM_SHP" or "OSM_TAB" in "Kelvane 2" of the user's documents
// folder, filled with the sample tables the program ships (data/sample/shp
// or data/sample/tab beside the program) where the user has no table of
// that name, and a folder connection "OSM SHP Sample" / "OSM TAB Sample"
// over it. Files already there are never overwritten.
#pragma once

#include <string>

namespace kelvane {

class TKelvaneConnection;
class TKelvaneDatabase;

enum class TSampleFormat { sfSHP, sfTAB };

inline constexpr const char* SampleShpFolderName = "OSM_SHP";
inline constexpr const char* SampleTabFolderName = "OSM_TAB";
// Overrides the folder of the shipped data (the one holding sample/).
inline constexpr const char* DataFolderVariable = "KELVANE_DATA_DIR";

// The program's shipped data folder: $KELVANE_DATA_DIR, else "data" beside
// the program; with a trailing "/".
std::string GetShippedDataFolder();
// <shipped data>/sample/shp or .../tab.
std::string ShippedSampleFolder(TSampleFormat AFormat);
// <documents>/Kelvane 2/OSM_SHP or .../OSM_TAB.
std::string SampleDataFolder(TSampleFormat AFormat);

// Copies the tables of AFrom into ATo (made with its parents): a table (the
// files of one name before the extension) only when ATo holds no file of
// that name in any letter case. Returns the number of files copied; a
// missing AFrom copies nothing. Raises when ATo cannot be made or a copy
// fails (a half-copied file is removed).
int CopySampleTables(const std::string& AFrom, const std::string& ATo);

// The menu item: copies the shipped sample into the user's folder and adds
// (or finds) its folder connection through CreateSampleData.
TKelvaneConnection* AddSampleData(TKelvaneDatabase& ADatabase, TSampleFormat AFormat);
TKelvaneConnection* AddSampleData(TKelvaneDatabase& ADatabase, TSampleFormat AFormat, const std::string& AShipped,
                                  const std::string& ATarget);

}  // namespace kelvane
