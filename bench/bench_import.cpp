// The network import of a generated shapefile of 10^6 links of 10 vertices
// each, side by side with GDAL/OGR only reading the same file's geometries.
// The file is written once per run into a temporary folder (about 230 MB).
//
// Links: a 1000 x 1000 grid of degree nodes 0.001 apart; link (r, c) runs
// from node (c, r) to (c + 1, r) through 8 shape points that wiggle north.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gis/tarnex_init.h"
#include "import/tarnex_import.h"

namespace {

// Generates a polyline shapefile byte by byte and times two ways of reading it: a full network
// import and a plain pass over the geometries with GDAL. The generator runs once per process, on
// the first request for the folder, and both benchmarks make that request before their timed loop.
// The .shp and .shx files are written in step, each index entry giving the place of the record
// just written, and a minimal .dbf and .prj complete the set. The folder is deleted when the
// process exits.
constexpr int kRows = 1000, kCols = 1000, kVertices = 10;

// Shapefiles mix byte orders: record numbers, lengths and offsets are big-endian, while shape
// types, counts and coordinates are little-endian. Shifting an unsigned value gives the same bytes
// on any host.
void PutBE(std::vector<char>& b, size_t at, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    b[at] = static_cast<char>(u >> 24);
    b[at + 1] = static_cast<char>(u >> 16);
    b[at + 2] = static_cast<char>(u >> 8);
    b[at + 3] = static_cast<char>(u);
}
// Copies the host's own byte order, so it relies on a little-endian machine. Name T at the call
// where the literal has another type: PutLE<double>(head, 36, 0) must write eight bytes, not the
// four of an int.
template <typename T>
void PutLE(std::vector<char>& b, size_t at, T v) {
    std::memcpy(&b[at], &v, sizeof v);
}

const std::string& Folder() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_import_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        const std::string d = pattern + "/";
        // A handler for atexit cannot capture, so the path is kept in a static. It is constructed
        // before the handler is registered and is therefore destroyed only after the handler has
        // run.
        static std::string removeAtExit = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        const int64_t n = int64_t{kRows} * kCols;
        // 44 + 4 + 160 = 208 bytes; with its 8-byte header a record takes 216, which makes the
        // .shp 216,000,100 bytes long.
        const int32_t content = 44 + 4 + 16 * kVertices;  // one part
        const int64_t shpSize = 100 + n * (8 + content), shxSize = 100 + n * 8;
        std::vector<char> head(100, 0);
        PutBE(head, 0, 9994);
        PutLE<int32_t>(head, 28, 1000);
        PutLE<int32_t>(head, 32, 3);
        PutLE<double>(head, 36, 0);
        PutLE<double>(head, 44, 0);
        PutLE<double>(head, 52, kCols * 0.001);
        // The last row lies at 0.999 and wiggles by at most 0.0004, so the box encloses all points
        // without being tight.
        PutLE<double>(head, 60, kRows * 0.001 + 0.0005);
        std::ofstream shp(d + "grid.shp", std::ios::binary), shx(d + "grid.shx", std::ios::binary);
        // Lengths count 16-bit words, hence the halving. Both files share this header and differ
        // only in the length at byte 24.
        PutBE(head, 24, static_cast<int32_t>(shpSize / 2));
        shp.write(head.data(), 100);
        PutBE(head, 24, static_cast<int32_t>(shxSize / 2));
        shx.write(head.data(), 100);
        // Both buffers are reused; every byte is rewritten for each link, so nothing is left over
        // from the one before.
        std::vector<char> rec(8 + content), idx(8);
        int64_t offset = 100;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                const int32_t id = r * kCols + c + 1;
                PutBE(rec, 0, id);
                PutBE(rec, 4, content / 2);
                PutLE<int32_t>(rec, 8, 3);
                const double x0 = c * 0.001, y0 = r * 0.001;
                PutLE<double>(rec, 12, x0);
                PutLE<double>(rec, 20, y0);
                PutLE<double>(rec, 28, x0 + 0.001);
                PutLE<double>(rec, 36, y0 + 0.0005);
                PutLE<int32_t>(rec, 44, 1);
                PutLE<int32_t>(rec, 48, kVertices);
                PutLE<int32_t>(rec, 52, 0);
                for (int k = 0; k < kVertices; ++k) {
                    const double t = k / double(kVertices - 1);
                    // End points stay on the row line so that neighbours share them. Between them
                    // the offset is one of five steps from 0 to 0.0004: k = 1 in the first link
                    // gives 7 % 5 = 2, so 0.0002.
                    const double wiggle = (k == 0 || k == kVertices - 1) ? 0 : 0.0004 * ((k * 7 + r + c) % 5) / 4;
                    // The last point of link c and the first of link c + 1 both compute (c + 1) *
                    // 0.001 and get the same double; adding t * 0.001 to x0 could differ in the
                    // last bit.
                    PutLE<double>(rec, 56 + 16 * k, (c + t) * 0.001);  // ends meet exactly
                    PutLE<double>(rec, 64 + 16 * k, y0 + wiggle);
                }
                shp.write(rec.data(), static_cast<std::streamsize>(rec.size()));
                // Offsets are in 16-bit words too: 50 for the first record, 158 for the second.
                PutBE(idx, 0, static_cast<int32_t>(offset / 2));
                PutBE(idx, 4, content / 2);
                shx.write(idx.data(), 8);
                offset += static_cast<int64_t>(rec.size());
            }
        // A one-field table, so GDAL opens the layer without complaint.
        std::ofstream dbf(d + "grid.dbf", std::ios::binary);
        // 32 bytes of header, one 32-byte field descriptor and the terminator make 65.
        std::vector<char> dh(65, 0);
        dh[0] = 3;
        PutLE<int32_t>(dh, 4, static_cast<int32_t>(n));
        PutLE<int16_t>(dh, 8, 65);
        PutLE<int16_t>(dh, 10, 2);
        std::memcpy(&dh[32], "A", 1);
        dh[32 + 11] = 'C';
        dh[32 + 16] = 1;
        dh[64] = 0x0D;
        dbf.write(dh.data(), 65);
        // Two blanks per record: the first is the deletion flag, where a blank means a live
        // record, the second the value of the one-character field.
        const std::vector<char> row(static_cast<size_t>(n) * 2, ' ');
        dbf.write(row.data(), static_cast<std::streamsize>(row.size()));
        std::ofstream(d + "grid.prj") << "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137,"
                                         "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.0174532925199433]]";
        return d;
    }();
    return dir;
}

// range(0): 1 builds the spatial index too, 0 skips it.
void BM_TarnexImportShp(benchmark::State& state) {
    tarnex::Initialize();
    const std::string d = Folder();
    // Succeeds if the folder is already there, as it is when the second argument runs.
    std::filesystem::create_directories(d + "net");
    for (auto _ : state) {
        tarnex::TImport imp;
        imp.SetDirectory(d + "net");
        imp.SetSkipSpatialIndex(state.range(0) == 0);
        imp.Add(d + "grid.shp");
        imp.Execute();
        // The grid has 1,000,000 links and, as links meet only within a row, 1000 * 1001 =
        // 1,001,000 distinct end points to compare with the counters.
        state.counters["links"] = imp.LinkCount();
        state.counters["nodes"] = imp.NodeCount();
    }
}

void BM_GdalReadShpGeometries(benchmark::State& state) {
    GDALAllRegister();
    const std::string d = Folder();
    for (auto _ : state) {
        GDALDataset* ds =
            static_cast<GDALDataset*>(GDALOpenEx((d + "grid.shp").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
        OGRLayer* layer = ds->GetLayer(0);
        // Geometries only: no attribute fields are fetched.
        layer->SetIgnoredFields(std::vector<const char*>{"A", nullptr}.data());
        int64_t points = 0;
        while (OGRFeature* f = layer->GetNextFeature()) {
            // The geometry belongs to the feature, so it is used before DestroyFeature.
            // Single-part records arrive as line strings, which the unchecked toLineString needs.
            if (const OGRGeometry* g = f->GetGeometryRef()) points += g->toLineString()->getNumPoints();
            OGRFeature::DestroyFeature(f);
        }
        GDALClose(ds);
        benchmark::DoNotOptimize(points);
        state.counters["points"] = static_cast<double>(points);
    }
}

}  // namespace

BENCHMARK(BM_TarnexImportShp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GdalReadShpGeometries)->Unit(benchmark::kMillisecond)->Iterations(3);
