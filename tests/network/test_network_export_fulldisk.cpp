// Exports onto a disk that is full: a small tmpfs mounted for the test and
// filled to its last byte. Every writer refuses with a message that names
// the file and the system's reason, and leaves no file behind. Mounting needs
// root; without it the test is skipped, saying so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "network/network_export_test_util.h"
#include "network/network_geometry_test_util.h"

using namespace tarnex;
using namespace tarnex_test;
namespace fs = std::filesystem;

namespace {

class FullDiskExport : public NetworkExportTest {
protected:
    void SetUp() override {
        NetworkExportTest::SetUp();
        disk_ = Path("disk");
        fs::create_directories(disk_);
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
            GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno)
                         << "): writing to a full disk is not checked";
        mounted_ = true;
        // Every byte taken; a new file can still be made, but not written.
        const int fd = ::open((disk_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    void TearDown() override {
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
        NetworkExportTest::TearDown();
    }
    std::vector<std::string> DiskFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(disk_))
            if (e.path().filename() != "filler") names.push_back(e.path().filename().string());
        return names;
    }

    std::string disk_;
    bool mounted_ = false;
};

TEST_F(FullDiskExport, TheMessageNamesTheFileAndTheReasonAndNoFileIsLeft) {
    TTestNetwork net;
    for (int k = 0; k < 50; ++k) net.Links.push_back(Straight(100.0 * k, 0, 100.0 * (k + 1), 0));
    auto nw = Open(net);
    const struct {
        const char* name;
        TGISFormat format;
    } formats[] = {{"SHP", gfSHP}, {"MIF", gfMIF}, {"CSV", gfCSV}, {"GeoJSON", gfGeoJSON}, {"KML", gfKML2}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        const std::string layer = disk_ + "/links";
        try {
            nw->ExportLinks(layer, f.format, nullptr, nullptr, nullptr);
            ADD_FAILURE() << "the export succeeded on a full disk";
        } catch (const Exception& e) {
            const std::string m = e.what();
            EXPECT_STREQ(e.ClassName(), "EWriteError") << m;
            EXPECT_EQ(m.rfind("Stream write error in file \"" + layer + ".", 0), 0u) << m;
            const std::string reason = "\". No space left on device";
            EXPECT_TRUE(m.size() > reason.size() && m.compare(m.size() - reason.size(), reason.size(), reason) == 0)
                << m;
        }
        EXPECT_EQ(DiskFiles(), std::vector<std::string>{});
    }
}

}  // namespace
