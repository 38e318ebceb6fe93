/*
 * Builds, stores and reads back a quadtree that tells which nodes and link segments lie in each
 * part of a network's area. On the building side, Setup makes the root and splits it by node
 * count, InsertLink then hangs segments on the finished leaves, and Write saves the cells in
 * pre-order; Build runs these steps from the network's data files. Cells do not split again once
 * links are in, so all nodes must be known first. On the reading side, LoadFromStream rebuilds the
 * tree while checking it against the bytes left and the declared cell count. A checksum in a side
 * file ties a format version to the exact index bytes.
 */
#include "network/tarnex_quadtree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>

#include "network/tarnex_configfile.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_encryption.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_io_save.h"

namespace tarnex {

namespace {

// Deeper cells never split: the depth limit bounds the tree where many
// nodes share one point.
constexpr int MaxSplitDepth = 15;
// 37 bytes: four doubles, the 32-bit ID and the Divided byte. A leaf's entry count and entries
// come on top, so this is the least a cell can take.
constexpr int64_t CellRecordSize = 4 * 8 + 4 + 1;
constexpr int64_t EntrySize = 8;

// Control does not come back from here, so the checks in the readers can go on as if the tested
// condition held.
[[noreturn]] void Damaged(const std::string& File, const std::string& What) {
    throw EReadError(Format("%s is damaged: %s", {File, What}));
}

uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift: p[3] << 24 as a plain int could run into the sign bit.
uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Closed on all four sides, so a point on an edge shared by two cells is in both. StrictlyInRect
// leaves the edges out, and InsertLink needs that to know that no neighbouring cell is touched.
bool InRect(const TFloatRect& r, const TFloatPoint& p) {
    return p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}

bool StrictlyInRect(const TFloatRect& r, const TFloatPoint& p) {
    return p.x > r.xmin && p.x < r.xmax && p.y > r.ymin && p.y < r.ymax;
}

// Whether segment a-b meets the closed rectangle r: a segment on an edge or
// through a corner counts. Apart from the bounding boxes, the corners must
// not all lie strictly on one side of the segment's line. Each corner's side
// is measured from a, so that a corner on an axis-parallel line gives exactly
// 0; a side within rounding of 0 counts as on the line, so the index may list
// a segment passing a hair outside a cell but never misses one that touches it.
bool SegmentMeetsRect(const TFloatRect& r, const TFloatPoint& a, const TFloatPoint& b) {
    // Strict comparisons, so that bounding boxes which merely touch go on to the corner test.
    if (std::max(a.x, b.x) < r.xmin || std::min(a.x, b.x) > r.xmax || std::max(a.y, b.y) < r.ymin ||
        std::min(a.y, b.y) > r.ymax)
        return false;
    if (InRect(r, a) || InRect(r, b)) return true;
    const double dx = b.x - a.x, dy = b.y - a.y;
    int above = 0, below = 0;
    for (const TFloatPoint c : {TFloatPoint{r.xmin, r.ymin}, TFloatPoint{r.xmin, r.ymax}, TFloatPoint{r.xmax, r.ymin},
                                TFloatPoint{r.xmax, r.ymax}}) {
        // The two products of the cross product are kept apart because the tolerance scales with
        // their sizes, not with their difference, which can be tiny when both are large.
        const double u = dx * (c.y - a.y), v = dy * (c.x - a.x);
        const double side = u - v;
        const double rounding = 8 * std::numeric_limits<double>::epsilon() * (std::fabs(u) + std::fabs(v));
        if (side > rounding)
            ++above;
        else if (side < -rounding)
            ++below;
        else
            return true;
    }
    // For the square 0..10 and the segment (-4,8)-(4,16) the bounding boxes overlap, but the
    // corners give -96, -16, -176 and -96: all four lie below, so the segment passes the upper
    // left corner outside.
    return above != 4 && below != 4;
}

// Appends segment k of Link to a leaf, extending the link's last run when
// the run ends where the segment starts.
void AddRun(TQuadTreeCell& Leaf, int32_t Link, uint16_t k) {
    // Only the last run is compared, which works because InsertLink brings a link's segments in
    // ascending order. With the last run (7, 3, 5), segment 5 of link 7 makes it (7, 3, 6), while
    // segment 8 starts a new run (7, 8, 9).
    const int32_t last = Leaf.SLL.Count() - 1;
    if (last >= 0 && Leaf.SLL[last].Link == Link && Leaf.SLL[last].sub2 == k)
        Leaf.SLL.incsub2();
    else
        Leaf.SLL.Add(TSubLink{Link, k, static_cast<uint16_t>(k + 1)});
}

template <typename F>
void ForEachLeaf(const TQuadTreeCell* c, F&& f) {
    // A cancelled load leaves null children, and an empty tree has a null root; both are passed
    // over.
    if (!c) return;
    if (c->Divided) {
        for (const auto& child : c->QTCellArray) ForEachLeaf(child.get(), f);
    } else {
        f(*c);
    }
}

// The field order here is the file format, and ReadCell reads in the same order. A divided cell
// must have all four children, since each is dereferenced.
void WriteCell(TVeskStream& FS, const TQuadTreeCell& c) {
    FS.WriteDouble(c.Rect.xmin);
    FS.WriteDouble(c.Rect.ymin);
    FS.WriteDouble(c.Rect.xmax);
    FS.WriteDouble(c.Rect.ymax);
    FS.WriteInt32(c.ID);
    FS.WriteByte(c.Divided ? 1 : 0);
    if (c.Divided) {
        for (const auto& child : c.QTCellArray) WriteCell(FS, *child);
        return;
    }
    // The cast would cut off a count above 65535; Write checks every leaf before it calls this.
    FS.WriteUInt16(static_cast<uint16_t>(c.nodes.Count() + c.SLL.Count()));
    for (int32_t n : c.nodes) {
        FS.WriteInt32(n);
        // A zero in the last field marks the entry as a node. A run cannot be mistaken for one, as
        // its sub2 is at least 1.
        FS.WriteUInt16(0);
        FS.WriteUInt16(0);
    }
    for (const TSubLink& s : c.SLL) {
        FS.WriteInt32(s.Link);
        FS.WriteUInt16(s.sub1);
        FS.WriteUInt16(s.sub2);
    }
}

constexpr const char* VersionHead = "tarnex spatial index";

// The checksum, fed a piece at a time: eight bytes at a word (little-endian),
// the rest byte by byte, then the length mixed in.
class TChecksum {
public:
    void Add(const uint8_t* p, size_t n) {
        FCount += n;
        // A word left unfinished by the previous call is filled first, so the result does not
        // depend on how the bytes were cut up: 3 bytes and then 13 give the same value as 16 at
        // once.
        const uint8_t* const end = p + n;
        while (p < end && FHave > 0) AddByte(*p++);
        for (; end - p >= 8; p += 8) {
            uint64_t w = 0;
            // Assembled from the highest byte down, so the value is the same on any byte order and
            // equals what AddByte collects in FWord.
            for (int i = 7; i >= 0; --i) w = w << 8 | p[i];
            Mix(w);
        }
        while (p < end) AddByte(*p++);
    }
    uint64_t Value() const {
        uint64_t h = FHash;
        // The unfinished word goes into a copy of the hash, so Value changes no state and more
        // bytes can be added afterwards.
        if (FHave > 0) h = Mixed(h, FWord);
        // The unfinished word is padded with zeros, so without the length a tail of 01 and one of
        // 01 00 would give the same value.
        h ^= FCount;
        // The finaliser of splitmix64: every bit of h reaches every bit.
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        return h ^ (h >> 31);
    }

private:
    // A rotation, an xor and multiplications by odd numbers can all be undone, so two inputs of
    // equal length that differ in a single word end with different hashes. Changing a constant
    // makes existing side files stop matching their index, which then counts as version 1.
    static uint64_t Mixed(uint64_t h, uint64_t w) {
        return ((h << 29 | h >> 35) ^ (w * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    }
    void Mix(uint64_t w) { FHash = Mixed(FHash, w); }
    void AddByte(uint8_t b) {
        FWord |= static_cast<uint64_t>(b) << (8 * FHave);
        if (++FHave == 8) {
            Mix(FWord);
            FWord = 0;
            FHave = 0;
        }
    }

    uint64_t FHash = 0x243F6A8885A308D3ull, FWord = 0, FCount = 0;
    int FHave = 0;
};

std::string Hex16(uint64_t v) {
    // Sixteen digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// The value of "key=value" in the side file's lines, or empty.
std::string_view ValueOf(std::string_view Text, std::string_view Key) {
    size_t at = 0;
    while (at < Text.size()) {
        size_t end = Text.find('\n', at);
        if (end == std::string_view::npos) end = Text.size();
        std::string_view line = Text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The key must start the line and be followed directly by '=', so "size" does not match a
        // line "sizes=3". The first match wins, and the result is a view into Text that lives only
        // as long as Text does.
        if (line.size() > Key.size() && line.substr(0, Key.size()) == Key && line[Key.size()] == '=')
            return line.substr(Key.size() + 1);
        at = end + 1;
    }
    return {};
}

bool ParseUnsigned(std::string_view Text, int Base, uint64_t& Value) {
    // The largest 64-bit number has 20 decimal digits. Value is left untouched on every failure.
    if (Text.empty() || Text.size() > 20) return false;
    uint64_t v = 0;
    for (const char c : Text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (Base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        // Tests before multiplying, since an unsigned overflow would wrap silently. In base 10, v
        // = 1844674407370955161 still accepts the digit 5, which gives the 64-bit maximum, but not
        // 6.
        if (v > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / static_cast<uint64_t>(Base))
            return false;
        v = v * static_cast<uint64_t>(Base) + static_cast<uint64_t>(d);
    }
    Value = v;
    return true;
}

}  // namespace

// ---- The side file -------------------------------------------------------------

uint64_t SpatialIndexChecksum(const uint8_t* Bytes, size_t Count) {
    TChecksum c;
    c.Add(Bytes, Count);
    return c.Value();
}

// The keys are those SpatialIndexFileVersion looks up. The checksum has to be in lower-case
// digits, the only hexadecimal letters ParseUnsigned takes.
std::string SpatialIndexVersionText(const uint8_t* Bytes, size_t Count) {
    return std::string(VersionHead) + "\nversion=" + std::to_string(SpatialIndexVersion) +
           "\nsize=" + std::to_string(Count) + "\nchecksum=" + Hex16(SpatialIndexChecksum(Bytes, Count)) + "\n";
}

int32_t SpatialIndexFileVersion(const std::string& Directory) {
    std::string side;
    {
        std::ifstream f(Directory + SpatialIndexVersionFileName, std::ios::binary);
        if (!f) return 1;
        // A few lines; more is not a side file of ours.
        side.resize(4096);
        f.read(side.data(), static_cast<std::streamsize>(side.size()));
        side.resize(static_cast<size_t>(f.gcount()));
    }
    if (side.compare(0, std::strlen(VersionHead), VersionHead) != 0) return 1;
    uint64_t version = 0, size = 0, checksum = 0;
    // The upper limit on the version keeps the later cast to int32_t in range.
    if (!ParseUnsigned(ValueOf(side, "version"), 10, version) || !ParseUnsigned(ValueOf(side, "size"), 10, size) ||
        !ParseUnsigned(ValueOf(side, "checksum"), 16, checksum) || version < 1 || version > 1000000)
        return 1;
    // The index it names, or another one put in its place since.
    const std::string name = Directory + SpatialIndexFileName;
    TVeskFileStream fs(name, fmOpenRead | fmShareDenyWrite);
    // A differing size settles the matter without reading the index.
    if (static_cast<uint64_t>(fs.GetSize()) != size) return 1;
    TChecksum c;
    // Reading in pieces of 1 MiB keeps memory small for a large index and each piece's length
    // within the 32-bit count passed to ReadBuffer.
    std::vector<uint8_t> buffer(size_t{1} << 20);
    for (uint64_t left = size; left > 0;) {
        const int32_t n = static_cast<int32_t>(std::min<uint64_t>(left, buffer.size()));
        fs.ReadBuffer(buffer.data(), n);
        c.Add(buffer.data(), static_cast<size_t>(n));
        left -= static_cast<uint64_t>(n);
    }
    return c.Value() == checksum ? static_cast<int32_t>(version) : 1;
}

void WriteSpatialIndexFiles(const std::string& Directory, const uint8_t* Bytes, size_t Count) {
    // If the second save fails, the new side file stands beside the old index. Unless the bytes
    // are the same, the checksum then differs and the old index is taken for version 1, whatever
    // it was before.
    SaveFileAtomic(Directory + SpatialIndexVersionFileName, SpatialIndexVersionText(Bytes, Count), false);
    SaveFileAtomic(Directory + SpatialIndexFileName,
                   std::string_view(reinterpret_cast<const char*>(Bytes), Count), false);
}

// ---- TQuadTreeCell -----------------------------------------------------------

void TQuadTreeCell::Clone(TQuadTreeCell& v) const {
    // v must be another cell: its old children are freed as the new ones are put in place, and a
    // null child here clears the one v held.
    v.Divided = Divided;
    v.ID = ID;
    nodes.Clone(v.nodes);
    v.Rect = Rect;
    SLL.Clone(v.SLL);
    for (size_t i = 0; i < QTCellArray.size(); ++i) {
        if (QTCellArray[i]) {
            v.QTCellArray[i] = std::make_unique<TQuadTreeCell>();
            QTCellArray[i]->Clone(*v.QTCellArray[i]);
        } else {
            v.QTCellArray[i].reset();
        }
    }
}

// ---- TQuadTreeBase -----------------------------------------------------------

int32_t TQuadTreeBase::MaxNodesPerCellOf(int32_t Preferred) const {
    // least: the fullest leaf that could still have split; most: one below
    // the emptiest divided cell.
    int64_t least = 0, most = std::numeric_limits<int32_t>::max();
    // Returns the number of nodes below a cell. Divided cells hold no nodes of their own, so their
    // count is summed from the leaves and stands for what the cell held before it split.
    const std::function<int64_t(const TQuadTreeCell*, int)> walk = [&](const TQuadTreeCell* c, int depth) -> int64_t {
        if (!c) return 0;
        if (!c->Divided) {
            // Leaves below the depth limit are ignored: they may be overfull because they could
            // not split, and so say nothing about the setting.
            if (depth <= MaxSplitDepth) least = std::max<int64_t>(least, c->nodes.Count());
            return c->nodes.Count();
        }
        int64_t n = 0;
        for (const auto& child : c->QTCellArray) n += walk(child.get(), depth + 1);
        most = std::min(most, n - 1);
        return n;
    };
    walk(fMainCell.get(), 0);
    // With a fullest leaf of 40 nodes and an emptiest divided cell of 61, the range is 40..60: a
    // Preferred of 50 stays, and 80 becomes 60.
    if (least > most) return Preferred;
    return static_cast<int32_t>(std::clamp<int64_t>(Preferred, least, most));
}

// ---- TQuadTreeSetup ----------------------------------------------------------

void TQuadTreeSetup::Setup(const TFloatRect& Rect, const std::vector<TFloatPoint>& Nodes) {
    if (Nodes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EOutOfRange("Too many nodes for the spatial index");
    FNodes = Nodes;
    fCellCount = 0;
    // It points into the tree about to be replaced, so it must be cleared before the next
    // InsertLink.
    FLastLeaf = nullptr;
    // The extent comes from the configuration file, written as rounded
    // decimals: a node on the northern or eastern edge can lie a rounding
    // step outside it, and every walk would then pass its cells by. The root
    // covers every node, whatever the stored extent says.
    TFloatRect R = Rect;
    for (const TFloatPoint& p : Nodes) {
        R.xmin = std::min(R.xmin, p.x);
        R.ymin = std::min(R.ymin, p.y);
        R.xmax = std::max(R.xmax, p.x);
        R.ymax = std::max(R.ymax, p.y);
    }
    fMainCell = std::make_unique<TQuadTreeCell>(R.xmin, R.ymin, R.xmax, R.ymax);
    fMainCell->nodes.SetCapacity(static_cast<int32_t>(Nodes.size()));
    for (int32_t n = 1; n <= static_cast<int32_t>(Nodes.size()); ++n) fMainCell->nodes.Add(n);
    Split(*fMainCell, 0);
}

void TQuadTreeSetup::Split(TQuadTreeCell& Cell, int Depth) {
    if (Cancelled()) return;
    // Numbered before its children, which gives the pre-order numbers from 1 that ReadCell
    // demands. After a cancel the remaining cells keep ID 0, so such a tree must not be written.
    Cell.ID = ++fCellCount;
    if (Cell.nodes.Count() <= fMaxNodesPerCell || Depth > MaxSplitDepth) return;
    Cell.Divided = true;
    const TFloatRect& r = Cell.Rect;
    // The children share this very value as an edge, so no gap opens between them, and Insert can
    // read the dividing line back from child 1.
    const double midx = r.xmin + (r.xmax - r.xmin) * 0.5;
    const double midy = r.ymin + (r.ymax - r.ymin) * 0.5;
    Cell.QTCellArray[0] = std::make_unique<TQuadTreeCell>(midx, midy, r.xmax, r.ymax);
    Cell.QTCellArray[1] = std::make_unique<TQuadTreeCell>(r.xmin, midy, midx, r.ymax);
    Cell.QTCellArray[2] = std::make_unique<TQuadTreeCell>(r.xmin, r.ymin, midx, midy);
    Cell.QTCellArray[3] = std::make_unique<TQuadTreeCell>(midx, r.ymin, r.xmax, midy);
    // A node on a dividing line goes right or up.
    for (int32_t n : Cell.nodes) {
        // Node numbers start at 1, vector positions at 0. In a cell 0..100 by 0..100, the node
        // (50,50) goes to child 1, (20,50) to child 2 and (50,20) to child 4.
        const TFloatPoint& p = FNodes[static_cast<size_t>(n) - 1];
        size_t c;
        if (p.x >= midx && p.y >= midy)
            c = 0;
        else if (p.x < midx && p.y >= midy)
            c = 1;
        else if (p.x < midx && p.y < midy)
            c = 2;
        else
            c = 3;
        Cell.QTCellArray[c]->nodes.Add(n);
    }
    Cell.nodes.SetCapacity(0);
    // Children are split in array order, the order in which WriteCell writes them; another order
    // here would break the numbering.
    for (auto& child : Cell.QTCellArray) Split(*child, Depth + 1);
}

void TQuadTreeSetup::InsertLink(int32_t Link, const TFloatPoint* Pnts, int32_t Count) {
    if (!fMainCell) throw Exception("The spatial index has no root cell");
    // At the limit of 65536 vertices the last segment is 65534 and its end vertex 65535, the
    // highest a 16-bit sub2 can hold.
    if (Count > MaxVerticesPerLink)
        throw EOutOfRange(Format("Link %d has %d vertices; the spatial index holds at most %d per link",
                                 {Link, Count, MaxVerticesPerLink}));
    // A polyline of fewer than two points has no segment and adds nothing.
    for (int32_t k = 0; k + 1 < Count; ++k) {
        FP1 = Pnts[k];
        FP2 = Pnts[k + 1];
        // A segment strictly inside the leaf the previous one was added to
        // is strictly on one side of every dividing line above that leaf, so
        // the walk from the root would reach that leaf alone: add it there.
        if (FLastLeaf && StrictlyInRect(FLastLeaf->Rect, FP1) && StrictlyInRect(FLastLeaf->Rect, FP2))
            AddRun(*FLastLeaf, Link, static_cast<uint16_t>(k));
        else
            Insert(*fMainCell, Link, static_cast<uint16_t>(k));
    }
}

void TQuadTreeSetup::Insert(TQuadTreeCell& Cell, int32_t Link, uint16_t k) {
    if (!SegmentMeetsRect(Cell.Rect, FP1, FP2)) return;
    if (Cell.Divided) {
        // The dividing lines, as Split stored them in the children. A child
        // lying wholly on the other side of a line both ends are strictly
        // beyond would reject the segment by its bounding-box test, so it is
        // skipped untested.
        const double midx = Cell.QTCellArray[0]->Rect.xmin;
        const double midy = Cell.QTCellArray[0]->Rect.ymin;
        // An end exactly on a line is on neither side, so both sides are tried. With both lines at
        // 50, the segment (10,60)-(50,60) is up but neither left nor right, and goes to children 1
        // and 2.
        const bool right = FP1.x > midx && FP2.x > midx;
        const bool left = FP1.x < midx && FP2.x < midx;
        const bool up = FP1.y > midy && FP2.y > midy;
        const bool down = FP1.y < midy && FP2.y < midy;
        if (!left && !down) Insert(*Cell.QTCellArray[0], Link, k);
        if (!right && !down) Insert(*Cell.QTCellArray[1], Link, k);
        if (!right && !up) Insert(*Cell.QTCellArray[2], Link, k);
        if (!left && !up) Insert(*Cell.QTCellArray[3], Link, k);
        return;
    }
    AddRun(Cell, Link, k);
    // When a segment meets several leaves, the last one visited stays here. The pointer holds
    // until Setup replaces the tree, as leaves neither move nor split in between.
    FLastLeaf = &Cell;
}

void TQuadTreeSetup::Write(TVeskStream& FS) const {
    if (!fMainCell) throw Exception("The spatial index has no root cell");
    // The entry count is 16 bits: a fuller leaf cannot be stored, and a
    // truncated count would make the reader misread every later cell.
    ForEachLeaf(fMainCell.get(), [](const TQuadTreeCell& c) {
        // Summed in 64 bits, so that two large lists cannot overflow. The whole tree is checked
        // before the first byte goes out, so a rejected tree leaves FS untouched.
        const int64_t entries = static_cast<int64_t>(c.nodes.Count()) + c.SLL.Count();
        if (entries > MaxEntriesPerCell)
            throw EOutOfRange(Format("Spatial index cell %d holds %d entries; a cell can hold at most %d",
                                     {c.ID, entries, MaxEntriesPerCell}));
    });
    FS.WriteInt32(fCellCount);
    WriteCell(FS, *fMainCell);
}

void TQuadTreeSetup::WriteFiles(const std::string& Directory) const {
    // The tree is first written to memory because the side file needs the size and checksum of the
    // complete index.
    TVeskMemoryStream bytes;
    Write(bytes);
    WriteSpatialIndexFiles(Directory, bytes.Memory(), static_cast<size_t>(bytes.GetSize()));
}

void TQuadTreeSetup::Build(int64_t encryptionkey, TVeskStream* aFS) {
    ResetCancelled();
    T32Encryption enc(encryptionkey);

    // Node coordinates, node 1 first.
    std::vector<TFloatPoint> nodes;
    {
        TVeskBufferedStream cs(std::make_unique<TVeskFileStream>(Directory() + "coord.bin", fmOpenRead | fmShareDenyWrite));
        // A node takes 16 bytes, x and then y as 64-bit values; a remainder at the end is ignored.
        const int64_t n = cs.GetSize() / 16;
        if (n > std::numeric_limits<int32_t>::max())
            throw EWrongFileSize(Format("%s holds more nodes than fit a node number", {Directory() + "coord.bin"}));
        nodes.resize(static_cast<size_t>(n));
        for (TFloatPoint& p : nodes) {
            p.x = enc.Decode(cs.ReadInt64());
            p.y = enc.Decode(cs.ReadInt64());
        }
    }
    const TConfig config = ReadConfigFile(Directory());
    Setup(config.Mbr, nodes);

    {
        const std::string lengthName = Directory() + "length.bin";
        const std::string linkName = Directory() + "link.bin";
        TVeskBufferedStream ls(std::make_unique<TVeskFileStream>(lengthName, fmOpenRead | fmShareDenyWrite));
        TVeskBufferedStream ks(std::make_unique<TVeskFileStream>(linkName, fmOpenRead | fmShareDenyWrite));
        TCoord3File shapes;
        shapes.SetDirectory(Directory());
        shapes.SetEncryptionKey(encryptionkey);
        shapes.Open(false);
        const int32_t links = shapes.Count();
        // Checked before the loop, which reads 4 bytes from length.bin and 8 from link.bin for
        // each link. Longer files are accepted.
        if (ls.GetSize() < 4 * static_cast<int64_t>(links))
            throw EWrongFileSize(Format("%s has a wrong size: %d bytes for %d links", {lengthName, ls.GetSize(), links}));
        if (ks.GetSize() < 8 * static_cast<int64_t>(links))
            throw EWrongFileSize(Format("%s has a wrong size: %d bytes for %d links", {linkName, ks.GetSize(), links}));
        enc.Restart();
        SetProgressMaxValue(links);
        const int64_t nodeCount = static_cast<int64_t>(nodes.size());
        TFloatPointArrayEx section;
        for (int32_t L = 1; L <= links; ++L) {
            ProgressExecute(L);
            // The length and both node numbers are read for every link, even one that is then left
            // out; skipping a read would shift the values of all later links.
            const float length = enc.Decode(ls.ReadUInt32());
            // link.bin is still plain here: the import scrambles it after the build.
            const uint32_t from = ks.ReadUInt32();
            const uint32_t to = ks.ReadUInt32();
            // Links of length 0 do not enter the index.
            if (length != 0) {
                if (from < 1 || from > nodeCount || to < 1 || to > nodeCount)
                    Damaged(linkName, Format("link %d joins nodes %u and %u, outside 1..%d", {L, from, to, nodeCount}));
                // Links are numbered from 1, sections from 0. The first and last points are then
                // replaced by the node coordinates, so that the indexed line ends exactly on its
                // nodes.
                shapes.ReadSection(L - 1, section);
                section.Pnt[0] = nodes[from - 1];
                section.Pnt[static_cast<size_t>(section.Count) - 1] = nodes[to - 1];
                InsertLink(L, section.Pnt.data(), section.Count);
            }
            // Leaves the loop rather than the method, so that shapes is still closed. The cancel
            // is checked again below, before anything is written.
            if (Cancelled()) break;
        }
        shapes.Close();
    }
    if (Cancelled()) return;

    if (aFS) {
        Write(*aFS);
        return;
    }
    CheckDirectory();
    WriteFiles(Directory());
}

// ---- TQuadTree ---------------------------------------------------------------

void TQuadTree::Load() {
    FFileName = Directory() + SpatialIndexFileName;
    {
        TVeskBufferedStream fs(std::make_unique<TVeskFileStream>(FFileName, fmOpenRead | fmShareDenyWrite));
        LoadFromStream(fs);
    }
    ProgressExecuteZero();
}

void TQuadTree::LoadFromStream(TVeskStream& FS) {
    fMainCell.reset();
    fCellCount = 0;
    ResetCancelled();
    const int64_t size = FS.GetSize();
    const int64_t start = FS.Position();
    // Every check on sizes works with this count, which is lowered along with each read, so a read
    // is refused before it would pass the end.
    FLeft = size - start;
    SetProgressMaxValue(static_cast<double>(size));
    if (FLeft < 4) Damaged(FFileName, Format("%d bytes cannot hold the cell count", {FLeft}));
    const int32_t count = FS.ReadInt32();
    FLeft -= 4;
    if (count < 1) Damaged(FFileName, Format("it declares %d cells", {count}));
    // With 100 bytes left, at most 2 cells of 37 bytes fit, so a count of 3 is rejected before any
    // cell is read.
    if (count > FLeft / CellRecordSize)
        Damaged(FFileName, Format("it declares %d cells, its %d bytes hold at most %d", {count, FLeft, FLeft / CellRecordSize}));
    // Set before the cells are read, because ReadCell uses it as the upper limit.
    fCellCount = count;
    FStream = &FS;
    FRead = 0;
    try {
        fMainCell = ReadCell(0);
    } catch (...) {
        // A failed load leaves an empty tree rather than part of one.
        fMainCell.reset();
        fCellCount = 0;
        FStream = nullptr;
        throw;
    }
    FStream = nullptr;
    // Swapping with an empty vector gives the memory back; clear would keep the capacity.
    std::vector<uint8_t>().swap(FEntries);
    // Too many cells are caught in ReadCell, so this finds too few. A cancelled load has fewer as
    // a matter of course and keeps its partial tree and the declared count.
    if (!Cancelled() && FRead != count) {
        fMainCell.reset();
        fCellCount = 0;
        Damaged(FFileName, Format("it declares %d cells but holds %d", {count, FRead}));
    }
    ProgressExecuteZero();
}

std::unique_ptr<TQuadTreeCell> TQuadTree::ReadCell(int Depth) {
    if (Cancelled()) return nullptr;
    ProgressExecute(static_cast<double>(FStream->Position()));
    // Covers the fixed part of the record only; a leaf's entry count and its entries are checked
    // separately below.
    if (FLeft < CellRecordSize) Damaged(FFileName, Format("it ends within cell %d", {FRead + 1}));
    auto c = std::make_unique<TQuadTreeCell>();
    c->Rect.xmin = FStream->ReadDouble();
    c->Rect.ymin = FStream->ReadDouble();
    c->Rect.xmax = FStream->ReadDouble();
    c->Rect.ymax = FStream->ReadDouble();
    c->ID = FStream->ReadInt32();
    c->Divided = FStream->ReadByte() != 0;
    FLeft -= CellRecordSize;
    // Cells are numbered in the order they are written, from 1.
    if (++FRead > fCellCount) Damaged(FFileName, Format("it holds more than the %d cells it declares", {fCellCount}));
    if (c->ID != FRead) Damaged(FFileName, Format("cell %d carries the number %d", {FRead, c->ID}));
    if (c->Divided) {
        // The builder divides cells down to depth 15, so a divided cell at 16 cannot come from it.
        // The check also bounds the recursion on a damaged file.
        if (Depth > MaxSplitDepth)
            Damaged(FFileName, Format("cell %d is divided at depth %d, below the deepest level", {c->ID, Depth}));
        for (auto& child : c->QTCellArray) child = ReadCell(Depth + 1);
        return c;
    }
    if (FLeft < 2) Damaged(FFileName, Format("it ends within cell %d", {c->ID}));
    const int32_t entries = FStream->ReadUInt16();
    FLeft -= 2;
    if (entries * EntrySize > FLeft)
        Damaged(FFileName, Format("cell %d has %d entries, only %d bytes follow", {c->ID, entries, FLeft}));
    FLeft -= entries * EntrySize;
    // One read for the whole leaf, then each list sized once.
    FEntries.resize(static_cast<size_t>(entries) * EntrySize);
    if (entries > 0) FStream->ReadBuffer(FEntries.data(), static_cast<int32_t>(FEntries.size()));
    int32_t nodeCount = 0;
    // A first pass counts the nodes by their zero sub2, so that both lists can be sized before
    // they are filled.
    for (int32_t i = 0; i < entries; ++i) nodeCount += GetLE16(&FEntries[static_cast<size_t>(i) * 8 + 6]) == 0;
    c->nodes.SetCapacity(nodeCount);
    c->SLL.SetCapacity(entries - nodeCount);
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t* e = &FEntries[static_cast<size_t>(i) * 8];
        // The bytes 05 00 00 00 02 00 04 00 give link 5 with the vertices 2..4, that is its
        // segments 2 and 3. A number of 2^31 or more turns negative in the cast and fails the
        // tests for less than 1.
        const TSubLink s{static_cast<int32_t>(GetLE32(e)), GetLE16(e + 4), GetLE16(e + 6)};
        if (s.sub2 != 0) {
            if (s.Link < 1 || s.sub1 >= s.sub2)
                Damaged(FFileName, Format("cell %d lists link %d with the vertices %d..%d", {c->ID, s.Link, s.sub1, s.sub2}));
            c->SLL.Add(s);
        } else {
            if (s.Link < 1) Damaged(FFileName, Format("cell %d lists node %d", {c->ID, s.Link}));
            c->nodes.Add(s.Link);
        }
    }
    return c;
}

void TQuadTree::Clone(TQuadTree& v) const {
    // Without this, making the new root would free the very tree that is to be copied.
    if (&v == this) return;
    v.fCellCount = fCellCount;
    v.FFileName = FFileName;
    if (fMainCell) {
        v.fMainCell = std::make_unique<TQuadTreeCell>();
        fMainCell->Clone(*v.fMainCell);
    } else {
        v.fMainCell.reset();
    }
}

// Takes up where ReadCell stops: loading can only tell that numbers are at least 1, while the
// upper limits depend on the network. Call it after loading; an empty tree passes.
void TQuadTree::CheckNumbers(int32_t NodeCount, int32_t LinkCount,
                             const std::function<int32_t(int32_t Link)>& VertexCount) const {
    ForEachLeaf(fMainCell.get(), [&](const TQuadTreeCell& c) {
        for (int32_t n : c.nodes)
            if (n < 1 || n > NodeCount)
                Damaged(FFileName, Format("cell %d lists node %d, outside 1..%d", {c.ID, n, NodeCount}));
        for (const TSubLink& s : c.SLL) {
            if (s.Link < 1 || s.Link > LinkCount)
                Damaged(FFileName, Format("cell %d lists link %d, outside 1..%d", {c.ID, s.Link, LinkCount}));
            if (VertexCount) {
                const int32_t vc = VertexCount(s.Link);
                // Vertices count from 0, so in a link of 5 vertices the highest sub2 is 4. sub1
                // needs no test of its own, as ReadCell has made sure it is below sub2.
                if (s.sub2 >= vc)
                    Damaged(FFileName, Format("cell %d lists vertex %d of link %d, which has %d", {c.ID, s.sub2, s.Link, vc}));
            }
        }
    });
}

}  // namespace tarnex
