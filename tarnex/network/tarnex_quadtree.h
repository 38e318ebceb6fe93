// The network's spatial index: a region quadtree over the network's bounding
// rectangle. Cells split into four equal quadrants while they hold more than
// MaxNodesPerCell nodes (down to depth 16); each leaf lists its nodes and, for
// every link whose segments pass through it, the runs of that link's vertices
// involved.
//
// spatialindex.bin (little-endian, never scrambled): the cell count (32-bit),
// then the cells in pre-order. A cell record is xmin, ymin, xmax, ymax
// (doubles), ID (32-bit) and Divided (one byte); a divided cell is followed
// by its children 1..4 (upper right, upper left, lower left, lower right), a
// leaf by its entry count (16-bit unsigned) and the entries, 8 bytes each: the
// nodes as (node, 0, 0), then the runs as (Link, sub1, sub2).
//
// spatialindex.ver beside it tells which build wrote it (the index file keeps
// its layout; readers that know nothing of the side file read it as ever):
// text lines "tarnex spatial index", "version=<n>", "size=<bytes of
// spatialindex.bin>" and "checksum=<16 hex digits>" (SpatialIndexChecksum of
// its bytes). An index without it, or whose size or checksum differs from
// the one it names (written by a build that knew no side file), is of
// version 1. Version 1 listed a segment lying exactly on a cell's edge, a
// dividing line or a corner in only one of the cells it touches, and its
// root could leave out nodes just beyond the stored extent; version 2 lists
// such a segment in every cell it touches and covers every node.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "network/tarnex_filebase.h"
#include "foundation/tarnex_integerlist.h"
#include "foundation/tarnex_io.h"
#include "network/tarnex_sublinklist.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

inline constexpr const char* SpatialIndexFileName = "spatialindex.bin";
inline constexpr const char* SpatialIndexVersionFileName = "spatialindex.ver";
// What this build writes.
inline constexpr int32_t SpatialIndexVersion = 2;

// The checksum spatialindex.ver keeps of the index's bytes.
uint64_t SpatialIndexChecksum(const uint8_t* Bytes, size_t Count);
// The text of spatialindex.ver for an index of these bytes.
std::string SpatialIndexVersionText(const uint8_t* Bytes, size_t Count);
// The version of the spatial index in Directory (ending in a separator): 1
// for an index without a side file or one that is not the index its side
// file names. Reads the whole index; failures to read it raise.
int32_t SpatialIndexFileVersion(const std::string& Directory);
// Replaces Directory's spatial index with Bytes (a tree as Write writes it)
// and its side file, each through a temporary file renamed into place: the
// side file first, so that at every moment the index in place is either the
// one its side file names or taken for version 1. A failure raises
// EFCreateError and leaves the index in place as it was.
void WriteSpatialIndexFiles(const std::string& Directory, const uint8_t* Bytes, size_t Count);

class TQuadTreeCell {
public:
    TQuadTreeCell() = default;
    TQuadTreeCell(double x1, double y1, double x2, double y2) : Rect{x1, y1, x2, y2} {}
    TQuadTreeCell(const TQuadTreeCell&) = delete;
    TQuadTreeCell& operator=(const TQuadTreeCell&) = delete;

    // v becomes a deep copy: lists and the whole subtree.
    void Clone(TQuadTreeCell& v) const;
    // Child 1..4; null in a leaf (and for a child a cancelled load never read).
    TQuadTreeCell* Child(int i) const { return QTCellArray[static_cast<size_t>(i - 1)].get(); }

    bool Divided = false;
    int32_t ID = 0;
    TIntegerListUnsorted nodes;
    // Children 1..4 at 0..3.
    std::array<std::unique_ptr<TQuadTreeCell>, 4> QTCellArray;
    TFloatRect Rect;
    TSubLinkList SLL;
};

class TQuadTreeBase : public TFileBase {
public:
    int32_t CellCount() const { return fCellCount; }
    TQuadTreeCell* MainCell() const { return fMainCell.get(); }
    // The most nodes per cell the tree was split with, as far as its cells
    // tell (every leaf above the deepest level holds at most that many, every
    // divided cell more): Preferred when it fits them, else the nearest value
    // that does; Preferred for a tree whose cells contradict each other.
    int32_t MaxNodesPerCellOf(int32_t Preferred) const;

protected:
    int32_t fCellCount = 0;
    std::unique_ptr<TQuadTreeCell> fMainCell;
};

// The builder the network import runs once after writing the graph files.
class TQuadTreeSetup : public TQuadTreeBase {
public:
    // Leaves are written with a 16-bit entry count.
    static constexpr int32_t MaxEntriesPerCell = 65535;
    // Vertex numbers of runs are 16-bit.
    static constexpr int32_t MaxVerticesPerLink = 65536;

    int32_t MaxNodesPerCell() const { return fMaxNodesPerCell; }
    void SetMaxNodesPerCell(int32_t Value) { fMaxNodesPerCell = Value; }

    // Builds the tree from the folder in Directory (data files scrambled
    // with encryptionkey) and writes it to aFS, or, when aFS is null, to a
    // new spatialindex.bin in Directory with its side file. Cancelled, it
    // writes nothing. A leaf of more than 65535 entries raises EOutOfRange
    // before anything is written: the file cannot hold it.
    void Build(int64_t encryptionkey, TVeskStream* aFS);

    // The steps of Build, for callers that hold the network in memory.
    // Nodes[i] is node i + 1. Creates the root over Rect, gives it every
    // node and splits it.
    void Setup(const TFloatRect& Rect, const std::vector<TFloatPoint>& Nodes);
    // Inserts segments 0 .. Count - 2 of link Link's full polyline.
    void InsertLink(int32_t Link, const TFloatPoint* Pnts, int32_t Count);
    // Checks every leaf against MaxEntriesPerCell, then writes the tree.
    void Write(TVeskStream& FS) const;
    // Write into Directory's spatialindex.bin with its side file
    // (WriteSpatialIndexFiles).
    void WriteFiles(const std::string& Directory) const;

private:
    void Split(TQuadTreeCell& Cell, int Depth);
    void Insert(TQuadTreeCell& Cell, int32_t Link, uint16_t k);

    int32_t fMaxNodesPerCell = 50;
    // The segment being inserted.
    TFloatPoint FP1, FP2;
    std::vector<TFloatPoint> FNodes;
    // The leaf the last segment was added to (last in walk order).
    TQuadTreeCell* FLastLeaf = nullptr;
};

// The reader the network loads when it opens.
class TQuadTree : public TQuadTreeBase {
public:
    // spatialindex.bin of Directory.
    void Load();
    // Reads the tree from a stream positioned at its start. Counts, sizes,
    // nesting and cell numbers are checked; a damaged file raises EReadError
    // naming it. Cancelled, the cells not yet read stay absent (null).
    void LoadFromStream(TVeskStream& FS);
    // v gets the cell count and a deep copy of the tree.
    void Clone(TQuadTree& v) const;
    // For the network, which knows its counts: every node entry must lie in
    // 1..NodeCount, every run's link in 1..LinkCount and, when VertexCount
    // is given (the vertices of a link's full polyline), its sub2 below it.
    void CheckNumbers(int32_t NodeCount, int32_t LinkCount,
                      const std::function<int32_t(int32_t Link)>& VertexCount = {}) const;

private:
    std::unique_ptr<TQuadTreeCell> ReadCell(int Depth);

    // Loading state.
    TVeskStream* FStream = nullptr;
    int64_t FLeft = 0;     // bytes not yet read
    int32_t FRead = 0;     // cells read so far
    std::vector<uint8_t> FEntries;  // one leaf's entries as read
    std::string FFileName = "spatialindex.bin";
};

}  // namespace tarnex
