// Opening a generated grid network of about 10^6 links (708 x 708 nodes, one
// shape point per link, attribute words and the spatial index) through the
// application's open thread behind the synchronous progress host (each
// progress report of the library reaches the host's reporter), against
// TNetwork::Open with the same options. The interleaved benchmark opens both
// ways in every iteration and reports the ratio, which a busy machine moves
// much less than the absolute times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Kelvane.Log.h"
#include "Kelvane.Network.h"
#include "Kelvane.ProgressHost.h"
#include "bench_grid_network.h"
#include "network/tarnex_network.h"
#include "network/tarnex_quadtree.h"

using namespace tarnex;

namespace {

constexpr int Side = 708;  // 2 x 708 x 707 = 1,001,112 links

const tarnex_bench::TBenchFolder& Folder() {
    static const tarnex_bench::TBenchFolder f = [] {
        tarnex_bench::TBenchFolder f;
        tarnex_bench::MakeBenchFolder(f, "bench_network_open_thread_");
        // The application's log and settings go to the benchmark's folder.
        ::setenv("XDG_DATA_HOME", f.dir.c_str(), 1);
        std::filesystem::create_directories(f.dir + kelvane::AppDataSubFolder);
        const tarnex_bench::TGridNetwork grid = tarnex_bench::MakeGridNetwork(Side);
        const TNetworkGraph& g = grid.graph;
        TWordArray words(static_cast<size_t>(g.LinkCount) + 1, 0);
        for (int32_t l = 1; l <= g.LinkCount; ++l) {
            uint16_t w = static_cast<uint16_t>(l % 32);
            if (l % 10 == 0) w |= 512;
            words[static_cast<size_t>(l)] = w;
        }
        const std::string net = f.dir + "net/";
        std::filesystem::create_directories(net);
        tarnex_bench::WriteGridNetworkFolder(net, Side, grid, words);
        TQuadTreeSetup b;
        b.SetDirectory(net);
        b.Build(0, nullptr);
        return f;
    }();
    return f;
}

std::string NetworkFolder() { return Folder().dir + "net"; }

// Reads every file once, so that both ways start with the page cache warm.
void WarmCache() {
    std::vector<char> b;
    for (const auto& e : std::filesystem::directory_iterator(NetworkFolder())) {
        std::FILE* f = std::fopen(e.path().c_str(), "rb");
        if (!f) std::abort();
        b.resize(1 << 20);
        while (std::fread(b.data(), 1, b.size(), f) == b.size()) {
        }
        std::fclose(f);
    }
}

int32_t OpenDirect() {
    TNetwork nw;
    nw.SetDirectory(NetworkFolder());
    nw.Open(true, false, true, 0);
    benchmark::DoNotOptimize(nw.FLength.data());
    return nw.LinkCount();
}

int32_t OpenThroughThread() {
    kelvane::TKelvaneNetwork n;
    n.FolderPath = NetworkFolder();
    n.Attributes = true;
    n.SpatialIndex = true;
    if (!n.Open()) std::abort();
    benchmark::DoNotOptimize(n.Network().FLength.data());
    return n.Network().LinkCount();
}

// The installed host is the synchronous one; it counts the reports.
kelvane::TSynchronousProgressHost& Host() {
    static kelvane::TSynchronousProgressHost h;
    kelvane::SetProgressHost(&h);
    return h;
}

void BM_OpenTNetworkDirect(benchmark::State& state) {
    WarmCache();
    for (auto _ : state) state.counters["links"] = OpenDirect();
}
BENCHMARK(BM_OpenTNetworkDirect)->Unit(benchmark::kMillisecond);

void BM_OpenThroughOpenThread(benchmark::State& state) {
    kelvane::TSynchronousProgressHost& host = Host();
    WarmCache();
    for (auto _ : state) state.counters["links"] = OpenThroughThread();
    state.counters["reports"] = host.Last.Reports;
}
BENCHMARK(BM_OpenThroughOpenThread)->Unit(benchmark::kMillisecond);

// Both ways in each iteration, the order alternating; ratio = thread / direct.
void BM_OpenInterleaved(benchmark::State& state) {
    Host();
    WarmCache();
    using clock = std::chrono::steady_clock;
    double direct = 0, thread = 0;
    int64_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool threadFirst = (i % 2) == 1;
            const auto t0 = clock::now();
            if ((k == 0) == threadFirst) OpenThroughThread();
            else OpenDirect();
            const double s = std::chrono::duration<double>(clock::now() - t0).count();
            ((k == 0) == threadFirst ? thread : direct) += s;
        }
        ++i;
    }
    state.counters["direct_ms"] = direct * 1e3 / static_cast<double>(i);
    state.counters["thread_ms"] = thread * 1e3 / static_cast<double>(i);
    state.counters["ratio"] = thread / direct;
}
BENCHMARK(BM_OpenInterleaved)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
