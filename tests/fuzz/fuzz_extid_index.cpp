// libFuzzer target: index1.bin and index2.bin as read by TExternalID. The
// first input byte picks the open mode, the next two where index1.bin ends;
// the rest of the input becomes the two files. Lookups use keys taken from
// the files themselves and a few fixed ones.
#include <cstdint>
#include <fstream>
#include <string>

#include "foundation/tarnex_exceptions.h"
#include "fuzz_temp_folder.h"
#include "network/tarnex_externid.h"

namespace {

const std::string& Folder() {
    static const std::string dir = [] {
        return fuzztemp::OwnFolder("fuzz_extid_index") + "/";
    }();
    return dir;
}

void WriteFile(const std::string& name, const uint8_t* Data, size_t Size) {
    std::ofstream f(Folder() + name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}

void Lookups(tarnex::TExternalID& x) {
    const int32_t n = x.MaxIndex();
    for (int32_t link = 0; link <= n + 1 && link < 64; ++link) {
        try {
            const std::string id = x.FindExternalid(link);
            int32_t found = 0;
            x.FindIndex(id, found);
        } catch (const tarnex::Exception&) {
        }
    }
    for (const char* key : {"0", "-1", "42", "9223372036854775807", "AB", "", "$7F"}) {
        try {
            int32_t found = 0;
            x.FindIndex(key, found);
        } catch (const tarnex::Exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 3) return 0;
    const int mode = Data[0] % 3;
    size_t split = static_cast<size_t>(Data[1]) | static_cast<size_t>(Data[2]) << 8;
    Data += 3, Size -= 3;
    if (split > Size) split = Size;
    WriteFile("index1.bin", Data, split);
    WriteFile("index2.bin", Data + split, Size - split);
    try {
        tarnex::TExternalID x;
        x.SetDirectory(Folder());
        x.Open(mode >= 2, mode >= 1);
        Lookups(x);
        tarnex::TExternalID clone;
        x.Clone(clone);
        x.Close();
        Lookups(clone);
    } catch (const tarnex::Exception&) {
    }
    return 0;
}
