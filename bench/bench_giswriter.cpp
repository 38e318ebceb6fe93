// Writing a large polyline layer as a shapefile: our writer side by side
// with GDAL's "ESRI Shapefile" driver writing the same features in the same
// process. 10^6 polylines of 10 vertices with three fields (integer, float,
// text of up to 20 characters).
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_init.h"

using namespace tarnex;

namespace {

// Times two writers on one in-memory polyline layer, which is generated on first use and then only
// read. Each iteration creates a shapefile, adds three fields and a million objects, and closes
// it, so the cost of finishing the files is part of the result. The files are then deleted with
// the clock stopped, which lets the next pass start from an empty folder. One side takes the
// attributes as a ready-made text per object, the other as typed values, and both come from the
// same arrays.
constexpr int kObjects = 1000000;
constexpr int kVertices = 10;
// A fixed seed repeats the same layer from run to run with the same standard library, so timings
// stay comparable.
constexpr uint32_t kSeed = 42;

// Parallel arrays: object i owns Points[i * 10] to Points[i * 10 + 9] and entry i of the other
// four.
struct Layer {
    std::vector<TFloatPoint> Points;  // kVertices per object
    std::vector<int32_t> Ids;
    std::vector<double> Lengths;
    std::vector<std::string> Names;
    std::vector<std::string> Attribs;  // the same values as one attribute text each
};

// The static is built once, on the first call. Both benchmarks call this before their timed loop,
// which keeps the generation out of the figures.
const Layer& TheLayer() {
    static const Layer L = [] {
        Layer l;
        std::mt19937 rng(kSeed);
        std::uniform_real_distribution<double> start(-10, 10), step(-0.001, 0.001), len(0, 5000);
        l.Points.reserve(static_cast<size_t>(kObjects) * kVertices);
        for (int i = 0; i < kObjects; ++i) {
            double x = start(rng), y = start(rng) * 0.5;
            for (int k = 0; k < kVertices; ++k) {
                l.Points.push_back({x, y});
                // A random walk: the nine steps between ten vertices are at most 0.001 per axis,
                // so an object spans no more than 0.009 either way.
                x += step(rng);
                y += step(rng);
            }
            l.Ids.push_back(i + 1);
            l.Lengths.push_back(len(rng));
            l.Names.push_back("Road " + std::to_string(rng() % 100000));
            char buf[64];
            // Six decimals are kept here while Lengths holds the full double, so the two sides get
            // slightly different digits. The longest text, "1000000,5000.000000,", has 20
            // characters and fits the buffer.
            std::snprintf(buf, sizeof(buf), "%d,%.6f,", i + 1, l.Lengths.back());
            l.Attribs.push_back(buf + ("\"" + l.Names.back() + "\""));
        }
        return l;
    }();
    return L;
}

std::string TempBase(const char* name) {
    static const std::string dir = [] {
        // mkdtemp overwrites the six X in place, so the pattern must be a writable string and t
        // holds the real folder name afterwards.
        std::string t = (std::filesystem::temp_directory_path() / "tarnex_bench_XXXXXX").string();
        if (!mkdtemp(t.data())) std::abort();
        return t;
    }();
    return dir + "/" + name;
}

void RemoveShapefile(const std::string& base) {
    // A missing sidecar file does no harm: std::remove then just returns an error, which is
    // ignored.
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) std::remove((base + ext).c_str());
}

void BM_SHP_Tarnex(benchmark::State& state) {
    Initialize();
    const Layer& l = TheLayer();
    const std::string base = TempBase("tarnex");
    TFloatPointArrayEx seg;
    seg.Pnt.resize(kVertices);
    seg.Count = kVertices;
    for (auto _ : state) {
        auto w = TGISWriter::GetGISObject(gfSHP);
        w->FileName = base;
        w->SetCodepage(1252);
        w->StartHeader(3, otPline);
        w->AddField("ID", gfInteger, 0, 0);
        w->AddField("LENGTH", gfFloat, 0, 0);
        w->AddField("NAME", gfChar, 20, 0);
        for (int i = 0; i < kObjects; ++i) {
            // seg is one buffer refilled for each object, so no point array is allocated per
            // object here; the copy is timed, as is the one into xs and ys on the GDAL side.
            std::copy_n(l.Points.begin() + static_cast<ptrdiff_t>(i) * kVertices, kVertices, seg.Pnt.begin());
            // The values in the text follow the order of the AddField calls: ID, LENGTH, NAME.
            w->AddObject(1, false, l.Attribs[static_cast<size_t>(i)]);
            w->AddSection(0, seg);
        }
        w->Close();
        state.PauseTiming();
        RemoveShapefile(base);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_SHP_GDAL(benchmark::State& state) {
    GDALAllRegister();
    const Layer& l = TheLayer();
    const std::string base = TempBase("gdal");
    GDALDriverH drv = GDALGetDriverByName("ESRI Shapefile");
    std::vector<double> xs(kVertices), ys(kVertices);
    for (auto _ : state) {
        GDALDatasetH ds = GDALCreate(drv, (base + ".shp").c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 4326);
        const char* lco[] = {"ENCODING=CP1252", nullptr};
        OGRLayerH lyr = GDALDatasetCreateLayer(ds, "gdal", srs, wkbLineString, const_cast<char**>(lco));
        OSRRelease(srs);
        OGRFieldDefnH id = OGR_Fld_Create("ID", OFTInteger);
        OGR_Fld_SetWidth(id, 11);
        OGRFieldDefnH length = OGR_Fld_Create("LENGTH", OFTReal);
        OGR_Fld_SetWidth(length, 20);
        OGR_Fld_SetPrecision(length, 8);
        OGRFieldDefnH name = OGR_Fld_Create("NAME", OFTString);
        OGR_Fld_SetWidth(name, 20);
        // Creation order sets the field indexes 0, 1 and 2 used below. The layer keeps its own
        // copy of a definition, so each one can be destroyed at once.
        for (OGRFieldDefnH f : {id, length, name}) {
            if (OGR_L_CreateField(lyr, f, TRUE) != OGRERR_NONE) std::abort();
            OGR_Fld_Destroy(f);
        }
        OGRFeatureH feat = OGR_F_Create(OGR_L_GetLayerDefn(lyr));
        for (int i = 0; i < kObjects; ++i) {
            const TFloatPoint* p = l.Points.data() + static_cast<ptrdiff_t>(i) * kVertices;
            for (int k = 0; k < kVertices; ++k) xs[k] = p[k].x, ys[k] = p[k].y;
            OGRGeometryH g = OGR_G_CreateGeometry(wkbLineString);
            OGR_G_SetPoints(g, kVertices, xs.data(), sizeof(double), ys.data(), sizeof(double), nullptr, 0);
            // The feature takes ownership of g, which must not be destroyed here; the geometry of
            // the previous object is freed by this call.
            OGR_F_SetGeometryDirectly(feat, g);
            OGR_F_SetFieldInteger(feat, 0, l.Ids[static_cast<size_t>(i)]);
            OGR_F_SetFieldDouble(feat, 1, l.Lengths[static_cast<size_t>(i)]);
            OGR_F_SetFieldString(feat, 2, l.Names[static_cast<size_t>(i)].c_str());
            // OGR_L_CreateFeature stores the new record's id in feat. As feat is reused, the id
            // has to be cleared, or the next call would address the record just written instead of
            // appending one.
            OGR_F_SetFID(feat, OGRNullFID);
            if (OGR_L_CreateFeature(lyr, feat) != OGRERR_NONE) std::abort();
        }
        // The feature refers to the layer's definition, so it goes before the dataset is closed.
        OGR_F_Destroy(feat);
        GDALClose(ds);
        state.PauseTiming();
        RemoveShapefile(base);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

}  // namespace

// One iteration writes the whole layer, so the three repetitions show the spread between full
// passes.
BENCHMARK(BM_SHP_Tarnex)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SHP_GDAL)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
