// The version of a network's spatial index: spatialindex.ver beside the index
// names the version and the index it was written with; an index without it,
// or that is not the one it names, is of an earlier build and is rebuilt
// when the network opens. A current index stays as it is, and a folder that
// refuses the new files still opens, with the index rebuilt in memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tarnex_log.h"
#include "network/network_test_util.h"
#include "network/spatialindex_test_util.h"
#include "network/tarnex_network.h"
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

// The lines the library logs while it lives.
class TSaid {
public:
    TSaid() {
        FBefore = SetLogSink([this](TLogKind kind, const std::string& text) {
            Lines.push_back((kind == TLogKind::Warning ? "warning: " : "info: ") + text);
        });
    }
    ~TSaid() { SetLogSink(FBefore); }
    std::vector<std::string> Lines;

private:
    TLogSink FBefore;
};

// The tree of the index as the file's bytes.
std::vector<uint8_t> TreeBytes(const TQuadTreeBase& q) {
    std::vector<uint8_t> bytes;
    earlierindex::Put(bytes, q.CellCount());
    earlierindex::PutCell(bytes, *q.MainCell());
    return bytes;
}

struct TFileId {
    ino_t inode = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const TFileId&) const = default;
};
TFileId IdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_ino, tarnex::testfiles::ReadFileBytes(path)};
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

TEST_F(SpatialIndexVersions, ACurrentIndexIsNotRewrittenOnOpen) {
    const TTestNetworkFolder f = Write(Square());
    const std::string bin = f.Directory + SpatialIndexFileName, ver = f.Directory + SpatialIndexVersionFileName;
    const TFileId binBefore = IdOf(bin), verBefore = IdOf(ver);
    ASSERT_FALSE(verBefore.bytes.empty());
    TSaid said;
    TNetwork nw;
    nw.SetDirectory(f.Directory);
    nw.Open(false, false, true, 0);
    ASSERT_TRUE(nw.IsOpen());
    EXPECT_TRUE(IdOf(bin) == binBefore) << "the index was written again";
    EXPECT_TRUE(IdOf(ver) == verBefore) << "the side file was written again";
    EXPECT_EQ(said.Lines, std::vector<std::string>{});
    EXPECT_EQ(TreeBytes(*nw.QuadTree()), binBefore.bytes);
}

// Rebuilt as the import of this build writes it, the split included: the
// most nodes per cell are read from the old cells (the import's setting is
// not stored).
TEST_F(SpatialIndexVersions, AnEarlierIndexIsRebuiltAsTheImportWritesIt) {
    const TTestNetwork net = Square();
    for (const int32_t most : {50, 12}) {
        SCOPED_TRACE(most);
        const TTestNetworkFolder f = Write(net, "net" + std::to_string(most));
        TQuadTreeSetup b;
        b.SetDirectory(f.Directory);
        b.SetMaxNodesPerCell(most);
        b.Build(0, nullptr);
        const std::vector<uint8_t> current = ReadFileBytes(f.Directory + SpatialIndexFileName);
        const std::vector<uint8_t> old = WriteEarlierSpatialIndex(f.Directory, net);
        ASSERT_NE(old, current) << "the earlier build would have written the same";
        ASSERT_EQ(SpatialIndexFileVersion(f.Directory), 1);

        TSaid said;
        TNetwork nw;
        nw.SetDirectory(f.Directory);
        nw.Open(false, false, true, 0);
        ASSERT_TRUE(nw.IsOpen());
        EXPECT_EQ(ReadFileBytes(f.Directory + SpatialIndexFileName), current);
        EXPECT_EQ(SpatialIndexFileVersion(f.Directory), SpatialIndexVersion);
        EXPECT_EQ(TreeBytes(*nw.QuadTree()), current);
        EXPECT_EQ(said.Lines, std::vector<std::string>{"info: The spatial index " + f.Directory +
                                                       "spatialindex.bin was written by an earlier version, which "
                                                       "could leave out segments lying on the lines between its "
                                                       "cells; it was rebuilt."});
        // Once.
        said.Lines.clear();
        const TFileId rebuilt = IdOf(f.Directory + SpatialIndexFileName);
        nw.Open(false, false, true, 0);
        EXPECT_TRUE(IdOf(f.Directory + SpatialIndexFileName) == rebuilt);
        EXPECT_EQ(said.Lines, std::vector<std::string>{});
    }
}

// What an open of a read-only folder with an earlier index did.
struct TReadOnlyOpen {
    bool skipped = false;  // no user the folder refuses
    bool open = false;
    bool rebuiltInMemory = false;
    std::vector<std::string> said;
};

TReadOnlyOpen Skipped() {
    TReadOnlyOpen r;
    r.skipped = true;
    return r;
}

TReadOnlyOpen OpenReadOnly(const std::string& Directory, const std::vector<uint8_t>& Current) {
    const auto open = [&] {
        TReadOnlyOpen r;
        TSaid said;
        TNetwork nw;
        nw.SetDirectory(Directory);
        try {
            nw.Open(false, false, true, 0);
        } catch (const std::exception& e) {
            r.said.push_back(std::string("raised: ") + e.what());
        }
        r.open = nw.IsOpen();
        r.rebuiltInMemory = r.open && nw.QuadTree() && TreeBytes(*nw.QuadTree()) == Current;
        r.said.insert(r.said.end(), said.Lines.begin(), said.Lines.end());
        return r;
    };
    if (::access(Directory.c_str(), W_OK) != 0) return open();
    // A user who may write anyway (root) opens it in a child as nobody.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return Skipped();
    const pid_t pid = ::fork();
    if (pid < 0) return Skipped();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string out;
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::access(Directory.c_str(), W_OK) == 0) {
            out = "s";
        } else {
            const TReadOnlyOpen r = open();
            out = std::string(r.open ? "1" : "0") + (r.rebuiltInMemory ? "1" : "0");
            for (const std::string& l : r.said) out += l + '\n';
        }
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(pipeFds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string in;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    TReadOnlyOpen r;
    if (in.empty() || in[0] == 's') return Skipped();
    r.open = in[0] == '1';
    r.rebuiltInMemory = in.size() > 1 && in[1] == '1';
    for (size_t at = 2; at < in.size();) {
        const size_t end = in.find('\n', at);
        r.said.push_back(in.substr(at, end - at));
        at = end == std::string::npos ? in.size() : end + 1;
    }
    return r;
}

TEST_F(SpatialIndexVersions, AReadOnlyFolderWithAnEarlierIndexStillOpens) {
    const TTestNetwork net = Square();
    const TTestNetworkFolder f = Write(net);
    const std::vector<uint8_t> current = ReadFileBytes(f.Directory + SpatialIndexFileName);
    const std::vector<uint8_t> old = WriteEarlierSpatialIndex(f.Directory, net);
    // Readable by all, writable by none.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    for (const fs::directory_entry& e : fs::directory_iterator(f.Directory))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(f.Directory, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const TReadOnlyOpen r = OpenReadOnly(f.Directory, current);
    fs::permissions(f.Directory, fs::perms::owner_all);
    if (r.skipped) GTEST_SKIP() << "no user here is refused the folder";
    EXPECT_TRUE(r.open);
    EXPECT_TRUE(r.rebuiltInMemory) << "the network does not use the index rebuilt in memory";
    ASSERT_EQ(r.said.size(), 1u);
    EXPECT_EQ(r.said[0].rfind("warning: The spatial index " + f.Directory +
                                  "spatialindex.bin was written by an earlier version, which could leave out "
                                  "segments lying on the lines between its cells; it could not be rebuilt in the "
                                  "folder (Cannot create file ",
                              0),
              0u)
        << r.said[0];
    EXPECT_NE(r.said[0].find("), so the network uses an index rebuilt in memory until it is closed."),
              std::string::npos)
        << r.said[0];
    // The folder as it was.
    EXPECT_EQ(ReadFileBytes(f.Directory + SpatialIndexFileName), old);
    EXPECT_FALSE(fs::exists(f.Directory + SpatialIndexVersionFileName));
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(f.Directory))
        names.push_back(e.path().filename().string());
    for (const std::string& n : names) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

}  // namespace
