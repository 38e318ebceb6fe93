// The PostGIS network import against GDAL's PostgreSQL driver reading the
// same table into a GeoPackage file (what ogr2ogr does). Needs the private
// cluster: run as
//   scripts/with-postgres build/bench/bench_importsql_postgis
// The table holds a grid of generated links (10^5 by default;
// KELVANE_BENCH_LINKS sets another count), made once by the server itself.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_pg_links.h"
#include "db/tarnex_db.h"
#include "gis/tarnex_init.h"
#include "import/tarnex_importsql.h"

namespace {

using namespace tarnex;

using benchpg::Env;
using benchpg::Params;

// Times two ways of copying one PostgreSQL table of links, an import into a network folder and a
// GDAL translation into a GeoPackage. Both benchmarks go through Setup(), whose first call builds
// the table and a scratch folder that they then share. With no server host set they report an
// error instead of running.
const std::string Table = "bench_links";

struct TSetup {
    TSetup() {
        if (Env("KELVANE_PG_HOST").empty()) return;
        Initialize();
        GDALAllRegister();
        links = std::atoll(Env("KELVANE_BENCH_LINKS", "100000").c_str());
        benchpg::MakeLinksTable(Table, links);
        dir = std::filesystem::temp_directory_path() / "tarnex_bench_importsql";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "net");
        // Set last, so the benchmarks run and the destructor deletes the folder only after every
        // step above has finished.
        ok = true;
    }
    ~TSetup() {
        if (ok) std::filesystem::remove_all(dir);
    }
    bool ok = false;
    int64_t links = 0;
    std::filesystem::path dir;
};

// Built on the first call rather than at program start, and destroyed at exit, which removes the
// scratch folder.
TSetup& Setup() {
    static TSetup s;
    return s;
}

void BM_ImportPostGIS(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no PostgreSQL test cluster (run through scripts/with-postgres)");
        return;
    }
    for (auto _ : state) {
        TImportSQL imp;
        imp.SetDirectory((Setup().dir / "net").string());
        imp.ExecutePostGIS(Params(), Table, true, "speed", "", "", "", "", "");
        benchmark::DoNotOptimize(imp.LinkCount());
    }
    // The count requested for the table, not the number the import reports.
    state.counters["links"] = static_cast<double>(Setup().links);
}

void BM_GdalPostgreSQLToGpkg(benchmark::State& state) {
    if (!Setup().ok) {
        state.SkipWithError("no PostgreSQL test cluster (run through scripts/with-postgres)");
        return;
    }
    const TDbConnectParams p = Params();
    const std::string src = "PG:host=" + p.Server + " dbname=" + p.Database + " user=" + p.Username;
    const std::string dst = (Setup().dir / "out.gpkg").string();
    for (auto _ : state) {
        // Each pass must create the file afresh; the removal falls inside the timed loop.
        std::filesystem::remove(dst);
        GDALDatasetH in = GDALOpenEx(src.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        // The GeoPackage driver builds a spatial index by default; switching it off keeps that
        // work out of the time. The table name picks the one layer to copy.
        const char* args[] = {"-f", "GPKG", "-lco", "SPATIAL_INDEX=NO", Table.c_str(), nullptr};
        GDALVectorTranslateOptions* opt = GDALVectorTranslateOptionsNew(const_cast<char**>(args), nullptr);
        int err = 0;
        GDALDatasetH out = GDALVectorTranslate(dst.c_str(), nullptr, 1, &in, opt, &err);
        GDALVectorTranslateOptionsFree(opt);
        // Closing finishes writing the file, so it belongs to the timed work.
        if (out) GDALClose(out);
        GDALClose(in);
        if (!out || err) state.SkipWithError("GDAL could not copy the table");
    }
    state.counters["links"] = static_cast<double>(Setup().links);
}

BENCHMARK(BM_ImportPostGIS)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GdalPostgreSQLToGpkg)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
