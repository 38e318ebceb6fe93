// A folder connection of 1,000 line shapefiles opened from the tree, as a
// double-click does (TConnectionNode::Open: the folder listed, every file
// scanned once, a node per table), against GDAL opening the same files
// (open, first layer, its fields, geometry type and feature count).
// Both run in one program on the same files; run them interleaved with
// medians, as these machines are shared:
//   bench_ui_folder --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <QApplication>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "Kelvane.Client.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"
#include "gis/tarnex_init.h"

namespace fs = std::filesystem;
using namespace kelvane;

namespace {

// Compares opening a connection node in the application's tree with a plain GDAL loop over the
// same shapefiles. Both benchmarks call Workspace(), which creates the files if needed and points
// the environment at them, before their timed loops. The tree side also needs the Qt application
// and the library initialised before the window is made, and the window gone before the shared
// objects are shut down. Each side checks its result after the loop, so a run that missed files is
// reported as an error.
constexpr int FileCount = 1000;
constexpr int Repetitions = 9;

QApplication& App() {
    static QApplication* app = [] {
        // Qt picks its platform while QApplication is constructed, so the variable has to be set
        // first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so all
        // three are static.
        static int argc = 1;
        static char name[] = "bench_ui_folder";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// One line layer of 50 two-point lines with a text and two integer fields,
// written with GDAL's own driver.
void WriteRoads(const fs::path& AFile) {
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    if (!driver) throw std::runtime_error("no shapefile driver");
    GDALDatasetH ds = GDALCreate(driver, AFile.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds) throw std::runtime_error("cannot write " + AFile.string());
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "roads", nullptr, wkbLineString, nullptr);
    // Field order gives the indexes 0 to 2 used for the values below.
    for (const auto& [name, type] : {std::pair{"NAME", OFTString}, {"ROADCLASS", OFTInteger}, {"ONEWAY", OFTInteger}}) {
        OGRFieldDefnH f = OGR_Fld_Create(name, type);
        OGR_L_CreateField(layer, f, TRUE);
        OGR_Fld_Destroy(f);
    }
    // The count of 50 is repeated in the feature check of OpenWithGDAL; change both together.
    for (int i = 0; i < 50; ++i) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(feature, 0, ("Road " + std::to_string(i)).c_str());
        OGR_F_SetFieldInteger(feature, 1, i % 7);
        OGR_F_SetFieldInteger(feature, 2, i % 2);
        OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
        // Road 3 runs from (0.003, 0) to (0.004, 0.001), and road 4 starts at x = 0.004, back at y
        // = 0.
        OGR_G_AddPoint_2D(line, i * 0.001, 0);
        OGR_G_AddPoint_2D(line, i * 0.001 + 0.001, 0.001);
        OGR_F_SetGeometryDirectly(feature, line);
        // The result is kept so that the feature can be freed before a failure throws.
        const OGRErr written = OGR_L_CreateFeature(layer, feature);
        OGR_F_Destroy(feature);
        if (written != OGRERR_NONE) {
            GDALClose(ds);
            throw std::runtime_error("cannot write a road to " + AFile.string());
        }
    }
    // Closing completes the .shp, .shx and .dbf files, which Workspace copies next.
    GDALClose(ds);
}

// The data folder of 1,000 copies and a workspace with one folder connection
// "shapes" over it, under XDG_DATA_HOME; made once.
fs::path Workspace() {
    const fs::path root = fs::temp_directory_path() / "kelvane_bench_folder";
    const fs::path data = root / "data";
    const fs::path app = root / "xdg" / "Kelvane 2";
    // The settings file is written last, so its presence means the copies were finished. A run
    // broken off earlier leaves none, and the next one clears the root and starts again.
    if (!fs::exists(app / "Kelvane2.ini")) {
        fs::remove_all(root);
        fs::create_directories(data);
        fs::create_directories(app);
        // Kept outside the data folder, so that the connection lists exactly FileCount tables and
        // not one more.
        const fs::path model = root / "model" / "roads.shp";
        fs::create_directories(model.parent_path());
        WriteRoads(model);
        for (int i = 0; i < FileCount; ++i)
            for (const char* ext : {".shp", ".shx", ".dbf"}) {
                // A shapefile is a set of files sharing a base name, so all three parts are copied
                // under the same number, roads0 to roads999.
                fs::path from = model;
                from.replace_extension(ext);
                fs::copy_file(from, data / ("roads" + std::to_string(i) + ext));
            }
        std::FILE* f = std::fopen((app / "Kelvane2.ini").c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write the workspace");
        const std::string ini =
            "[connection001]\r\nprovider=folder\r\nconnectionname=shapes\r\npath=" + data.string() + "\r\n";
        std::fwrite(ini.data(), 1, ini.size(), f);
        std::fclose(f);
    }
    ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    ::setenv("HOME", root.c_str(), 1);
    // The variables above are set on every call, even when the files remain from an earlier run,
    // as the environment lasts only as long as the process.
    return data;
}

void OpenFromTheTree(benchmark::State& state) {
    App();
    tarnex::Initialize();
    Workspace();
    {
        // The enclosing block destroys the window before ShutdownShared is called.
        auto form = std::make_unique<TFormMain>();
        form->show();
        // The name must match the connectionname written by Workspace.
        TKelvaneConnection* connection = GetClient().Database().Connections().LocateName("shapes");
        TConnectionNode* node = connection ? form->Controller().LocateConnectionNode(connection) : nullptr;
        if (!node) {
            state.SkipWithError("no node for the folder connection");
            return;
        }
        int tables = 0;
        for (auto _ : state) {
            node->Open();
            // Counting and closing are left out of the time; closing makes the next Open start
            // from a closed node again.
            state.PauseTiming();
            tables = node->childCount();
            node->Close();
            state.ResumeTiming();
        }
        if (tables != FileCount) state.SkipWithError(("tables listed: " + std::to_string(tables)).c_str());
        state.counters["files"] = tables;
    }
    ShutdownShared();
}
BENCHMARK(OpenFromTheTree)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpenWithGDAL(benchmark::State& state) {
    tarnex::Initialize();
    GDALAllRegister();
    const fs::path data = Workspace();
    int64_t features = 0;
    for (auto _ : state) {
        // Reset for each pass, so the check after the loop sees the total of the last pass alone.
        features = 0;
        for (const auto& e : fs::directory_iterator(data)) {
            // The folder holds three files per table; only the .shp is opened, and GDAL finds the
            // other two itself.
            if (e.path().extension() != ".shp") continue;
            GDALDatasetH ds = GDALOpenEx(e.path().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
            // A file that fails to open is passed over here but lowers the total, so the check
            // below catches it.
            if (!ds) continue;
            OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
            OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
            benchmark::DoNotOptimize(OGR_FD_GetFieldCount(defn));
            benchmark::DoNotOptimize(OGR_L_GetGeomType(layer));
            features += OGR_L_GetFeatureCount(layer, TRUE);
            GDALClose(ds);
        }
    }
    // A full pass counts 50 x 1000 = 50,000 features.
    if (features != 50 * FileCount) state.SkipWithError(("features counted: " + std::to_string(features)).c_str());
    state.counters["files"] = FileCount;
}
// Same repetitions, unit and wall-clock timing as the tree benchmark, so the two medians compare
// directly.
BENCHMARK(OpenWithGDAL)->Repetitions(Repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
