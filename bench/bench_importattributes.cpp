// The four side files of a 10^6-link network (attribute.bin, index1/2.bin,
// limit1.bin, roadname01/roadnumber01.bin) imported from one dBase table,
// against reading the same four columns of that table alone (the road-name
// column twice, as the road-name import's two passes do). The table holds
// ATTR N(6), ID N(10), SPEED N(4) and NAME C(30) with 5,000 distinct names.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gis/tarnex_dbffiles.h"
#include "gis/tarnex_init.h"
#include "import/tarnex_importattributes.h"
#include "network/tarnex_configfile.h"

namespace {

// Times attribute imports from a generated dBase table of a million rows and, as a baseline, the
// bare reading of its columns. A shared fixture writes the table and a matching network
// configuration on first use and deletes the folder at process exit. The import cases run all four
// steps on one import object, or a single step chosen by the benchmark argument, so the parts can
// be set against the whole. Rates count table rows, however many files or passes a case needs.
constexpr int32_t Links = 1000000;

// Pads to a fixed column width. s must not be longer than w: the unsigned subtraction would wrap
// to a huge count. The same holds for Left.
std::string Right(const std::string& s, size_t w) { return std::string(w - s.size(), ' ') + s; }
std::string Left(const std::string& s, size_t w) { return s + std::string(w - s.size(), ' '); }

struct TFixture {
    std::string Folder, Table;
    TFixture() {
        tarnex::Initialize();
        Folder = (std::filesystem::temp_directory_path() / "bench_importattributes").string() + "/";
        std::filesystem::create_directories(Folder);
        Table = Folder + "roads.dbf";
        // A dBase III table written byte by byte: header, four descriptors, records.
        struct Col {
            const char* Name;
            char Type;
            uint8_t Width;
        } cols[] = {{"ATTR", 'N', 6}, {"ID", 'N', 10}, {"SPEED", 'N', 4}, {"NAME", 'C', 30}};
        // One byte of deletion flag plus the four columns: 51 bytes per record.
        const uint16_t recLen = 1 + 6 + 10 + 4 + 30;
        // 32 bytes of header, four descriptors of 32 and one terminator: 161.
        const uint16_t headLen = 32 * 4 + 33;
        std::vector<uint8_t> head(headLen, 0);
        head[0] = 3;
        // dBase stores its counts little-endian; the copy takes the host's order and so needs a
        // little-endian machine.
        std::memcpy(&head[4], &Links, 4);
        std::memcpy(&head[8], &headLen, 2);
        std::memcpy(&head[10], &recLen, 2);
        head[29] = 0x57;  // ANSI
        // Descriptor k starts at 32 + 32 * k, so SPEED (k = 2) is at 96, with its type at 107 and
        // its width at 112. Names are zero-padded by the cleared buffer.
        for (int k = 0; k < 4; ++k) {
            std::memcpy(&head[32 + 32 * k], cols[k].Name, std::strlen(cols[k].Name));
            head[32 + 32 * k + 11] = static_cast<uint8_t>(cols[k].Type);
            head[32 + 32 * k + 16] = cols[k].Width;
        }
        head[headLen - 1] = 0x0D;
        std::ofstream out(Table, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), headLen);
        std::string rec;
        for (int32_t l = 1; l <= Links; ++l) {
            // Row 3 holds 1536, 21, 3 and "Street 3757", as 3 * 7919 = 23757. The product reaches
            // about 7.9 * 10^9, hence the 64-bit type. 7919 shares no factor with 5000, so each
            // name occurs exactly 200 times, scattered over the table.
            rec = " " + Right(std::to_string((l % 4) * 512), 6) + Right(std::to_string(l * 7), 10) +
                  Right(std::to_string(l % 131), 4) + Left("Street " + std::to_string((int64_t{l} * 7919) % 5000), 30);
            out.write(rec.data(), static_cast<std::streamsize>(rec.size()));
        }
        out.put(0x1A);
        out.close();
        // The network the side files belong to: its link count is checked.
        tarnex::WriteConfigFile(Folder, false, tarnex::cuM, "", "", 0, Links, {0, 0, 1, 1});
    }
    ~TFixture() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::filesystem::remove_all(Folder, ec);
    }
};

// The table is built on the first call, ahead of the timed loop, and then shared by all
// benchmarks.
TFixture& Fixture() {
    static TFixture f;
    return f;
}

void BM_ImportFourSideFiles(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        // A new object per iteration, so no state in it carries over from the previous pass.
        tarnex::TImportAttributes imp;
        imp.SetDirectory(f.Folder);
        imp.Add(f.Table);
        imp.ExecuteAttribute(0, "ATTR", tarnex::fkDBF);
        imp.ExecuteExternalIDint(0, "ID", tarnex::fkDBF, false);
        imp.ExecuteLimit(0, "SPEED", tarnex::fkDBF, 0, 1);
        imp.ExecuteRoadname(0, "NAME", tarnex::fkDBF);
    }
    state.SetItemsProcessed(state.iterations() * Links);
}
BENCHMARK(BM_ImportFourSideFiles)->Unit(benchmark::kMillisecond);

// Each step alone: 0 attribute, 1 external ids, 2 limit, 3 road names.
void BM_ImportOneSideFile(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        tarnex::TImportAttributes imp;
        imp.SetDirectory(f.Folder);
        imp.Add(f.Table);
        // The argument runs from 0 to 3 as registered below, so default is reached only by 3.
        switch (state.range(0)) {
            case 0: imp.ExecuteAttribute(0, "ATTR", tarnex::fkDBF); break;
            case 1: imp.ExecuteExternalIDint(0, "ID", tarnex::fkDBF, false); break;
            case 2: imp.ExecuteLimit(0, "SPEED", tarnex::fkDBF, 0, 1); break;
            default: imp.ExecuteRoadname(0, "NAME", tarnex::fkDBF); break;
        }
    }
    state.SetItemsProcessed(state.iterations() * Links);
}
BENCHMARK(BM_ImportOneSideFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ReadTheSameColumns(benchmark::State& state) {
    TFixture& f = Fixture();
    for (auto _ : state) {
        // Opening the table is timed here, as the import cases also start from just a file name.
        tarnex::TDbfFiles dbf(0);
        dbf.Add(f.Table);
        dbf.Open();
        // The ID column alone adds up to about 3.5 * 10^12, beyond 32 bits.
        int64_t sum = 0;
        size_t chars = 0;
        // Records are numbered from 1, columns from 0.
        for (int32_t r = 1; r <= dbf.RecordCount(); ++r) {
            sum += dbf.ReadInteger(0, r) + dbf.ReadInteger(1, r) + dbf.ReadInteger(2, r);
            chars += dbf.ReadString(3, r).size();
        }
        for (int32_t r = 1; r <= dbf.RecordCount(); ++r) chars += dbf.ReadString(3, r).size();
        // Without a visible use of the results the optimizer could drop reads whose values are not
        // needed.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * Links);
}
BENCHMARK(BM_ReadTheSameColumns)->Unit(benchmark::kMillisecond);

}  // namespace
