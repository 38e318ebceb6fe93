// Each topology check and the network export on a generated grid of about
// 10^6 links (708 x 708 nodes, one shape point per link, spatial index
// built), through the application's operation as the pages call it (the
// folder check, the worker behind the synchronous progress host, every
// library progress report reaching the host's reporter), beside the same
// library calls and writer loops made directly. Run with
// --benchmark_repetitions to compare medians.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "Kelvane.Database.h"
#include "Kelvane.Log.h"
#include "Kelvane.Network.Export.h"
#include "Kelvane.Network.Topology.h"
#include "Kelvane.Network.h"
#include "Kelvane.ProgressHost.h"
#include "bench_grid_network.h"
#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_init.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_quadtree.h"
#include "search/tarnex_routecalc.h"
#include "search/tarnex_spatialsearch.h"

using namespace tarnex;

namespace {

constexpr int Side = 708;  // 2 x 708 x 707 = 1,001,112 links

// The first call generates the grid, writes its files and indexes them; later calls return the
// same object, because f is a function-local static.
const tarnex_bench::TBenchFolder& Folder() {
    static const tarnex_bench::TBenchFolder f = [] {
        tarnex_bench::TBenchFolder f;
        tarnex_bench::MakeBenchFolder(f, "bench_app_topology_");
        ::setenv("XDG_DATA_HOME", f.dir.c_str(), 1);
        // XDG_DATA_HOME already points at this directory, so the application's data subfolder has
        // to exist beneath it.
        std::filesystem::create_directories(f.dir + kelvane::AppDataSubFolder);
        const tarnex_bench::TGridNetwork grid = tarnex_bench::MakeGridNetwork(Side);
        // Links count from 1, so the array has LinkCount + 1 entries and slot 0 stays a spare.
        TWordArray words(static_cast<size_t>(grid.graph.LinkCount) + 1, 0);
        // Values cycle through 0 to 31: link 31 gets 31, link 32 gets 0 and link 33 gets 1.
        for (int32_t l = 1; l <= grid.graph.LinkCount; ++l) words[static_cast<size_t>(l)] = static_cast<uint16_t>(l % 32);
        tarnex_bench::WriteGridNetworkFolder(f.dir, Side, grid, words);
        TQuadTreeSetup qt;
        qt.SetDirectory(f.dir);
        // The index is built over the folder just written, so this follows WriteGridNetworkFolder
        // and comes before Network opens the folder with SpatialIndex set.
        qt.Build(0, nullptr);
        // Results get a subfolder of their own, so that RemoveOutput can empty it without touching
        // the network files. The plain concatenation relies on f.dir ending in a separator.
        std::filesystem::create_directories(f.dir + "out");
        return f;
    }();
    return f;
}

// Opens the shared network on first use. Statics are destroyed in reverse order of construction,
// so n goes before the database it points to, and the host goes after both.
kelvane::TKelvaneNetwork& Network() {
    static kelvane::TSynchronousProgressHost host;
    static kelvane::TKelvaneDatabase db;
    static kelvane::TKelvaneNetwork n(&db);
    if (!n.Active()) {
        Initialize();
        kelvane::SetProgressHost(&host);
        n.FolderPath = kelvane::NormalizeFolderPath(Folder().dir);
        n.SpatialIndex = true;
        // No case can be measured without the network, so a failed open ends the program.
        if (!n.Open()) std::abort();
    }
    return n;
}

std::string Out() { return Folder().dir + "out"; }

// Both calls take an error_code: a folder that cannot be listed gives an empty loop, and a file
// that cannot be removed is passed over.
void RemoveOutput() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Out(), ec)) std::filesystem::remove(e.path(), ec);
}

// The progress handler the operation attaches: a report per percent.
TProgressCancelEvent Reporter() {
    // The flag passed by reference is left as it is, so this handler never asks for a cancel.
    return [](void*, int32_t, bool&) {};
}

// Calling Network before the loop keeps generating, indexing and opening the grid out of the
// measured time. Deleting the output is paused out too, and the next run starts with a cleared
// folder.
void Measure(benchmark::State& state, const std::function<void()>& ARun) {
    Network();
    for (auto _ : state) {
        ARun();
        state.PauseTiming();
        RemoveOutput();
        state.ResumeTiming();
    }
}

// Sets the limits the checks share, then lets ASelect switch on the one to measure. Capturing p by
// reference holds because Measure finishes before p goes out of scope.
void Page(benchmark::State& state, const std::function<void(kelvane::TTopologyParams&)>& ASelect) {
    kelvane::TTopologyParams p;
    p.Path = Out();
    p.ShortLinksValue = 101;  // every link of the grid (100.2 m)
    // The direct runs pass the same limit as 0.005, in units a thousand times larger.
    p.NonConnectedNValue = p.NonConnectedLValue = 5;
    ASelect(p);
    Measure(state, [&] { Network().TopologyCheck(p); });
}

// A link layer written by hand as the operation writes its own checks.
void DirectLinkLayer(const char* AFile, const std::function<bool(int32_t, std::string&)>& ARow, int32_t AFields) {
    TNetwork& nw = Network().Network();
    auto w = nw.GISoutputInit(Out() + "/" + AFile, gfSHP);
    // AFields must agree with the AddField calls that follow: 1 gives LinkID alone, 2 adds Length.
    w->StartHeader(AFields, otPline);
    w->AddField("LinkID", gfInteger, 0, 0);
    if (AFields == 2) w->AddField("Length", gfFloat, 0, 0);
    std::string text;
    for (int32_t l = 1; l <= nw.LinkCount(); ++l)
        if (ARow(l, text)) {
            // The text holds the row's values in field order, separated by commas; the section
            // that follows is that object's shape.
            w->AddObject(1, false, text);
            w->AddSection(1, nw.GetGISSection(l));
        }
    w->Close();
}

// Works for any object with SetOnProgress. The handler is taken off again because the network
// outlives the run and would otherwise carry it into later cases.
template <class T>
void Attached(T& AObject, const std::function<void()>& ARun) {
    AObject.SetOnProgress(Reporter());
    ARun();
    AObject.SetOnProgress(nullptr);
}

// Select and Direct are braced blocks that become lambda bodies; Select sees the parameters as p,
// and Direct captures nothing. Braces do not shield commas from the preprocessor, so a comma
// outside parentheses, as in a declaration of two variables, would split the argument.
#define TOPOLOGY_PAIR(Name, Select, Direct)                                                            \
    void BM_Page_##Name(benchmark::State& state) { Page(state, [](kelvane::TTopologyParams& p) Select); } \
    void BM_Direct_##Name(benchmark::State& state) { Measure(state, [] Direct); }                        \
    BENCHMARK(BM_Page_##Name)->Unit(benchmark::kMillisecond)->Iterations(1);                             \
    BENCHMARK(BM_Direct_##Name)->Unit(benchmark::kMillisecond)->Iterations(1);

TOPOLOGY_PAIR(ObjectCheck, { p.ObjectCheck = true; }, {
    TNetwork& nw = Network().Network();
    Attached(nw, [&] { nw.ObjectCheck(Out() + "/ObjectCheck", gfSHP, 45); });
})
TOPOLOGY_PAIR(ShortLinks, { p.ShortLinks = true; }, {
    TNetwork& nw = Network().Network();
    DirectLinkLayer("ShortLinks", [&](int32_t l, std::string& t) {
        const double L = nw.LinkLength(l);
        // The page's limit of 101 m in km. A grid link of 0.1002 passes; links of length zero are
        // left out.
        if (L == 0 || L >= 0.101) return false;
        char buf[32];
        // to_chars writes the shortest text that reads back as the same double, with a point
        // whatever the locale, so 32 characters suffice. Link 17 with length 0.5 gives 17,0.5.
        t = std::to_string(l) + "," + std::string(buf, std::to_chars(buf, buf + sizeof buf, L).ptr);
        return true;
    }, 2);
})
TOPOLOGY_PAIR(ParallelLinks, { p.ParallelLinks = true; }, {
    TNetwork& nw = Network().Network();
    Attached(nw, [&] { nw.ParallelLinks(Out() + "/ParallelLinks", gfSHP); });
})
TOPOLOGY_PAIR(NonConnectedNodes, { p.NonConnectedN = true; }, {
    TSpatialSearch ss(Network().Network());
    Attached(ss, [&] { ss.FindNonConnectedNodes(Out() + "/NonConnectedNodes", gfSHP, 0.005); });
})
TOPOLOGY_PAIR(NonConnectedLinks, { p.NonConnectedL = true; }, {
    TSpatialSearch ss(Network().Network());
    Attached(ss, [&] { ss.FindNonConnected(Out() + "/NonConnectedLinks", gfSHP, 0.005); });
})
TOPOLOGY_PAIR(OverPasses, { p.OverPasses = true; }, {
    TSpatialSearch ss(Network().Network());
    TLocationList LL;
    Attached(ss, [&] { ss.FindOverpasses(LL); });
    if (LL.Count() > 0) Network().Network().ExportLocationList(Out() + "/OverPasses", gfSHP, LL);
})
TOPOLOGY_PAIR(SubNet, { p.SubNet = true; }, {
    TRouteCalc rc(Network().Network(), false);
    TIntegerArray A;
    Attached(rc, [&] { benchmark::DoNotOptimize(rc.SubNet(A)); });
})
TOPOLOGY_PAIR(SubNetEx, { p.SubNetExtended = true; }, {
    TRouteCalc rc(Network().Network(), false);
    TIntegerArray A;
    Attached(rc, [&] { benchmark::DoNotOptimize(rc.SubNetEx(A)); });
})
TOPOLOGY_PAIR(CulDeSacCurb, { p.CulDeSacCurb = true; }, {
    TRouteCalc rc(Network().Network(), false);
    TIntegerArray A;
    Attached(rc, [&] { benchmark::DoNotOptimize(rc.CulDeSacCurb(A)); });
})

void BM_Page_Export(benchmark::State& state) {
    kelvane::TExportParams p;
    p.Path = Out();
    p.ExportLinks = p.ExportNodes = p.ExportTurns = true;
    Measure(state, [&] { Network().ExportNetwork(p); });
}
void BM_Direct_Export(benchmark::State& state) {
    Measure(state, [] {
        TNetwork& nw = Network().Network();
        // The three exports share one attachment, as the page run makes all three layers in one
        // operation.
        Attached(nw, [&] {
            nw.ExportLinks(Out() + "/Links", gfSHP, nullptr, nullptr, nullptr);
            nw.ExportNodes(Out() + "/Nodes", gfSHP);
            nw.TurnExportGIS(0, Out() + "/Turns", gfSHP);
        });
    });
}
BENCHMARK(BM_Page_Export)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Direct_Export)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
