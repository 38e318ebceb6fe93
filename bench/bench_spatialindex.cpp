// Building and loading the spatial index of a generated grid network of about
// 10^6 links (708 x 708 nodes, every link with one shape point), against a
// plain read of the same bytes into memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "network/tarnex_configfile.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_encryption.h"
#include "network/tarnex_quadtree.h"

using namespace tarnex;

namespace {

// Times building a spatial index in memory and from folder files, loading it and cloning it, with
// a raw read of the index file as the floor. The first call of Grid() generates the network,
// writes its folder and builds the index there; later calls share that object, so generation stays
// outside the timed loops. Loading, cloning and the raw read need the spatialindex.bin left by
// that build. The temporary folder is removed with the grid object.
constexpr int Side = 708;  // 2 x 708 x 707 = 1,001,112 links

struct TGrid {
    ~TGrid() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the destructor.
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    std::vector<TFloatPoint> nodes;
    // Node ids count from 1, so id n is nodes[n - 1]; entry i here and entry i of shape belong to
    // link i + 1.
    std::vector<std::pair<int32_t, int32_t>> links;
    std::vector<TFloatPoint> shape;  // one point per link
    TFloatRect mbr{0, 0, Side - 1.0, Side - 1.0};
};

const TGrid& Grid() {
    static const TGrid g = [] {
        TGrid g;
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_spatialindex_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        // File names are appended straight to dir, so it has to end in a slash.
        g.dir = std::string(pattern) + "/";
        // Row by row from 1, in the order nodes is filled: row 1, column 0 gives 1 x 708 + 0 + 1 =
        // 709.
        auto id = [](int r, int c) { return r * Side + c + 1; };
        for (int r = 0; r < Side; ++r)
            for (int c = 0; c < Side; ++c) g.nodes.push_back({static_cast<double>(c), static_cast<double>(r)});
        for (int r = 0; r < Side; ++r)
            for (int c = 0; c < Side; ++c) {
                if (c + 1 < Side) {
                    g.links.push_back({id(r, c), id(r, c + 1)});
                    g.shape.push_back({c + 0.5, r + 0.1});
                }
                if (r + 1 < Side) {
                    g.links.push_back({id(r, c), id(r + 1, c)});
                    g.shape.push_back({c - 0.1, r + 0.5});
                }
            }
        // The folder files the builder reads, plain.
        {
            // The block destroys the stream before Build reads the folder.
            TVeskBufferedStream f(std::make_unique<TVeskFileStream>(g.dir + "coord.bin", fmCreate));
            for (const TFloatPoint& p : g.nodes) f.WriteDouble(p.x), f.WriteDouble(p.y);
        }
        {
            TVeskBufferedStream ls(std::make_unique<TVeskFileStream>(g.dir + "length.bin", fmCreate));
            TVeskBufferedStream ks(std::make_unique<TVeskFileStream>(g.dir + "link.bin", fmCreate));
            for (const auto& [a, b] : g.links) {
                ls.WriteSingle(1.0f);
                ks.WriteInt32(a), ks.WriteInt32(b);
            }
        }
        TCoord3FileWriter w(g.dir, 0);
        for (const TFloatPoint& p : g.shape) w.Add(&p, 1);
        w.Finish();
        WriteConfigFile(g.dir, false, cuM, "", "", 0, static_cast<int32_t>(g.links.size()), g.mbr);
        TQuadTreeSetup b;
        b.SetDirectory(g.dir);
        // Comes last, as it works from the files written above.
        b.Build(0, nullptr);
        return g;
    }();
    return g;
}

void BM_BuildInMemory(benchmark::State& state) {
    const TGrid& g = Grid();
    for (auto _ : state) {
        TQuadTreeSetup q;
        q.Setup(g.mbr, g.nodes);
        TFloatPoint pl[3];
        for (size_t i = 0; i < g.links.size(); ++i) {
            // Ids start at 1 but the vector at 0: link 1 joins ids 1 and 2 and becomes (0, 0),
            // (0.5, 0.1), (1, 0).
            pl[0] = g.nodes[static_cast<size_t>(g.links[i].first) - 1];
            pl[1] = g.shape[i];
            pl[2] = g.nodes[static_cast<size_t>(g.links[i].second) - 1];
            q.InsertLink(static_cast<int32_t>(i) + 1, pl, 3);
        }
        benchmark::DoNotOptimize(q.CellCount());
    }
    state.counters["links"] = static_cast<double>(g.links.size());
}
BENCHMARK(BM_BuildInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildFromFolder(benchmark::State& state) {
    const TGrid& g = Grid();
    for (auto _ : state) {
        TQuadTreeSetup b;
        b.SetDirectory(g.dir);
        b.Build(0, nullptr);
        state.counters["cells"] = b.CellCount();
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(g.dir + "spatialindex.bin"));
}
BENCHMARK(BM_BuildFromFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Load(benchmark::State& state) {
    const TGrid& g = Grid();
    for (auto _ : state) {
        // A fresh tree for each pass, so no Load finds an earlier one's cells; its destruction is
        // timed too.
        TQuadTree t;
        t.SetDirectory(g.dir);
        t.Load();
        benchmark::DoNotOptimize(t.MainCell());
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(10);

// The floor: the same bytes into memory with one read.
void BM_PlainRead(benchmark::State& state) {
    const TGrid& g = Grid();
    for (auto _ : state) {
        std::ifstream f(g.dir + "spatialindex.bin", std::ios::binary);
        // Allocating and zero-filling the buffer counts in the measured time.
        std::vector<char> bytes(std::filesystem::file_size(g.dir + "spatialindex.bin"));
        f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Clone(benchmark::State& state) {
    const TGrid& g = Grid();
    TQuadTree t;
    t.SetDirectory(g.dir);
    // Loaded once before timing starts, so the loop measures the copy plus the creation and
    // destruction of its target.
    t.Load();
    for (auto _ : state) {
        TQuadTree v;
        t.Clone(v);
        benchmark::DoNotOptimize(v.MainCell());
    }
}
BENCHMARK(BM_Clone)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
