// The link-to-area map of a network's no-drive-through areas: each link of an
// area has one item with the area id and whether travelling it from-to or
// to-from leaves the area. Links are found through 65003 hash buckets of item
// positions (link mod 65003), so adding and looking up touch one short list.
// Items are never removed.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_integerlist.h"

namespace tarnex {

struct TAreaListItem {
    int32_t link = 0;
    int32_t areaID = 0;   // >= 1; 0 means no area and is never stored
    bool exitFT = false;  // travelling the link from-to leaves the area at its to-node
    bool exitTF = false;  // travelling it to-from leaves the area at its from-node
};

class TAreaList {
public:
    static constexpr int32_t HashSize = 65003;

    TAreaList() = default;

    // Gives the link that area: updates its item, or appends one (exits
    // false). MaxArea follows appended items only.
    void Add(int32_t link, int32_t areaID);
    // The link's area, 0 when it has none.
    int32_t GetArea(int32_t link) const;
    // IL := the links of that area, ascending.
    void GetLinkList(int32_t areaID, TIntegerList& IL) const;
    // Direction 1 marks the from-to exit, 2 the to-from exit; other
    // directions, and links without an item, change nothing.
    void UpdateExit(int32_t link, int32_t direction);
    // Sets every bit, then clears those of links in an area other than area1
    // and area2: a set bit means the link lies in no foreign area.
    void Update(TBitArray& Bits, int32_t area1, int32_t area2) const;
    // Sets every bit of both, then for items of areas other than area clears
    // the bit of each exit direction: a set bit means travelling the link
    // that way does not leave a foreign area.
    void UpdateExitBits(TBitArray& BitsFT, TBitArray& bitsTF, int32_t area) const;
    // v becomes a copy answering every query like this list.
    void Clone(TAreaList& v) const;

    int32_t Count() const noexcept { return static_cast<int32_t>(AL.size()); }
    int32_t MaxArea() const noexcept { return FMaxArea; }
    // Item 0 .. Count - 1, unchecked.
    const TAreaListItem& Item(int32_t Index) const { return AL[static_cast<size_t>(Index)]; }

private:
    static size_t Bucket(int32_t link) noexcept { return static_cast<uint32_t>(link) % HashSize; }
    // Item position of a link, -1 when it has none.
    int32_t IndexOf(int32_t link) const;

    std::vector<TAreaListItem> AL;
    // Made with the first item: an empty list (every network opened without
    // areas has one) costs nothing.
    std::vector<std::vector<int32_t>> FHash;
    int32_t FMaxArea = 0;
};

}  // namespace tarnex
