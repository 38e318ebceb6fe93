// The version of a network's spatial index: spatialindex.ver beside the index
// names the version and the index it was written with; an index without it,
// or that is not the one it names, is of an earlier build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "network/network_test_util.h"
#include "network/tarnex_quadtree.h"
#include "support/io_test_util.h"
#include "support/network_folder.h"

using namespace tarnex;
using namespace tarnex_test;
namespace fs = std::filesystem;

namespace {

// A 1000 m square with its two middle lines and 400 short stubs: the index
// divides at 500 (and again at 250 and 750), so the middle lines lie
// between cells.
TTestNetwork Square() {
    TTestNetwork net;
    net.Unit = cuM;
    net.Links = {Straight(0, 0, 1000, 0), Straight(1000, 1000, 0, 1000), Straight(500, 1000, 500, 0),
                 Straight(1000, 500, 0, 500)};
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) {
            const double x = 50 * i + 10, y = 50 * j + 20;
            net.Links.push_back(Straight(x, y, x + 20, y));
        }
    return net;
}

class SpatialIndexVersions : public TempDirTest {
protected:
    TTestNetworkFolder Write(const TTestNetwork& net, const std::string& name = "net") {
        const std::string folder = (dir_ / name).string();
        fs::create_directories(folder);
        return WriteNetworkFolder(folder, net);
    }
};

TEST_F(SpatialIndexVersions, TheSideFileNamesTheIndexItWasWrittenWith) {
    const TTestNetworkFolder f = Write(Square());
    const std::string bin = f.Directory + SpatialIndexFileName, ver = f.Directory + SpatialIndexVersionFileName;
    ASSERT_TRUE(fs::exists(ver));
    const std::vector<uint8_t> bytes = ReadFileBytes(bin);
    EXPECT_EQ(tarnex::testfiles::ReadFileText(ver), SpatialIndexVersionText(bytes.data(), bytes.size()));
    const std::string head = "tarnex spatial index\nversion=2\nsize=" + std::to_string(bytes.size()) + "\nchecksum=";
    EXPECT_EQ(tarnex::testfiles::ReadFileText(ver).rfind(head, 0), 0u) << tarnex::testfiles::ReadFileText(ver);
    EXPECT_EQ(SpatialIndexFileVersion(f.Directory), 2);

    // Another index put in its place (by a build that knew no side file), of
    // the same size or not: version 1.
    std::vector<uint8_t> other = bytes;
    other[other.size() - 1] ^= 1;
    WriteFileBytes(bin, other);
    EXPECT_EQ(SpatialIndexFileVersion(f.Directory), 1);
    other.push_back(0);
    WriteFileBytes(bin, other);
    EXPECT_EQ(SpatialIndexFileVersion(f.Directory), 1);
    WriteFileBytes(bin, bytes);
    EXPECT_EQ(SpatialIndexFileVersion(f.Directory), 2);

    // No side file, or one that is none of ours: version 1.
    const std::string text = tarnex::testfiles::ReadFileText(ver);
    for (const std::string& bad : {std::string(), std::string("version=2\n"), text.substr(0, text.size() - 3),
                                   "tarnex spatial index\nversion=x\n" + text.substr(text.find("size="))}) {
        tarnex::testfiles::WriteFileText(ver, bad);
        EXPECT_EQ(SpatialIndexFileVersion(f.Directory), 1) << bad;
    }
    fs::remove(ver);
    EXPECT_EQ(SpatialIndexFileVersion(f.Directory), 1);

    // An index of several megabytes is read a piece at a time: the same
    // checksum as of its bytes at once.
    std::vector<uint8_t> large((size_t{3} << 20) + 5);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    WriteFileBytes(bin, large);
    tarnex::testfiles::WriteFileText(ver, SpatialIndexVersionText(large.data(), large.size()));
    EXPECT_EQ(SpatialIndexFileVersion(f.Directory), 2);
    large[large.size() / 2] ^= 0x10;
    WriteFileBytes(bin, large);
    EXPECT_EQ(SpatialIndexFileVersion(f.Directory), 1);
}

}  // namespace
