// Alpha-shape runs as a planner makes them, through the library's public
// calls only (open, TCalc, IsoPolyFast, AlphaShape into the in-memory
// table), so that the same source builds against earlier versions of the
// library: bench/compare-alphashape runs it beside a build of an earlier
// commit. Each case runs in a child process of its own (bench_forked_case.h)
// and reports, per phase, seconds (PHASE_s) and peak memory above what the
// process held before the phase (PHASE_peakMB), the whole process's peak
// (PHASE_absMB) and that base (PHASE_baseMB).
//
// Networks (the first argument): 0 Monaco (KELVANE_TEST_DATA, cost_s), 1
// and 2 generated grids of 100 m blocks at 50 km/h (bench_grid_network.h),
// 317 and 708 nodes a side: about 20,000 and 100,000 km of road; 3 Milan's
// car roads and 4 Milan tiled 2 x 2 (four copies apart, a region's size),
// both imported by the library from KELVANE_TEST_DATA/milan with cost_s
// (bench_milan_network.h). Grid and Milan folders are written once per
// program, or once for good into ALPHASHAPE_BENCH_GRIDS when it is set (the
// comparison script shares them between the runs of one build).
//
// Starts: on Monaco and the grids, one start is the middle of the extent
// and many are points drawn uniformly over it. On Milan they are nodes of
// the network's main part (MainPartNodes), drawn with a fixed seed, so the
// same on every build whose import numbers the nodes alike; one start is
// the main-part node nearest the middle of the city, of its first copy on
// the tiled city, so that both run from one place.
//
// Sites come as the application's whole-table and per-record methods make
// them: the starts' points located with NearestLocationSimpleList, then
// IsoPolyFast with link points every ALPHASHAPE_BENCH_ADDNODES km (default
// 0, the application's default) and a 5 km buffer. Steps are every 5
// minutes up to the largest (60 and 300 s alone).
//   BM_LaterRun/net/most: one start in the middle; phases sites, first (the
//     first run on the network just opened), later1, later2, ... (the same
//     start again, its tiles made; RunAgain says how many, or
//     ALPHASHAPE_BENCH_AGAIN exactly, for a profiler).
//   BM_WholeTable/net/starts/most/repeat: one run of many starts scattered
//     at random (fixed seed) over the network's extent; phases sites, first
//     and, with repeat, repeat1, repeat2, ... (the same run again).
//   BM_FirstRun/net/most: one start in the middle, the first run; with the
//     tiled roads (not ALPHASHAPE_BENCH_BASELINE) also the tiles made and
//     the phase delaunay: the library's own Delaunay (AlphaShapeDelaunay) of
//     the places of every tile the run used (places, keptTiles, triangles;
//     the tiles are asked of the network's cache after the run was made
//     again with every tile kept, as none of the public calls lists them).
//   BM_ScatteredRuns/net/runs/most: runs of one start each at random places;
//     phase runs (sites and runs together; runs_alpha_s the runs alone) and
//     runs_growthMB, resident memory after the last run less before the
//     first, freed memory handed back to the system both times.
//   BM_PerRecord/net/starts/most: starts one by one, as the per-record
//     method runs them: phase sites (the sites of each start alone, all of
//     them), first (a run for each start in turn on the network just
//     opened) and again (the same runs once more); PHASE_slowest_s the
//     longest single run.
//   BM_Cancel/net/most: cancels at ten moments over a first run, a later
//     run and a whole table, each timed from the moment to the return;
//     waitMax_s and waitMedian_s the longest and the median of the ten.
// Cases report as networkMB what opening the network added to the
// process's resident memory (the first open, where there are several).
// Compare the figures of one run: the machines are shared.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
// The same source builds against an earlier tree, whose alpha-shape header
// lay beside the other isochrone headers.
#if __has_include("isochrone/alphashape/tarnex_alphashape.h")
#include "isochrone/alphashape/tarnex_alphashape.h"
#else
#include "isochrone/tarnex_alphashape.h"
#endif
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_quadtree.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"
#include "bench_forked_case.h"
#include "bench_grid_network.h"
#include "bench_alphashape_steps.h"
#include "bench_milan_network.h"
#include "support/monaco_network.h"
#ifndef ALPHASHAPE_BENCH_BASELINE
#include "bench_alphashape_tilepoints.h"
#endif

using namespace tarnex;
using tarnex_bench::TCaseReport;
using tarnex_bench::TFigures;

namespace {

constexpr int64_t NetMonaco = 0, NetMilan = 3, NetMilan2x2 = 4;
// The sites' buffer of the application's isochrone methods (km).
constexpr float SiteBuffer = 5.0f;

int GridSide(int64_t net) { return net == 1 ? 317 : 708; }

bool IsMilan(int64_t net) { return net == NetMilan || net == NetMilan2x2; }

float AddNodes() {
    const char* v = std::getenv("ALPHASHAPE_BENCH_ADDNODES");
    return v ? static_cast<float>(std::atof(v)) : 0.0f;
}

// The folder of a grid network with its spatial index, written once.
std::string GridFolder(int side) {
    static std::map<int, std::string> done;
    static std::vector<std::unique_ptr<tarnex_bench::TBenchFolder>> temporary;
    if (const auto it = done.find(side); it != done.end()) return it->second;
    std::string dir;
    const char* shared = std::getenv("ALPHASHAPE_BENCH_GRIDS");
    if (shared && *shared) {
        dir = std::string(shared) + "/grid_" + std::to_string(side) + "/";
        // A folder is whole once its mark is there; one left half-written
        // by a stopped program is written again.
        if (std::filesystem::exists(dir + "complete")) return done[side] = dir;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    } else {
        temporary.push_back(std::make_unique<tarnex_bench::TBenchFolder>());
        tarnex_bench::MakeBenchFolder(*temporary.back(), "bench_alphashape_runs_grid_");
        dir = temporary.back()->dir;
    }
    const tarnex_bench::TGridNetwork grid = tarnex_bench::MakeGridNetwork(side);
    TWordArray words(static_cast<size_t>(grid.graph.LinkCount) + 1, 0);
    tarnex_bench::WriteGridNetworkFolder(dir, side, grid, words);
    TQuadTreeSetup q;
    q.SetDirectory(dir);
    q.Build(0, nullptr);
    if (shared && *shared) std::ofstream(dir + "complete") << "written\n";
    return done[side] = dir;
}

// Milan, or Milan tiled 2 x 2, imported once; nullptr without the data.
const tarnex_bench::TMilanNetwork* Milan(bool tiled) { return tarnex_bench::MilanOnce(tiled, "bench_alphashape_runs_milan_"); }

// Made in the parent, before any child: a child's folders would outlive it.
bool Prepare(int64_t net) {
    if (net == NetMonaco) return tarnex_test::MonacoNetwork() != nullptr;
    if (IsMilan(net)) return Milan(net == NetMilan2x2) != nullptr;
    GridFolder(GridSide(net));
    return true;
}

// Opens the network with its seconds as cost set 0: Monaco's and Milan's
// cost_s, the grids' links at 50 km/h.
void OpenNet(TNetwork& nw, int64_t net) {
    if (net == NetMonaco) {
        tarnex_test::OpenMonacoCostS(nw, *tarnex_test::MonacoNetwork());
        return;
    }
    if (IsMilan(net)) {
        tarnex_bench::OpenMilanCostS(nw, *Milan(net == NetMilan2x2));
        return;
    }
    nw.SetDirectory(GridFolder(GridSide(net)));
    nw.Open(true, false, true, 0);
    nw.CreateArrayCost(1);
    for (int32_t l = 1; l <= nw.LinkCount(); ++l)
        if (nw.FLength[static_cast<size_t>(l)] != 0) nw.SetCost(0, l, nw.FLength[static_cast<size_t>(l)] * 3600 / 50);
}

// OpenNet, with what the open added to the process's resident memory as
// networkMB (MB; freed memory handed back to the system before and after).
void OpenNetReported(TCaseReport& r, TNetwork& nw, int64_t net) {
    const double before = TCaseReport::ResidentMB();
    OpenNet(nw, net);
    r.Put("networkMB", TCaseReport::ResidentMB() - before);
}

TFloatPoint Middle(TNetwork& nw) {
    const TFloatRect& box = nw.MBR();
    return {(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2};
}

// Points drawn uniformly over the network's extent.
std::vector<TFloatPoint> Scattered(TNetwork& nw, int64_t count, uint32_t seed) {
    const TFloatRect& box = nw.MBR();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(box.xmin, box.xmax), y(box.ymin, box.ymax);
    std::vector<TFloatPoint> out;
    for (int64_t k = 0; k < count; ++k) out.push_back({x(rng), y(rng)});
    return out;
}

// Count starts drawn with seed: on Milan distinct nodes of the main part,
// elsewhere points uniformly over the extent.
std::vector<TFloatPoint> Starts(TNetwork& nw, int64_t net, int64_t count, uint32_t seed) {
    if (!IsMilan(net)) return Scattered(nw, count, seed);
    return tarnex_bench::MainPartStarts(nw, static_cast<size_t>(count), seed);
}

// The start of the one-start cases: the middle of the extent; on Milan the
// main-part node nearest the middle of the city (of its first copy).
TFloatPoint OneStart(TNetwork& nw, int64_t net) {
    if (!IsMilan(net)) return Middle(nw);
    const TFloatRect& city = Milan(net == NetMilan2x2)->City;
    const TFloatPoint mid{(city.xmin + city.xmax) / 2, (city.ymin + city.ymax) / 2};
    TFloatPoint best = mid;
    double bestD = INFINITY;
    for (const int32_t n : tarnex_bench::MainPartNodes(nw)) {
        const TFloatPoint p = nw.Node2Coordinate_raw(n);
        const double d = std::hypot(p.x - mid.x, p.y - mid.y);
        if (d < bestD) {
            bestD = d;
            best = p;
        }
    }
    return best;
}

TStepList Steps(int64_t most) { return tarnex_bench::AlphaShapeSteps(most); }

// The sites of the starts within most, as the application's isochrone job
// makes them.
std::unique_ptr<TPolyGeneration> Sites(TCalc& calc, TSpatialSearch& ss, const std::vector<TFloatPoint>& starts,
                                       double most) {
    calc.SetCost(0);
    calc.SetCheapest(false);
    calc.SetMaxCost(most);
    TLocationList LL;
    for (const TFloatPoint& p : starts) LL.Add3(p);
    ss.NearestLocationSimpleList(LL);
    return IsoPolyFast(calc, nullptr, &LL, {}, AddNodes(), 0, SiteBuffer, nullptr, nullptr);
}

// One phase: a run of the sites into the in-memory table; its seconds.
double RunPhase(TCaseReport& r, const std::string& name, TCalc& calc, const TPolyGeneration& PG,
                const TStepList& steps, [[maybe_unused]] TNetwork& nw) {
#ifndef ALPHASHAPE_BENCH_BASELINE
    const int64_t made = tarnex_bench::AlphaShapeTilesMade(nw);
#endif
    r.Begin(name);
    AlphaShape(calc, "", gfArray, PG, steps, false);
    const double s = r.End();
#ifndef ALPHASHAPE_BENCH_BASELINE
    r.Put(name + "_tiles", static_cast<double>(tarnex_bench::AlphaShapeTilesMade(nw) - made));
    r.Put(name + "_cacheMB", tarnex_bench::AlphaShapeTileCacheMB(nw));
#endif
    return s;
}

// The same run again as phases name1, name2, ...: at least twice, and on
// while they took under 3 s together, nine at most; the comparison takes
// their median, as a short run's time on a shared machine varies much.
void RunAgain(TCaseReport& r, const std::string& name, TCalc& calc, const TPolyGeneration& PG,
              const TStepList& steps, TNetwork& nw) {
    // ALPHASHAPE_BENCH_AGAIN makes that many runs, for a profiler.
    const char* again = std::getenv("ALPHASHAPE_BENCH_AGAIN");
    const int most = again ? std::max(1, std::atoi(again)) : 9;
    double total = 0;
    for (int k = 1; k <= most && (again || k <= 2 || total < 3); ++k)
        total += RunPhase(r, name + std::to_string(k), calc, PG, steps, nw);
}

// The sites of starts, as phase sites.
std::unique_ptr<TPolyGeneration> SitesPhase(TCaseReport& r, TCalc& calc, TSpatialSearch& ss,
                                            const std::vector<TFloatPoint>& starts, double most) {
    r.Begin("sites");
    auto PG = Sites(calc, ss, starts, most);
    r.End();
    r.Put("sites", static_cast<double>(PG->CoordCostSiteList.Count()));
    return PG;
}

// The library, or why the case cannot run.
bool Ready(benchmark::State& state, int64_t net) {
    Initialize();
    if (!AlphaShapeInit()) {
        state.SkipWithError("AlphaShape dll is not loaded.");
        return false;
    }
    try {
        if (!Prepare(net)) {
            state.SkipWithError(IsMilan(net) ? "no Milan roads (KELVANE_TEST_DATA not set?)"
                                             : "no Monaco network (KELVANE_TEST_DATA not set?)");
            return false;
        }
    } catch (const std::exception& e) {
        state.SkipWithError((std::string("the network could not be made: ") + e.what()).c_str());
        return false;
    }
    return true;
}

// The child's figures as counters (a failed child's as far as it came,
// with error); the iteration's time is phase main's.
void Report(benchmark::State& state, const TFigures& got, const std::string& main) {
    for (const auto& [k, v] : got) state.counters[k] = v;
    const auto it = got.find(main + "_s");
    state.SetIterationTime(it != got.end() ? it->second : 0);
}

void BM_LaterRun(benchmark::State& state) {
    const int64_t net = state.range(0), most = state.range(1);
    if (!Ready(state, net)) return;
    TFigures got;
    for (auto _ : state) {
        got = tarnex_bench::RunForkedCase([&](TCaseReport& r) {
            TNetwork nw;
            OpenNetReported(r, nw, net);
            TSpatialSearch ss(nw);
            TCalc calc(nw, false);
            const TStepList steps = Steps(most);
            const auto PG = SitesPhase(r, calc, ss, {OneStart(nw, net)}, static_cast<double>(most));
            RunPhase(r, "first", calc, *PG, steps, nw);
            RunAgain(r, "later", calc, *PG, steps, nw);
        });
    }
    Report(state, got, "later1");
}

void BM_WholeTable(benchmark::State& state) {
    const int64_t net = state.range(0), count = state.range(1), most = state.range(2);
    const bool repeat = state.range(3) != 0;
    if (!Ready(state, net)) return;
    TFigures got;
    for (auto _ : state) {
        got = tarnex_bench::RunForkedCase([&](TCaseReport& r) {
            TNetwork nw;
            OpenNetReported(r, nw, net);
            TSpatialSearch ss(nw);
            TCalc calc(nw, false);
            const TStepList steps = Steps(most);
            const auto PG = SitesPhase(r, calc, ss, Starts(nw, net, count, 95), static_cast<double>(most));
            RunPhase(r, "first", calc, *PG, steps, nw);
            if (repeat) RunAgain(r, "repeat", calc, *PG, steps, nw);
        });
    }
    Report(state, got, "first");
}

void BM_FirstRun(benchmark::State& state) {
    const int64_t net = state.range(0), most = state.range(1);
    if (!Ready(state, net)) return;
    TFigures got;
    for (auto _ : state) {
        got = tarnex_bench::RunForkedCase([&](TCaseReport& r) {
            TNetwork nw;
            OpenNetReported(r, nw, net);
            TSpatialSearch ss(nw);
            TCalc calc(nw, false);
            const TStepList steps = Steps(most);
            const auto PG = SitesPhase(r, calc, ss, {OneStart(nw, net)}, static_cast<double>(most));
            RunPhase(r, "first", calc, *PG, steps, nw);
#ifndef ALPHASHAPE_BENCH_BASELINE
            // The run again, untimed, with every tile kept: the tiles the
            // budget let go during the first run are made again, so the
            // triangulation below has the places of every tile the run used.
            tarnex_bench::AlphaShapeKeepEveryTile(nw);
            AlphaShape(calc, "", gfArray, *PG, steps, false);
            int32_t tiles = 0;
            const std::vector<double> places = tarnex_bench::AlphaShapeKeptTilePlaces(nw, tiles);
            const int32_t n = static_cast<int32_t>(places.size() / 2);
            std::vector<int32_t> triangles(3 * (2 * static_cast<size_t>(n) + 2));
            const TAlphaShapeMeshProcs procs = AlphaShapeMeshProcsOf();
            r.Begin("delaunay");
            const int32_t made = procs.Delaunay(places.data(), n, static_cast<int32_t>(triangles.size() / 3),
                                                triangles.data());
            r.End();
            r.Put("places", n);
            r.Put("keptTiles", tiles);
            r.Put("triangles", made);
#endif
        });
    }
    Report(state, got, "first");
}

void BM_ScatteredRuns(benchmark::State& state) {
    const int64_t net = state.range(0), runs = state.range(1), most = state.range(2);
    if (!Ready(state, net)) return;
    TFigures got;
    for (auto _ : state) {
        got = tarnex_bench::RunForkedCase([&](TCaseReport& r) {
            TNetwork nw;
            OpenNet(nw, net);
            TSpatialSearch ss(nw);
            TCalc calc(nw, false);
            const TStepList steps = Steps(most);
            const std::vector<TFloatPoint> starts = Starts(nw, net, runs, 50);
            r.Begin("runs");
            const double before = TCaseReport::ResidentMB();
            double alpha = 0;
            for (const TFloatPoint& p : starts) {
                const auto PG = Sites(calc, ss, {p}, static_cast<double>(most));
                const auto t = std::chrono::steady_clock::now();
                AlphaShape(calc, "", gfArray, *PG, steps, false);
                alpha += std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
            }
            r.End();
            r.Put("runs_alpha_s", alpha);
            r.Put("runs_growthMB", TCaseReport::ResidentMB() - before);
#ifndef ALPHASHAPE_BENCH_BASELINE
            r.Put("runs_tiles", static_cast<double>(tarnex_bench::AlphaShapeTilesMade(nw)));
            r.Put("runs_cacheMB", tarnex_bench::AlphaShapeTileCacheMB(nw));
#endif
        });
    }
    Report(state, got, "runs");
}

void BM_PerRecord(benchmark::State& state) {
    const int64_t net = state.range(0), count = state.range(1), most = state.range(2);
    if (!Ready(state, net)) return;
    TFigures got;
    for (auto _ : state) {
        got = tarnex_bench::RunForkedCase([&](TCaseReport& r) {
            TNetwork nw;
            OpenNetReported(r, nw, net);
            TSpatialSearch ss(nw);
            TCalc calc(nw, false);
            const TStepList steps = Steps(most);
            const std::vector<TFloatPoint> starts = Starts(nw, net, count, 20);
            r.Begin("sites");
            std::vector<std::unique_ptr<TPolyGeneration>> PGs;
            double sites = 0;
            for (const TFloatPoint& p : starts) {
                PGs.push_back(Sites(calc, ss, {p}, static_cast<double>(most)));
                sites += PGs.back()->CoordCostSiteList.Count();
            }
            r.End();
            r.Put("sites", sites);
            for (const char* phase : {"first", "again"}) {
                const std::string name = phase;
#ifndef ALPHASHAPE_BENCH_BASELINE
                const int64_t made = tarnex_bench::AlphaShapeTilesMade(nw);
#endif
                r.Begin(name);
                double slowest = 0;
                for (const auto& PG : PGs) {
                    const auto t = std::chrono::steady_clock::now();
                    AlphaShape(calc, "", gfArray, *PG, steps, false);
                    slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
                }
                r.End();
                r.Put(name + "_slowest_s", slowest);
#ifndef ALPHASHAPE_BENCH_BASELINE
                r.Put(name + "_tiles", static_cast<double>(tarnex_bench::AlphaShapeTilesMade(nw) - made));
                r.Put(name + "_cacheMB", tarnex_bench::AlphaShapeTileCacheMB(nw));
#endif
            }
        });
    }
    Report(state, got, "first");
}

// Cancel pressed at moments spread over a first run, a later run and a
// whole table of 300 scattered starts (a first run too): each kind is run
// once whole for its length, then again from the same state with the
// job's handler asking to cancel from the share's moment on. The first runs
// and the tables each have a network of their own, which makes its tiles;
// the later runs share one, whose tiles one first run made. Figures per
// moment: <kind><k>_at_s (when the cancel was asked), <kind><k>_wait_s (from
// then to the run's return) and <kind><k>_cancelled (1 when the run said
// so); <kind>_whole_s the uncancelled run; <kind>_waitMax_s and
// <kind>_waitMedian_s, waitMax_s and waitMedian_s over all ten; the whole
// case is phase cancel (its peak memory).
void BM_Cancel(benchmark::State& state) {
    const int64_t net = state.range(0);
    if (!Ready(state, net)) return;
#ifdef ALPHASHAPE_BENCH_BASELINE
    state.SkipWithError("the earlier version is not asked to cancel");
    return;
#else
    const int64_t most = state.range(1);
    TFigures got;
    for (auto _ : state) {
        got = tarnex_bench::RunForkedCase([&](TCaseReport& r) {
            using TClock = std::chrono::steady_clock;
            const TStepList steps = Steps(most);
            struct TKind {
                const char* Name;
                bool Later, Table;
                std::vector<double> Shares;
            };
            const TKind kinds[] = {{"first", false, false, {0.15, 0.5, 0.85}},
                                   {"later", true, false, {0.1, 0.4, 0.7, 0.95}},
                                   {"table", false, true, {0.15, 0.5, 0.85}}};
            const auto median = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                const size_t h = v.size() / 2;
                return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
            };
            r.Begin("cancel");
            std::vector<double> waits;
            bool opened = false;
            for (const TKind& kind : kinds) {
                double whole = 0;
                std::vector<double> kindWaits;
                std::unique_ptr<TNetwork> nw;
                for (size_t k = 0; k <= kind.Shares.size(); ++k) {
                    const bool fresh = !nw || !kind.Later;
                    if (fresh) {
                        nw.reset();
                        nw = std::make_unique<TNetwork>();
                        if (opened) OpenNet(*nw, net);
                        else OpenNetReported(r, *nw, net);
                        opened = true;
                    }
                    TSpatialSearch ss(*nw);
                    TCalc calc(*nw, false);
                    const std::vector<TFloatPoint> starts = kind.Table ? Starts(*nw, net, 300, 95)
                                                                       : std::vector<TFloatPoint>{OneStart(*nw, net)};
                    const auto PG = Sites(calc, ss, starts, static_cast<double>(most));
                    if (kind.Later && fresh) AlphaShape(calc, "", gfArray, *PG, steps, false);
                    const double at = k == 0 ? INFINITY : kind.Shares[k - 1] * whole;
                    const TClock::time_point t0 = TClock::now();
                    const auto since = [&] { return std::chrono::duration<double>(TClock::now() - t0).count(); };
                    calc.SetOnProgress([&](void*, int32_t, bool& cancel) {
                        if (since() >= at) cancel = true;
                    });
                    AlphaShape(calc, "", gfArray, *PG, steps, false);
                    const double took = since();
                    const std::string name = std::string(kind.Name) + std::to_string(k);
                    if (k == 0) {
                        whole = took;
                        r.Put(std::string(kind.Name) + "_whole_s", took);
                        continue;
                    }
                    r.Put(name + "_at_s", at);
                    r.Put(name + "_wait_s", std::max(0.0, took - at));
                    r.Put(name + "_cancelled", calc.Cancelled() ? 1 : 0);
                    kindWaits.push_back(std::max(0.0, took - at));
                }
                r.Put(std::string(kind.Name) + "_waitMax_s", *std::max_element(kindWaits.begin(), kindWaits.end()));
                r.Put(std::string(kind.Name) + "_waitMedian_s", median(kindWaits));
                waits.insert(waits.end(), kindWaits.begin(), kindWaits.end());
            }
            r.End();
            r.Put("waitMax_s", *std::max_element(waits.begin(), waits.end()));
            r.Put("waitMedian_s", median(waits));
        });
    }
    Report(state, got, "waitMax");
#endif
}

// One child a case, timed by its main phase.
void Once(benchmark::internal::Benchmark* b) { b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond); }

// Later runs of one start at 15 and 30 minutes on Monaco and the 20,000 km
// grid; at 5, 15 and 30 minutes on Milan and Milan 2 x 2.
BENCHMARK(BM_LaterRun)->ArgsProduct({{0, 1}, {900, 1800}})->ArgsProduct({{3, 4}, {300, 900, 1800}})->Apply(Once);
// Whole tables: 300 starts at 15 minutes on the 20,000 km grid and 4,000 at
// a minute on Monaco, each with its repeat; 300 at 15 minutes on the
// 100,000 km grid; 300 at 15 and 30 minutes on Milan and Milan 2 x 2, with
// their repeats.
BENCHMARK(BM_WholeTable)
    ->Args({1, 300, 900, 1})
    ->Args({0, 4000, 60, 1})
    ->Args({2, 300, 900, 0})
    ->ArgsProduct({{3, 4}, {300}, {900, 1800}, {1}})
    ->Apply(Once);
// First runs at 15 minutes, beside the Delaunay of the tiles' places.
BENCHMARK(BM_FirstRun)->Args({0, 900})->Args({1, 900})->Args({2, 900})->Args({3, 900})->Args({4, 900})->Apply(Once);
// 50 runs at 5 minutes scattered over the 100,000 km grid.
BENCHMARK(BM_ScatteredRuns)->Args({2, 50, 300})->Apply(Once);
// 20 starts one by one at 15 minutes on Milan and Milan 2 x 2.
BENCHMARK(BM_PerRecord)->Args({3, 20, 900})->Args({4, 20, 900})->Apply(Once);
// Cancels on the 20,000 km grid at 30 minutes and on Milan at 5 and 30.
BENCHMARK(BM_Cancel)->Args({1, 1800})->Args({3, 300})->Args({3, 1800})->Apply(Once);

}  // namespace
