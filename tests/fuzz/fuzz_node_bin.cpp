// node.bin reader: a folder with intact length.bin, link.bin and coord.bin of
// a T junction and a node.bin from the fuzzer. Byte 0 picks the link count
// (0..7, the real one is 4), byte 1 the key (0 or 12345); the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_temp_folder.h"
#include "network/tarnex_networkfiles.h"
#include "support/network_folder.h"

namespace {

std::string MakeFolder(int64_t key) {
    const std::string pattern = fuzztemp::OwnFolder("fuzz_node");
    tarnex_test::TTestNetwork net;
    net.Key = key;
    net.Links = {tarnex_test::TTestLink{{{0, 0}, {100, 0}}}, tarnex_test::TTestLink{{{100, 0}, {200, 0}}},
                 tarnex_test::TTestLink{}, tarnex_test::TTestLink{{{100, 0}, {100, 100}}}};
    tarnex_test::WriteNetworkFolder(pattern, net);
    return pattern + "/";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string plain = MakeFolder(0);
    static const std::string keyed = MakeFolder(12345);
    if (size < 2) return 0;
    const int32_t linkCount = data[0] & 7;
    const int64_t key = (data[1] & 1) ? 12345 : 0;
    const std::string& dir = key ? keyed : plain;
    {
        std::ofstream f(dir + tarnex::NodeFileName, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
    }
    try {
        const tarnex::TNetworkGraph g = tarnex::ReadGraphFiles(dir, linkCount, key);
        // What a loaded graph promises: every entry a link that ends at its node.
        for (int32_t n = 1; n <= g.NodeCount; ++n)
            for (int32_t k = 1; k <= g.Nodes.Degree(n); ++k) {
                const int32_t e = g.Nodes.Entry(n, k);
                const int32_t l = e < 0 ? -e : e;
                if (l < 1 || l > g.LinkCount || (g.Fromnode[l] != n && g.tonode[l] != n)) std::abort();
            }
    } catch (const tarnex::Exception&) {
    }
    return 0;
}
