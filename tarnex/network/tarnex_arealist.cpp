/*
 * Stores link areas in an append-only vector, with hash buckets holding positions into it.
 * Single-link calls go through the buckets, while link lists and bit masks scan the whole vector.
 * A link must be added before its exits are marked, or the mark is lost.
 */
#include "network/tarnex_arealist.h"

#include <algorithm>

namespace tarnex {

int32_t TAreaList::IndexOf(int32_t link) const {
    // No buckets exist before the first Add.
    if (FHash.empty()) return -1;
    for (const int32_t i : FHash[Bucket(link)])
        if (AL[static_cast<size_t>(i)].link == link) return i;
    return -1;
}

void TAreaList::Add(int32_t link, int32_t areaID) {
    const int32_t i = IndexOf(link);
    if (i >= 0) {
        // The exit flags stay as they were under the old area.
        AL[static_cast<size_t>(i)].areaID = areaID;
        return;
    }
    if (FHash.empty()) FHash.resize(HashSize);
    // Must precede the push_back: the size is still the new item's position.
    FHash[Bucket(link)].push_back(static_cast<int32_t>(AL.size()));
    AL.push_back({link, areaID, false, false});
    if (areaID > FMaxArea) FMaxArea = areaID;
}

int32_t TAreaList::GetArea(int32_t link) const {
    const int32_t i = IndexOf(link);
    return i < 0 ? 0 : AL[static_cast<size_t>(i)].areaID;
}

void TAreaList::GetLinkList(int32_t areaID, TIntegerList& IL) const {
    IL.Clear();
    for (const TAreaListItem& it : AL)
        if (it.areaID == areaID) IL.Add(it.link);
    IL.Sort();
}

void TAreaList::UpdateExit(int32_t link, int32_t direction) {
    const int32_t i = IndexOf(link);
    if (i < 0) return;
    if (direction == 1)
        AL[static_cast<size_t>(i)].exitFT = true;
    else if (direction == 2)
        AL[static_cast<size_t>(i)].exitTF = true;
}

void TAreaList::Update(TBitArray& Bits, int32_t area1, int32_t area2) const {
    Bits.SetAllTrue();
    for (const TAreaListItem& it : AL)
        if (it.areaID != area1 && it.areaID != area2 && it.link >= 0 && it.link < Bits.Size())
            Bits.SetBit2(it.link, false);
}

void TAreaList::UpdateExitBits(TBitArray& BitsFT, TBitArray& bitsTF, int32_t area) const {
    BitsFT.SetAllTrue();
    bitsTF.SetAllTrue();
    for (const TAreaListItem& it : AL) {
        if (it.areaID == area || it.link < 0) continue;
        // With area 5 asked, a link of area 3 with only exitFT set loses just its BitsFT bit.
        if (it.exitFT && it.link < BitsFT.Size()) BitsFT.SetBit2(it.link, false);
        if (it.exitTF && it.link < bitsTF.Size()) bitsTF.SetBit2(it.link, false);
    }
}

void TAreaList::Clone(TAreaList& v) const {
    if (&v == this) return;
    v.AL = AL;
    // Buckets hold positions, not pointers, so they fit the copied items.
    v.FHash = FHash;
    v.FMaxArea = FMaxArea;
}

}  // namespace tarnex
