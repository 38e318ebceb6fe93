#include "import/tarnex_xytree.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_encryption.h"

namespace tarnex {

namespace {

// The bits of v, with -0 as 0: the two compare equal, so they must hash alike.
uint64_t KeyBits(double v) {
    uint64_t b = 0;
    if (v != 0) std::memcpy(&b, &v, sizeof b);
    return b;
}

uint64_t Hash(const TFloatPoint& P) {
    uint64_t h = KeyBits(P.x) * 0x9E3779B97F4A7C15ull ^ KeyBits(P.y) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

// An integer that orders as v does among numbers (-0 and 0 alike), so the
// sort compares integers; a NaN, which no import lets through, still gets a
// place of its own instead of breaking the sort.
uint64_t OrderBits(double v) {
    const uint64_t b = KeyBits(v);
    return b >> 63 ? ~b : b | (uint64_t{1} << 63);
}

}  // namespace

void TXYTree::Reserve(int32_t Links) {
    if (Links <= 0) return;
    // Address space for the worst case, two new nodes per link: pages are
    // only committed as nodes are added, and the array never moves. The
    // table is sized for about one node per link, as road networks have,
    // and grows if there are more.
    fNodes.reserve(2 * static_cast<size_t>(Links) + 1);
    const size_t want = std::bit_ceil(2 * static_cast<size_t>(Links) + 2);
    if (want > fSlots.size()) Rehash(want);
}

void TXYTree::Prefetch(const TFloatPoint& P) const {
    if (!fSlots.empty()) __builtin_prefetch(&fSlots[Hash(P) & (fSlots.size() - 1)]);
}

void TXYTree::Rehash(size_t SlotCount) {
    fSlots.assign(SlotCount, 0);
    const size_t mask = SlotCount - 1;
    for (size_t i = 1; i < fNodes.size(); ++i) {
        size_t s = Hash(fNodes[i].key) & mask;
        while (fSlots[s] != 0) s = (s + 1) & mask;
        fSlots[s] = static_cast<int32_t>(i);
    }
}

size_t TXYTree::Slot(const TFloatPoint& P) const {
    // Linear probing: the table is at most half full.
    const size_t mask = fSlots.size() - 1;
    size_t s = Hash(P) & mask;
    while (fSlots[s] != 0 && !(fNodes[static_cast<size_t>(fSlots[s])].key == P)) s = (s + 1) & mask;
    return s;
}

int32_t TXYTree::AddEnd(const TFloatPoint& aItem) {
    if (2 * fNodes.size() > fSlots.size()) Rehash(std::max<size_t>(64, 2 * fSlots.size()));
    const size_t s = Slot(aItem);
    int32_t at = fSlots[s];
    if (at == 0) {
        at = static_cast<int32_t>(fNodes.size());
        fNodes.push_back(TNode{aItem, 0, 0});
        fSlots[s] = at;
    }
    TNode& n = fNodes[static_cast<size_t>(at)];
    ++n.count;
    fMaxItemCount = std::max(fMaxItemCount, n.count);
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
    for (size_t i = 1; i < fNodes.size(); ++i) ++fleg[static_cast<size_t>(fNodes[i].count)].num;
    for (int32_t d = D; d >= 1; --d) fleg[d].last = fleg[d + 1].last + fleg[d].num;
    for (int32_t d = D; d >= 1; --d) fleg[d].startpos = (d + 1) * fleg[d + 1].num + fleg[d + 1].startpos;
    for (int32_t d = D; d >= 1; --d) fleg[d].iindex = fleg[d + 1].iindex + fleg[d + 1].num;
    // Walked in key order, the nodes of each degree take its numbers in turn.
    // The keys are sorted beside their indexes, so the sort reads no node.
    struct TSortKey {
        uint64_t x, y;
        int32_t index;
    };
    std::vector<TSortKey, THugePageAllocator<TSortKey>> order;
    order.reserve(fNodes.size() - 1);
    for (size_t i = 1; i < fNodes.size(); ++i)
        order.push_back({OrderBits(fNodes[i].key.x), OrderBits(fNodes[i].key.y), static_cast<int32_t>(i)});
    std::sort(order.begin(), order.end(),
              [](const TSortKey& a, const TSortKey& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    for (const TSortKey& k : order) {
        TNode& n = fNodes[static_cast<size_t>(k.index)];
        n.id = fleg[static_cast<size_t>(n.count)].iindex++;
    }
}

TLeg TXYTree::GetLeg(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= fleg.size())
        throw EOutOfRange("Invalid TXYTree.GetLeg index: " + std::to_string(index));
    return fleg[static_cast<size_t>(index)];
}

int32_t TXYTree::NodeID(const TFloatPoint& P) const {
    if (fSlots.empty()) return 0;
    const int32_t at = fSlots[Slot(P)];
    return at == 0 ? 0 : fNodes[static_cast<size_t>(at)].id;
}

std::vector<TFloatPoint> TXYTree::Points() const {
    std::vector<TFloatPoint> pts(static_cast<size_t>(NodeCount()));
    for (size_t i = 1; i < fNodes.size(); ++i) pts[static_cast<size_t>(fNodes[i].id - 1)] = fNodes[i].key;
    return pts;
}

void TXYTree::Write(TVeskStream& outdata, const std::vector<TFloatPoint>& Points, int64_t startkey) {
    T32Encryption FEnc(startkey);
    for (const TFloatPoint& P : Points) {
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
