// The spatial join through the job against the same library calls in a
// plain loop, side by side in one run: 10^5 points on a generated grid of
// 1,001,112 links (708 x 708 nodes 100 m apart, each link bent at a jittered
// middle point), written as a shapefile.
//   BM_JoinJob           the job (set-up, one report per record)
//   BM_JoinPlainLoop     read a record, NearestLocation, write the row
//   BM_JoinJobBlocking   the job behind a host whose every report is a
//                        blocking hand-over to the calling thread, as the
//                        window's host makes it
// Compare the times of one run: the machines are shared.
#include <benchmark/benchmark.h>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <filesystem>
#include <random>

#include "Kelvane.BatchJobs.Join.h"
#include "Kelvane.Config.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Database.h"
#include "Kelvane.Log.h"
#include "Kelvane.Network.Vehicle.h"
#include "Kelvane.Network.h"
#include "bench_grid_network.h"
#include "gis/tarnex_init.h"
#include "network/tarnex_network.h"
#include "search/tarnex_spatialsearch.h"
#include "app/test_job_handover_host.h"
#include "support/network_folder.h"

using namespace kelvane;

namespace {

// Nodes along each side. Each node is linked to its right and upper neighbour where there is one,
// which gives 2 x 708 x 707 = 1,001,112 links. WritePoints spreads its points over the same
// square.
constexpr int kSide = 708;
constexpr int kPoints = 100000;

// What the three benchmarks share. connection is a borrowed pointer, since db owns the object, and
// network is built on the address of db, so db comes before it.
struct TJoinBench {
    tarnex_bench::TBenchFolder folder;
    TKelvaneDatabase db;
    TKelvaneConnectionFolder* connection = nullptr;
    std::unique_ptr<TKelvaneNetwork> network;
    TKelvaneTablePtr table;
};

// Draws the points evenly from 0 to 707 x 100 = 70,700 m on both axes, the extent of the grid's
// nodes, with a fixed seed. A failed write aborts the program, because the rates below count on
// exactly kPoints records.
void WritePoints(const std::string& path) {
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("ESRI Shapefile"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayerH lyr = GDALDatasetCreateLayer(ds, "points", nullptr, wkbPoint, nullptr);
    OGRFieldDefnH fid = OGR_Fld_Create("ID", OFTString);
    OGR_Fld_SetWidth(fid, 12);
    if (OGR_L_CreateField(lyr, fid, 1) != OGRERR_NONE) std::abort();
    OGR_Fld_Destroy(fid);
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> u(0, (kSide - 1) * 100.0);
    for (int k = 0; k < kPoints; ++k) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(lyr));
        OGR_F_SetFieldString(f, 0, ("p" + std::to_string(k)).c_str());
        OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(g, 0, u(rng), u(rng));
        // The feature takes ownership of g here, so destroying f frees both.
        OGR_F_SetGeometryDirectly(f, g);
        if (OGR_L_CreateFeature(lyr, f) != OGRERR_NONE) std::abort();
        OGR_F_Destroy(f);
    }
    // Closing flushes the shapefile to disk, which has to happen before the connection opens the
    // folder.
    GDALClose(ds);
}

// Builds the data on the first call and hands out the same object afterwards. The benchmarks call
// it before their timed loops, so the set-up stays out of the times. The object is not deleted, so
// the reference holds until the program ends.
TJoinBench& Bench() {
    static TJoinBench* b = [] {
        auto* r = new TJoinBench;
        tarnex::Initialize();
        tarnex_bench::MakeBenchFolder(r->folder, "bench_job_join_");
        ::setenv("XDG_DATA_HOME", r->folder.dir.c_str(), 1);
        std::filesystem::create_directories(r->folder.dir + "Kelvane 2");
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> jitter(-20, 20);
        tarnex_test::TTestNetwork net;
        net.Unit = tarnex::cuM;
        net.Links.reserve(2 * kSide * kSide);
        // Adds a link with one bend: the midpoint moved by up to 20 m on each axis, so (0,0) to
        // (100,0) bends somewhere in x 30 to 70, y -20 to 20. The ends stay exact, so that links
        // meeting at a node have identical coordinates there.
        const auto add = [&](double x1, double y1, double x2, double y2) {
            tarnex_test::TTestLink l;
            l.Shape = {{x1, y1}, {(x1 + x2) / 2 + jitter(rng), (y1 + y2) / 2 + jitter(rng)}, {x2, y2}};
            net.Links.push_back(std::move(l));
        };
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j) {
                if (i + 1 < kSide) add(i * 100.0, j * 100.0, (i + 1) * 100.0, j * 100.0);
                if (j + 1 < kSide) add(i * 100.0, j * 100.0, i * 100.0, (j + 1) * 100.0);
            }
        const std::string netDir = r->folder.dir + "net";
        std::filesystem::create_directories(netDir);
        tarnex_test::WriteNetworkFolder(netDir + "/", net);
        const std::string layers = r->folder.dir + "layers";
        std::filesystem::create_directories(layers);
        WritePoints(layers + "/pts.shp");
        auto c = std::make_unique<TKelvaneConnectionFolder>();
        c->SetSection("connection001");
        c->SetPath(layers);
        // Taken before the move below, which leaves c empty.
        r->connection = c.get();
        r->db.Connections().push_back(std::move(c));
        r->network = std::make_unique<TKelvaneNetwork>(&r->db);
        r->network->FolderPath = netDir;
        tarnex::TNetwork& nw = r->network->Network();
        nw.SetDirectory(netDir + "/");
        nw.Open(false, true, true, 0);
        r->network->NewVehicle()->SetActive(true);
        // The path is set and pts.shp written by now; the table is looked up only after opening.
        r->connection->Open();
        r->table = r->connection->Tables().Locate("pts.shp");
        r->table->Scan();
        return r;
    }();
    return *b;
}

// Makes a new job in each pass, so its construction counts in the time. The three benchmarks write
// under different output names and leave each other's files alone.
void BM_JoinJob(benchmark::State& state) {
    TJoinBench& b = Bench();
    for (auto _ : state) {
        TKelvaneSpatialJoin job(*b.network);
        job.FTable = b.table;
        job.FField = "ID";
        job.FOutput = b.folder.dir + "job";
        job.Run();
        if (job.FatalException()) state.SkipWithError(job.FatalMessage().c_str());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The calls the job makes per record, without the job around them.
void BM_JoinPlainLoop(benchmark::State& state) {
    TJoinBench& b = Bench();
    tarnex::TNetwork& nw = b.network->Network();
    for (auto _ : state) {
        // The search object and the writer are made inside the timed loop, so their set-up counts
        // in each pass.
        tarnex::TSpatialSearch ss(nw);
        auto w = CreateJoinWriter(nw, b.folder.dir + "plain", tarnex::gfSHP);
        TKelvaneTable& t = *b.table;
        t.Open();
        for (; !t.Eof(); t.Next()) {
            const std::string id = t.GetFieldByName("ID").AsString();
            const tarnex::TFloatPoint P = t.FieldP();
            tarnex::TLocation loc;
            int32_t side = 0;
            double dist = 0;
            tarnex::TFloatPoint Pnew;
            // Fills loc, side, dist and Pnew; the row's geometry is then the line from the point
            // to Pnew.
            ss.NearestLocation(P, loc, side, dist, Pnew);
            w->AddLine2(P, Pnew, JoinRowText(id, loc.link, loc.percent, dist, side, false));
        }
        t.Close();
        w->Close();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_JoinJobBlocking(benchmark::State& state) {
    TJoinBench& b = Bench();
    kelvane_test::THandOverHost host;
    SetProgressHost(&host);
    for (auto _ : state) {
        TKelvaneSpatialJoin job(*b.network);
        job.FTable = b.table;
        job.FField = "ID";
        job.FOutput = b.folder.dir + "jobblocking";
        job.Run();
        if (job.FatalException()) state.SkipWithError(job.FatalMessage().c_str());
    }
    // host lives on this function's stack, so it is taken out before the function returns.
    SetProgressHost(nullptr);
    state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

// At least two seconds are measured per benchmark, counted in CPU time of the calling thread since
// UseRealTime is not set.
BENCHMARK(BM_JoinPlainLoop)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_JoinJob)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_JoinJobBlocking)->Unit(benchmark::kMillisecond)->MinTime(2);
