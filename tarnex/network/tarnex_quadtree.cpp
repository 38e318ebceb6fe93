#include "network/tarnex_quadtree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "network/tarnex_configfile.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_encryption.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace tarnex {

namespace {

// Deeper cells never split: the depth limit bounds the tree where many
// nodes share one point.
constexpr int MaxSplitDepth = 15;
constexpr int64_t CellRecordSize = 4 * 8 + 4 + 1;
constexpr int64_t EntrySize = 8;

[[noreturn]] void Damaged(const std::string& File, const std::string& What) {
    throw EReadError(Format("%s is damaged: %s", {File, What}));
}

uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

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
    if (std::max(a.x, b.x) < r.xmin || std::min(a.x, b.x) > r.xmax || std::max(a.y, b.y) < r.ymin ||
        std::min(a.y, b.y) > r.ymax)
        return false;
    if (InRect(r, a) || InRect(r, b)) return true;
    const double dx = b.x - a.x, dy = b.y - a.y;
    int above = 0, below = 0;
    for (const TFloatPoint c : {TFloatPoint{r.xmin, r.ymin}, TFloatPoint{r.xmin, r.ymax}, TFloatPoint{r.xmax, r.ymin},
                                TFloatPoint{r.xmax, r.ymax}}) {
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
    return above != 4 && below != 4;
}

// Appends segment k of Link to a leaf, extending the link's last run when
// the run ends where the segment starts.
void AddRun(TQuadTreeCell& Leaf, int32_t Link, uint16_t k) {
    const int32_t last = Leaf.SLL.Count() - 1;
    if (last >= 0 && Leaf.SLL[last].Link == Link && Leaf.SLL[last].sub2 == k)
        Leaf.SLL.incsub2();
    else
        Leaf.SLL.Add(TSubLink{Link, k, static_cast<uint16_t>(k + 1)});
}

template <typename F>
void ForEachLeaf(const TQuadTreeCell* c, F&& f) {
    if (!c) return;
    if (c->Divided) {
        for (const auto& child : c->QTCellArray) ForEachLeaf(child.get(), f);
    } else {
        f(*c);
    }
}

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
    FS.WriteUInt16(static_cast<uint16_t>(c.nodes.Count() + c.SLL.Count()));
    for (int32_t n : c.nodes) {
        FS.WriteInt32(n);
        FS.WriteUInt16(0);
        FS.WriteUInt16(0);
    }
    for (const TSubLink& s : c.SLL) {
        FS.WriteInt32(s.Link);
        FS.WriteUInt16(s.sub1);
        FS.WriteUInt16(s.sub2);
    }
}

}  // namespace

// ---- TQuadTreeCell -----------------------------------------------------------

void TQuadTreeCell::Clone(TQuadTreeCell& v) const {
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

// ---- TQuadTreeSetup ----------------------------------------------------------

void TQuadTreeSetup::Setup(const TFloatRect& Rect, const std::vector<TFloatPoint>& Nodes) {
    if (Nodes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EOutOfRange("Too many nodes for the spatial index");
    FNodes = Nodes;
    fCellCount = 0;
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
    Cell.ID = ++fCellCount;
    if (Cell.nodes.Count() <= fMaxNodesPerCell || Depth > MaxSplitDepth) return;
    Cell.Divided = true;
    const TFloatRect& r = Cell.Rect;
    const double midx = r.xmin + (r.xmax - r.xmin) * 0.5;
    const double midy = r.ymin + (r.ymax - r.ymin) * 0.5;
    Cell.QTCellArray[0] = std::make_unique<TQuadTreeCell>(midx, midy, r.xmax, r.ymax);
    Cell.QTCellArray[1] = std::make_unique<TQuadTreeCell>(r.xmin, midy, midx, r.ymax);
    Cell.QTCellArray[2] = std::make_unique<TQuadTreeCell>(r.xmin, r.ymin, midx, midy);
    Cell.QTCellArray[3] = std::make_unique<TQuadTreeCell>(midx, r.ymin, r.xmax, midy);
    // A node on a dividing line goes right or up.
    for (int32_t n : Cell.nodes) {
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
    for (auto& child : Cell.QTCellArray) Split(*child, Depth + 1);
}

void TQuadTreeSetup::InsertLink(int32_t Link, const TFloatPoint* Pnts, int32_t Count) {
    if (!fMainCell) throw Exception("The spatial index has no root cell");
    if (Count > MaxVerticesPerLink)
        throw EOutOfRange(Format("Link %d has %d vertices; the spatial index holds at most %d per link",
                                 {Link, Count, MaxVerticesPerLink}));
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
    FLastLeaf = &Cell;
}

void TQuadTreeSetup::Write(TVeskStream& FS) const {
    if (!fMainCell) throw Exception("The spatial index has no root cell");
    // The entry count is 16 bits: a fuller leaf cannot be stored, and a
    // truncated count would make the reader misread every later cell.
    ForEachLeaf(fMainCell.get(), [](const TQuadTreeCell& c) {
        const int64_t entries = static_cast<int64_t>(c.nodes.Count()) + c.SLL.Count();
        if (entries > MaxEntriesPerCell)
            throw EOutOfRange(Format("Spatial index cell %d holds %d entries; a cell can hold at most %d",
                                     {c.ID, entries, MaxEntriesPerCell}));
    });
    FS.WriteInt32(fCellCount);
    WriteCell(FS, *fMainCell);
}

void TQuadTreeSetup::Build(int64_t encryptionkey, TVeskStream* aFS) {
    ResetCancelled();
    T32Encryption enc(encryptionkey);

    // Node coordinates, node 1 first.
    std::vector<TFloatPoint> nodes;
    {
        TVeskBufferedStream cs(std::make_unique<TVeskFileStream>(Directory() + "coord.bin", fmOpenRead | fmShareDenyWrite));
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
            const float length = enc.Decode(ls.ReadUInt32());
            // link.bin is still plain here: the import scrambles it after the build.
            const uint32_t from = ks.ReadUInt32();
            const uint32_t to = ks.ReadUInt32();
            if (length != 0) {
                if (from < 1 || from > nodeCount || to < 1 || to > nodeCount)
                    Damaged(linkName, Format("link %d joins nodes %u and %u, outside 1..%d", {L, from, to, nodeCount}));
                shapes.ReadSection(L - 1, section);
                section.Pnt[0] = nodes[from - 1];
                section.Pnt[static_cast<size_t>(section.Count) - 1] = nodes[to - 1];
                InsertLink(L, section.Pnt.data(), section.Count);
            }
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
    const std::string name = Directory() + "spatialindex.bin";
    try {
        TVeskBufferedStream out(std::make_unique<TVeskFileStream>(name, fmCreate));
        Write(out);
        out.Flush();
    } catch (...) {
        std::remove(name.c_str());
        throw;
    }
}

// ---- TQuadTree ---------------------------------------------------------------

void TQuadTree::Load() {
    FFileName = Directory() + "spatialindex.bin";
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
    FLeft = size - start;
    SetProgressMaxValue(static_cast<double>(size));
    if (FLeft < 4) Damaged(FFileName, Format("%d bytes cannot hold the cell count", {FLeft}));
    const int32_t count = FS.ReadInt32();
    FLeft -= 4;
    if (count < 1) Damaged(FFileName, Format("it declares %d cells", {count}));
    if (count > FLeft / CellRecordSize)
        Damaged(FFileName, Format("it declares %d cells, its %d bytes hold at most %d", {count, FLeft, FLeft / CellRecordSize}));
    fCellCount = count;
    FStream = &FS;
    FRead = 0;
    try {
        fMainCell = ReadCell(0);
    } catch (...) {
        fMainCell.reset();
        fCellCount = 0;
        FStream = nullptr;
        throw;
    }
    FStream = nullptr;
    std::vector<uint8_t>().swap(FEntries);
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
    for (int32_t i = 0; i < entries; ++i) nodeCount += GetLE16(&FEntries[static_cast<size_t>(i) * 8 + 6]) == 0;
    c->nodes.SetCapacity(nodeCount);
    c->SLL.SetCapacity(entries - nodeCount);
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t* e = &FEntries[static_cast<size_t>(i) * 8];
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
                if (s.sub2 >= vc)
                    Damaged(FFileName, Format("cell %d lists vertex %d of link %d, which has %d", {c.ID, s.sub2, s.Link, vc}));
            }
        }
    });
}

}  // namespace tarnex
