// The application core's file work, measured on one core:
//  - loading and saving a main settings file of 1,000 connections and 1,000
//    networks (every value read, then the whole file written);
//  - scanning a folder of 1,000 shapefiles (list the tables, read each one's
//    fields, record count, shape type and .prj) side by side with GDAL doing
//    the same through OGR (open, layer definition, feature count, spatial
//    reference). Compare the two scan times in one run: the ratio is the
//    figure, as these machines are shared;
//  - loading the workspace (TKelvaneDatabase::LoadFromConfig) of 1,000
//    folder connections and 1,000 networks, each network folder with its
//    own settings file and two vehicles;
//  - the statistics text of a generated grid network of 1,001,112 links
//    with two limits open, side by side with a plain loop that reads the same
//    counts and lengths from the same open network (the lower bound).
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Kelvane.Config.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Database.h"
#include "Kelvane.Factory.Connection.h"
#include "Kelvane.Format.h"
#include "Kelvane.Log.h"
#include "Kelvane.Network.h"
#include "bench_grid_network.h"
#include "network/tarnex_network.h"
#include "network/tarnex_networkfiles.h"

namespace fs = std::filesystem;
using namespace kelvane;

namespace {

// Builds its inputs once per process and then times Kelvane's own code on them, in two cases next
// to a reference loop. Each input sits in a function-local static, so the first benchmark that
// asks for it generates it before its timed loop starts, and later callers share the result.
// Settings, shapefiles and workspace live under WorkDir, which also redirects XDG_DATA_HOME; the
// grid network for the statistics has a folder of its own. The counts below size the generated
// inputs and are also the totals that the folder scans and the workspace load are checked against.
constexpr int kConnections = 1000;
constexpr int kNetworks = 1000;
constexpr int kShapefiles = 1000;

// mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards and
// can be returned as it stands. The folder "Kelvane 2" is made in advance below the new
// XDG_DATA_HOME, so that application data written there stays out of the user's own data folder.
// Without a work folder no input can be written, hence the abort.
const std::string& WorkDir() {
    static const std::string dir = [] {
        std::string pattern = (fs::temp_directory_path() / "bench_app_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        fs::create_directories(fs::path(pattern) / "Kelvane 2");
        return pattern;
    }();
    return dir;
}

// Declares the keys that the settings runs set and read, as strings with an empty default;
// password is the one key with the last argument true. The template is spelled "Connection" for
// path and "connection" for the other connection keys, and the Set and Get calls below repeat that
// spelling key by key. Called before Attach in each run.
void RegisterKeys(TKelvaneConfig& c) {
    for (const char* k : {"provider", "connectionname", "server", "database", "user"})
        c.RegisterKey("connection", k, nctString, std::string(), false);
    c.RegisterKey("connection", "password", nctString, std::string(), true);
    c.RegisterKey("Connection", "path", nctString, std::string(), false);
    c.RegisterKey("Network", "path", nctString, std::string(), false);
}

// Writes the settings through TKelvaneConfig itself, so the load run reads the layout that Save
// produces. Even numbers become folder connections with a path, odd ones postgre connections with
// four server values, which gives 500 of each kind.
std::string SettingsFile() {
    static const std::string file = [] {
        const std::string f = WorkDir() + "/settings.ini";
        TKelvaneConfig c;
        RegisterKeys(c);
        c.Attach(f, true);
        char name[32];
        for (int i = 1; i <= kConnections; ++i) {
            // The precision pads to at least three digits and does not cut longer numbers: 7 gives
            // connection007 and 1000 gives connection1000. The longest name has 14 characters and
            // fits the buffer.
            std::snprintf(name, sizeof name, "connection%.3d", i);
            const bool folder = i % 2 == 0;
            c.SetValueTemplate(name, "provider", "connection", std::string(folder ? "folder" : "postgre"));
            c.SetValueTemplate(name, "connectionname", "connection", "Connection " + std::to_string(i));
            if (folder) {
                c.SetValueTemplate(name, "path", "Connection", "/data/folder/" + std::to_string(i));
            } else {
                c.SetValueTemplate(name, "server", "connection", std::string("db.example.org"));
                c.SetValueTemplate(name, "database", "connection", std::string("gis"));
                c.SetValueTemplate(name, "user", "connection", std::string("kelvane"));
                c.SetValueTemplate(name, "password", "connection", "secret" + std::to_string(i));
            }
        }
        for (int i = 1; i <= kNetworks; ++i) {
            std::snprintf(name, sizeof name, "network%.3d", i);
            c.SetValueTemplate(name, "path", "Network", "/data/networks/net" + std::to_string(i));
        }
        c.Save();
        return f;
    }();
    return file;
}

// Attach and read every value, as the workspace does at start-up.
void BM_SettingsLoad(benchmark::State& state) {
    const std::string file = SettingsFile();
    // Summing the lengths makes each value read count towards a result, so the reads cannot be
    // dropped as unused. One pass reads 5,500 values: three for each of 500 folder connections,
    // six for each of 500 postgre ones and one for each of 1,000 networks.
    size_t chars = 0;
    for (auto _ : state) {
        // Held by pointer so that the registry can be freed inside the paused stretch at the end
        // of the pass; a plain local would be destroyed, and saved, while the timer runs.
        auto owned = std::make_unique<TKelvaneConfig>();
        TKelvaneConfig& c = *owned;
        RegisterKeys(c);
        c.Attach(file, true);
        std::vector<std::string> sections;
        c.LoadSections(sections);
        for (const std::string& s : sections) {
            // rfind with start position 0 can match only at the beginning, so this is a prefix
            // test. The remaining sections are read as networks, which holds because SettingsFile
            // writes no third kind.
            if (s.rfind("connection", 0) == 0) {
                const std::string provider = VarToStr(c.GetValueTemplate(s, "provider", "connection"));
                chars += VarToStr(c.GetValueTemplate(s, "connectionname", "connection")).size();
                if (provider == "folder") {
                    chars += VarToStr(c.GetValueTemplate(s, "path", "Connection")).size();
                } else {
                    for (const char* k : {"server", "database", "user", "password"})
                        chars += VarToStr(c.GetValueTemplate(s, k, "connection")).size();
                }
            } else {
                chars += VarToStr(c.GetValueTemplate(s, "path", "Network")).size();
            }
        }
        // Freeing the registry saves it: not part of loading.
        state.PauseTiming();
        owned.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(chars);
    // Items are sections, 2,000 a pass, and not single values; the save run counts the same way,
    // so the two rates can be set side by side.
    state.SetItemsProcessed(state.iterations() * (kConnections + kNetworks));
}

// Change one value and write the whole file (temporary file, rename).
void BM_SettingsSave(benchmark::State& state) {
    // Saves over the same file that the load run reads. Benchmarks run in the order of their
    // registration by default, so loading comes first; afterwards the path of network001 differs,
    // but the number of sections does not.
    const std::string file = SettingsFile();
    TKelvaneConfig c;
    RegisterKeys(c);
    c.Attach(file, true);
    int n = 0;
    for (auto _ : state) {
        // The counter gives each pass a new value (changed0, changed1 and so on), so there is a
        // real change to write each time. Setting the value is part of the measured time.
        c.SetValueTemplate("network001", "path", "Network", "/data/networks/changed" + std::to_string(n++));
        c.SaveTo(file);
    }
    state.SetItemsProcessed(state.iterations() * (kConnections + kNetworks));
}

// 1,000 shapefiles of 20 two-point lines with four fields and a .prj.
const std::string& ShapeFolder() {
    // GDALAllRegister has to come before the driver is looked up. It also serves
    // BM_FolderScan_GDAL, which registers no drivers itself and relies on having called this
    // function first.
    static const std::string folder = [] {
        GDALAllRegister();
        const std::string dir = WorkDir() + "/shapes";
        fs::create_directories(dir);
        GDALDriverH drv = GDALGetDriverByName("ESRI Shapefile");
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 4326);
        for (int f = 0; f < kShapefiles; ++f) {
            const std::string path = dir + "/roads" + std::to_string(f) + ".shp";
            GDALDatasetH ds = GDALCreate(drv, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
            OGRLayerH lyr = GDALDatasetCreateLayer(ds, "roads", srs, wkbLineString, nullptr);
            const std::pair<const char*, OGRFieldType> fields[] = {
                {"ID", OFTInteger}, {"NAME", OFTString}, {"SPEED", OFTReal}, {"CLASS", OFTInteger}};
            // The order of this table fixes the field numbers 0 to 3 used when the features are
            // filled. CreateField copies the definition into the layer, so it can be destroyed
            // straight away.
            for (const auto& [name, type] : fields) {
                OGRFieldDefnH fd = OGR_Fld_Create(name, type);
                if (type == OFTString) OGR_Fld_SetWidth(fd, 40);
                OGR_L_CreateField(lyr, fd, 1);
                OGR_Fld_Destroy(fd);
            }
            for (int i = 0; i < 20; ++i) {
                OGRFeatureH feat = OGR_F_Create(OGR_L_GetLayerDefn(lyr));
                OGR_F_SetFieldInteger(feat, 0, i);
                OGR_F_SetFieldString(feat, 1, "Road");
                OGR_F_SetFieldDouble(feat, 2, 50.5);
                OGR_F_SetFieldInteger(feat, 3, i % 32);
                OGRGeometryH g = OGR_G_CreateGeometry(wkbLineString);
                OGR_G_AddPoint_2D(g, 7.4 + i * 0.001, 43.7);
                OGR_G_AddPoint_2D(g, 7.4 + i * 0.001, 43.71);
                // The feature takes ownership of the geometry here, so it is freed with the
                // feature and must not be destroyed separately.
                OGR_F_SetGeometryDirectly(feat, g);
                if (OGR_L_CreateFeature(lyr, feat) != OGRERR_NONE) std::abort();
                OGR_F_Destroy(feat);
            }
            // Closing writes out what the driver still holds; the scans rely on complete files.
            // The spatial reference is shared by the datasets and is released after the last one
            // is closed.
            GDALClose(ds);
        }
        OSRDestroySpatialReference(srs);
        return dir;
    }();
    return folder;
}

// The connection is created and destroyed within each pass, so no table list is carried over and
// each pass lists the folder afresh. The shapefiles are generated before the loop and are not
// timed.
void BM_FolderScan_Kelvane(benchmark::State& state) {
    const std::string dir = ShapeFolder();
    int64_t records = 0;
    for (auto _ : state) {
        TKelvaneConnectionFolder c;
        c.SetPath(dir);
        c.Open();
        for (const auto& t : c.Tables()) {
            t->Scan();
            records += t->RecordCount(true);
        }
        // A scan that missed tables would look fast, so a wrong count marks the run as failed.
        if (c.Tables().size() != kShapefiles) state.SkipWithError("wrong table count");
    }
    benchmark::DoNotOptimize(records);
    state.SetItemsProcessed(state.iterations() * kShapefiles);
}

// Asks OGR for the same facts file by file. The values go to DoNotOptimize, or into the record
// sum, so that the queries stay in the measured work.
void BM_FolderScan_GDAL(benchmark::State& state) {
    const std::string dir = ShapeFolder();
    int64_t records = 0;
    for (auto _ : state) {
        int files = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            // A shapefile is several files with one base name (.shp, .shx, .dbf, .prj); filtering
            // on .shp opens each dataset once.
            if (e.path().extension() != ".shp") continue;
            GDALDatasetH ds = GDALOpenEx(e.path().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
            // A file that fails to open is not counted, so it shows up in the check of files
            // against kShapefiles after the loop.
            if (!ds) continue;
            OGRLayerH lyr = GDALDatasetGetLayer(ds, 0);
            OGRFeatureDefnH defn = OGR_L_GetLayerDefn(lyr);
            for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i)
                benchmark::DoNotOptimize(OGR_Fld_GetWidth(OGR_FD_GetFieldDefn(defn, i)));
            // The 1 is OGR's force flag: the count is determined even if that means reading
            // through the layer.
            records += OGR_L_GetFeatureCount(lyr, 1);
            benchmark::DoNotOptimize(OGR_L_GetGeomType(lyr));
            benchmark::DoNotOptimize(OGR_L_GetSpatialRef(lyr));
            GDALClose(ds);
            ++files;
        }
        if (files != kShapefiles) state.SkipWithError("wrong file count");
    }
    benchmark::DoNotOptimize(records);
    state.SetItemsProcessed(state.iterations() * kShapefiles);
}

// ---- the workspace ------------------------------------------------------------------

const std::string& WorkspaceFile() {
    // Writes the settings as plain text with CRLF line ends, without going through TKelvaneConfig.
    // The connections share one empty data folder, while each network gets a folder and a settings
    // file of its own, so a load has 1,000 small files to read besides the main one.
    static const std::string file = [] {
        const std::string dir = WorkDir() + "/workspace";
        const std::string data = dir + "/data";
        fs::create_directories(data);
        std::string text;
        char name[32];
        for (int i = 1; i <= kConnections; ++i) {
            std::snprintf(name, sizeof name, "connection%.3d", i);
            text += std::string("[") + name + "]\r\nprovider=folder\r\nconnectionname=Connection " +
                    std::to_string(i) + "\r\npath=" + data + "\r\n";
        }
        for (int i = 1; i <= kNetworks; ++i) {
            std::snprintf(name, sizeof name, "network%.3d", i);
            const std::string folder = dir + "/net" + std::to_string(i);
            fs::create_directories(folder);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the path is entered in the main settings.
            std::ofstream(folder + "/Kelvane2_Network.ini")
                << "[Info]\r\nConnection=1\r\nImportDate=2024-07-01T14:05:06.007Z\r\nTable=roads.shp\r\n"
                   "Attributefield=class\r\n[Settings]\r\nName=Network "
                << i
                << "\r\nAttributes=1\r\nSpatialindex=1\r\n[Vehicle001]\r\nName=car\r\nSpeedfile=link.spd\r\n"
                   "[Vehicle002]\r\nName=bike\r\n[Calculations]\r\nActiveVehicle=1\r\n";
            text += std::string("[") + name + "]\r\npath=" + folder + "\r\n";
        }
        text += "[Main]\r\nGISoutput=SHP\r\nUnit=Km\r\n";
        const std::string f = dir + "/Kelvane2.ini";
        std::ofstream(f) << text;
        return f;
    }();
    return file;
}

// Each pass registers the keys, attaches the file and then builds the database from it, in that
// order. The factory lives outside the loop because the database is given its address.
void BM_WorkspaceLoad(benchmark::State& state) {
    const std::string file = WorkspaceFile();
    TKelvaneFactory factory;
    size_t loaded = 0;
    for (auto _ : state) {
        auto config = std::make_unique<TKelvaneConfig>();
        RegisterConnectionKinds(factory, *config);
        TKelvaneDatabase::RegisterConfig(*config);
        TKelvaneNetwork::RegisterConfig(*config);
        config->Attach(file, true);
        auto db = std::make_unique<TKelvaneDatabase>(&factory);
        db->LoadFromConfig(*config);
        loaded += db->Connections().size() + db->Networks().size();
        // Freeing saves the settings files: not part of loading.
        state.PauseTiming();
        // The database goes first, as it was given the factory's address and loaded from config.
        // Assigning a new factory then clears the registered kinds, so the next pass registers
        // into an empty one.
        db.reset();
        config.reset();
        factory = TKelvaneFactory();
        state.ResumeTiming();
    }
    // Checked once over the whole run: five passes must add up to 10,000 entries.
    if (loaded != state.iterations() * static_cast<size_t>(kConnections + kNetworks))
        state.SkipWithError("not every entry loaded");
    state.SetItemsProcessed(state.iterations() * (kConnections + kNetworks));
}

// ---- statistics of a large network ----------------------------------------------------

constexpr int kGridSide = 708;  // 2 * 708 * 707 = 1,001,112 links

// Members are destroyed in reverse order, so the network goes before the folder that holds its
// files.
struct TStatisticsNetwork {
    tarnex_bench::TBenchFolder folder;
    std::unique_ptr<TKelvaneNetwork> network;
};

// Writes the grid and two limit files, then opens them; the files must exist before Open and
// OpenLimit are called. Link numbers start at 1, so the arrays have links + 1 entries and entry 0
// is unused.
TStatisticsNetwork& StatisticsNetwork() {
    static TStatisticsNetwork s = [] {
        TStatisticsNetwork r;
        tarnex_bench::MakeBenchFolder(r.folder, "bench_stat_");
        const tarnex_bench::TGridNetwork grid = tarnex_bench::MakeGridNetwork(kGridSide);
        const int32_t links = grid.graph.LinkCount;
        tarnex::TWordArray words(static_cast<size_t>(links) + 1, 0);
        std::vector<uint8_t> lim1(static_cast<size_t>(links) + 1), lim4(static_cast<size_t>(links) + 1);
        for (int32_t l = 1; l <= links; ++l) {
            // Road classes 0..9, a one-way in seven, hierarchy on every 11th.
            words[static_cast<size_t>(l)] =
                static_cast<uint16_t>(l % 10 | (l % 7 == 0 ? 512 : 0) | (l % 11 == 0 ? (2 << 5) : 0));
            lim1[static_cast<size_t>(l)] = static_cast<uint8_t>(l % 40);
            // Exactly one bit is set per link, so limit 4 takes the eight values 1, 2, 4 up to
            // 128, whereas limit 1 runs from 0 to 39.
            lim4[static_cast<size_t>(l)] = static_cast<uint8_t>(1u << (l % 8));
        }
        tarnex_bench::WriteGridNetworkFolder(r.folder.dir, kGridSide, grid, words);
        tarnex::WriteLimitFile(r.folder.dir, 1, lim1, links, 0);
        tarnex::WriteLimitFile(r.folder.dir, 4, lim4, links, 0);
        // make_unique would forward a bare nullptr as std::nullptr_t; the typed variable passes a
        // database pointer. The network stands alone, without a database.
        TKelvaneDatabase* none = nullptr;
        r.network = std::make_unique<TKelvaneNetwork>(none);
        r.network->Limit1 = r.network->Avoid1 = true;
        tarnex::TNetwork& nw = r.network->Network();
        nw.SetDirectory(r.folder.dir);
        nw.Open(true, false, false, 0);
        nw.OpenLimit(1, r.network->GetLimitID(1), false);
        nw.OpenLimit(4, r.network->GetLimitID(4), true);
        return r;
    }();
    return s;
}

void BM_Statistics_Kelvane(benchmark::State& state) {
    TKelvaneNetwork& n = *StatisticsNetwork().network;
    // Fetched once before the loop, so that looking up the user's format is not part of the time.
    const TFormatSettings format = UserFormatSettings();
    std::vector<std::string> lines;
    for (auto _ : state) {
        n.Statistics(lines, tarnex::duKm, format);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetItemsProcessed(state.iterations() * n.Network().LinkCount());
}

// The same counts and lengths read from the same network in one plain loop.
void BM_Statistics_PlainLoop(benchmark::State& state) {
    TKelvaneNetwork& n = *StatisticsNetwork().network;
    tarnex::TNetwork& nw = n.Network();
    const int32_t id1 = n.GetLimitID(1), id4 = n.GetLimitID(4);
    for (auto _ : state) {
        double total = 0;
        int64_t invalid = 0, loops = 0, cds = 0;
        // The sizes follow the masks below: 32 for five bits, 8 for three, 256 for a byte. Of
        // bits, entries 8 to 15 are used.
        int64_t classes[32] = {}, levels[8] = {}, bits[16] = {}, l1[256] = {}, l4[256] = {};
        for (int32_t L = 1; L <= nw.LinkCount(); ++L) {
            const float len = nw.LinkLength(L);
            total += len;
            // A link of length 0 counts as invalid and is left out of the other counts; adding its
            // length to the total first changes nothing.
            if (len == 0) {
                ++invalid;
                continue;
            }
            loops += nw.Fromnode[static_cast<size_t>(L)] == nw.tonode[static_cast<size_t>(L)];
            cds += nw.GetCulDeSac(L);
            // Link 77 was written as 7 + 512 + 64 = 583. Here 583 & 31 gives class 7, (583 >> 5) &
            // 7 gives level 2, and of the upper bits only bit 9 is counted.
            const uint16_t a = nw.AttributeGet(L);
            ++classes[a & 31];
            ++levels[(a >> 5) & 7];
            for (int b = 8; b < 16; ++b) bits[b] += (a >> b) & 1;
            ++l1[nw.GetLimit(id1, L)];
            ++l4[nw.GetLimit(id4, L)];
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(invalid + loops + cds);
        benchmark::DoNotOptimize(classes);
        benchmark::DoNotOptimize(levels);
        benchmark::DoNotOptimize(bits);
        benchmark::DoNotOptimize(l1);
        benchmark::DoNotOptimize(l4);
    }
    state.SetItemsProcessed(state.iterations() * nw.LinkCount());
}

}  // namespace

// The number of passes is fixed, since the library would otherwise choose it from the timed part
// alone, while each pass also has an untimed teardown.
BENCHMARK(BM_WorkspaceLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Statistics_Kelvane)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Statistics_PlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3);

BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond);
// Repetitions come from the command line: the first one counts too, as the
// allocator's state it meets is the one a user's first scan meets.
BENCHMARK(BM_FolderScan_Kelvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderScan_GDAL)->Unit(benchmark::kMillisecond);
