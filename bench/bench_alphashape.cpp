// Isochrone polygons of one step, side by side with GEOS on the same points:
//   - AlphaShape: the alpha-shape library's classic call (Delaunay, one
//     radius) and the ring assembly, under a radius of a few blocks (450 m
//     on the grid of 100 m blocks, 0.0018 degrees, about 180 m, on Monaco),
//     against GEOSConcaveHull_r (ratio 0.3, holes allowed);
//   - the drive-time hull with angle 0 and 20 degrees (no smoothing),
//     against GEOSConvexHull_r.
// Point sets: road sites of a generated grid (a node every 100 m and a site
// every 50 m along the links, as the iso-polygon sites with addnodes 0.05 km
// give them) reached within a disk, with some blocks left unreached, at
// about 10^4, 10^5 and 10^6 sites; the vertices of the Monaco roads
// (KELVANE_TEST_DATA/monaco/roads.shp, read with OGR, degrees); and the
// sites of many starts on the Monaco network (every 13th node a start,
// 319 starts, link points every 0.05 km, reached within 300 s of cost_s),
// whose shapes touch themselves at single sites.
// BM_AlphaShapeMonacoStarts runs the whole operation on those sites: five
// steps of one to five minutes into the in-memory table, over the roads'
// tiles that the network keeps (made before the timing, as the first run on
// a network makes them); BM_AlphaShapeRoads times the making of the tiles
// those starts reach, afresh, with the costs of the run.
// BM_AlphaShapeFirstRun: the first run on a network just opened (one start
// in the middle, steps of 60 to 300 s at 50 km/h), each in a child process
// of its own: on generated grids of 100 m blocks (a shape point per link, a
// spatial index) of about 2,000, 20,000 and 100,000 km of road, and on
// Monaco (KELVANE_TEST_DATA). Counters: first (seconds of the first run),
// peakMB (the run's peak memory above what the process held before it:
// VmHWM, reset before the run, less VmRSS then), later60 (seconds of a
// later run of one 60 s step, the mean of 8 starts near the middle), the
// tiles made and the memory they keep (cacheMB). Cost follows the reach:
// the figures of the largest grid should stay within twice the smallest's.
// BM_AlphaShapeDelaunay: the library's Delaunay triangles (AlphaShapeDelaunay,
// corner indexes) of 10^4, 10^5 and 10^6 points, random in a 2 km square
// (kind 0) or a square grid of 10 m spacing about 500 km east (kind 1, every
// block's four corners on one circle), beside BM_GEOSDelaunay, GEOS's
// triangulation of the same points (the polygons only, not read back).
// Compare the times of one run: the machines are shared.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>

#include <geos_c.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "isochrone/tarnex_convexlist.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_quadtree.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "bench_grid_network.h"
#include "support/monaco_network.h"

using namespace tarnex;

namespace {

struct PointSet {
    TFloatPointArray pts;
    TCoordinateUnit unit = cuM;
    double radius = 0;  // of the alpha shape
};

// Sites of a grid of 100 m blocks within radius r of the centre; one block
// in 23 (fixed seed) is left out, with its links, like a lake.
TFloatPointArray GridSites(double r) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> lake(0, 22);
    const int half = static_cast<int>(r / 100) + 1;
    std::vector<std::vector<bool>> dry(2 * half + 1, std::vector<bool>(2 * half + 1));
    for (auto& row : dry)
        for (size_t j = 0; j < row.size(); ++j) row[j] = lake(rng) != 0;
    TFloatPointArray pts;
    for (int by = -half; by < half; ++by)
        for (int bx = -half; bx < half; ++bx) {
            if (!dry[by + half][bx + half]) continue;
            // The node at the block's corner and the sites on its two links.
            const double x = bx * 100.0, y = by * 100.0;
            for (const TFloatPoint p : {TFloatPoint{x, y}, TFloatPoint{x + 50, y}, TFloatPoint{x, y + 50}})
                if (std::hypot(p.x, p.y) <= r) pts.push_back(p);
        }
    return pts;
}

TFloatPointArray MonacoVertices() {
    const char* root = std::getenv("KELVANE_TEST_DATA");
    if (!root) return {};
    GDALAllRegister();
    const std::string path = std::string(root) + "/monaco/roads.shp";
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    if (!ds) return {};
    std::map<std::pair<double, double>, bool> seen;
    TFloatPointArray pts;
    for (auto&& f : ds->GetLayer(0)) {
        const OGRGeometry* g = f->GetGeometryRef();
        if (!g || wkbFlatten(g->getGeometryType()) != wkbLineString) continue;
        for (const OGRPoint& p : *g->toLineString())
            if (seen.emplace(std::make_pair(p.getX(), p.getY()), true).second) pts.push_back({p.getX(), p.getY()});
    }
    GDALClose(ds);
    return pts;
}

// The Monaco network with cost_s, opened once, and the sites of its many
// starts within 300 s.
struct MonacoStarts {
    tarnex::TNetwork nw;
    std::unique_ptr<TCalc> calc;
    std::unique_ptr<TPolyGeneration> PG;
    TStepList steps;
};

MonacoStarts* MonacoManyStarts() {
    static std::unique_ptr<MonacoStarts> m;
    if (m) return m.get();
    const tarnex_test::TMonacoNetwork* net = tarnex_test::MonacoNetwork();
    if (!net) return nullptr;
    Initialize();
    m = std::make_unique<MonacoStarts>();
    tarnex_test::OpenMonacoCostS(m->nw, *net);
    for (float s : {60.f, 120.f, 180.f, 240.f, 300.f}) m->steps.Add(s);
    m->calc = std::make_unique<TCalc>(m->nw, false);
    m->calc->SetCost(0);
    m->calc->SetCheapest(false);
    m->calc->SetMaxCost(m->steps.Max());
    TIntegerList NL;
    for (int32_t n = 1; n <= m->nw.NodeCount(); n += 13) NL.Add(n);
    m->PG = IsoPolyFast(*m->calc, &NL, nullptr, {}, 0.05f, 0, 0, nullptr, nullptr);
    return m.get();
}

TFloatPointArray MonacoStartSites() {
    const MonacoStarts* m = MonacoManyStarts();
    TFloatPointArray pts;
    if (!m) return pts;
    for (const TCoordCostSite& s : m->PG->CoordCostSiteList)
        if (s.Cost <= m->steps.Max()) pts.push_back(s.P);
    return pts;
}

const PointSet& Set(int64_t which) {
    static std::map<int64_t, PointSet> sets;
    auto it = sets.find(which);
    if (it != sets.end()) return it->second;
    PointSet s;
    s.radius = 450;
    switch (which) {
        case 0: s.pts = GridSites(3260); break;    // about 10^4 sites
        case 1: s.pts = GridSites(10300); break;   // about 10^5
        case 2: s.pts = GridSites(32600); break;   // about 10^6
        case 3: s.pts = MonacoVertices(); s.unit = cuDeg; break;
        default: s.pts = MonacoStartSites(); s.unit = cuDeg; break;
    }
    if (which >= 3) s.radius = 0.0018;
    return sets.emplace(which, std::move(s)).first->second;
}

struct Geos {
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSGeometry* mp = nullptr;
    explicit Geos(const TFloatPointArray& pts) {
        std::vector<GEOSGeometry*> g;
        for (const TFloatPoint& p : pts) g.push_back(GEOSGeom_createPointFromXY_r(h, p.x, p.y));
        mp = GEOSGeom_createCollection_r(h, GEOS_MULTIPOINT, g.data(), static_cast<unsigned>(g.size()));
    }
    ~Geos() {
        GEOSGeom_destroy_r(h, mp);
        GEOS_finish_r(h);
    }
};

bool Usable(benchmark::State& state, const PointSet& s) {
    if (s.pts.size() < 3) {
        state.SkipWithError("no points (KELVANE_TEST_DATA not set?)");
        return false;
    }
    state.counters["sites"] = static_cast<double>(s.pts.size());
    return true;
}

void BM_AlphaShape(benchmark::State& state) {
    const PointSet& s = Set(state.range(0));
    if (!Usable(state, s)) return;
    Initialize();
    if (!AlphaShapeInit()) {
        state.SkipWithError("AlphaShape dll is not loaded.");
        return;
    }
    int32_t parts = 0;
    for (auto _ : state) {
        TAlphaShapeObject obj = AlphaShapeStepObject(s.pts, 1 / s.radius, {}, true, true);
        parts = static_cast<int32_t>(obj.parts.size());
        benchmark::DoNotOptimize(obj);
    }
    state.counters["rings"] = parts;
}

// The many starts on Monaco with the library loaded; null (the benchmark
// skipped, saying why) without them.
MonacoStarts* MonacoReady(benchmark::State& state) {
    MonacoStarts* m = MonacoManyStarts();
    if (!m) {
        state.SkipWithError("no Monaco network (KELVANE_TEST_DATA not set?)");
        return nullptr;
    }
    if (!AlphaShapeInit()) {
        state.SkipWithError("AlphaShape dll is not loaded.");
        return nullptr;
    }
    return m;
}

void BM_AlphaShapeMonacoStarts(benchmark::State& state) {
    MonacoStarts* m = MonacoReady(state);
    if (!m) return;
    AlphaShape(*m->calc, "", gfArray, *m->PG, m->steps, false);  // the roads' tiles
    for (auto _ : state) {
        AlphaShape(*m->calc, "", gfArray, *m->PG, m->steps, false);
        benchmark::DoNotOptimize(m->calc->GISarray);
    }
    state.counters["sites"] = static_cast<double>(m->PG->CoordCostSiteList.Count());
}

// The tiles the Monaco starts reach, made afresh each time.
void BM_AlphaShapeRoads(benchmark::State& state) {
    MonacoStarts* m = MonacoReady(state);
    if (!m) return;
    size_t points = 0;
    int32_t tiles = 0;
    for (auto _ : state) {
        TAlphaShapeRoads roads(m->nw);
        const TAlphaShapeRoadsRun run = roads.Run(*m->calc, *m->PG, {m->steps.Max()});
        points = run.Members;
        tiles = run.Tiles;
        benchmark::DoNotOptimize(run.Triangles);
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["tiles"] = tiles;
}

// The points of BM_AlphaShapeDelaunay: kind 0 random, 1 a grid; 10^e of them.
const std::vector<TFloatPoint>& DelaunayPoints(int64_t kind, int64_t e) {
    static std::map<std::pair<int64_t, int64_t>, std::vector<TFloatPoint>> made;
    std::vector<TFloatPoint>& pts = made[{kind, e}];
    if (!pts.empty()) return pts;
    const int n = static_cast<int>(std::lround(std::pow(10.0, static_cast<double>(e))));
    if (kind == 0) {
        std::mt19937 rng(static_cast<uint32_t>(e));
        std::uniform_real_distribution<double> u(0, 2000);
        for (int i = 0; i < n; ++i) pts.push_back({u(rng), u(rng)});
    } else {
        const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) pts.push_back({500000 + 10.0 * x, 10.0 * y});
    }
    return pts;
}

void BM_AlphaShapeDelaunay(benchmark::State& state) {
    const std::vector<TFloatPoint>& pts = DelaunayPoints(state.range(0), state.range(1));
    Initialize();
    const TAlphaShapeMeshProcs procs = AlphaShapeMeshProcsOf();
    if (!AlphaShapeInit() || !procs.Delaunay) {
        state.SkipWithError("AlphaShape dll is not loaded.");
        return;
    }
    std::vector<int32_t> tris(6 * pts.size() + 6);
    int32_t count = 0;
    for (auto _ : state) {
        count = procs.Delaunay(reinterpret_cast<const double*>(pts.data()), static_cast<int32_t>(pts.size()),
                               static_cast<int32_t>(tris.size() / 3), tris.data());
        benchmark::DoNotOptimize(tris.data());
    }
    state.counters["points"] = static_cast<double>(pts.size());
    state.counters["triangles"] = count;
}

void BM_GEOSDelaunay(benchmark::State& state) {
    const std::vector<TFloatPoint>& pts = DelaunayPoints(state.range(0), state.range(1));
    Geos g(pts);
    int count = 0;
    for (auto _ : state) {
        GEOSGeometry* tris = GEOSDelaunayTriangulation_r(g.h, g.mp, 0.0, 0);
        count = GEOSGetNumGeometries_r(g.h, tris);
        GEOSGeom_destroy_r(g.h, tris);
    }
    state.counters["points"] = static_cast<double>(pts.size());
    state.counters["triangles"] = count;
}

void BM_GEOSConcaveHull(benchmark::State& state) {
    const PointSet& s = Set(state.range(0));
    if (!Usable(state, s)) return;
    Geos g(s.pts);
    for (auto _ : state) {
        GEOSGeometry* hull = GEOSConcaveHull_r(g.h, g.mp, 0.3, 1);
        benchmark::DoNotOptimize(hull);
        GEOSGeom_destroy_r(g.h, hull);
    }
}

void BM_DriveTimeHull(benchmark::State& state) {
    const PointSet& s = Set(state.range(0));
    if (!Usable(state, s)) return;
    const double angle = static_cast<double>(state.range(1)) * std::numbers::pi / 180;
    int32_t vertices = 0;
    for (auto _ : state) {
        TDriveTimeRings rings(s.unit, angle, 0, 0, 0);
        vertices = rings.AddStep(s.pts).Last;
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = vertices;
}

void BM_GEOSConvexHull(benchmark::State& state) {
    const PointSet& s = Set(state.range(0));
    if (!Usable(state, s)) return;
    Geos g(s.pts);
    for (auto _ : state) {
        GEOSGeometry* hull = GEOSConvexHull_r(g.h, g.mp);
        benchmark::DoNotOptimize(hull);
        GEOSGeom_destroy_r(g.h, hull);
    }
}

// kB of a line of /proc/self/status ("VmHWM:", "VmRSS:").
double StatusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size());
    return 0;
}

// The grid networks of the first-run benchmark, written once: side x side
// nodes 100 m apart.
const std::string& GridFolder(int side) {
    static std::map<int, std::unique_ptr<tarnex_bench::TBenchFolder>> folders;
    auto& f = folders[side];
    if (!f) {
        f = std::make_unique<tarnex_bench::TBenchFolder>();
        tarnex_bench::MakeBenchFolder(*f, "bench_alphashape_grid_");
        const tarnex_bench::TGridNetwork grid = tarnex_bench::MakeGridNetwork(side);
        TWordArray words(static_cast<size_t>(grid.graph.LinkCount) + 1, 0);
        tarnex_bench::WriteGridNetworkFolder(f->dir, side, grid, words);
        TQuadTreeSetup q;
        q.SetDirectory(f->dir);
        q.Build(0, nullptr);
    }
    return f->dir;
}

struct FirstRunFigures {
    double first = 0, peakMB = 0, later60 = 0, tiles = 0, km = 0, cacheMB = 0, ok = 0;
};

// In the child: open, one start's sites, the first run, later runs.
FirstRunFigures FirstRunChild(int64_t which) {
    FirstRunFigures f;
    Initialize();
    if (!AlphaShapeInit()) return f;
    TNetwork nw;
    if (which < 3) {
        static const int sides[] = {100, 317, 708};
        const std::string& dir = GridFolder(sides[which]);
        nw.SetDirectory(dir);
        nw.Open(true, false, true, 0);
        nw.CreateArrayCost(1);
        for (int32_t l = 1; l <= nw.LinkCount(); ++l)
            if (nw.FLength[static_cast<size_t>(l)] != 0) nw.SetCost(0, l, nw.FLength[static_cast<size_t>(l)] * 3600 / 50);
    } else {
        const tarnex_test::TMonacoNetwork* net = tarnex_test::MonacoNetwork();
        if (!net) return f;
        tarnex_test::OpenMonacoCostS(nw, *net);
    }
    for (int32_t l = 1; l <= nw.LinkCount(); ++l) f.km += nw.FLength[static_cast<size_t>(l)];
    const TFloatRect& box = nw.MBR();
    const TFloatPoint middle{(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2};
    TSpatialSearch ss(nw);
    const auto sites = [&](TCalc& calc, const TFloatPoint& p, double most) {
        calc.SetCost(0);
        calc.SetCheapest(false);
        calc.SetMaxCost(most);
        TLocationList start;
        start.Add4(ss.NearestLocationSimple(p), p);
        return IsoPolyFast(calc, nullptr, &start, {}, 0.05f, 0, 0, nullptr, nullptr);
    };
    TStepList steps;
    for (float s : {60.f, 120.f, 180.f, 240.f, 300.f}) steps.Add(s);
    TCalc calc(nw, false);
    const auto PG = sites(calc, middle, steps.Max());
    // Memory freed before the run goes back to the system, so that the run's
    // peak is its own and not hidden in what the loading left free.
    malloc_trim(0);
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const double before = StatusKb("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    AlphaShape(calc, "", gfArray, *PG, steps, false);
    f.first = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.peakMB = (StatusKb("VmHWM:") - before) / 1024;
    f.tiles = static_cast<double>(TAlphaShapeRoads::Of(nw)->Counts().TilesMade);
    f.cacheMB = static_cast<double>(TAlphaShapeRoads::Of(nw)->Cache().Bytes()) / (1 << 20);
    // Later runs of one minute from starts near the middle.
    const double unit = which < 3 ? 1.0 : 1 / 111000.0;
    TStepList minute;
    minute.Add(60);
    double later = 0;
    for (int k = 0; k < 8; ++k) {
        const TFloatPoint p{middle.x + unit * 250 * std::cos(k), middle.y + unit * 250 * std::sin(k)};
        TCalc c(nw, false);
        const auto pg = sites(c, p, 60);
        const auto t = std::chrono::steady_clock::now();
        AlphaShape(c, "", gfArray, *pg, minute, false);
        later += std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }
    f.later60 = later / 8;
    f.ok = 1;
    return f;
}

void BM_AlphaShapeFirstRun(benchmark::State& state) {
    const int64_t which = state.range(0);
    if (which < 3) GridFolder(std::array<int, 3>{100, 317, 708}[static_cast<size_t>(which)]);
    FirstRunFigures f;
    for (auto _ : state) {
        int fd[2];
        if (pipe(fd) != 0) std::abort();
        const pid_t child = fork();
        if (child == 0) {
            close(fd[0]);
            FirstRunFigures got{};
            try {
                got = FirstRunChild(which);
            } catch (...) {
            }
            if (write(fd[1], &got, sizeof got) != sizeof got) _exit(1);
            _exit(0);
        }
        close(fd[1]);
        if (read(fd[0], &f, sizeof f) != sizeof f) f.ok = 0;
        close(fd[0]);
        int status = 0;
        waitpid(child, &status, 0);
        state.SetIterationTime(f.first);
    }
    if (!f.ok) {
        state.SkipWithError(which == 3 ? "no Monaco network (KELVANE_TEST_DATA not set?)" : "the run failed");
        return;
    }
    state.counters["first"] = f.first;
    state.counters["peakMB"] = f.peakMB;
    state.counters["later60"] = f.later60;
    state.counters["tiles"] = f.tiles;
    state.counters["cacheMB"] = f.cacheMB;
    state.counters["km"] = f.km;
}

// Set 0..2: the grid at 10^4, 10^5, 10^6 sites; 3: Monaco's vertices; 4:
// the sites of Monaco's many starts.
BENCHMARK(BM_AlphaShape)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaShapeMonacoStarts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaShapeRoads)->Unit(benchmark::kMillisecond);
// 0..2: grids of about 2,000, 20,000 and 100,000 km; 3: Monaco.
BENCHMARK(BM_AlphaShapeFirstRun)->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GEOSConcaveHull)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaShapeDelaunay)->ArgsProduct({{0, 1}, {4, 5, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GEOSDelaunay)->ArgsProduct({{0, 1}, {4, 5, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriveTimeHull)->ArgsProduct({{0, 1, 2, 3}, {0, 20}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GEOSConvexHull)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
