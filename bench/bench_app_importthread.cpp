// The folder kind's import thread (staging of the whole import, the folder
// lock, the journalled move, a progress report per importer step) against
// TImport and TImportAttributes called directly on the same shapefile with
// the same steps (line import, attribute and limit file 1).
//
// The shapefile is generated once per run with GDAL: a 500 x 500 grid of
// two-point links, 2.5 * 10^5 links with the columns ATTR and SPEED.
//
// Under scripts/with-postgres also the PostgreSQL kind's thread against
// TImportSQL::ExecutePostGIS called directly (with the report), on a table
// of 10^6 generated links (KELVANE_BENCH_LINKS sets another count).
#include <benchmark/benchmark.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Connection.PostGre.h"
#include "Kelvane.ProgressHost.h"
#include "gis/tarnex_init.h"
#include "import/tarnex_import.h"
#include "import/tarnex_importattributes.h"
#include "import/tarnex_importsql.h"
#include "bench_pg_links.h"

namespace {

// Times an import through Kelvane's connection classes against the tarnex importers called
// directly on the same source, once for a shapefile and once for a PostgreSQL table. Two lazily
// built fixtures supply the sources: Fixture makes the run's folder and the shapefile, PgFixture
// makes the table and stays unusable without a configured server. Each benchmark writes to its own
// output folder below the fixture's root and reuses it on each pass. The thread runs install a
// synchronous progress host for the length of their loop.
constexpr int kSide = 500;

struct TFixture {
    std::string Root, Source, Shp;
    // The order matters: the libraries are initialised before a driver is looked up, and
    // XDG_DATA_HOME is set before any connection object of this program exists.
    TFixture() {
        tarnex::Initialize();
        GDALAllRegister();
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_importthread_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        Root = pattern + "/";
        // The application's log goes to the run's folder.
        ::setenv("XDG_DATA_HOME", Root.c_str(), 1);
        std::filesystem::create_directories(Root + "Kelvane 2");
        Source = Root + "src/";
        std::filesystem::create_directories(Source);
        Shp = Source + "grid.shp";
        GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        GDALDataset* ds = drv->Create(Shp.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        OGRLayer* layer = ds->CreateLayer("grid", &wgs84, wkbLineString, nullptr);
        OGRFieldDefn attr("ATTR", OFTInteger), speed("SPEED", OFTInteger);
        attr.SetWidth(6);
        speed.SetWidth(4);
        layer->CreateField(&attr);
        layer->CreateField(&speed);
        // A grid that is not wholly written would time another import.
        const auto check = [&](OGRErr e, const char* what) {
            // A constructor that throws does not get its destructor run, so the dataset is closed
            // and the folder removed here by hand. The error_code form of remove_all keeps a
            // failed removal from replacing the error being reported.
            if (e == OGRERR_NONE) return;
            GDALClose(ds);
            std::error_code ec;
            std::filesystem::remove_all(Root, ec);
            throw std::runtime_error(std::string("cannot write ") + Shp + ": " + what + " failed");
        };
        check(layer->StartTransaction(), "StartTransaction");
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                OGRFeature f(layer->GetLayerDefn());
                // ATTR takes the values 0 to 3 and SPEED 30 to 129; row 12, column 12 gives 144 %
                // 100 + 30 = 74. Both fit the column widths set above.
                f.SetField(0, (r + c) % 4);
                f.SetField(1, 30 + (r * c) % 100);
                OGRLineString l;
                l.addPoint(c * 0.001, r * 0.001);
                // The end x is computed just as the next link's start x, so the two are the same
                // double. Where c % 3 is 0 the y matches too and the links meet; link 1 ends
                // 0.0002 above the start of link 2.
                l.addPoint((c + 1) * 0.001, r * 0.001 + ((c % 3) ? 0.0002 : 0.0));
                // SetGeometry stores a copy, so the local line may go out of scope.
                f.SetGeometry(&l);
                check(layer->CreateFeature(&f), "CreateFeature");
            }
        check(layer->CommitTransaction(), "CommitTransaction");
        GDALClose(ds);
    }
    ~TFixture() {
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
    }
    // Returns the path with a trailing slash. An existing folder is accepted, so repeated calls
    // with one name give the same folder.
    std::string Out(const char* AName) const {
        const std::string d = Root + AName + "/";
        std::filesystem::create_directories(d);
        return d;
    }
};

TFixture& Fixture() {
    static TFixture f;
    return f;
}

// The attribute and limit steps follow the line import and write to the same directory. They read
// the .DBF that belongs to the shapefile, and the limit file index is set before ExecuteLimit
// runs.
void BM_Direct(benchmark::State& state) {
    TFixture& f = Fixture();
    const std::string out = f.Out("direct");
    for (auto _ : state) {
        tarnex::TImport imp;
        imp.Add(f.Shp);
        imp.SetDirectory(out);
        imp.SetOnProgress([](void*, int32_t, bool&) {});
        imp.Execute();
        imp.CreateReport();
        tarnex::TImportAttributes a;
        a.Add(tarnex::SiblingFile(f.Shp, ".DBF"));
        a.SetDirectory(out);
        a.SetOnProgress([](void*, int32_t, bool&) {});
        a.ExecuteAttribute(0, "ATTR", tarnex::fkDBF);
        a.SetLimitFileIndex(1);
        a.ExecuteLimit(0, "SPEED", tarnex::fkDBF, 0, 1);
    }
    state.counters["links"] = kSide * kSide;
}

// Listing the tables and selecting grid.shp happen once, outside the timed loop. RetrieveTables
// must come before Locate, whose result is used without a check.
void BM_FolderThread(benchmark::State& state) {
    TFixture& f = Fixture();
    const std::string out = f.Out("thread");
    kelvane::TKelvaneConnectionFolder conn;
    conn.SetPath(f.Source);
    conn.RetrieveTables();
    conn.Tables().Locate("grid.shp")->Selected = true;
    kelvane::TSynchronousProgressHost host;
    // The host is a local object and only its address is registered, so it is taken out again
    // after the loop, before the function returns.
    kelvane::SetProgressHost(&host);
    for (auto _ : state) {
        kelvane::TImportParams p;
        p.Path = out;
        p.Attribute = "ATTR";
        p.Limit1Field = "SPEED";
        if (!conn.Import(nullptr, p)) state.SkipWithError("import failed");
    }
    kelvane::SetProgressHost(nullptr);
    state.counters["links"] = kSide * kSide;
}

// ---- PostgreSQL ------------------------------------------------------------------------

const std::string PgTable = "bench_thread_links";

// Ok is set last, so the destructor drops the table only after it was made. Calling Fixture here
// also completes that static first, which means it is destroyed after this one.
struct TPgFixture {
    int64_t Links = 0;
    bool Ok = false;
    TPgFixture() {
        if (benchpg::Env("KELVANE_PG_HOST").empty()) return;
        Fixture();
        Links = std::atoll(benchpg::Env("KELVANE_BENCH_LINKS", "1000000").c_str());
        benchpg::MakeLinksTable(PgTable, Links);
        Ok = true;
    }
    ~TPgFixture() {
        if (Ok) benchpg::DropLinksTable(PgTable);
    }
};

TPgFixture& PgFixture() {
    static TPgFixture f;
    return f;
}

void BM_PostGISDirect(benchmark::State& state) {
    if (!PgFixture().Ok) {
        state.SkipWithError("no PostgreSQL test cluster (run through scripts/with-postgres)");
        // SkipWithError only marks the run as failed; the return is what keeps the import from
        // starting.
        return;
    }
    const std::string out = Fixture().Out("pgdirect");
    for (auto _ : state) {
        tarnex::TImportSQL imp;
        imp.SetDirectory(out);
        imp.SetOnProgress([](void*, int32_t, bool&) {});
        // Schema, table and the attribute column speed match what BM_PostgreThread sets, so both
        // import the same data.
        imp.ExecutePostGIS(benchpg::Params(), "public", PgTable, true, "speed", "", "", "", "", "");
        imp.CreateReport();
    }
    state.counters["links"] = static_cast<double>(PgFixture().Links);
}

void BM_PostgreThread(benchmark::State& state) {
    if (!PgFixture().Ok) {
        state.SkipWithError("no PostgreSQL test cluster (run through scripts/with-postgres)");
        return;
    }
    const std::string out = Fixture().Out("pgthread");
    const tarnex::TDbConnectParams p = benchpg::Params();
    kelvane::TKelvaneConnectionPostgre conn;
    conn.SetServer(p.Server);
    conn.SetDatabase(p.Database);
    conn.SetUser(p.Username);
    // The table is entered by name instead of being looked up on the server, so its schema has to
    // be filled in by hand.
    kelvane::TKelvaneTablePtr t = conn.AddTable(PgTable);
    t->Schema = "public";
    t->Selected = true;
    kelvane::TSynchronousProgressHost host;
    kelvane::SetProgressHost(&host);
    for (auto _ : state) {
        kelvane::TImportParams ip;
        ip.Path = out;
        ip.Attribute = "speed";
        if (!conn.Import(nullptr, ip)) state.SkipWithError("import failed");
    }
    kelvane::SetProgressHost(nullptr);
    state.counters["links"] = static_cast<double>(PgFixture().Links);
}

// The shapefile runs repeat for at least three seconds. The PostgreSQL runs below do one import
// per repetition and show the spread over five.
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_FolderThread)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PostGISDirect)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PostgreThread)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace
