// Fuzzes the readers of turn-restriction files, binary and text. The first
// input byte chooses the reader, the rest is the file. Whatever the bytes, a
// reader either fills the set or raises a tarnex::Exception; what it adds
// must survive an export and an import unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/tarnex_exceptions.h"
#include "fuzz_temp_folder.h"
#include "network/tarnex_turn.h"

namespace {

const std::string& TempDir() {
    static const std::string dir = fuzztemp::OwnFolder("fuzz_turn");
    return dir;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The reachable restrictions must come back from the set's own binary file.
void CheckRoundTrip(const tarnex::TTurnRestrictions& set) {
    const std::string path = TempDir() + "/roundtrip.bin";
    set.ExportBin(path);
    tarnex::TTurnRestrictions back(set.Size());
    back.ImportBin(path);
    int32_t a = 0, b = 0;
    set.ForEachReachable([&](int32_t) { ++a; });
    back.ForEachReachable([&](int32_t) { ++b; });
    if (a != b) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool text = data[0] & 1;
    const std::string path = TempDir() + (text ? "/turns.txt" : "/turns.bin");
    WriteFile(path, data + 1, size - 1);
    // Small enough to hit the link range checks, large enough for bucket collisions.
    tarnex::TTurnRestrictions set(70000);
    try {
        if (text) {
            tarnex::TTurnTextReader reader(path);
            tarnex::TTurnTextLine line;
            while (reader.Next(line)) {
                if (line.Fields.size() >= 2) reader.Value(line);
                for (size_t i = 1; i < line.Fields.size() && i < 4; ++i) {
                    try {
                        reader.IntegerField(line, i);
                    } catch (const tarnex::EConvertError&) {
                    }
                }
            }
            set.ImportTxt(path);
        } else {
            set.ImportBin(path);
        }
    } catch (const tarnex::Exception&) {
        return 0;
    }
    CheckRoundTrip(set);
    tarnex::TIntegerList list;
    for (int32_t link : {0, 1, 2, 7, 65010, 70000})
        if (set.GetList(link, list))
            for (const int32_t id : list) (void)set.GetTR(id);
    (void)set.Swap();
    return 0;
}
