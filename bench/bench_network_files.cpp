// The graph files of a generated grid of 708 x 708 nodes (1,001,112 links):
// writing them, loading them (with and without a key, with a progress
// handler), against a plain read of the same bytes into memory.
// The "fresh" variants hand the heap back to the system after each run, so
// that every run pays for first-touching its memory as a real load does.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/tarnex_io.h"
#include "network/tarnex_networkfiles.h"

namespace {

constexpr int32_t Side = 708;
constexpr int64_t Key = 4711;

// Grid links between neighbours, nodes renumbered by falling degree.
tarnex::TNetworkGraph MakeGrid() {
    const int32_t nodes = Side * Side;
    std::vector<std::pair<int32_t, int32_t>> ends;
    for (int32_t r = 0; r < Side; ++r)
        for (int32_t c = 0; c < Side; ++c) {
            const int32_t i = r * Side + c;
            if (c + 1 < Side) ends.push_back({i, i + 1});
            if (r + 1 < Side) ends.push_back({i, i + Side});
        }
    std::vector<int32_t> degree(nodes, 0);
    for (auto [a, b] : ends) ++degree[a], ++degree[b];
    std::vector<int32_t> order(nodes);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) { return degree[x] > degree[y]; });
    std::vector<int32_t> number(nodes);
    for (int32_t i = 0; i < nodes; ++i) number[order[i]] = i + 1;

    tarnex::TNetworkGraph g;
    g.LinkCount = static_cast<int32_t>(ends.size());
    g.NodeCount = nodes;
    g.FLength.assign(ends.size() + 1, 0.1f);
    g.FLength[0] = 0;
    g.Fromnode.assign(ends.size() + 1, 0);
    g.tonode.assign(ends.size() + 1, 0);
    for (size_t l = 0; l < ends.size(); ++l) {
        g.Fromnode[l + 1] = number[ends[l].first];
        g.tonode[l + 1] = number[ends[l].second];
    }
    g.FX.assign(nodes + 1, 0);
    g.FY.assign(nodes + 1, 0);
    for (int32_t i = 0; i < nodes; ++i) {
        g.FX[number[i]] = 100.0 * (i % Side);
        g.FY[number[i]] = 100.0 * (i / Side);
    }
    g.Nodes = tarnex::BuildNodeArray(g.LinkCount, g.NodeCount, g.FLength, g.Fromnode, g.tonode);
    return g;
}

const tarnex::TNetworkGraph& Grid() {
    static const tarnex::TNetworkGraph g = MakeGrid();
    return g;
}

std::string MakeDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnex_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern + "/";
}

// Two folders of the grid, plain and scrambled.
const std::string& Folder(bool keyed) {
    static const std::string plain = [] {
        std::string d = MakeDir();
        tarnex::WriteGraphFiles(d, Grid(), 0);
        return d;
    }();
    static const std::string scrambled = [] {
        std::string d = MakeDir();
        tarnex::WriteGraphFiles(d, Grid(), Key);
        return d;
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::filesystem::remove_all(Folder(false));
            std::filesystem::remove_all(Folder(true));
        });
        return true;
    }();
    (void)cleanup;
    return keyed ? scrambled : plain;
}

int64_t FolderBytes() {
    int64_t n = 0;
    for (const char* f : {tarnex::LengthFileName, tarnex::LinkFileName, tarnex::CoordFileName, tarnex::NodeFileName})
        n += static_cast<int64_t>(std::filesystem::file_size(Folder(false) + f));
    return n;
}

void BM_WriteGraphFiles(benchmark::State& state) {
    const std::string dir = MakeDir();
    const int64_t key = state.range(0) ? Key : 0;
    for (auto _ : state) tarnex::WriteGraphFiles(dir, Grid(), key);
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * FolderBytes());
}
BENCHMARK(BM_WriteGraphFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 0: plain or scrambled; arg 1: fresh memory each run.
void BM_ReadGraphFiles(benchmark::State& state) {
    const bool keyed = state.range(0) != 0;
    const bool fresh = state.range(1) != 0;
    const std::string& dir = Folder(keyed);
    const int32_t links = Grid().LinkCount;
    for (auto _ : state) {
        {
            tarnex::TNetworkGraph g = tarnex::ReadGraphFiles(dir, links, keyed ? Key : 0);
            benchmark::DoNotOptimize(g.Nodes.FNodearray.data());
            state.PauseTiming();
        }
        if (fresh) malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * FolderBytes());
}
BENCHMARK(BM_ReadGraphFiles)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

// As a network loads: a cancel-capable handler watching every record.
void BM_ReadGraphFilesWithProgress(benchmark::State& state) {
    const std::string& dir = Folder(false);
    const int32_t links = Grid().LinkCount;
    tarnex::TProgressCancel progress;
    int events = 0;
    progress.SetOnProgress([&](void*, int32_t, bool&) { ++events; });
    for (auto _ : state) {
        tarnex::TNetworkGraph g = tarnex::ReadGraphFiles(dir, links, 0, {}, &progress);
        benchmark::DoNotOptimize(g.Nodes.FNodearray.data());
    }
    state.counters["events"] = events / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * FolderBytes());
}
BENCHMARK(BM_ReadGraphFilesWithProgress)->Unit(benchmark::kMillisecond);

// The floor: the same four files read into memory, nothing decoded.
// Arg 0: into buffers made once (memory already touched); arg 1: into fresh
// buffers each run that live until its end, as a load's arrays do.
void BM_PlainReadSameBytes(benchmark::State& state) {
    const std::string& dir = Folder(false);
    const bool fresh = state.range(0) != 0;
    const char* names[] = {tarnex::LengthFileName, tarnex::LinkFileName, tarnex::CoordFileName, tarnex::NodeFileName};
    std::vector<std::vector<uint8_t>> warm;
    for (const char* f : names) warm.emplace_back(std::filesystem::file_size(dir + f));
    for (auto _ : state) {
        {
            std::vector<std::unique_ptr<uint8_t[]>> files;
            for (size_t i = 0; i < 4; ++i) {
                tarnex::TVeskFileStream s(dir + names[i], tarnex::fmOpenRead);
                const auto size = static_cast<int32_t>(s.GetSize());
                uint8_t* target = warm[i].data();
                if (fresh) {
                    files.push_back(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size)));
                    target = files.back().get();
                }
                s.ReadBuffer(target, size);
                benchmark::DoNotOptimize(target);
            }
            state.PauseTiming();
        }
        if (fresh) malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * FolderBytes());
}
BENCHMARK(BM_PlainReadSameBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
