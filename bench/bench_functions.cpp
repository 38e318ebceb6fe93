// Throughput of the text helpers on the hot paths: reading large CSV/text
// files, converting attribute values to a code page, hashing and escaping.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_textfilereader.h"

namespace {

// Measures a text file reader and three string helpers on text that mixes ASCII with two-byte
// UTF-8 characters. The reader case writes a 200,000-line file before its timed loop and reads all
// of it in each iteration, while the other cases call one function on a fixed string. Rates are in
// bytes, so every case reports a total over all its iterations.
std::string SampleLine(int i) {
    // The literal is split before the e because a hex escape swallows every hex digit after it.
    // For i = 12345 the second number is 12345 % 977 = 621.
    return std::to_string(i) + ";Stra\xC3\x9F" "e " + std::to_string(i % 977) + ";12.345;67.890;\xC3\xA9t\xC3\xA9";
}

void BM_TextFileReader(benchmark::State& state, uint16_t codePage) {
    auto path = std::filesystem::temp_directory_path() / ("tarnex_bench_" + std::to_string(::getpid()) + ".txt");
    {
        // The inner scope closes the stream, so the whole file is flushed before a reader opens
        // it; binary mode keeps "\r\n" as written.
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 200000; ++i) out << tarnex::Utf8ToCodePage(SampleLine(i), codePage) << "\r\n";
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        tarnex::TTextFileReader reader(path.string(), codePage);
        size_t n = 0;
        while (!reader.Eof()) n += reader.ReadLine().size();
        benchmark::DoNotOptimize(n);
        bytes += reader.Size();
    }
    state.SetBytesProcessed(bytes);
    std::filesystem::remove(path);
}
BENCHMARK_CAPTURE(BM_TextFileReader, utf8, tarnex::CP_UTF8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextFileReader, cp1252, uint16_t(1252))->Unit(benchmark::kMillisecond);

void BM_Utf8ToCodePage(benchmark::State& state) {
    std::string line = SampleLine(12345);
    for (auto _ : state) benchmark::DoNotOptimize(tarnex::Utf8ToCodePage(line, 1252));
    // Counts UTF-8 input bytes, not the bytes of the converted result.
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_Utf8ToCodePage);

void BM_StringHash(benchmark::State& state) {
    std::string line = SampleLine(12345);
    for (auto _ : state) benchmark::DoNotOptimize(tarnex::StringHash(line, 0xFFFF));
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_StringHash);

void BM_XMLEscape(benchmark::State& state) {
    std::string text = "Rue de l'\xC3\x89glise & <Place> \"Centre\" " + std::string(200, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(tarnex::XMLEscape(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_XMLEscape);

}  // namespace
