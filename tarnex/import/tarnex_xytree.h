// Link end points become network nodes. Equal points (exact doubles) are one
// node; the number of link ends at a point is its degree. CreateID numbers
// the nodes by falling degree and, within a degree, by x then y, which is
// the order node.bin and coord.bin are laid out in.
//
// Example: links (0,5)-(1,1) and (1,1)-(2,0): (1,1) has degree 2 and becomes
// node 1; (0,5) and (2,0) have degree 1 and become 2 and 3 (x ascending).
//
// The points are found through a hash table on their exact coordinates and
// sorted once, by x then y, when CreateID numbers them: an import adds every
// end and needs the order only at the end, so it pays no ordered insertion.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_hugepages.h"
#include "foundation/tarnex_io.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

// Per-degree bookkeeping for degree d, made by CreateID.
struct TLeg {
    int32_t num = 0;       // nodes of exactly degree d
    int32_t last = 0;      // nodes of degree d or more: the highest number of degree >= d
    int32_t startpos = 0;  // node.bin slots taken by all nodes of degree > d
    int32_t iindex = 1;    // next number to give to degree d
};

class TXYTree {
public:
    // 255 link ends may meet at one point; node.bin's degree header allows no more.
    static constexpr int32_t MaxDegree = 255;

    // Room for the ends of Links links.
    void Reserve(int32_t Links);
    // Starts loading the table entry where P will be looked up, so that a
    // caller with other work to do first hides the memory latency.
    void Prefetch(const TFloatPoint& P) const;
    // Raises ETooManyLinksAtNode "Too many links at x, y" on the 256th end.
    void Add(const TFloatPoint& aItem) { AddEnd(aItem); }
    // Add that returns the point's node index (1, 2, ... in order of first
    // appearance), which IDAt turns into its node number after CreateID: the
    // build looks no point up twice.
    int32_t AddEnd(const TFloatPoint& aItem);
    // The node number of node index Index (from AddEnd), after CreateID.
    int32_t IDAt(int32_t Index) const { return fNodes[static_cast<size_t>(Index)].id; }
    void CreateID();
    // The highest degree; 1 while nothing was added.
    int32_t MaxItemCount() const { return fMaxItemCount; }
    // Entry 1 .. MaxItemCount() + 1 after CreateID; EOutOfRange outside.
    TLeg GetLeg(int32_t index) const;
    // The node number of an added point, 0 when the point was never added.
    int32_t NodeID(const TFloatPoint& P) const;
    int32_t NodeCount() const { return fleg.size() > 1 ? fleg[1].last : 0; }
    // The node points in node-number order (node 1 first), after CreateID.
    std::vector<TFloatPoint> Points() const;
    // Points' x, y (Points() gives them in node-number order), scrambled
    // when startkey is not 0.
    static void Write(TVeskStream& outdata, const std::vector<TFloatPoint>& Points, int64_t startkey);

private:
    struct TNode {
        TFloatPoint key;
        int32_t count = 0;  // link ends at the point
        int32_t id = 0;     // node number, set by CreateID
    };
    // The slot holding P's node index, or the empty slot where it belongs.
    size_t Slot(const TFloatPoint& P) const;
    void Rehash(size_t SlotCount);

    // Both are filled fresh by every import: see THugePageAllocator.
    std::vector<TNode, THugePageAllocator<TNode>> fNodes{1};  // node index 0 is unused
    std::vector<int32_t, THugePageAllocator<int32_t>> fSlots;  // node indexes, 0 = empty; a power of two long
    int32_t fMaxItemCount = 1;
    std::vector<TLeg> fleg;
};

}  // namespace tarnex
