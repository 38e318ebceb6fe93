// The network's link export to SHP on a generated grid of about 10^6 links
// (708 x 708 nodes, one shape point per link), side by side with writing the
// same polylines and attribute texts straight through the SHP writer; and the
// two topology checks on the same network.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_init.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_network.h"
#include "network/tarnex_networkfiles.h"
#include "bench_grid_network.h"

using namespace tarnex;

namespace {

// Four benchmarks share one generated folder and one open network, both built on first use and
// kept until the process ends. Each benchmark calls Network() before its timing loop, so
// generating the grid and opening it stay out of the measured time. Results go to the "out"
// subfolder, which RemoveOutput empties without touching the network's own files next to it.
constexpr int Side = 708;  // 2 x 708 x 707 = 1,001,112 links

using TFolder = tarnex_bench::TBenchFolder;

const TFolder& Folder() {
    static const TFolder f = [] {
        TFolder f;
        tarnex_bench::MakeBenchFolder(f, "bench_network_export_");
        const tarnex_bench::TGridNetwork grid = tarnex_bench::MakeGridNetwork(Side);
        const TNetworkGraph& g = grid.graph;
        TWordArray words(static_cast<size_t>(g.LinkCount) + 1, 0);
        // Links count from 1, so the array has LinkCount + 1 entries and entry 0 stays 0. The low
        // five bits cycle with the link number and every tenth link also gets bit 512: link 40
        // gives 8 | 512 = 520.
        for (int32_t l = 1; l <= g.LinkCount; ++l)
            words[static_cast<size_t>(l)] = static_cast<uint16_t>((l % 32) | (l % 10 == 0 ? 512 : 0));
        tarnex_bench::WriteGridNetworkFolder(f.dir, Side, grid, words);
        std::filesystem::create_directories(f.dir + "out");
        return f;
    }();
    return f;
}

TNetwork& Network() {
    static TNetwork nw;
    // Only a network that is not yet open goes through the setup. The directory must be set before
    // Open, and Folder() writes the files on its first call.
    if (!nw.IsOpen()) {
        Initialize();
        nw.SetDirectory(Folder().dir);
        nw.Open(true, true, false, 0);
    }
    return nw;
}

void RemoveOutput() {
    std::error_code ec;
    // With the error code passed in, a folder that can't be opened yields an empty loop instead of
    // an exception.
    for (const auto& e : std::filesystem::directory_iterator(Folder().dir + "out", ec))
        std::filesystem::remove(e.path(), ec);
}

void BM_ExportLinksSHP(benchmark::State& state) {
    TNetwork& nw = Network();
    for (auto _ : state) {
        nw.ExportLinks(Folder().dir + "out/links", gfSHP, nullptr, nullptr, nullptr);
        // Deleting the files is kept off the clock, and the next iteration again starts with an
        // empty folder.
        state.PauseTiming();
        RemoveOutput();
        state.ResumeTiming();
    }
    state.counters["links"] = nw.LinkCount();
}
BENCHMARK(BM_ExportLinksSHP)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: the same 14 fields, attribute texts and polylines handed straight
// to the SHP writer, with none of the export's own work around them.
void BM_SHPWriterSameRecords(benchmark::State& state) {
    TNetwork& nw = Network();
    for (auto _ : state) {
        auto w = TGISWriter::GetGISObject(gfSHP);
        w->FileName = Folder().dir + "out/peer";
        w->StartHeader(14, otPline);
        // The order of the AddField calls must match the order of the comma-separated values built
        // below, since the text carries no field names.
        for (const char* n : {"ID", "FromNode", "ToNode"}) w->AddField(n, gfInteger, 9, 0);
        w->AddField("CulDeSac", gfSmallInt, 1, 0);
        w->AddField("Attribute", gfInteger, 5, 0);
        w->AddField("RoadClass", gfSmallInt, 2, 0);
        w->AddField("Hierarchy", gfSmallInt, 1, 0);
        w->AddField("NoDriveThrough", gfSmallInt, 1, 0);
        w->AddField("Oneway", gfSmallInt, 4, 0);
        for (const char* n : {"RoundAbout", "NonDrive", "UturnFrom", "UturnTo", "SearchLink"})
            w->AddField(n, gfSmallInt, 1, 0);
        // Declared outside the link loop so that both buffers can be reused from link to link.
        TFloatPointArrayEx poly;
        std::string text;
        for (int32_t i = 1; i <= nw.LinkCount(); ++i) {
            const uint16_t a = nw.Fattribute[static_cast<size_t>(i)];
            // Fourteen values, one per field. For link 40 the word 520 is written whole as
            // Attribute, then 520 & 31 = 8 as RoadClass and 520 & 0x600 = 512 as Oneway.
            text = std::to_string(i) + "," + std::to_string(nw.Fromnode[static_cast<size_t>(i)]) + "," +
                   std::to_string(nw.tonode[static_cast<size_t>(i)]) + ",0," + std::to_string(a) + "," +
                   std::to_string(a & 31) + ",0,0," + std::to_string(a & 0x600) + ",0,0,0,0,0";
            nw.GetGISSection_raw(i, poly);
            w->AddObject(1, false, text);
            w->AddSection(1, poly);
        }
        // Close lies inside the timed part, so its cost counts towards the writer.
        w->Close();
        state.PauseTiming();
        RemoveOutput();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SHPWriterSameRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ObjectCheck(benchmark::State& state) {
    TNetwork& nw = Network();
    for (auto _ : state) benchmark::DoNotOptimize(nw.ObjectCheck(Folder().dir + "out/oc", gfSHP, 45));
    // Cleanup comes once after the loop, so the three iterations use the same output name without
    // a deletion between them.
    RemoveOutput();
}
BENCHMARK(BM_ObjectCheck)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParallelLinks(benchmark::State& state) {
    TNetwork& nw = Network();
    for (auto _ : state) benchmark::DoNotOptimize(nw.ParallelLinks(Folder().dir + "out/pl", gfSHP));
    RemoveOutput();
}
BENCHMARK(BM_ParallelLinks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
