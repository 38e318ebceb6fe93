// Typed writes and reads of 10^7 32-bit integers through the buffered stream
// over a file stream, against C stdio doing the same: one fwrite/fread per
// value, and one call for the whole array.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_io.h"

namespace {

// Six benchmarks move the same N integers, 40,000,000 bytes, through one temporary file. The
// writers recreate it in every pass, and the readers first have WriteReferenceFile rebuild it
// outside the timed loop, so none depends on another having run. Each reports its rate as N items
// per pass.
constexpr int32_t N = 10000000;

const std::string& TempFile() {
    static const std::string name = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnex_bench_XXXXXX").string();
        // mkdtemp replaces the X's in place with a unique suffix, so pattern then holds the real
        // folder name and parallel runs do not share a file.
        if (!::mkdtemp(pattern.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(std::filesystem::path(TempFile()).parent_path()); });
        return pattern + "/values.bin";
    }();
    return name;
}

void WriteReferenceFile() {
    tarnex::TVeskBufferedStream s(std::make_unique<tarnex::TVeskFileStream>(TempFile(), tarnex::fmCreate));
    for (int32_t i = 0; i < N; ++i) s.WriteInt32(i);
    s.Flush();
}

void BM_TVeskBufferedStream_WriteInt32(benchmark::State& state) {
    for (auto _ : state) {
        tarnex::TVeskBufferedStream s(std::make_unique<tarnex::TVeskFileStream>(TempFile(), tarnex::fmCreate));
        for (int32_t i = 0; i < N; ++i) s.WriteInt32(i);
        // Flushing inside the loop charges the values still in the buffer to the pass that wrote
        // them.
        s.Flush();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_fwrite_PerValue(benchmark::State& state) {
    for (auto _ : state) {
        FILE* f = std::fopen(TempFile().c_str(), "wb");
        for (int32_t i = 0; i < N; ++i) std::fwrite(&i, sizeof i, 1, f);
        // fclose writes out what stdio still buffers, the counterpart of Flush above.
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_fwrite_Bulk(benchmark::State& state) {
    // Allocated and zeroed once, before timing starts.
    std::vector<int32_t> v(N);
    for (auto _ : state) {
        // Refilled in every pass so that producing the values is timed here too, as in the loops
        // that write one value at a time.
        for (int32_t i = 0; i < N; ++i) v[i] = i;
        FILE* f = std::fopen(TempFile().c_str(), "wb");
        std::fwrite(v.data(), sizeof(int32_t), v.size(), f);
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_TVeskBufferedStream_ReadInt32(benchmark::State& state) {
    WriteReferenceFile();
    for (auto _ : state) {
        tarnex::TVeskBufferedStream s(
            std::make_unique<tarnex::TVeskFileStream>(TempFile(), tarnex::fmOpenRead | tarnex::fmShareDenyWrite));
        // The sum needs 64 bits: 0 + 1 + ... + 9,999,999 is 49,999,995,000,000, far beyond
        // int32_t.
        int64_t sum = 0;
        for (int32_t i = 0; i < N; ++i) sum += s.ReadInt32();
        // Keeps the compiler from dropping the sum, and the work behind it, as unused.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_fread_PerValue(benchmark::State& state) {
    WriteReferenceFile();
    for (auto _ : state) {
        FILE* f = std::fopen(TempFile().c_str(), "rb");
        int64_t sum = 0;
        for (int32_t i = 0; i < N; ++i) {
            int32_t v = 0;
            // A short read ends the loop, leaving the sum of the values read so far.
            if (std::fread(&v, sizeof v, 1, f) != 1) break;
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_fread_Bulk(benchmark::State& state) {
    WriteReferenceFile();
    std::vector<int32_t> v(N);
    for (auto _ : state) {
        FILE* f = std::fopen(TempFile().c_str(), "rb");
        // Counts whole integers, not bytes, so it can bound the summing loop directly and a short
        // read leaves the rest of v out.
        const size_t got = std::fread(v.data(), sizeof(int32_t), v.size(), f);
        std::fclose(f);
        int64_t sum = 0;
        for (size_t i = 0; i < got; ++i) sum += v[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

}  // namespace

// No iteration count is fixed, so the library picks one for each benchmark from its running time.
BENCHMARK(BM_TVeskBufferedStream_WriteInt32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fwrite_PerValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fwrite_Bulk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TVeskBufferedStream_ReadInt32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread_PerValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread_Bulk)->Unit(benchmark::kMillisecond);
