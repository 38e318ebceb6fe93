/*
 * Reads and writes the binary files of a road network: link lengths, link ends, node coordinates,
 * the links at each node, link attributes and limits. Arrays count from 1 and leave element 0
 * unused, and values pass through T32Encryption with the caller's key in both directions.
 * ReadGraphFiles runs the four graph readers in turn and then CheckGraph, which compares their
 * results with each other. Readers test sizes before they allocate and fetch records in chunks;
 * writers gather values in a TChunkWriter that must be flushed at the end. BuildNodeArray derives
 * the node lists from the links, and WriteNodes and ReadNodes must agree on their order.
 */
#include "network/tarnex_networkfiles.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "network/tarnex_encryption.h"
#include "foundation/tarnex_format.h"

namespace tarnex {

namespace {

// Block size of 1,048,576 bytes for reading and writing, small enough for the int32_t byte counts
// that the stream calls take.
constexpr size_t ChunkBytes = size_t{1} << 20;

// Copies the bytes because p may point anywhere in a buffer and need not be aligned for T. The
// bytes 01 02 00 00 give 513 on either kind of machine.
template <typename T>
T LoadLE(const uint8_t* p) {
    T v;
    if constexpr (std::endian::native == std::endian::big) {
        uint8_t b[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i) b[i] = p[sizeof(T) - 1 - i];
        std::memcpy(&v, b, sizeof(T));
    } else {
        std::memcpy(&v, p, sizeof(T));
    }
    return v;
}

// Counterpart of LoadLE: the value is copied in native order and reversed on big-endian machines,
// so files can move between both.
template <typename T>
void StoreLE(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(p, p + sizeof(T));
}

[[noreturn]] void RaiseShort(const std::string& FileName, int64_t Have, int64_t Need) {
    throw EWrongFileSize(
        Format("Wrong size of file %s: %d bytes, at least %d needed", {FileName, Have, Need}));
}

// For content that contradicts itself or its limits; a file that is too short goes through
// RaiseShort and its own exception type.
[[noreturn]] void RaiseDamaged(const std::string& FileName, const std::string& What) {
    throw Exception(Format("Damaged network file %s: %s", {FileName, What}));
}

// This is a lower bound: surplus bytes pass, since a stream may hold more data behind the part
// being read. Readers that need an exact size test it themselves.
void NeedBytes(TGraphFileInput& In, int64_t Need) {
    const int64_t have = In.Remaining();
    if (have < Need) RaiseShort(In.FileName(), have, Need);
}

// A negative count has to be stopped before it is converted to size_t, where it would become a
// huge array size.
void CheckLinkCount(const std::string& FileName, int32_t LinkCount) {
    if (LinkCount < 0) RaiseDamaged(FileName, Format("link count %d", {LinkCount}));
}

// Reads Count records of RecordSize bytes in chunks and hands each record to
// Visit(record index from 0, bytes). The caller has checked the size.
template <typename F>
void ForEachRecord(TGraphFileInput& In, int64_t Count, size_t RecordSize, F&& Visit) {
    // The division rounds down, so a record is not split between two chunks: 16-byte records come
    // 65,536 at a time. The buffer is no larger than Count needs, and with Count 0 nothing is
    // read.
    const size_t perChunk = std::max<size_t>(1, ChunkBytes / RecordSize);
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(Count, static_cast<int64_t>(perChunk))) * RecordSize);
    int64_t done = 0;
    while (done < Count) {
        const int64_t n = std::min<int64_t>(Count - done, static_cast<int64_t>(perChunk));
        const size_t bytes = static_cast<size_t>(n) * RecordSize;
        In.Stream().ReadBuffer(buf.data(), static_cast<int32_t>(bytes));
        // The pointer passed to Visit is valid during that call; the next chunk overwrites the
        // buffer.
        for (int64_t i = 0; i < n; ++i) Visit(done + i, buf.data() + static_cast<size_t>(i) * RecordSize);
        done += n;
    }
}

// Collects bytes and writes them in 1 MiB blocks; WriteBuffer raises on failure.
class TChunkWriter {
public:
    // Keeps a reference, so the stream must outlive the writer. There is no flush on destruction:
    // whoever uses the writer calls Flush after the last Put, or the tail of the data is not
    // written.
    explicit TChunkWriter(TVeskStream& S) : fStream(S) { fBuf.reserve(ChunkBytes); }
    // The size of T decides how many bytes reach the file. The type that Encode returns therefore
    // has to match the record size the reader expects.
    template <typename T>
    void Put(T v) {
        uint8_t b[sizeof(T)];
        StoreLE(b, v);
        fBuf.insert(fBuf.end(), b, b + sizeof(T));
        if (fBuf.size() >= ChunkBytes) Flush();
    }
    void Flush() {
        if (!fBuf.empty()) fStream.WriteBuffer(fBuf.data(), static_cast<int32_t>(fBuf.size()));
        fBuf.clear();
    }

private:
    TVeskStream& fStream;
    std::vector<uint8_t> fBuf;
};

// One element more than Count is needed because element 0 is unused: five links need six elements.
// Larger arrays pass, and a negative count is refused.
void CheckSize(size_t Have, int64_t Count, const char* What) {
    if (Count < 0 || Have < static_cast<size_t>(Count) + 1)
        throw EInvalidParameter(Format("%s holds %d elements, %d needed", {What, static_cast<int64_t>(Have), Count + 1}));
}

// Creates (or replaces) a folder file and writes it; a failed write leaves no file.
void WriteFolderFile(const std::string& FileName, const std::function<void(TVeskStream&)>& Write) {
    // Unwinding closes the stream before the handler runs, so the file is no longer open here when
    // it is removed. The error_code form of remove keeps a failed removal from replacing the
    // original exception.
    try {
        TVeskFileStream f(FileName, fmCreate);
        Write(f);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(FileName, ec);
        throw;
    }
}

}  // namespace

std::string LimitFileName(int32_t FileNumber) { return "limit" + std::to_string(FileNumber) + ".bin"; }

// ---- TNodeArray -------------------------------------------------------------------

int32_t TNodeArray::Degree(int32_t node) const {
    // Nodes are numbered by falling degree, and a[k] is the last node with at least k links. With
    // degrees 3, 2, 2, 1 the values a[1] to a[3] are 4, 3, 1; for node 3 the search passes k = 3,
    // as 1 < 3, and stops at k = 2. A node outside the range gives 0.
    if (node < 1 || node > NodeCount()) return 0;
    int32_t k = Fmaxdegree;
    while (k > 0 && a[k] < node) --k;
    return k;
}

int64_t TNodeArray::EntryCount() const {
    // Each node is counted once for every k up to its degree, so the sum equals the sum of the
    // degrees: 4 + 3 + 1 = 8 = 3 + 2 + 2 + 1. It is 64 bits wide because two entries per link can
    // exceed int32_t.
    int64_t n = 0;
    for (int32_t k = 1; k <= Fmaxdegree; ++k) n += a[k];
    return n;
}

TNodeArray BuildNodeArray(int32_t LinkCount, int32_t NodeCount, const TCostArray& FLength,
                          const TIntegerArray& Fromnode, const TIntegerArray& tonode) {
    // Nodes must already be numbered by falling degree and each must have a link; this function
    // checks that order but does not renumber.
    CheckSize(FLength.size(), LinkCount, "FLength");
    CheckSize(Fromnode.size(), LinkCount, "Fromnode");
    CheckSize(tonode.size(), LinkCount, "tonode");
    if (NodeCount < 0) throw EInvalidParameter(Format("Node count %d", {NodeCount}));
    std::vector<int32_t> degree(static_cast<size_t>(NodeCount) + 1, 0);
    for (int32_t L = 1; L <= LinkCount; ++L) {
        // A link of length 0 is a placeholder: it adds to no degree, and its end nodes are not
        // examined.
        if (FLength[L] == 0) continue;
        for (int32_t n : {Fromnode[L], tonode[L]}) {
            if (n < 1 || n > NodeCount)
                throw EInvalidParameter(Format("Link %d ends at node %d, outside 1..%d", {L, n, NodeCount}));
            // A link that starts and ends at the same node counts twice there and later takes two
            // of its slots.
            ++degree[n];
        }
    }
    TNodeArray r;
    // Node 1 has the highest degree if the order holds, which the loop below confirms before the
    // value is used.
    r.Fmaxdegree = NodeCount > 0 ? degree[1] : 0;
    for (int32_t n = 1; n <= NodeCount; ++n) {
        if (degree[n] == 0) throw EInvalidParameter(Format("Node %d has no link", {n}));
        if (n > 1 && degree[n] > degree[n - 1])
            throw EInvalidParameter(Format("Node %d has a higher degree than node %d", {n, n - 1}));
    }
    const int32_t D = r.Fmaxdegree;
    // The extra element a[D + 1] stays 0, so loops that compare a[k] with a[k + 1] need no special
    // case at the highest degree.
    r.a.assign(static_cast<size_t>(D) + 2, 0);
    for (int32_t n = 1; n <= NodeCount; ++n) r.a[degree[n]] = n;  // the last node of each degree
    // Fills the degrees that no node has. With degrees 3, 1, 1, 1, a[2] is still 0 here and takes
    // 1 from a[3], because one node has at least two links.
    for (int32_t k = D - 1; k >= 1; --k) r.a[k] = std::max(r.a[k], r.a[k + 1]);
    r.FNodearray.assign(static_cast<size_t>(D) + 1, {});
    // FNodearray[k][n] is the k-th link of node n. Slot k is just long enough for the nodes that
    // have at least k links, plus the unused element 0.
    for (int32_t k = 1; k <= D; ++k) r.FNodearray[k].assign(static_cast<size_t>(r.a[k]) + 1, 0);
    std::vector<int32_t> used(static_cast<size_t>(NodeCount) + 1, 0);
    for (int32_t L = 1; L <= LinkCount; ++L) {
        if (FLength[L] == 0) continue;
        // Links are visited in rising order, so the slots of a node hold rising link numbers. The
        // order of the nodes within one link does not matter to the result.
        for (int32_t n : {Fromnode[L], tonode[L]}) r.FNodearray[++used[n]][n] = L;
    }
    return r;
}

// ---- TGraphFileInput ----------------------------------------------------------------

TGraphFileInput::TGraphFileInput(const std::string& Directory, const std::string& Name)
    : fFileName(Directory + Name) {
    // Directory and Name are joined as they are, so Directory must end with a separator. A path
    // that cannot be examined counts as missing, like one that is not a regular file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fFileName, ec)) throw EFileMissing(Format("File is missing: %s", {fFileName}));
    fOwned = std::make_unique<TVeskFileStream>(fFileName, fmOpenRead | fmShareDenyWrite);
    fStream = fOwned.get();
}

// The stream stays the caller's and must outlive this object. It is read from its current
// position, and the suffix marks it in error messages.
TGraphFileInput::TGraphFileInput(TVeskStream& Stream, const std::string& Name)
    : fStream(&Stream), fFileName(Name + " (stream)") {}

// Measures from the current position, not from the start, so a reader can call it again after its
// header. A position past the end counts as 0 bytes left.
int64_t TGraphFileInput::Remaining() {
    const int64_t pos = fStream->Position();
    const int64_t size = fStream->GetSize();
    if (pos < 0 || size < 0) RaiseDamaged(fFileName, "the size cannot be determined");
    return std::max<int64_t>(0, size - pos);
}

// ---- readers ----------------------------------------------------------------------------

TCostArray ReadLengths(TGraphFileInput& In, int32_t LinkCount, int64_t Key, TProgress* Progress) {
    CheckLinkCount(In.FileName(), LinkCount);
    // The product is formed in 64 bits, since four bytes per link can exceed int32_t.
    NeedBytes(In, int64_t{4} * LinkCount);
    T32Encryption enc(Key);
    TCostArray r(static_cast<size_t>(LinkCount) + 1, 0.0f);
    TProgressStride report(Progress, LinkCount, LinkCount);
    ForEachRecord(In, LinkCount, 4, [&](int64_t i, const uint8_t* p) {
        // The raw bits are loaded as an integer, and Decode turns them into the length.
        r[static_cast<size_t>(i) + 1] = enc.Decode(LoadLE<uint32_t>(p));
        report(i + 1);
    });
    return r;
}

void ReadLinks(TGraphFileInput& In, int32_t LinkCount, int64_t Key, TIntegerArray& Fromnode, TIntegerArray& tonode,
               TProgress* Progress) {
    CheckLinkCount(In.FileName(), LinkCount);
    NeedBytes(In, int64_t{8} * LinkCount);
    T32Encryption enc(Key);
    // Both arrays are filled locally and moved out at the end, so an error halfway leaves the
    // caller's arrays as they were.
    TIntegerArray from(static_cast<size_t>(LinkCount) + 1, 0), to(static_cast<size_t>(LinkCount) + 1, 0);
    TProgressStride report(Progress, LinkCount, LinkCount);
    ForEachRecord(In, LinkCount, 8, [&](int64_t i, const uint8_t* p) {
        // Each record is the from-node followed by the to-node. Integers go through Encode here as
        // well as in WriteLinks, so for them Encode has to be its own inverse.
        from[static_cast<size_t>(i) + 1] = enc.Encode(LoadLE<int32_t>(p));
        to[static_cast<size_t>(i) + 1] = enc.Encode(LoadLE<int32_t>(p + 4));
        report(i + 1);
    });
    Fromnode = std::move(from);
    tonode = std::move(to);
}

int32_t ReadCoords(TGraphFileInput& In, int64_t Key, TDoubleArray& FX, TDoubleArray& FY, TProgress* Progress) {
    // The file states no node count; it follows from the size, at two 8-byte values per node.
    // 1,600 bytes give 100 nodes, and a remainder below 16 bytes is ignored. A stream must
    // therefore end where the coordinates end.
    const int64_t count = In.Remaining() / 16;
    // Leaves room for count + 1 within int32_t.
    if (count > INT32_MAX - 1) RaiseDamaged(In.FileName(), Format("%d nodes are too many", {count}));
    T32Encryption enc(Key);
    TDoubleArray x(static_cast<size_t>(count) + 1, 0.0), y(static_cast<size_t>(count) + 1, 0.0);
    TProgressStride report(Progress, static_cast<double>(count), count);
    ForEachRecord(In, count, 16, [&](int64_t i, const uint8_t* p) {
        x[static_cast<size_t>(i) + 1] = enc.Decode(LoadLE<int64_t>(p));
        y[static_cast<size_t>(i) + 1] = enc.Decode(LoadLE<int64_t>(p + 8));
        report(i + 1);
    });
    FX = std::move(x);
    FY = std::move(y);
    return static_cast<int32_t>(count);
}

TNodeArray ReadNodes(TGraphFileInput& In, int32_t LinkCount, int64_t Key, TProgress* Progress) {
    CheckLinkCount(In.FileName(), LinkCount);
    const std::string& name = In.FileName();
    NeedBytes(In, 4);
    T32Encryption enc(Key);
    // The layout is the highest degree D, then D counts, then the entries. D is compared with the
    // two ends per link before it sizes an array.
    const int32_t D = enc.Encode(In.Stream().ReadInt32());
    const int64_t maxEntries = int64_t{2} * LinkCount;
    if (D < 0 || D > maxEntries)
        RaiseDamaged(name, Format("highest degree %d, expected 0..%d", {D, maxEntries}));
    NeedBytes(In, int64_t{4} * D);
    TNodeArray r;
    r.Fmaxdegree = D;
    r.a.assign(static_cast<size_t>(D) + 2, 0);
    // The counts are stored from the highest degree down, so record 0 belongs to a[D] and the last
    // one to a[1].
    ForEachRecord(In, D, 4, [&](int64_t i, const uint8_t* p) { r.a[static_cast<size_t>(D - i)] = enc.Encode(LoadLE<int32_t>(p)); });
    // Counts fall from degree 1 up; together they are the number of entries.
    int64_t entries = 0;
    for (int32_t k = D; k >= 1; --k) {
        // Starting against the zero in a[D + 1], this test also refuses negative counts.
        if (r.a[k] < r.a[k + 1])
            RaiseDamaged(name, Format("degree count %d of degree %d is below the count of degree %d", {r.a[k], k, k + 1}));
        entries += r.a[k];
    }
    // Without a node of degree D the header would claim more slots than are in use.
    if (D > 0 && r.a[D] < 1) RaiseDamaged(name, Format("no node has the highest degree %d", {D}));
    // Each link has two ends, so more than two entries per link cannot be right. The test comes
    // before the slot arrays are allocated from these counts.
    if (entries > maxEntries)
        RaiseDamaged(name, Format("%d link entries for %d links", {entries, LinkCount}));
    NeedBytes(In, 4 * entries);
    r.FNodearray.assign(static_cast<size_t>(D) + 1, {});
    for (int32_t k = 1; k <= D; ++k) r.FNodearray[k].assign(static_cast<size_t>(r.a[k]) + 1, 0);
    TProgressStride report(Progress, static_cast<double>(maxEntries), entries);
    // Entries come node after node, each node's slots 1..degree in order.
    int32_t node = 1, slot = 1, degree = D;
    ForEachRecord(In, entries, 4, [&](int64_t i, const uint8_t* p) {
        const int32_t e = enc.Encode(LoadLE<int32_t>(p));
        // An entry may carry either sign. Its magnitude is limited here because CheckGraph uses it
        // as an index without testing it again.
        if (e == 0 || e < -LinkCount || e > LinkCount)
            RaiseDamaged(name, Format("node %d holds link %d, expected +-1..%d", {node, e, LinkCount}));
        r.FNodearray[slot][node] = e;
        if (slot < degree) {
            ++slot;
        } else {
            // After the last slot of a node the degree falls to that of the next one. With a[1] to
            // a[3] = 4, 3, 1, node 1 takes three entries; at node 2 the degree drops to 2, as a[3]
            // = 1 < 2, and at node 4 to 1. After the last node it reaches 0.
            slot = 1;
            ++node;
            while (degree > 0 && r.a[degree] < node) --degree;
        }
        report(i + 1);
    });
    return r;
}

TWordArray ReadAttributes(TGraphFileInput& In, int32_t LinkCount, int64_t Key, TProgress* Progress) {
    CheckLinkCount(In.FileName(), LinkCount);
    // A file from the folder must match the link count exactly, while a stream just has to hold
    // enough bytes.
    if (In.FromFolder() && In.Remaining() != int64_t{2} * LinkCount) throw Exception("Attribute file has incorrect size");
    NeedBytes(In, int64_t{2} * LinkCount);
    T32Encryption enc(Key);
    TWordArray r(static_cast<size_t>(LinkCount) + 1, 0);
    TProgressStride report(Progress, LinkCount, LinkCount);
    ForEachRecord(In, LinkCount, 2, [&](int64_t i, const uint8_t* p) {
        r[static_cast<size_t>(i) + 1] = enc.Encode(LoadLE<uint16_t>(p));
        report(i + 1);
    });
    return r;
}

std::vector<uint8_t> ReadLimit(const std::string& Directory, int32_t FileNumber, int32_t LinkCount, int64_t Key) {
    const std::string fileName = Directory + LimitFileName(FileNumber);
    TVeskFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = f.GetSize();
    // One byte per link and nothing else, so the size must equal the link count. This also rejects
    // a limit file that belongs to a network of another size.
    if (size != LinkCount || LinkCount < 0)
        throw EWrongFileSize(Format("Wrong size of limitfile %d, expected %d", {size, LinkCount}));
    T32Encryption enc(Key);
    std::vector<uint8_t> r(static_cast<size_t>(LinkCount) + 1, 0);
    if (LinkCount > 0) {
        // Single bytes have no byte order, so they are read straight into place behind the unused
        // element 0.
        f.ReadBuffer(r.data() + 1, LinkCount);
        if (Key != 0)
            for (size_t i = 1; i < r.size(); ++i) r[i] = enc.Encode(r[i]);
    }
    return r;
}

// ---- cross-file checks ----------------------------------------------------------------------

void CheckGraph(const TNetworkGraph& G, const std::string& Directory) {
    const std::string linkFile = Directory + LinkFileName;
    const std::string nodeFile = Directory + NodeFileName;
    const int32_t L = G.LinkCount;
    const int32_t N = G.NodeCount;
    // The sizes are compared first because the loops below index these arrays by link and node
    // number.
    if (L < 0 || N < 0 || G.FLength.size() != static_cast<size_t>(L) + 1 || G.Fromnode.size() != G.FLength.size() ||
        G.tonode.size() != G.FLength.size() || G.FX.size() != static_cast<size_t>(N) + 1 || G.FY.size() != G.FX.size())
        throw Exception(Format("Damaged network in %s: the arrays do not match the counts", {Directory}));
    const TNodeArray& A = G.Nodes;
    // The node count comes from the coordinate file, while the node file implies its own; both
    // must agree.
    if (A.NodeCount() != N)
        throw Exception(Format("Damaged network: %s holds %d nodes, %s holds %d",
                               {Directory + CoordFileName, N, nodeFile, A.NodeCount()}));
    for (int32_t l = 1; l <= L; ++l) {
        const int32_t f = G.Fromnode[l], t = G.tonode[l];
        // A placeholder link of length 0 may have node 0 at its ends; other links must end at
        // nodes 1 to N.
        const int32_t low = G.FLength[l] == 0 ? 0 : 1;
        if (f < low || f > N || t < low || t > N)
            RaiseDamaged(linkFile, Format("link %d runs from node %d to node %d, expected %d..%d", {l, f, t, low, N}));
    }
    // Bit 1: seen at the from-node, bit 2: at the to-node.
    std::vector<uint8_t> seen(static_cast<size_t>(L) + 1, 0);
    for (int32_t k = 1; k <= A.Fmaxdegree; ++k) {
        const TIntegerArray& slot = A.FNodearray[k];
        for (int32_t n = 1; n <= A.a[k]; ++n) {
            const int32_t e = slot[n];
            // The sign plays no part in this check. The number is within 1..L because ReadNodes
            // has limited it.
            const int32_t l = e < 0 ? -e : e;
            if (G.FLength[l] == 0) RaiseDamaged(nodeFile, Format("node %d holds the placeholder link %d", {n, l}));
            // Each entry uses up one end of its link. For a link from node 3 to node 3 the first
            // entry sets bit 1 and the second sets bit 2, while a third finds no free end and
            // raises the error.
            uint8_t& s = seen[l];
            if (G.Fromnode[l] == n && !(s & 1))
                s |= 1;
            else if (G.tonode[l] == n && !(s & 2))
                s |= 2;
            else
                RaiseDamaged(nodeFile, Format("node %d holds link %d, which does not end there once more", {n, l}));
        }
    }
    // The loop above rules out surplus entries and this one missing ones, so each link with a
    // length appears exactly once at either end.
    for (int32_t l = 1; l <= L; ++l)
        if (G.FLength[l] != 0 && seen[l] != 3) RaiseDamaged(nodeFile, Format("link %d is missing at its ends", {l}));
}

TNetworkGraph ReadGraphFiles(const std::string& Directory, int32_t LinkCount, int64_t Key, const TGraphStreams& Streams,
                             TProgress* Progress) {
    // A stream that is given replaces the file of that name; for a null one the file is opened
    // from the folder.
    auto open = [&](TVeskStream* s, const char* name) {
        return s ? TGraphFileInput(*s, name) : TGraphFileInput(Directory, name);
    };
    // Gives each reader its own stretch of the progress range. The four stretches end at 60, and
    // the rest is not used here.
    auto window = [&](int32_t start, int32_t stop) {
        if (Progress) {
            Progress->SetProgressStart(start);
            Progress->SetProgressStop(stop);
        }
    };
    TNetworkGraph g;
    g.LinkCount = LinkCount;
    window(0, 8);
    {
        TGraphFileInput in = open(Streams.LengthStream, LengthFileName);
        g.FLength = ReadLengths(in, LinkCount, Key, Progress);
    }
    window(8, 21);
    {
        TGraphFileInput in = open(Streams.LinkStream, LinkFileName);
        ReadLinks(in, LinkCount, Key, g.Fromnode, g.tonode, Progress);
    }
    window(21, 47);
    {
        TGraphFileInput in = open(Streams.CoordStream, CoordFileName);
        g.NodeCount = ReadCoords(in, Key, g.FX, g.FY, Progress);
    }
    window(47, 60);
    {
        TGraphFileInput in = open(Streams.NodeStream, NodeFileName);
        g.Nodes = ReadNodes(in, LinkCount, Key, Progress);
    }
    // Runs after all four parts are loaded, as it compares them with each other. If it raises, the
    // caller receives no graph.
    CheckGraph(g, Directory);
    return g;
}

// ---- writers -----------------------------------------------------------------------------------

void WriteLengths(TVeskStream& S, const TCostArray& FLength, int32_t LinkCount, int64_t Key) {
    CheckSize(FLength.size(), LinkCount, "FLength");
    T32Encryption enc(Key);
    TChunkWriter w(S);
    // Element 0 is skipped, so the file holds exactly one value per link, as ReadLengths expects.
    for (int32_t l = 1; l <= LinkCount; ++l) w.Put(enc.Encode(FLength[l]));
    w.Flush();
}

void WriteLinks(TVeskStream& S, const TIntegerArray& Fromnode, const TIntegerArray& tonode, int32_t LinkCount,
                int64_t Key) {
    CheckSize(Fromnode.size(), LinkCount, "Fromnode");
    CheckSize(tonode.size(), LinkCount, "tonode");
    T32Encryption enc(Key);
    TChunkWriter w(S);
    for (int32_t l = 1; l <= LinkCount; ++l) {
        // From-node and to-node alternate; ReadLinks relies on this pairing.
        w.Put(enc.Encode(Fromnode[l]));
        w.Put(enc.Encode(tonode[l]));
    }
    w.Flush();
}

void WriteCoords(TVeskStream& S, const TDoubleArray& FX, const TDoubleArray& FY, int32_t NodeCount, int64_t Key) {
    CheckSize(FX.size(), NodeCount, "FX");
    CheckSize(FY.size(), NodeCount, "FY");
    T32Encryption enc(Key);
    TChunkWriter w(S);
    // No count is written, because ReadCoords works it out from the number of bytes.
    for (int32_t n = 1; n <= NodeCount; ++n) {
        w.Put(enc.Encode(FX[n]));
        w.Put(enc.Encode(FY[n]));
    }
    w.Flush();
}

void WriteNodes(TVeskStream& S, const TNodeArray& Nodes, int64_t Key) {
    const int32_t D = Nodes.Fmaxdegree;
    if (D < 0 || Nodes.a.size() != static_cast<size_t>(D) + 2 || Nodes.FNodearray.size() != static_cast<size_t>(D) + 1)
        throw EInvalidParameter(Format("Node array of degree %d is incomplete", {D}));
    // Confirms that the counts do not rise with the degree and that each slot reaches its last
    // node, so the loops below stay within the arrays.
    for (int32_t k = D; k >= 1; --k)
        if (Nodes.a[k] < Nodes.a[k + 1] || Nodes.FNodearray[k].size() < static_cast<size_t>(Nodes.a[k]) + 1)
            throw EInvalidParameter(Format("Node array slot %d does not match its degree count", {k}));
    T32Encryption enc(Key);
    TChunkWriter w(S);
    w.Put(enc.Encode(D));
    for (int32_t k = D; k >= 1; --k) w.Put(enc.Encode(Nodes.a[k]));
    // Nodes a[k + 1] + 1 to a[k] have exactly k links, so going down from D visits the nodes in
    // rising order. With counts 4, 3, 1 for degrees 1 to 3 this gives node 1, then 2 and 3, then
    // 4, the order in which ReadNodes assigns slots.
    for (int32_t k = D; k >= 1; --k)
        for (int32_t n = Nodes.a[k + 1] + 1; n <= Nodes.a[k]; ++n)
            for (int32_t c = 1; c <= k; ++c) w.Put(enc.Encode(Nodes.FNodearray[c][n]));
    w.Flush();
}

void WriteAttributes(TVeskStream& S, const TWordArray& Fattribute, int32_t LinkCount, int64_t Key, TProgress* Progress) {
    CheckSize(Fattribute.size(), LinkCount, "Fattribute");
    T32Encryption enc(Key);
    TChunkWriter w(S);
    TProgressStride report(Progress, LinkCount, LinkCount);
    for (int32_t l = 1; l <= LinkCount; ++l) {
        w.Put(enc.Encode(Fattribute[l]));
        report(l);
    }
    w.Flush();
}

void WriteLimit(TVeskStream& S, const std::vector<uint8_t>& Limit, int32_t LinkCount, int64_t Key) {
    CheckSize(Limit.size(), LinkCount, "Limit");
    T32Encryption enc(Key);
    TChunkWriter w(S);
    for (int32_t l = 1; l <= LinkCount; ++l) w.Put(enc.Encode(Limit[l]));
    w.Flush();
}

void WriteAttributeFile(const std::string& Directory, const TWordArray& Fattribute, int32_t LinkCount, int64_t Key,
                        TProgress* Progress) {
    // WriteAttributes makes the same test, but by then the file has been created. Testing here
    // first means that an array that is too short leaves an existing file alone.
    CheckSize(Fattribute.size(), LinkCount, "Fattribute");
    WriteFolderFile(Directory + AttributeFileName,
                    [&](TVeskStream& s) { WriteAttributes(s, Fattribute, LinkCount, Key, Progress); });
}

void WriteLimitFile(const std::string& Directory, int32_t FileNumber, const std::vector<uint8_t>& Limit,
                    int32_t LinkCount, int64_t Key) {
    // Tested before the file is opened, for the same reason as in WriteAttributeFile.
    CheckSize(Limit.size(), LinkCount, "Limit");
    WriteFolderFile(Directory + LimitFileName(FileNumber), [&](TVeskStream& s) { WriteLimit(s, Limit, LinkCount, Key); });
}

void WriteGraphFiles(const std::string& Directory, const TNetworkGraph& G, int64_t Key) {
    // These two arrays are tested before the first file is replaced; the writers test the
    // remaining ones when their turn comes.
    CheckSize(G.FLength.size(), G.LinkCount, "FLength");
    CheckSize(G.FX.size(), G.NodeCount, "FX");
    WriteFolderFile(Directory + LengthFileName, [&](TVeskStream& s) { WriteLengths(s, G.FLength, G.LinkCount, Key); });
    WriteFolderFile(Directory + LinkFileName,
                    [&](TVeskStream& s) { WriteLinks(s, G.Fromnode, G.tonode, G.LinkCount, Key); });
    WriteFolderFile(Directory + CoordFileName, [&](TVeskStream& s) { WriteCoords(s, G.FX, G.FY, G.NodeCount, Key); });
    // The node lists must fit the links written above, because CheckGraph compares the two when
    // the files are read back.
    WriteFolderFile(Directory + NodeFileName, [&](TVeskStream& s) { WriteNodes(s, G.Nodes, Key); });
}

}  // namespace tarnex
