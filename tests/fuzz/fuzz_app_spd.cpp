// Fuzzes the road-class speed file loaders: the application's (TKelvaneLink)
// and the library's (TRoadClassSpeed) read the same bytes. The library's
// loader never fails and never gives a class a speed of 0 or less; the
// application's either loads or raises its conversion error, and a loaded
// file saves and loads again to the same unit and classes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Kelvane.Link.h"
#include "foundation/tarnex_exceptions.h"
#include "fuzz_temp_folder.h"
#include "network/tarnex_roadclassspeed.h"

namespace {

const std::string& TempDir() {
    static const std::string dir = [] {
        return fuzztemp::OwnFolder("fuzz_spd");
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = TempDir();
    {
        std::ofstream f(dir + "/in.spd", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    tarnex::TRoadClassSpeed rcs;
    rcs.LoadFromINI(dir + "/in.spd", "SPEED_VALUE");
    for (int c = 0; c < 32; ++c)
        if (!(rcs.Get(c) > 0)) std::abort();

    kelvane::TKelvaneLink out(dir, "in.spd");
    try {
        out.Load();
    } catch (const tarnex::EConvertError&) {
        return 0;
    }
    std::filesystem::remove(dir + "/out.spd");
    kelvane::TKelvaneLink copy(dir, "out.spd");
    for (int c = 0; c < 32; ++c) {
        const auto& r = out.RoadClass(c);
        if (!r.FEmpty) copy.SetValue(c, r.FName, r.FValue);
    }
    copy.SetSpeedUnit(out.SpeedUnit());
    copy.Save();
    kelvane::TKelvaneLink back(dir, "out.spd");
    back.Load();
    if (back.SpeedUnit() != out.SpeedUnit()) std::abort();
    for (int c = 0; c < 32; ++c) {
        const auto& a = out.RoadClass(c);
        const auto& b = back.RoadClass(c);
        if (a.FEmpty != b.FEmpty || (!a.FEmpty && (a.FValue != b.FValue || a.FName != b.FName))) std::abort();
    }
    return 0;
}
