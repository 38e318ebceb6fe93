// Link end points become network nodes. Equal points (exact doubles) are one
// node; the number of link ends at a point is its degree. CreateID numbers
// the nodes by falling degree and, within a degree, by x then y, which is
// the order node.bin and coord.bin are laid out in.
//
// Example: links (0,5)-(1,1) and (1,1)-(2,0): (1,1) has degree 2 and becomes
// node 1; (0,5) and (2,0) have degree 1 and become 2 and 3 (x ascending).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_basetree.h"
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

class TXYTree : public TBalancedTree<TFloatPoint> {
public:
    // 255 link ends may meet at one point; node.bin's degree header allows no more.
    static constexpr int32_t MaxDegree = 255;

    int32_t Compare(const TFloatPoint& a, const TFloatPoint& b) const override;
    // Raises ETooManyLinksAtNode "Too many links at x, y" on the 256th end.
    void Add(const TFloatPoint& aItem) override { AddEnd(aItem); }
    // Add that returns the point's node index, which IDAt turns into its
    // node number after CreateID: the build looks no point up twice.
    int32_t AddEnd(const TFloatPoint& aItem);
    // The node number of node index Index (from AddEnd), after CreateID.
    int32_t IDAt(int32_t Index) const { return fNodeArray.Item(Index).id; }
    void CreateID() override;
    // Entry 1 .. MaxItemCount() + 1 after CreateID; EOutOfRange outside.
    TLeg GetLeg(int32_t index) const;
    // The node number of an added point, 0 when the point was never added.
    int32_t NodeID(const TFloatPoint& P) const;
    int32_t NodeCount() const { return fleg.size() > 1 ? fleg[1].last : 0; }
    // The node points in node-number order (node 1 first), after CreateID.
    std::vector<TFloatPoint> Points() const;
    // Every node's x, y in node-number order, scrambled when startkey is not 0.
    void Write(TVeskStream& outdata, int64_t startkey);

private:
    int64_t fStartKey = 0;
    std::vector<TLeg> fleg;
};

}  // namespace tarnex
