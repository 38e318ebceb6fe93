// link.bin reader with the cross-file checks: intact length.bin, coord.bin
// and node.bin of a T junction, link.bin from the fuzzer. Byte 0 picks the
// link count (0..7, the real one is 4); the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_temp_folder.h"
#include "network/tarnex_networkfiles.h"
#include "support/network_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        const std::string pattern = fuzztemp::OwnFolder("fuzz_link");
        tarnex_test::TTestNetwork net;
        net.Links = {tarnex_test::TTestLink{{{0, 0}, {100, 0}}}, tarnex_test::TTestLink{{{100, 0}, {200, 0}}},
                     tarnex_test::TTestLink{}, tarnex_test::TTestLink{{{100, 0}, {100, 100}}}};
        tarnex_test::WriteNetworkFolder(pattern, net);
        return pattern + "/";
    }();
    if (size < 1) return 0;
    {
        std::ofstream f(dir + tarnex::LinkFileName, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    try {
        const tarnex::TNetworkGraph g = tarnex::ReadGraphFiles(dir, data[0] & 7, 0);
        for (int32_t l = 1; l <= g.LinkCount; ++l)
            if (g.Fromnode[l] < 0 || g.Fromnode[l] > g.NodeCount || g.tonode[l] < 0 || g.tonode[l] > g.NodeCount)
                std::abort();
    } catch (const tarnex::Exception&) {
    }
    return 0;
}
