// Fuzzes the ini reader that serves the library and the application. Whatever
// the bytes, reading never fails, and what is read in UTF-8 survives a write
// and a second read unchanged: the same sections, keys and values in the
// same order. The first byte chooses the encoding, the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "fuzz_temp_folder.h"
#include "network/tarnex_configfile.h"

namespace {

const std::string& TempDir() {
    static const std::string dir = [] {
        return fuzztemp::OwnFolder("fuzz_ini");
    }();
    return dir;
}

struct Snapshot {
    std::vector<std::string> Sections;
    std::vector<std::vector<std::pair<std::string, std::string>>> Keys;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(tarnex::TMyinifile& ini) {
    Snapshot s;
    s.Sections = ini.ReadSections();
    for (const std::string& sec : s.Sections) {
        auto& keys = s.Keys.emplace_back();
        for (const std::string& k : ini.ReadSection(sec)) keys.emplace_back(k, ini.ReadString(sec, k, ""));
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const tarnex::TIniEncoding enc = data[0] & 1 ? tarnex::ieUtf8 : tarnex::ieAnsi;
    const std::string path = TempDir() + "/in.ini";
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    tarnex::TMyinifile ini(path, enc);
    const Snapshot first = Take(ini);
    // Typed reads of every key never fail either.
    for (size_t i = 0; i < first.Sections.size(); ++i)
        for (const auto& kv : first.Keys[i]) {
            (void)ini.ReadInteger(first.Sections[i], kv.first, 0);
            (void)ini.ReadFloat(first.Sections[i], kv.first, 0);
            (void)ini.ReadBool(first.Sections[i], kv.first, false);
        }
    const std::string out = TempDir() + "/out.ini";
    ini.WriteTo(out);
    // In the ANSI code page what the page cannot hold becomes "?", so only
    // UTF-8 files must come back exactly.
    tarnex::TMyinifile again(out, enc);
    if (enc == tarnex::ieUtf8 && !(Take(again) == first)) std::abort();
    return 0;
}
