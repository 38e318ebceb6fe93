// Reading every record of a MapInfo TAB table (geometry and attributes) with
// the library's TAB reader, side by side with GDAL's "MapInfo File" driver
// reading the same records in a plain OGR loop (the lower bound: the reader
// sits on that driver). The table: 20,000 five-point lines with four
// columns in the Windows-1252 charset, and the same as points. Compare the
// two times of one kind in one run: the ratio is the figure, as these
// machines are shared.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gis/tarnex_gisreader.h"
#include "gis/tarnex_init.h"

namespace fs = std::filesystem;

namespace {

// Writes one table of lines and one of points with GDAL, then times two readers over each. A table
// is made on first use, while the arguments of the reading function are evaluated, so writing it
// falls outside the timed loop. Both readers open the table anew in each pass, add up coordinates
// and numbers, count text lengths and check the record count. The sums exist to keep the compiler
// from dropping the reads.
constexpr int kRecords = 20000;
constexpr int kVertices = 5;

// Never freed, so the removal at exit still finds it after static destruction.
const std::string& WorkDir() {
    static const std::string* dir = [] {
        std::string pattern = (fs::temp_directory_path() / "bench_tab_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        // Runs at exit, when dir is already set, so the nested WorkDir() call just returns the
        // path and does not re-enter the initialisation.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(WorkDir(), ec);
        });
        return new std::string(pattern);
    }();
    return *dir;
}

// A table of kRecords lines (Lines) or points, written by GDAL.
std::string MakeTable(bool Lines) {
    tarnex::Initialize();
    GDALAllRegister();
    const std::string path = WorkDir() + (Lines ? "/roads.tab" : "/places.tab");
    GDALDriverH drv = GDALGetDriverByName("MapInfo File");
    GDALDatasetH ds = GDALCreate(drv, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    const char* const options[] = {"ENCODING=CP1252", nullptr};
    // The C interface takes a non-const char**, hence the cast; the option list ends with a null
    // pointer.
    OGRLayerH lyr = GDALDatasetCreateLayer(ds, "roads", srs, Lines ? wkbLineString : wkbPoint,
                                           const_cast<char**>(options));
    OSRDestroySpatialReference(srs);
    // The order here fixes the field indexes 0 to 3 used when writing, and index 1 for NAME in
    // ReadGDAL.
    const std::pair<const char*, OGRFieldType> fields[] = {
        {"ID", OFTInteger}, {"NAME", OFTString}, {"SPEED", OFTReal}, {"CLASS", OFTInteger}};
    for (const auto& [name, type] : fields) {
        OGRFieldDefnH fd = OGR_Fld_Create(name, type);
        if (type == OFTString) OGR_Fld_SetWidth(fd, 40);
        OGR_L_CreateField(lyr, fd, 1);
        // The layer keeps its own copy of the definition, so this one is freed here.
        OGR_Fld_Destroy(fd);
    }
    for (int i = 0; i < kRecords; ++i) {
        OGRFeatureH feat = OGR_F_Create(OGR_L_GetLayerDefn(lyr));
        OGR_F_SetFieldInteger(feat, 0, i);
        OGR_F_SetFieldString(feat, 1, ("Rue " + std::to_string(i % 997)).c_str());
        OGR_F_SetFieldDouble(feat, 2, 30 + (i % 9) * 10.5);
        OGR_F_SetFieldInteger(feat, 3, i % 32);
        // Lays the records out in rows of 200, 100 rows in all: record 4321 is column 121 of row
        // 21, at x = 7.4242, y = 43.7042.
        const double x = 7.40 + (i % 200) * 0.0002, y = 43.70 + (i / 200) * 0.0002;
        OGRGeometryH g = OGR_G_CreateGeometry(Lines ? wkbLineString : wkbPoint);
        // A line zigzags over 4 x 0.00003 = 0.00012 in x, less than the 0.0002 between starts, so
        // neighbours in a row stay apart.
        for (int v = 0; v < (Lines ? kVertices : 1); ++v) OGR_G_AddPoint_2D(g, x + v * 0.00003, y + (v % 2) * 0.00004);
        // The feature takes ownership of g, which is freed with it and must not be destroyed
        // separately.
        OGR_F_SetGeometryDirectly(feat, g);
        if (OGR_L_CreateFeature(lyr, feat) != OGRERR_NONE) std::abort();
        OGR_F_Destroy(feat);
    }
    // Closing flushes the table to disk, so it has to happen before a reader opens the path.
    GDALClose(ds);
    return path;
}

const std::string& LinesTable() {
    static const std::string path = MakeTable(true);
    return path;
}

const std::string& PointsTable() {
    static const std::string path = MakeTable(false);
    return path;
}

void ReadTarnex(benchmark::State& state, const std::string& path) {
    double sum = 0;
    size_t chars = 0;
    for (auto _ : state) {
        // Built inside the loop, so opening and closing are timed, as they are in ReadGDAL.
        tarnex::TGISReaderMITAB r(path);
        int n = 0;
        for (r.first(); !r.Eof(); r.ReadNext(), ++n) {
            for (const tarnex::TFloatPoint& p : r.L) sum += p.x + p.y;
            sum += r.P.x + r.P.y;
            for (const tarnex::TFieldValue& v : r.FieldValues()) {
                // Values held as neither double nor string add nothing to either total.
                if (const auto* d = std::get_if<double>(&v)) sum += *d;
                else if (const auto* s = std::get_if<std::string>(&v)) chars += s->size();
            }
        }
        // A short or long read would make the timing meaningless, so it is reported as an error.
        if (n != kRecords) state.SkipWithError("wrong record count");
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void ReadGDAL(benchmark::State& state, const std::string& path) {
    double sum = 0;
    size_t chars = 0;
    for (auto _ : state) {
        // Naming the one driver spares the open from probing the others.
        const char* const drivers[] = {"MapInfo File", nullptr};
        GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
        OGRLayerH lyr = GDALDatasetGetLayer(ds, 0);
        int n = 0;
        // Each feature returned belongs to the caller, hence the destroy at the end of the body;
        // null marks the end of the layer.
        while (OGRFeatureH f = OGR_L_GetNextFeature(lyr)) {
            if (OGRGeometryH g = OGR_F_GetGeometryRef(f))
                for (int i = 0; i < OGR_G_GetPointCount(g); ++i) sum += OGR_G_GetX(g, i) + OGR_G_GetY(g, i);
            for (int k = 0; k < OGR_F_GetFieldCount(f); ++k) {
                // NAME is copied into a std::string to be measured; the other three columns,
                // integers included, are read as doubles.
                if (k == 1) chars += std::string(OGR_F_GetFieldAsString(f, k)).size();
                else sum += OGR_F_GetFieldAsDouble(f, k);
            }
            OGR_F_Destroy(f);
            ++n;
        }
        GDALClose(ds);
        if (n != kRecords) state.SkipWithError("wrong record count");
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_TabReadLines_Tarnex(benchmark::State& state) { ReadTarnex(state, LinesTable()); }
void BM_TabReadLines_GDAL(benchmark::State& state) { ReadGDAL(state, LinesTable()); }
void BM_TabReadPoints_Tarnex(benchmark::State& state) { ReadTarnex(state, PointsTable()); }
void BM_TabReadPoints_GDAL(benchmark::State& state) { ReadGDAL(state, PointsTable()); }

}  // namespace

BENCHMARK(BM_TabReadLines_Tarnex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabReadLines_GDAL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabReadPoints_Tarnex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabReadPoints_GDAL)->Unit(benchmark::kMillisecond);
