#include "import/tarnex_xytree.h"

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_encryption.h"

namespace tarnex {

namespace {
int32_t ComparePoints(const TFloatPoint& a, const TFloatPoint& b) {
    if (a.x == b.x && a.y == b.y) return 0;
    if (a.x > b.x || (a.x == b.x && a.y > b.y)) return 1;
    return -1;
}
}  // namespace

int32_t TXYTree::Compare(const TFloatPoint& a, const TFloatPoint& b) const { return ComparePoints(a, b); }

int32_t TXYTree::AddEnd(const TFloatPoint& aItem) {
    // A lambda, not the function's address, so that the insertion inlines it.
    const int32_t at = AddWith(aItem, [](const TFloatPoint& a, const TFloatPoint& b) { return ComparePoints(a, b); });
    if (fMaxItemCount > MaxDegree)
        throw ETooManyLinksAtNode("Too many links at " + FloatToStrInvariant(aItem.x) + ", " +
                                  FloatToStrInvariant(aItem.y));
    return at;
}

// Worked example: degrees {3: 1 node, 2: 0 nodes, 1: 4 nodes}, D = 3.
// last: 3 -> 1, 2 -> 1, 1 -> 5; startpos: 3 -> 0, 2 -> 3, 1 -> 3;
// iindex before numbering: 3 -> 1, 2 -> 2, 1 -> 2.
void TXYTree::CreateID() {
    const int32_t D = fMaxItemCount;
    fleg.assign(static_cast<size_t>(D) + 2, TLeg{});
    ForEachInOrder([&](const TTreeNode<TFloatPoint>& n) { ++fleg[static_cast<size_t>(n.ItemCount)].num; });
    for (int32_t d = D; d >= 1; --d) fleg[d].last = fleg[d + 1].last + fleg[d].num;
    for (int32_t d = D; d >= 1; --d) fleg[d].startpos = (d + 1) * fleg[d + 1].num + fleg[d + 1].startpos;
    for (int32_t d = D; d >= 1; --d) fleg[d].iindex = fleg[d + 1].iindex + fleg[d + 1].num;
    // In-order walk with an explicit stack: ids within a degree follow key order.
    std::vector<int32_t> stack;
    int32_t p = fRoot;
    while (p != 0 || !stack.empty()) {
        while (p != 0) {
            stack.push_back(p);
            p = fNodeArray.Item(p).left;
        }
        p = stack.back();
        stack.pop_back();
        TTreeNode<TFloatPoint>& n = fNodeArray.Ref(p);
        n.id = fleg[static_cast<size_t>(n.ItemCount)].iindex++;
        p = n.right;
    }
}

TLeg TXYTree::GetLeg(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= fleg.size())
        throw EOutOfRange("Invalid TXYTree.GetLeg index: " + std::to_string(index));
    return fleg[static_cast<size_t>(index)];
}

int32_t TXYTree::NodeID(const TFloatPoint& P) const {
    const int32_t i = IndexOf(P);
    return i < 0 ? 0 : fNodeArray.Item(i).id;
}

std::vector<TFloatPoint> TXYTree::Points() const {
    std::vector<TFloatPoint> pts(static_cast<size_t>(NodeCount()));
    for (int32_t i = 1; i <= fNextPos; ++i) {
        const TTreeNode<TFloatPoint>& n = fNodeArray.Item(i);
        pts[static_cast<size_t>(n.id - 1)] = n.key;
    }
    return pts;
}

void TXYTree::Write(TVeskStream& outdata, int64_t startkey) {
    fStartKey = startkey;
    T32Encryption FEnc(startkey);
    for (const TFloatPoint& P : Points()) {
        if (startkey != 0) {
            outdata.WriteInt64(FEnc.Encode(P.x));
            outdata.WriteInt64(FEnc.Encode(P.y));
        } else {
            outdata.WriteDouble(P.x);
            outdata.WriteDouble(P.y);
        }
    }
}

}  // namespace tarnex
