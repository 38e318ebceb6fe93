// Opening a generated grid network of about 10^6 links (708 x 708 nodes, one
// shape point per link, one-ways and a no-drive-through block) with every
// option, and cloning it; against a plain read of the same files into arrays.
// The same open through the application's open thread behind the synchronous
// progress host (each progress report of the library reaches the host's
// reporter), beside TNetwork::Open and interleaved with it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Kelvane.Log.h"
#include "Kelvane.Network.h"
#include "Kelvane.ProgressHost.h"
#include "network/tarnex_arealist.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_externid.h"
#include "network/tarnex_network.h"
#include "network/tarnex_networkfiles.h"
#include "bench_grid_network.h"
#include "network/tarnex_quadtree.h"

using namespace tarnex;

namespace {

constexpr int Side = 708;  // 2 x 708 x 707 = 1,001,112 links

using TFolder = tarnex_bench::TBenchFolder;

const TFolder& Folder() {
    static const TFolder f = [] {
        TFolder f;
        tarnex_bench::MakeBenchFolder(f, "bench_network_open_");
        // The application's log goes to the benchmark's folder, beside the
        // network's files (which the application finds by name only).
        ::setenv("XDG_DATA_HOME", f.dir.c_str(), 1);
        std::filesystem::create_directories(f.dir + kelvane::AppDataSubFolder);
        const tarnex_bench::TGridNetwork grid = tarnex_bench::MakeGridNetwork(Side);
        const TNetworkGraph& g = grid.graph;

        TWordArray words(static_cast<size_t>(g.LinkCount) + 1, 0);
        for (int32_t l = 1; l <= g.LinkCount; ++l) {
            uint16_t w = static_cast<uint16_t>(l % 32);
            if (l % 10 == 0) w |= 512;
            if (l % 10 == 5) w |= 1024;
            // A no-drive-through block in the south-west corner.
            const size_t from = static_cast<size_t>(g.Fromnode[static_cast<size_t>(l)]);
            if (g.FX[from] < 5000 && g.FY[from] < 5000) w |= 256;
            words[static_cast<size_t>(l)] = w;
        }
        tarnex_bench::WriteGridNetworkFolder(f.dir, Side, grid, words);
        std::vector<int32_t> ids(static_cast<size_t>(g.LinkCount));
        for (int32_t i = 0; i < g.LinkCount; ++i) ids[static_cast<size_t>(i)] = 5000000 + 7 * i;
        WriteExternalIdIndexFiles(f.dir, ids);
        TQuadTreeSetup b;
        b.SetDirectory(f.dir);
        b.Build(0, nullptr);
        return f;
    }();
    return f;
}

template <typename T>
void ReadInto(const std::string& path, std::vector<T>& v) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    const size_t bytes = static_cast<size_t>(std::filesystem::file_size(path));
    v.resize(bytes / sizeof(T));
    if (std::fread(v.data(), sizeof(T), v.size(), f) != v.size()) std::abort();
    std::fclose(f);
}
template <typename T>
std::vector<T> ReadWhole(const std::string& path) {
    std::vector<T> v;
    ReadInto(path, v);
    return v;
}

// Reads every file of the folder once, so that each benchmark starts with
// the files in the page cache (on a busy machine they may have been evicted).
void WarmCache() {
    std::vector<char> b;
    for (const auto& e : std::filesystem::directory_iterator(Folder().dir))
        if (e.is_regular_file()) ReadInto(e.path().string(), b);
}

void Open(TNetwork& nw, bool all) {
    nw.SetDirectory(Folder().dir);
    if (all)
        nw.Open(true, true, true, 3);
    else
        nw.Open(false, false, false, 0);
}

void BM_OpenEveryOption(benchmark::State& state) {
    WarmCache();
    for (auto _ : state) {
        TNetwork nw;
        Open(nw, true);
        benchmark::DoNotOptimize(nw.FLength.data());
        state.counters["links"] = nw.LinkCount();
        state.counters["nodes"] = nw.NodeCount();
        state.counters["areas"] = nw.AreaList().MaxArea();
    }
}
BENCHMARK(BM_OpenEveryOption)->Unit(benchmark::kMillisecond);

// The same options through the open thread: the application's open
// with every setting of the network on.
int32_t OpenThroughThread() {
    kelvane::TKelvaneNetwork n;
    n.FolderPath = Folder().dir;
    n.Attributes = n.Coord3Cache = n.SpatialIndex = true;
    n.ExternalID = 3;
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

void BM_OpenEveryOptionThroughOpenThread(benchmark::State& state) {
    kelvane::TSynchronousProgressHost& host = Host();
    WarmCache();
    for (auto _ : state) state.counters["links"] = OpenThroughThread();
    state.counters["reports"] = host.Last.Reports;
}
BENCHMARK(BM_OpenEveryOptionThroughOpenThread)->Unit(benchmark::kMillisecond);

// Both ways in each iteration, the order alternating, so that a busy machine
// moves both alike; ratio = open thread / TNetwork::Open.
void BM_OpenEveryOptionInterleaved(benchmark::State& state) {
    Host();
    WarmCache();
    using clock = std::chrono::steady_clock;
    double direct = 0, thread = 0;
    int64_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool useThread = (k == 0) == (i % 2 == 1);
            const auto t0 = clock::now();
            if (useThread) {
                OpenThroughThread();
            } else {
                TNetwork nw;
                Open(nw, true);
                benchmark::DoNotOptimize(nw.FLength.data());
            }
            (useThread ? thread : direct) += std::chrono::duration<double>(clock::now() - t0).count();
        }
        ++i;
    }
    state.counters["direct_ms"] = direct * 1e3 / static_cast<double>(i);
    state.counters["thread_ms"] = thread * 1e3 / static_cast<double>(i);
    state.counters["ratio"] = thread / direct;
}
BENCHMARK(BM_OpenEveryOptionInterleaved)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OpenGraphOnly(benchmark::State& state) {
    WarmCache();
    for (auto _ : state) {
        TNetwork nw;
        Open(nw, false);
        benchmark::DoNotOptimize(nw.FLength.data());
    }
}
BENCHMARK(BM_OpenGraphOnly)->Unit(benchmark::kMillisecond);

void BM_CloneEveryOption(benchmark::State& state) {
    TNetwork nw;
    Open(nw, true);
    WarmCache();
    for (auto _ : state) {
        TNetwork v;
        nw.Clone(v);
        benchmark::DoNotOptimize(v.FLength.data());
        state.counters["links"] = v.LinkCount();
    }
}
BENCHMARK(BM_CloneEveryOption)->Unit(benchmark::kMillisecond);

// The floor: each file read whole with one fread into an array of its value
// type (the graph files) or of bytes (the indexes), nothing decoded, checked
// or analysed. The arrays are new each time; when the allocator hands the
// memory back to the system between iterations, page faults dominate.
void BM_ReadFilesIntoPlainArrays(benchmark::State& state) {
    const std::string& dir = Folder().dir;
    WarmCache();
    for (auto _ : state) {
        const auto length = ReadWhole<float>(dir + "length.bin");
        const auto ends = ReadWhole<int32_t>(dir + "link.bin");
        const auto coords = ReadWhole<double>(dir + "coord.bin");
        const auto adjacency = ReadWhole<int32_t>(dir + "node.bin");
        const auto words = ReadWhole<uint16_t>(dir + "attribute.bin");
        const auto shapes = ReadWhole<double>(dir + "coord3.bin");
        const auto shapeIndex = ReadWhole<int32_t>(dir + "coord3i.bin");
        const auto quadtree = ReadWhole<char>(dir + "spatialindex.bin");
        const auto index1 = ReadWhole<char>(dir + "index1.bin");
        const auto index2 = ReadWhole<char>(dir + "index2.bin");
        benchmark::DoNotOptimize(length.data());
        benchmark::DoNotOptimize(ends.data());
        benchmark::DoNotOptimize(coords.data());
        benchmark::DoNotOptimize(adjacency.data());
        benchmark::DoNotOptimize(words.data());
        benchmark::DoNotOptimize(shapes.data());
        benchmark::DoNotOptimize(shapeIndex.data());
        benchmark::DoNotOptimize(quadtree.data());
        benchmark::DoNotOptimize(index1.data());
        benchmark::DoNotOptimize(index2.data());
    }
}
BENCHMARK(BM_ReadFilesIntoPlainArrays)->Unit(benchmark::kMillisecond);

// The same into arrays allocated and touched once, outside the loop: the cost
// of the reads alone, without fresh memory.
void BM_ReadFilesIntoReusedArrays(benchmark::State& state) {
    const std::string& dir = Folder().dir;
    std::vector<float> length;
    std::vector<int32_t> ends, adjacency, shapeIndex;
    std::vector<double> coords, shapes;
    std::vector<uint16_t> words;
    std::vector<char> quadtree, index1, index2;
    WarmCache();
    for (auto _ : state) {
        ReadInto(dir + "length.bin", length);
        ReadInto(dir + "link.bin", ends);
        ReadInto(dir + "coord.bin", coords);
        ReadInto(dir + "node.bin", adjacency);
        ReadInto(dir + "attribute.bin", words);
        ReadInto(dir + "coord3.bin", shapes);
        ReadInto(dir + "coord3i.bin", shapeIndex);
        ReadInto(dir + "spatialindex.bin", quadtree);
        ReadInto(dir + "index1.bin", index1);
        ReadInto(dir + "index2.bin", index2);
        benchmark::DoNotOptimize(length.data());
        benchmark::DoNotOptimize(shapes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadFilesIntoReusedArrays)->Unit(benchmark::kMillisecond);

}  // namespace
