// Milan's roads (KELVANE_TEST_DATA/milan/roads.tar.xz, OpenStreetMap; see
// the README beside it) as network folders made by the library's own import,
// for the alpha-shape runs at city and at region scale:
//   - the city: the roads a car may use (car = 1), in the data's order;
//   - the city tiled 2 x 2: four copies of it, the first where it is, the
//     second shifted east by the city's width, the third north by its
//     height, the fourth both; each shift is 0.001 degrees longer than the
//     extent, so that the copies lie apart and share no node.
// The archive is unpacked into the work folder (never beside the data), the
// roads kept are written there as a shapefile with GDAL/OGR (fields oneway
// and cost_s) and TImport makes the network folder from it: link k is
// feature k of that file. The import writes no attribute words; the one-ways
// are written as the folder's attribute file (512 for oneway 1, the
// digitised direction only; 1024 for oneway -1, against it), as the Monaco
// network has them. The travel times are cost_s
// (seconds at the data's kmh), read from the shapefile's own table with
// TNetwork::ReadCost when the network is opened.
#pragma once

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_grid_network.h"
#include "foundation/tarnex_types.h"
#include "import/tarnex_import.h"
#include "network/tarnex_network.h"
#include "network/tarnex_networkfiles.h"

extern char** environ;

namespace tarnex_bench {

// A network folder made from Milan's roads and the shapefile it was
// imported from (its table gives the costs).
struct TMilanNetwork {
    std::string Directory;  // the network folder, with a trailing '/'
    std::string Table;      // the .dbf of the imported shapefile
    tarnex::TFloatRect City;  // the extent of the city's roads (the first copy)
};

namespace milan_detail {

// The car roads of the data, read once.
struct TRoad {
    std::vector<tarnex::TFloatPoint> Shape;
    int32_t Oneway = 0;
    double CostS = 0;
};

// Runs tar to unpack Archive into Dir.
inline void Unpack(const std::string& Archive, const std::string& Dir) {
    std::vector<std::string> args = {"tar", "xJf", Archive, "-C", Dir};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "tar", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start tar");
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("tar could not unpack " + Archive);
}

// The roads with car = 1 of Shp, in feature order, and their extent.
inline std::vector<TRoad> ReadCarRoads(const std::string& Shp, tarnex::TFloatRect& Box) {
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(Shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) throw std::runtime_error("GDAL cannot open " + Shp);
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    const int fCar = OGR_FD_GetFieldIndex(defn, "car"), fOneway = OGR_FD_GetFieldIndex(defn, "oneway"),
              fCost = OGR_FD_GetFieldIndex(defn, "cost_s");
    if (fCar < 0 || fOneway < 0 || fCost < 0) {
        GDALClose(ds);
        throw std::runtime_error(Shp + " lacks the fields car, oneway or cost_s");
    }
    std::vector<TRoad> roads;
    Box = {1e300, 1e300, -1e300, -1e300};
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        if (OGR_F_GetFieldAsInteger(f, fCar) == 1 && g) {
            TRoad r;
            for (int i = 0; i < OGR_G_GetPointCount(g); ++i) {
                const tarnex::TFloatPoint p{OGR_G_GetX(g, i), OGR_G_GetY(g, i)};
                r.Shape.push_back(p);
                Box.xmin = std::min(Box.xmin, p.x);
                Box.ymin = std::min(Box.ymin, p.y);
                Box.xmax = std::max(Box.xmax, p.x);
                Box.ymax = std::max(Box.ymax, p.y);
            }
            r.Oneway = OGR_F_GetFieldAsInteger(f, fOneway);
            r.CostS = OGR_F_GetFieldAsDouble(f, fCost);
            roads.push_back(std::move(r));
        }
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    if (roads.empty()) throw std::runtime_error(Shp + " has no car roads");
    return roads;
}

// Writes Roads to the shapefile Shp (lines in EPSG:4326, fields oneway and
// cost_s), once per shift in Shifts, the copies one after the other.
inline void WriteRoads(const std::string& Shp, const std::vector<TRoad>& Roads,
                       const std::vector<tarnex::TFloatPoint>& Shifts) {
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    if (!driver) throw std::runtime_error("GDAL has no shapefile driver");
    GDALDatasetH ds = GDALCreate(driver, Shp.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds) throw std::runtime_error("GDAL cannot create " + Shp);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, std::filesystem::path(Shp).stem().c_str(), srs, wkbLineString,
                                             nullptr);
    OSRDestroySpatialReference(srs);
    if (!layer) {
        GDALClose(ds);
        throw std::runtime_error("GDAL cannot create a layer in " + Shp);
    }
    OGRFieldDefnH oneway = OGR_Fld_Create("oneway", OFTInteger);
    OGR_Fld_SetWidth(oneway, 2);
    OGR_L_CreateField(layer, oneway, TRUE);
    OGR_Fld_Destroy(oneway);
    OGRFieldDefnH cost = OGR_Fld_Create("cost_s", OFTReal);
    OGR_Fld_SetWidth(cost, 15);
    OGR_Fld_SetPrecision(cost, 3);
    OGR_L_CreateField(layer, cost, TRUE);
    OGR_Fld_Destroy(cost);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    bool ok = true;
    for (const tarnex::TFloatPoint& d : Shifts)
        for (const TRoad& r : Roads) {
            OGRFeatureH f = OGR_F_Create(defn);
            OGR_F_SetFieldInteger(f, 0, r.Oneway);
            OGR_F_SetFieldDouble(f, 1, r.CostS);
            OGRGeometryH g = OGR_G_CreateGeometry(wkbLineString);
            for (const tarnex::TFloatPoint& p : r.Shape) OGR_G_AddPoint_2D(g, p.x + d.x, p.y + d.y);
            OGR_F_SetGeometryDirectly(f, g);
            ok = ok && OGR_L_CreateFeature(layer, f) == OGRERR_NONE;
            OGR_F_Destroy(f);
        }
    GDALClose(ds);
    if (!ok) throw std::runtime_error("GDAL could not write " + Shp);
}

// Imports Shp into the folder Dir and writes the links' attribute words
// with the one-ways of Roads (copied as often as the file repeats them).
inline void ImportRoads(const std::string& Shp, const std::string& Dir, const std::vector<TRoad>& Roads) {
    std::filesystem::create_directories(Dir);
    tarnex::TImport imp;
    imp.SetDirectory(Dir);
    imp.Add(Shp);
    imp.Execute();
    if (!imp.NetworkBuilt()) throw std::runtime_error("the import of " + Shp + " built no network");
    tarnex::TWordArray words(static_cast<size_t>(imp.LinkCount()) + 1, 0);
    for (size_t l = 1; l < words.size(); ++l) {
        const int32_t oneway = Roads[(l - 1) % Roads.size()].Oneway;
        words[l] = oneway == 1 ? 512 : oneway == -1 ? 1024 : 0;
    }
    tarnex::WriteAttributeFile(Dir, words, imp.LinkCount(), imp.EncryptionKey());
}

}  // namespace milan_detail

// The folders of Milan (Tiled false) and Milan 2 x 2 (Tiled true) in Work
// (which ends with a slash): made unless a mark says they were made whole.
// Throws when the data cannot be read or the import fails.
inline TMilanNetwork MakeMilanNetwork(const std::string& Archive, const std::string& Work, bool Tiled) {
    namespace fs = std::filesystem;
    using namespace milan_detail;
    const std::string name = Tiled ? "milan_2x2" : "milan";
    TMilanNetwork m;
    m.Directory = Work + name + "/";
    m.Table = Work + name + ".dbf";
    const std::string shp = Work + name + ".shp", mark = m.Directory + "complete";
    const std::string box = Work + "milan_extent.txt";
    if (fs::exists(mark) && fs::exists(box)) {
        std::ifstream in(box);
        if (in >> m.City.xmin >> m.City.ymin >> m.City.xmax >> m.City.ymax) return m;
    }
    fs::remove_all(m.Directory);
    const std::string source = Work + "milan_source/";
    if (!fs::exists(source + "roads.shp")) {
        fs::create_directories(source);
        Unpack(Archive, source);
    }
    const std::vector<TRoad> roads = ReadCarRoads(source + "roads.shp", m.City);
    std::vector<tarnex::TFloatPoint> shifts = {{0, 0}};
    if (Tiled) {
        const double dx = m.City.xmax - m.City.xmin + 0.001, dy = m.City.ymax - m.City.ymin + 0.001;
        shifts.insert(shifts.end(), {{dx, 0}, {0, dy}, {dx, dy}});
    }
    WriteRoads(shp, roads, shifts);
    ImportRoads(shp, m.Directory, roads);
    {
        std::ofstream out(box);
        out.precision(17);
        out << m.City.xmin << ' ' << m.City.ymin << ' ' << m.City.xmax << ' ' << m.City.ymax << '\n';
    }
    std::ofstream(mark) << "written\n";
    return m;
}

// Opens M's folder into Nw with cost_s as cost set 0.
inline void OpenMilanCostS(tarnex::TNetwork& Nw, const TMilanNetwork& M) {
    Nw.SetDirectory(M.Directory);
    Nw.Open(true, false, true, 0);
    Nw.CreateArrayCost(1);
    Nw.ReadCost(0, M.Table, -1, "cost_s");
}

// The nodes of the network's main part: those of every connected part
// (links taken both ways) at least half as large as the largest, so that on
// the tiled city each copy of the city's main part counts. In node order.
inline std::vector<int32_t> MainPartNodes(const tarnex::TNetwork& nw) {
    std::vector<int32_t> up(static_cast<size_t>(nw.NodeCount()) + 1);
    for (size_t n = 0; n < up.size(); ++n) up[n] = static_cast<int32_t>(n);
    const auto root = [&](int32_t n) {
        while (up[static_cast<size_t>(n)] != n) {
            int32_t& u = up[static_cast<size_t>(n)];
            u = up[static_cast<size_t>(u)];  // halves the path
            n = u;
        }
        return n;
    };
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
        const size_t k = static_cast<size_t>(l);
        if (nw.FLength[k] == 0) continue;
        const int32_t a = root(nw.Fromnode[k]), b = root(nw.tonode[k]);
        if (a != b) up[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
    }
    std::vector<int32_t> size(up.size(), 0);
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) ++size[static_cast<size_t>(root(n))];
    const int32_t largest = *std::max_element(size.begin(), size.end());
    std::vector<int32_t> out;
    for (int32_t n = 1; n <= nw.NodeCount(); ++n)
        if (2 * size[static_cast<size_t>(root(n))] >= largest) out.push_back(n);
    return out;
}

// Count distinct nodes of the main part drawn with seed (a partial
// shuffle), their points in the order drawn: the same on every build whose
// import numbers the nodes alike.
inline std::vector<tarnex::TFloatPoint> MainPartStarts(const tarnex::TNetwork& nw, size_t count, uint32_t seed) {
    std::vector<int32_t> nodes = MainPartNodes(nw);
    std::mt19937 rng(seed);
    std::vector<tarnex::TFloatPoint> out;
    for (size_t k = 0; k < count && k < nodes.size(); ++k) {
        std::uniform_int_distribution<size_t> pick(k, nodes.size() - 1);
        std::swap(nodes[k], nodes[pick(rng)]);
        out.push_back(nw.Node2Coordinate_raw(nodes[k]));
    }
    return out;
}

// Milan, or Milan tiled 2 x 2, imported once per program from
// KELVANE_TEST_DATA/milan: into ALPHASHAPE_BENCH_GRIDS when that is set
// (kept there for the next program), else into a temporary folder named
// after prefix; nullptr without the data.
inline const TMilanNetwork* MilanOnce(bool tiled, const std::string& prefix) {
    static std::map<bool, TMilanNetwork> done;
    static std::unique_ptr<TBenchFolder> temporary;
    if (const auto it = done.find(tiled); it != done.end()) return &it->second;
    const char* data = std::getenv("KELVANE_TEST_DATA");
    if (!data || !*data) return nullptr;
    const std::string archive = std::string(data) + "/milan/roads.tar.xz";
    if (!std::filesystem::is_regular_file(archive)) return nullptr;
    std::string work;
    const char* shared = std::getenv("ALPHASHAPE_BENCH_GRIDS");
    if (shared && *shared) {
        work = std::string(shared) + "/";
        std::filesystem::create_directories(work);
    } else {
        if (!temporary) {
            temporary = std::make_unique<TBenchFolder>();
            MakeBenchFolder(*temporary, prefix);
        }
        work = temporary->dir;
    }
    return &(done[tiled] = MakeMilanNetwork(archive, work, tiled));
}

}  // namespace tarnex_bench
