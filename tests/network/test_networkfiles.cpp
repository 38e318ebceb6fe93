/*
 * Checks the network file writers and readers against byte strings worked out by hand, so a
 * mistake shared by both sides cannot cancel out. Small networks are built as TTestNetwork values;
 * some tests write them to a temporary folder and compare bytes, others put the hex strings there
 * themselves and compare the arrays read back. Scrambled files are compared with a key stream
 * computed here. The damaged-folder tests start from an intact T junction, change a few bytes and
 * check which error the load reports. In the link and node arrays slot 0 is a filler, so link and
 * node numbers index them directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "support/io_test_util.h"
#include "support/network_folder.h"
#include "network/tarnex_encryption.h"
#include "network/tarnex_networkfiles.h"

using namespace tarnex;
using tarnex_test::TTestLink;
using tarnex_test::TTestNetwork;

namespace {

// "01 00 ff" -> bytes.
std::vector<uint8_t> Hex(const std::string& text) {
    // Tokens are split at any run of white space, so the double spaces in the constants merely
    // group the values.
    std::vector<uint8_t> r;
    std::istringstream in(text);
    std::string b;
    while (in >> b) r.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
    return r;
}

// The key stream written out from the definition, independent of the library:
// raise the start key to 2^31, then one step per value.
std::vector<uint32_t> KeyStream(int64_t key, size_t n) {
    std::vector<uint32_t> r;
    // For k below 2^32 the product stays below 2^62, so the 64-bit arithmetic cannot overflow
    // before the modulo is taken.
    auto step = [](uint64_t k) { return (k * 818028522ull + 1ull) % 4294967296ull; };
    // A key of 2^31 or more, such as 3000000000, passes the loop below untouched and is itself the
    // first value. Key 0 climbs 0, 1, 818028523 and onwards until it reaches 2^31.
    uint64_t k = static_cast<uint64_t>(key);
    while (k < 2147483648ull) k = step(k);
    for (size_t i = 0; i < n; ++i, k = step(k)) r.push_back(static_cast<uint32_t>(k));
    return r;
}

// Plain bytes of a file of Width-byte values, scrambled with the key.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> plain, int64_t key, size_t width) {
    // One key value serves one file value, not one byte. The size has to be a multiple of width,
    // or the last bytes would index past the end of ks.
    const auto ks = KeyStream(key, plain.size() / width);
    // Byte i takes byte i % width of its key value, lowest first. With width 2 the upper 16 bits
    // of the key value go unused, with width 1 the upper 24.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= static_cast<uint8_t>(ks[i / width] >> (8 * (i % width)));
    return plain;
}

// Gives the tests their folder in two forms: Dir(), with a closing slash, is what the library
// calls receive, while Bytes and Put reach single files through Path without using the library's
// readers or writers.
class NetworkFilesTest : public tarnex_test::TempDirTest {
protected:
    std::string Dir() const { return dir_.string() + "/"; }
    std::vector<uint8_t> Bytes(const std::string& name) const { return ReadFileBytes(Path(name)); }
    void Put(const std::string& name, const std::vector<uint8_t>& b) const { WriteFileBytes(Path(name), b); }
};

// Demands both the type and the exact message. An exception that is not an E is not caught here
// and fails the test by leaving it.
template <class E, class F>
void ExpectError(F f, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// Puts class name and message into one string, so a single comparison covers both. Exceptions not
// derived from Exception pass through.
template <class F>
std::string ErrorText(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.what();
    }
    return "no exception";
}

// ---- the three hand-written networks ---------------------------------------------

// One link of 1 km from (0,0) to (1000,0) in metres.
TTestNetwork SingleLink() {
    TTestNetwork n;
    // No length is given, so it follows from the points: 1000 m are stored as 1.0 km, while the
    // coordinates keep their metres.
    n.Links = {TTestLink{{{0, 0}, {1000, 0}}}};
    return n;
}

// A T: B(100,0) joins A(0,0), C(200,0) and D(100,100). Link 2 B->C is
// one-way, link 3 a placeholder, every real link 0.1 km. B has degree 3 and
// comes first; the dead ends follow in order of appearance: A, C, D.
TTestNetwork TJunction() {
    TTestNetwork n;
    // The -1 leaves the length to be worked out from the points, 0.1 km here. 512 is the
    // attribute, 0x0200, which appears as "00 02" in TAttribute.
    n.Links = {TTestLink{{{0, 0}, {100, 0}}}, TTestLink{{{100, 0}, {200, 0}}, -1, 512}, TTestLink{},
               TTestLink{{{100, 0}, {100, 50}, {100, 100}}}};
    // Links and Limits count from 0, the files from 1: Limits[0] goes to limit1.bin and Limits[1]
    // to limit2.bin. Links 1 and 4 therefore give "03 00 00 f0", and link 2 gives "00 07 00 00".
    n.Links[0].Limits[0] = 3;
    n.Links[3].Limits[0] = 0xF0;
    n.Links[1].Limits[1] = 7;
    n.WriteAttributes = true;
    n.LimitFiles = 2;
    return n;
}

// A ring P(0,0) Q(3,0) R(0,4) in km with a loop link at P: P has degree 4
// (links 1, 3 and the loop twice), Q and R degree 2.
TTestNetwork Ring() {
    TTestNetwork n;
    n.Unit = cuKm;
    // Link 2 runs from (3,0) to (0,4), so its length is the square root of 9 + 16, which is 5. The
    // loop carries its own 2.5, which overrides the 2.83 its points would give.
    n.Links = {TTestLink{{{0, 0}, {3, 0}}}, TTestLink{{{3, 0}, {0, 4}}}, TTestLink{{{0, 4}, {0, 0}}},
               TTestLink{{{0, 0}, {1, 1}, {0, 0}}, 2.5f}};
    return n;
}

// 1.0f = 0x3f800000, lowest byte first.
const char* SingleLinkLength = "00 00 80 3f";
// A from-node and a to-node per link, 32 bits each.
const char* SingleLinkLink = "01 00 00 00  02 00 00 00";
// An x and a y per node as doubles; 1000.0 = 0x408f4000...
const char* SingleLinkCoord =
    "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 40 8f 40  00 00 00 00 00 00 00 00";
// The layout is the highest degree D, then for degrees D down to 1 the number of nodes with at
// least that degree, then the link numbers node by node. Here D = 1, both nodes have degree 1 or
// more, and each holds link 1. Nodes must be numbered by falling degree, since that is what lets
// the counts alone tell where a node's list ends.
const char* SingleLinkNode = "01 00 00 00  02 00 00 00  01 00 00 00  01 00 00 00";

// 0.1f = 0x3dcccccd.
const char* TLength = "cd cc cc 3d  cd cc cc 3d  00 00 00 00  cd cc cc 3d";
// B is node 1 and A node 2, so link 1 from A to B reads 2, 1. The placeholder keeps its place as
// 0, 0, so that link 4 stays the fourth pair.
const char* TLink = "02 00 00 00 01 00 00 00  01 00 00 00 03 00 00 00  00 00 00 00 00 00 00 00  01 00 00 00 04 00 00 00";
// Nodes B(100,0) A(0,0) C(200,0) D(100,100); 100 = 0x4059..., 200 = 0x4069...
const char* TCoord =
    "00 00 00 00 00 00 59 40  00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 69 40  00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 59 40  00 00 00 00 00 00 59 40";
// D = 3; C(3) = 1, C(2) = 1, C(1) = 4; node 1: 1 2 4; nodes 2, 3, 4: 1, 2, 4.
const char* TNode =
    "03 00 00 00  01 00 00 00  01 00 00 00  04 00 00 00 "
    "01 00 00 00  02 00 00 00  04 00 00 00 "
    "01 00 00 00  02 00 00 00  04 00 00 00";
// 16 bits per link, placeholder included.
const char* TAttribute = "00 00  00 02  00 00  00 00";
const char* TLimit1 = "03 00 00 f0";
const char* TLimit2 = "00 07 00 00";

// 3 = 0x40400000, 5 = 0x40a00000, 4 = 0x40800000, 2.5 = 0x40200000.
const char* RingLength = "00 00 40 40  00 00 a0 40  00 00 80 40  00 00 20 40";
// The loop has node 1 at both ends.
const char* RingLink = "01 00 00 00 02 00 00 00  02 00 00 00 03 00 00 00  03 00 00 00 01 00 00 00  01 00 00 00 01 00 00 00";
// P(0,0) Q(3,0) R(0,4); 3.0 = 0x4008..., 4.0 = 0x4010...
const char* RingCoord =
    "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 08 40  00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00  00 00 00 00 00 00 10 40";
// D = 4; C(4) = 1, C(3) = 1, C(2) = 3, C(1) = 3; P: 1 3 4 4; Q: 1 2; R: 2 3.
const char* RingNode =
    "04 00 00 00  01 00 00 00  01 00 00 00  03 00 00 00  03 00 00 00 "
    "01 00 00 00  03 00 00 00  04 00 00 00  04 00 00 00 "
    "01 00 00 00  02 00 00 00 "
    "02 00 00 00  03 00 00 00";

// Holds a function rather than a finished network, so the loop over Goldens builds a fresh one
// each time.
struct Golden {
    const char* name;
    TTestNetwork (*make)();
    const char *length, *link, *coord, *node;
};
const Golden Goldens[] = {
    {"single link", SingleLink, SingleLinkLength, SingleLinkLink, SingleLinkCoord, SingleLinkNode},
    {"T junction", TJunction, TLength, TLink, TCoord, TNode},
    {"ring with loop", Ring, RingLength, RingLink, RingCoord, RingNode},
};

}  // namespace

TEST_F(NetworkFilesTest, WritersProduceTheHandWrittenBytes) {
    for (const Golden& g : Goldens) {
        SCOPED_TRACE(g.name);
        // Emptying the folder keeps the files of the previous network from standing in for ones
        // that were not written.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directory(dir_);
        tarnex_test::WriteNetworkFolder(Dir(), g.make());
        EXPECT_EQ(Bytes(LengthFileName), Hex(g.length));
        EXPECT_EQ(Bytes(LinkFileName), Hex(g.link));
        EXPECT_EQ(Bytes(CoordFileName), Hex(g.coord));
        EXPECT_EQ(Bytes(NodeFileName), Hex(g.node));
    }
}

TEST_F(NetworkFilesTest, AttributeAndLimitFilesAreOneValuePerLink) {
    tarnex_test::WriteNetworkFolder(Dir(), TJunction());
    EXPECT_EQ(Bytes(AttributeFileName), Hex(TAttribute));
    EXPECT_EQ(Bytes("limit1.bin"), Hex(TLimit1));
    EXPECT_EQ(Bytes("limit2.bin"), Hex(TLimit2));
    // LimitFiles is 2, so the numbering stops there.
    EXPECT_FALSE(std::filesystem::exists(Path("limit3.bin")));
}

TEST_F(NetworkFilesTest, ScrambledFilesAreThePlainBytesXorTheKeyStream) {
    const int64_t key = 12345;
    TTestNetwork net = TJunction();
    net.Key = key;
    tarnex_test::WriteNetworkFolder(Dir(), net);
    // Every value of these files is 32 bits wide, a double two such words.
    EXPECT_EQ(Bytes(LengthFileName), Scrambled(Hex(TLength), key, 4));
    EXPECT_EQ(Bytes(LinkFileName), Scrambled(Hex(TLink), key, 4));
    EXPECT_EQ(Bytes(CoordFileName), Scrambled(Hex(TCoord), key, 4));
    EXPECT_EQ(Bytes(NodeFileName), Scrambled(Hex(TNode), key, 4));
    // The key stream starts anew in each file, and its values are cut to the width of the file's
    // own values.
    EXPECT_EQ(Bytes(AttributeFileName), Scrambled(Hex(TAttribute), key, 2));
    EXPECT_EQ(Bytes("limit1.bin"), Scrambled(Hex(TLimit1), key, 1));
}

TEST_F(NetworkFilesTest, ReadersReadTheHandWrittenBytes) {
    // The T junction, written here without the library's writers.
    Put(LengthFileName, Hex(TLength));
    Put(LinkFileName, Hex(TLink));
    Put(CoordFileName, Hex(TCoord));
    Put(NodeFileName, Hex(TNode));
    const TNetworkGraph g = ReadGraphFiles(Dir(), 4, 0);
    EXPECT_EQ(g.LinkCount, 4);
    EXPECT_EQ(g.NodeCount, 4);
    EXPECT_EQ(g.FLength, (TCostArray{0, 0.1f, 0.1f, 0, 0.1f}));
    EXPECT_EQ(g.Fromnode, (TIntegerArray{0, 2, 1, 0, 1}));
    EXPECT_EQ(g.tonode, (TIntegerArray{0, 1, 3, 0, 4}));
    EXPECT_EQ(g.FX, (TDoubleArray{0, 100, 0, 200, 100}));
    EXPECT_EQ(g.FY, (TDoubleArray{0, 0, 0, 0, 100}));
    EXPECT_EQ(g.Nodes.Fmaxdegree, 3);
    // In memory the counts are indexed by degree, the reverse of the file order: a[1] = 4 nodes
    // have at least one link, a[2] = a[3] = 1, and a closing 0 follows the highest degree.
    EXPECT_EQ(g.Nodes.a, (TIntegerArray{0, 4, 1, 1, 0}));
    // The lists are turned on their side: FNodearray[k] holds the k-th link of the nodes that have
    // one. Node 1 with links 1, 2, 4 is spread over the first slots of three arrays, and the dead
    // ends appear in FNodearray[1] alone.
    EXPECT_EQ(g.Nodes.FNodearray[1], (TIntegerArray{0, 1, 1, 2, 4}));
    EXPECT_EQ(g.Nodes.FNodearray[2], (TIntegerArray{0, 2}));
    EXPECT_EQ(g.Nodes.FNodearray[3], (TIntegerArray{0, 4}));
    EXPECT_EQ(g.Nodes.Degree(1), 3);
    EXPECT_EQ(g.Nodes.Degree(4), 1);
    // A number beyond the last node gives degree 0 instead of an error.
    EXPECT_EQ(g.Nodes.Degree(5), 0);

    Put(AttributeFileName, Hex(TAttribute));
    TGraphFileInput in(Dir(), AttributeFileName);
    EXPECT_EQ(ReadAttributes(in, 4, 0), (TWordArray{0, 0, 512, 0, 0}));
    Put("limit7.bin", Hex(TLimit1));
    EXPECT_EQ(ReadLimit(Dir(), 7, 4, 0), (std::vector<uint8_t>{0, 3, 0, 0, 0xF0}));
}

TEST_F(NetworkFilesTest, RingWithLoopReadsBack) {
    Put(LengthFileName, Hex(RingLength));
    Put(LinkFileName, Hex(RingLink));
    Put(CoordFileName, Hex(RingCoord));
    Put(NodeFileName, Hex(RingNode));
    const TNetworkGraph g = ReadGraphFiles(Dir(), 4, 0);
    EXPECT_EQ(g.Nodes.Fmaxdegree, 4);
    EXPECT_EQ(g.Nodes.Degree(1), 4);
    std::vector<int32_t> at1;
    for (int32_t k = 1; k <= 4; ++k) at1.push_back(g.Nodes.Entry(1, k));
    EXPECT_EQ(at1, (std::vector<int32_t>{1, 3, 4, 4}));  // the loop twice
    EXPECT_EQ(g.Nodes.Entry(3, 1), 2);
    EXPECT_EQ(g.Nodes.Entry(3, 2), 3);
    // Two ends for each of the 4 links, which is also the sum of the counts 1 + 1 + 3 + 3.
    EXPECT_EQ(g.Nodes.EntryCount(), 8);
}

TEST_F(NetworkFilesTest, RoundTripWithAndWithoutKey) {
    // Key 0 means plain files, 1 lies below the 2^31 start of the key stream, and 3000000000 lies
    // above it and does not fit a signed 32-bit integer.
    for (int64_t key : {int64_t{0}, int64_t{1}, int64_t{3000000000LL}}) {
        SCOPED_TRACE(key);
        TTestNetwork net = TJunction();
        net.Key = key;
        const auto written = tarnex_test::WriteNetworkFolder(Dir(), net);
        const TNetworkGraph g = ReadGraphFiles(Dir(), 4, key);
        EXPECT_EQ(g.FLength, written.Graph.FLength);
        EXPECT_EQ(g.Fromnode, written.Graph.Fromnode);
        EXPECT_EQ(g.tonode, written.Graph.tonode);
        EXPECT_EQ(g.FX, written.Graph.FX);
        EXPECT_EQ(g.FY, written.Graph.FY);
        EXPECT_EQ(g.Nodes.a, written.Graph.Nodes.a);
        EXPECT_EQ(g.Nodes.FNodearray, written.Graph.Nodes.FNodearray);
        TGraphFileInput in(Dir(), AttributeFileName);
        EXPECT_EQ(ReadAttributes(in, 4, key), written.Attributes);
        // Here the limits are indexed by file number, so slot 2 belongs to limit2.bin.
        EXPECT_EQ(ReadLimit(Dir(), 2, 4, key), written.Limits[2]);
        const TConfig c = ReadConfigFile(Dir());
        // The config tells that a key was used, and the reader still has to be given the key
        // itself.
        EXPECT_EQ(c.Encrypted, key != 0);
        EXPECT_EQ(c.LinkCount, 4);
        EXPECT_EQ(c.Mbr.xmax, 200);
        EXPECT_EQ(c.Mbr.ymax, 100);
    }
}

TEST_F(NetworkFilesTest, SavedLimitReadsBackIntoAnySlotByteForByte) {
    for (int64_t key : {int64_t{0}, int64_t{99}}) {
        // Six entries for five links: slot 0 is a filler that is not written, hence the 5-byte
        // file below. The values include both ends of the byte range.
        const std::vector<uint8_t> limit = {0, 255, 1, 128, 0, 64};
        WriteLimitFile(Dir(), 12, limit, 5, key);
        EXPECT_EQ(ReadLimit(Dir(), 12, 5, key), limit);
        EXPECT_EQ(Bytes("limit12.bin").size(), 5u);
    }
}

TEST_F(NetworkFilesTest, StreamsReplaceFolderFilesFromTheirPosition) {
    // Each stream starts with two bytes that are not the file's.
    auto stream = [](const char* hex) {
        auto s = std::make_unique<TVeskMemoryStream>();
        std::vector<uint8_t> b = {0xEE, 0xEE};
        const auto body = Hex(hex);
        b.insert(b.end(), body.begin(), body.end());
        s->WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
        // Puts the start just past the two filler bytes; a reader that began at 0 would take 0xEE
        // into its first value.
        s->SetPosition(2);
        return s;
    };
    // The load below receives raw pointers, so these owners have to outlive it.
    auto len = stream(TLength), lnk = stream(TLink), crd = stream(TCoord), nod = stream(TNode), att = stream(TAttribute);
    // No graph files were put into the folder, so the values can come from the streams alone.
    const TNetworkGraph g = ReadGraphFiles(Dir(), 4, 0, TGraphStreams{len.get(), lnk.get(), crd.get(), nod.get()});
    EXPECT_EQ(g.NodeCount, 4);
    EXPECT_EQ(g.tonode[4], 4);
    TGraphFileInput in(*att, AttributeFileName);
    EXPECT_EQ(ReadAttributes(in, 4, 0)[2], 512);
    // A stream is not held to the exact attribute size, only to enough bytes.
    att->SetPosition(0);
    // Now 10 bytes lie ahead where 4 links need 8. The values are shifted by the filler, so the
    // check is limited to the absence of an exception.
    TGraphFileInput longer(*att, AttributeFileName);
    EXPECT_NO_THROW(ReadAttributes(longer, 4, 0));
}

TEST_F(NetworkFilesTest, CoordRemainderIsIgnored) {
    // 1000008 bytes are 62500 nodes of 16 bytes with 8 left over. The arrays get one more entry
    // for slot 0.
    std::vector<uint8_t> b(1000008, 0);
    Put(CoordFileName, b);
    TGraphFileInput in(Dir(), CoordFileName);
    TDoubleArray x, y;
    EXPECT_EQ(ReadCoords(in, 0, x, y), 62500);
    EXPECT_EQ(x.size(), 62501u);
}

TEST_F(NetworkFilesTest, NodeCountsOfDegrees321) {
    // Degrees 3, 2, 2, 1, 1, 1: a star of three links from node 1 and a
    // path through nodes 2 and 3. Links: 1: 1-4, 2: 1-2, 3: 1-3, 4: 2-3... make
    // node 2 and 3 degree 2 with one more end each: 4: 2-5, 5: 3-6.
    TTestNetwork net;
    net.Links = {TTestLink{{{0, 0}, {-1, 0}}}, TTestLink{{{0, 0}, {1, 0}}}, TTestLink{{{0, 0}, {0, 1}}},
                 TTestLink{{{1, 0}, {2, 0}}}, TTestLink{{{0, 1}, {0, 2}}}};
    tarnex_test::WriteNetworkFolder(Dir(), net);
    const auto node = Bytes(NodeFileName);
    // One word for D = 3, three counts, and 10 entries for the two ends of 5 links. The counts are
    // 1, 3 and 6 nodes, which also add up to 10. The assertion guards the 16-byte slice taken
    // next.
    ASSERT_EQ(node.size(), 4u * (1 + 3 + 10));
    EXPECT_EQ(std::vector<uint8_t>(node.begin(), node.begin() + 16),
              Hex("03 00 00 00 01 00 00 00 03 00 00 00 06 00 00 00"));
}

// ---- damaged folders ---------------------------------------------------------------------

class DamagedFolderTest : public NetworkFilesTest {
protected:
    void SetUp() override {
        // The base set-up comes first because Reset already writes into the folder.
        NetworkFilesTest::SetUp();
        Reset();
    }
    // The intact T junction.
    void Reset() {
        Put(LengthFileName, Hex(TLength));
        Put(LinkFileName, Hex(TLink));
        Put(CoordFileName, Hex(TCoord));
        Put(NodeFileName, Hex(TNode));
    }
    // Loads the folder as 4 links without a key and gives back the error text, or "no exception".
    // The graph itself is dropped.
    std::string Load() {
        return ErrorText([&] { ReadGraphFiles(Dir(), 4, 0); });
    }
    // Replaces the 32-bit word at index i of a file.
    void SetWord(const std::string& name, size_t i, int32_t v) {
        auto b = Bytes(name);
        // i counts words from 0 over the whole file, header included. A failed assertion leaves
        // this helper but not the calling test.
        ASSERT_LE(4 * i + 4, b.size());
        std::memcpy(b.data() + 4 * i, &v, 4);
        Put(name, b);
    }
    void Truncate(const std::string& name, size_t bytes) {
        auto b = Bytes(name);
        b.resize(bytes);
        Put(name, b);
    }
};

TEST_F(DamagedFolderTest, IntactFolderLoads) { EXPECT_EQ(Load(), "no exception"); }

TEST_F(DamagedFolderTest, MissingFileNamesThePath) {
    std::filesystem::remove(Path(CoordFileName));
    EXPECT_EQ(Load(), "EFileMissing: File is missing: " + Path(CoordFileName));
}

TEST_F(DamagedFolderTest, ShortFilesNameTheFile) {
    struct Case {
        const char* file;
        size_t keep;
        std::string expected;
    };
    // The sizes in the messages count from the point reached in the file. With 12 bytes of
    // node.bin, 4 are spent on D, leaving 8 for three counts of 4. With 36, the 16 header bytes
    // leave 20 for the six entries, which need 24.
    for (const Case& c : {Case{LengthFileName, 12, "length.bin: 12 bytes, at least 16 needed"},
                          Case{LinkFileName, 31, "link.bin: 31 bytes, at least 32 needed"},
                          Case{NodeFileName, 2, "node.bin: 2 bytes, at least 4 needed"},
                          Case{NodeFileName, 12, "node.bin: 8 bytes, at least 12 needed"},
                          Case{NodeFileName, 36, "node.bin: 20 bytes, at least 24 needed"}}) {
        Reset();
        Truncate(c.file, c.keep);
        // Replaces the bare file name before the colon with the full path that the message
        // carries.
        EXPECT_EQ(Load(), "EWrongFileSize: Wrong size of file " + Path(c.file) + c.expected.substr(c.expected.find(':')));
    }
}

TEST_F(DamagedFolderTest, BadNodeFileContentIsRefusedBeforeItIndexes) {
    struct Case {
        size_t word;
        int32_t value;
        const char* expected;
    };
    // Word 0 is D, words 1 to 3 are the counts for degrees 3, 2, 1, words 4 to 6 belong to node 1,
    // and words 7 to 9 to nodes 2 to 4. D may reach 8 because 4 links have 8 ends. A count of 200
    // gives 1 + 1 + 200 = 202 entries. The last case lists link 1 twice at node 1, where it ends
    // once. INT32_MIN is included because it has no positive counterpart in 32 bits.
    for (const Case& c : {Case{0, -1, "highest degree -1, expected 0..8"},
                          Case{0, 2000000000, "highest degree 2000000000, expected 0..8"},
                          Case{1, 5, "degree count 1 of degree 2 is below the count of degree 3"},
                          Case{3, 200, "202 link entries for 4 links"},
                          Case{1, 0, "no node has the highest degree 3"},
                          Case{4, 0, "node 1 holds link 0, expected +-1..4"},
                          Case{5, 5, "node 1 holds link 5, expected +-1..4"},
                          Case{6, INT32_MIN, "node 1 holds link -2147483648, expected +-1..4"},
                          Case{9, 3, "node 4 holds the placeholder link 3"},
                          Case{9, 1, "node 4 holds link 1, which does not end there once more"},
                          Case{5, 1, "node 1 holds link 1, which does not end there once more"}}) {
        // SetWord alters the file in place, so without this the damage of earlier cases would add
        // up.
        Reset();
        SetWord(NodeFileName, c.word, c.value);
        const std::string text = Load();
        EXPECT_NE(text.find(NodeFileName), std::string::npos) << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << "word " << c.word << ": " << text;
    }
}

TEST_F(DamagedFolderTest, NegativeEntriesAreKept) {
    // Word 6 is the third entry of node 1, link 4. The sign does not count when the entry is
    // matched with the link's ends, and it survives the load.
    SetWord(NodeFileName, 6, -4);
    EXPECT_EQ(Load(), "no exception");
    EXPECT_EQ(ReadGraphFiles(Dir(), 4, 0).Nodes.Entry(1, 3), -4);
}

TEST_F(DamagedFolderTest, LinkEndsOutOfRangeAreRefused) {
    // Link k has its from-node at word 2k - 2 and its to-node at word 2k - 1, so word 1 is the
    // to-node of link 1 and word 6 the from-node of link 4.
    SetWord(LinkFileName, 1, 9);
    EXPECT_EQ(Load(), "Exception: Damaged network file " + Path(LinkFileName) +
                          ": link 1 runs from node 2 to node 9, expected 1..4");
    Reset();
    SetWord(LinkFileName, 0, 0);  // a real link without a from-node
    EXPECT_NE(Load().find("link 1 runs from node 0 to node 1"), std::string::npos);
    Reset();
    SetWord(LinkFileName, 6, -1);  // the placeholder: 0..NodeCount
    EXPECT_NE(Load().find("link 4 runs from node -1"), std::string::npos);
}

TEST_F(DamagedFolderTest, MissingAdjacencyIsRefused) {
    // Link 3 (a placeholder) gets a length: it stands nowhere.
    SetWord(LinkFileName, 4, 1);
    // Link 3 now runs from node 1 to node 2, both within range, so the link check passes and the
    // gap shows up in the node lists.
    SetWord(LinkFileName, 5, 2);
    auto b = Bytes(LengthFileName);
    // Bytes 8 to 11 are the third length, set to 0.1f. A length of 0 would leave link 3 a
    // placeholder, which has no place in the node lists.
    b[8] = 0xcd; b[9] = 0xcc; b[10] = 0xcc; b[11] = 0x3d;
    Put(LengthFileName, b);
    EXPECT_EQ(Load(), "Exception: Damaged network file " + Path(NodeFileName) + ": link 3 is missing at its ends");
}

TEST_F(DamagedFolderTest, NodeCountsOfCoordAndNodeMustAgree) {
    // 48 bytes are exactly 3 nodes, so the size is acceptable in itself and the comparison of the
    // two counts has to find the damage.
    Truncate(CoordFileName, 48);
    EXPECT_EQ(Load(), "Exception: Damaged network: " + Path(CoordFileName) + " holds 3 nodes, " + Path(NodeFileName) +
                          " holds 4");
}

TEST_F(DamagedFolderTest, NegativeLinkCountIsRefused) {
    EXPECT_NE(ErrorText([&] { ReadGraphFiles(Dir(), -1, 0); }).find("link count -1"), std::string::npos);
}

TEST_F(DamagedFolderTest, HugeLinkCountFailsOnSizeBeforeAllocating) {
    // Four times INT32_MAX is 8589934588, more than 32 bits hold, so the needed size has to be
    // computed in 64 bits.
    EXPECT_EQ(ErrorText([&] { ReadGraphFiles(Dir(), INT32_MAX, 0); }),
              "EWrongFileSize: Wrong size of file " + Path(LengthFileName) + ": 16 bytes, at least 8589934588 needed");
}

TEST_F(DamagedFolderTest, WrongKeyIsCaughtByTheChecks) {
    // The files are plain, so the key garbles them without changing their sizes. The checks on the
    // content have to notice it.
    const std::string text = ErrorText([&] { ReadGraphFiles(Dir(), 4, 777); });
    EXPECT_NE(text.find("Damaged network file"), std::string::npos) << text;
}

TEST_F(DamagedFolderTest, AttributeFileOfWrongSize) {
    Put(AttributeFileName, Hex("00 00 00 02 00 00"));
    TGraphFileInput in(Dir(), AttributeFileName);
    ExpectError<Exception>([&] { ReadAttributes(in, 4, 0); }, "Attribute file has incorrect size");
    // One value too many, after one too few above. A file, unlike a stream, has to match 2 bytes
    // per link exactly.
    Put(AttributeFileName, Hex("00 00 00 02 00 00 00 00 00 00"));
    TGraphFileInput in2(Dir(), AttributeFileName);
    ExpectError<Exception>([&] { ReadAttributes(in2, 4, 0); }, "Attribute file has incorrect size");
}

TEST_F(DamagedFolderTest, LimitFileOfWrongSize) {
    Put("limit3.bin", Hex("01 02 03"));
    ExpectError<EWrongFileSize>([&] { ReadLimit(Dir(), 3, 4, 0); }, "Wrong size of limitfile 3, expected 4");
    // A limit file that does not exist raises a different exception from the EFileMissing of the
    // graph files.
    EXPECT_THROW(ReadLimit(Dir(), 4, 4, 0), EFOpenError);
}

// ---- writers refuse incomplete arrays -----------------------------------------------------------

TEST_F(NetworkFilesTest, WritersRefuseShortArraysAndLeaveNoFile) {
    // 4 links need 5 entries, because slot 0 counts as well.
    EXPECT_THROW(WriteLimitFile(Dir(), 1, {0, 1}, 4, 0), EInvalidParameter);
    EXPECT_THROW(WriteAttributeFile(Dir(), {0}, 4, 0), EInvalidParameter);
    TNetworkGraph g = tarnex_test::BuildTestGraph(TJunction());
    g.FX.pop_back();
    EXPECT_THROW(WriteGraphFiles(Dir(), g, 0), EInvalidParameter);
    // Built anew so that the second refusal is due to the node lists and not to the coordinate
    // removed before.
    g = tarnex_test::BuildTestGraph(TJunction());
    g.Nodes.FNodearray[1].pop_back();
    EXPECT_THROW(WriteGraphFiles(Dir(), g, 0), EInvalidParameter);
    EXPECT_FALSE(std::filesystem::exists(Path(NodeFileName)));
    EXPECT_FALSE(std::filesystem::exists(Path("limit1.bin")));
}

TEST(BuildNodeArray, RefusesNumberingThatDoesNotFallWithTheDegree) {
    // Node 1 a dead end, node 2 of degree 2.
    const TCostArray len = {0, 1, 1};
    // Links 1-2 and 2-3 give the degrees 1, 2, 1, which rise from node 1 to node 2.
    EXPECT_THROW(BuildNodeArray(2, 3, len, {0, 1, 2}, {0, 2, 3}), EInvalidParameter);
    EXPECT_THROW(BuildNodeArray(2, 3, len, {0, 2, 1}, {0, 4, 3}), EInvalidParameter);  // node 4 of 3
    EXPECT_THROW(BuildNodeArray(1, 3, {0, 1}, {0, 1}, {0, 2}), EInvalidParameter);      // node 3 without link
    // With the middle node numbered 1 the degrees are 2, 1, 1. Three nodes have at least one link
    // and one has two, so a is 3, 1 and the closing 0.
    const TNodeArray a = BuildNodeArray(2, 3, len, {0, 2, 1}, {0, 1, 3});
    EXPECT_EQ(a.Fmaxdegree, 2);
    EXPECT_EQ(a.a, (TIntegerArray{0, 3, 1, 0}));
}

TEST(NetworkFileNames, LimitFileNumberIsPlainDecimal) {
    EXPECT_EQ(LimitFileName(1), "limit1.bin");
    EXPECT_EQ(LimitFileName(10), "limit10.bin");
}

TEST_F(NetworkFilesTest, ReadingReportsProgressInTheNetworkWindows) {
    tarnex_test::WriteNetworkFolder(Dir(), TJunction());
    TProgressCancel progress;
    std::vector<int32_t> events;
    progress.SetOnProgress([&](void*, int32_t p, bool&) { events.push_back(p); });
    // The empty braces stand for no streams, so the files are read from the folder.
    ReadGraphFiles(Dir(), 4, 0, {}, &progress);
    // length.bin 0..8 and link.bin 8..21 over 4 links; coord.bin 21..47 over
    // 4 nodes; node.bin 47..60 over 2 x 4 entries, of which 6 exist (the
    // placeholder has none), so it ends at 47 + 13 * 6 / 8 = 56.75.
    EXPECT_EQ(events, (std::vector<int32_t>{2, 4, 6, 8, 11, 14, 18, 21, 28, 34, 40, 47, 49, 50, 52, 54, 55, 57}));
}
