/*
 * Builds the sample in stages, each using the result of the one before. The sample tables go to
 * their folders, the roads there are imported into the network folder, and that folder is then
 * registered with the client as a network. A network already known for the folder ends the work
 * before the import. Failures raise an exception, and the settings are written only after the last
 * stage.
 */
#include "Kelvane.SampleWorkspace.h"

#include <filesystem>

#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.Database.h"
#include "Kelvane.FileParser.h"
#include "Kelvane.Link.h"
#include "Kelvane.Log.h"
#include "Kelvane.SampleData.h"
#include "Kelvane.System.h"
#include "foundation/tarnex_exceptions.h"
#include "import/tarnex_import.h"
#include "import/tarnex_importattributes.h"

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// The sample roads' fields: name, roadclass, oneway, zfrom, zto.
constexpr int32_t ZFromField = 3;
// Positions count from zero in the order above, so zfrom is 3 and zto is 4. Reordering the
// sample's fields breaks these two, while roadclass and name are looked up by name.
constexpr int32_t ZToField = 4;
// The road-name set the sample's names go to (roadname01.bin,
// roadnumber01.bin) and that its network opens.
constexpr int32_t SampleRoadNameSet = 1;

void ImportSampleRoads(const std::string& ARoads, const std::string& AFolder) {
    fs::create_directories(AFolder);
    const std::string dir = AFolder + "/";
    tarnex::TImport imp;
    imp.SetDirectory(dir);
    imp.Add(ARoads);
    imp.SetZFromField(ZFromField);
    imp.SetZToField(ZToField);
    imp.Execute();
    // Raising here comes before the network is registered, so a later run does not find it and
    // imports again into the same folder.
    if (imp.ImportErrorList().Count() != 0)
        throw tarnex::Exception("The sample roads did not import cleanly: " + ARoads);
    // For "x/roads.shp" this gives "x/roads.dbf": the attributes are read from the table beside
    // the shapes.
    const std::string table = fs::path(ARoads).replace_extension(".dbf").string();
    tarnex::TImportAttributes classes;
    classes.SetDirectory(dir);
    classes.Add(table);
    classes.ExecuteAttribute(0, "roadclass", tarnex::fkDBF);
    tarnex::TImportAttributes names;
    names.SetDirectory(dir);
    names.Add(table);
    names.SetRoadNameFileIndex(SampleRoadNameSet);
    names.ExecuteRoadname(0, "name", tarnex::fkDBF);
}

}  // namespace

std::string SampleNetworkFolder() {
    return (fs::path(GetDocumentsFolder()) / AppDataSubFolder / "Networks" / SampleNetworkName).string();
}

TKelvaneNetwork& MakeSampleWorkspace(TKelvaneClient& AClient, const std::string& AShippedData) {
    AClient.Load();
    TKelvaneDatabase& db = AClient.Database();
    const std::string data = (fs::path(AShippedData) / "sample").string();
    // This connection is kept because the network below refers to it by its ID.
    TKelvaneConnection* shp =
        AddSampleData(db, TSampleFormat::sfSHP, data + "/shp", SampleDataFolder(TSampleFormat::sfSHP));
    AddSampleData(db, TSampleFormat::sfTAB, data + "/tab", SampleDataFolder(TSampleFormat::sfTAB));
    const std::string folder = SampleNetworkFolder();
    if (TKelvaneNetwork* n = db.Networks().Locate(folder)) return *n;

    const std::string roads = SampleDataFolder(TSampleFormat::sfSHP) + "/roads.shp";
    // Checked before the import creates the network folder, so missing roads leave no empty folder
    // behind.
    if (!fs::exists(roads)) throw tarnex::Exception("The sample roads are missing: " + roads);
    ImportSampleRoads(roads, folder);
    TImportParams p;
    p.Path = folder + "/";
    p.NetworkName = SampleNetworkName;
    p.ZFrom = "zfrom";
    p.ZTo = "zto";
    p.Attribute = "roadclass";
    p.Roadname = "name";
    p.SpeedFile = TKelvaneAttribParser::CreateDefaultSPD(folder);
    p.Connection = shp->ConnectionID();
    p.Table = "roads.shp";
    TKelvaneNetwork* n = AClient.NewNetwork(p);
    if (!n) throw tarnex::Exception("The sample network could not be added");
    // An import leaves the road names closed (the user picks a set on the
    // network page); the sample opens the set it was just given.
    n->RoadName = SampleRoadNameSet;
    // The client's state goes into the configuration first, so that Save writes it with the new
    // network.
    AClient.SaveToConfig();
    GetConfig().Save();
    return *n;
}

}  // namespace kelvane
