// TNetwork: attribute words, one-way codes, limits, and the selections that
// turn them into bit arrays of links; loading and saving attribute and limit
// files.
#include <string>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_network.h"
#include "network/tarnex_networkfiles.h"
#include "network/tarnex_roadnamefile.h"

namespace tarnex {

namespace {

// The attribute word packs several values into 16 bits: class in bits 0 to 4, hierarchy in bits 5
// to 7, the one-way code in bits 9 and 10 and the search flag in bit 15. For example 1603 is 1536
// + 64 + 3, so one-way code 3, hierarchy 2 and class 3. Setters that can change bits 9 or 10 go
// through StoreWord, so that the adjacency signs follow; setters that cannot write Fattribute
// directly.
constexpr uint16_t OneWayMask = 1536;  // bits 9 and 10
constexpr uint16_t RoadClassMask = 31;
constexpr uint16_t HierarchyMask = 7u << 5;
constexpr uint8_t SearchLinkBit = 15;

// Stores a word whose one-way bits may have changed and keeps the adjacency
// signs in step with it. A loop link carries no one-way code: its one entry
// pair cannot be signed for one direction only.
void StoreWord(TNetwork& nw, int32_t link, uint16_t word) {
    const auto l = static_cast<size_t>(link);
    if (nw.FLength[l] == 0) {  // a placeholder stands at no node
        nw.Fattribute[l] = word;
        return;
    }
    if (nw.Fromnode[l] == nw.tonode[l]) word &= static_cast<uint16_t>(~OneWayMask);
    nw.Fattribute[l] = word;
    // The call passes only the link, so the new word must already stand in Fattribute.
    nw.UpdateAdjacencySigns(link);
}

// Works on a copy and stores nothing. A bit above 15 gives the word back as it was, so
// AttributeSetBit with such a bit raises no error.
uint16_t WithBit(uint16_t word, uint8_t bit, bool value) {
    if (bit > 15) return word;  // not a bit of the word
    const auto m = static_cast<uint16_t>(1u << bit);
    return value ? static_cast<uint16_t>(word | m) : static_cast<uint16_t>(word & ~m);
}

}  // namespace

// ---- attribute word ----------------------------------------------------------------

uint16_t TNetwork::AttributeGet(int32_t link) const {
    CheckOpen();
    CheckLink(link);
    return Fattribute[static_cast<size_t>(link)];
}

bool TNetwork::AttributeGetBit(int32_t link, uint8_t bit) const {
    CheckOpen();
    CheckLink(link);
    return AttributeGetBit_raw(link, bit);
}

// Replaces the whole word, class and hierarchy included. On a loop link StoreWord drops bits 9 and
// 10, so AttributeGet can return less than was passed in here.
void TNetwork::AttributeSet(int32_t link, uint16_t value) {
    CheckOpen();
    CheckLink(link);
    StoreWord(*this, link, value);
}

void TNetwork::AttributeSetBit(int32_t link, uint8_t bit, bool value) {
    CheckOpen();
    CheckLink(link);
    StoreWord(*this, link, WithBit(Fattribute[static_cast<size_t>(link)], bit, value));
}

void TNetwork::AttributeSetBits(uint8_t bit, const TBitArray& BA) {
    CheckOpen();
    // The array is indexed by link number and its entry 0 is unused: 100 links need 101 bits.
    // Testing before the loop means that a short array changes no link at all.
    if (BA.Size() < static_cast<int64_t>(FLinkCount) + 1)
        throw EInvalidParameter(Format("The bit array holds %d bits, %d are needed",
                                       {BA.Size(), static_cast<int64_t>(FLinkCount) + 1}));
    // A false entry clears the bit, so the array replaces the bit's old state on every link and
    // does not merely add to it.
    for (int32_t link = 1; link <= FLinkCount; ++link)
        StoreWord(*this, link, WithBit(Fattribute[static_cast<size_t>(link)], bit, BA.GetBit(link)));
}

void TNetwork::AttributeSetSkipInSearchBit() {
    CheckOpen();
    for (int32_t link = 1; link <= FLinkCount; ++link) {
        uint16_t& w = Fattribute[static_cast<size_t>(link)];
        // Code 3 means that both one-way bits are set. Links with another code get the flag
        // cleared, so a new run brings it up to date after one-way changes. The one-way bits
        // themselves stay as they are, which is why StoreWord is not needed.
        w = WithBit(w, SearchLinkBit, OneWayGet_raw(link) == 3);
    }
}

void TNetwork::SetRoadClass(int32_t link, TRoadClass value) {
    CheckOpen();
    CheckLink(link);
    uint16_t& w = Fattribute[static_cast<size_t>(link)];
    // A value above 31 would spill into the hierarchy: only its class bits count.
    w = static_cast<uint16_t>((w & ~RoadClassMask) | (value & RoadClassMask));
}

void TNetwork::SetHierarchy(int32_t link, THierarchy value) {
    CheckOpen();
    CheckLink(link);
    uint16_t& w = Fattribute[static_cast<size_t>(link)];
    // The mask comes after the shift, so only the low three bits of the value survive: 9 becomes
    // 288, masked to 32, which is hierarchy 1. Without it a large value would spill into bit 8 and
    // the one-way code.
    w = static_cast<uint16_t>((w & ~HierarchyMask) | ((value << 5) & HierarchyMask));
}

void TNetwork::AttributeSave() {
    CheckOpen();
    SetProgressStart(0);
    SetProgressStop(100);
    WriteAttributeFile(Directory(), Fattribute, FLinkCount, EncryptionKey(), this);
    ProgressExecuteZero();
}

// ---- one-way -----------------------------------------------------------------------

uint16_t TNetwork::OneWayGet(int32_t link) const {
    CheckOpen();
    CheckLink(link);
    // The bits are returned in place, as 0, 512, 1024 or 1536, unlike OneWayGet_raw, which gives 0
    // to 3.
    return static_cast<uint16_t>(Fattribute[static_cast<size_t>(link)] & OneWayMask);
}

void TNetwork::OneWaySet(int32_t link, uint16_t value) {
    CheckOpen();
    // The link must exist before its word is written.
    CheckLinkRange(link);
    const uint16_t w = Fattribute[static_cast<size_t>(link)];
    // The value is expected in the same in-place form that OneWayGet returns. A plain 1 or 2 has
    // no bits under the mask and would clear the code.
    StoreWord(*this, link, static_cast<uint16_t>((w & ~OneWayMask) | (value & OneWayMask)));
}

void TNetwork::SwapOneWay() {
    CheckOpen();
    for (int32_t link = 1; link <= FLinkCount; ++link) {
        const uint8_t code = OneWayGet_raw(link);
        // Codes 0 and 3 read the same in both directions, so swapping leaves them alone.
        if (code != 1 && code != 2) continue;
        const uint16_t w = Fattribute[static_cast<size_t>(link)];
        // 3 - code exchanges the two directions: code 1 becomes 2 (1024 in the word) and code 2
        // becomes 1 (512). StoreWord then renews the signs.
        StoreWord(*this, link, static_cast<uint16_t>((w & ~OneWayMask) | ((3u - code) << 9)));
    }
}

// ---- limits ------------------------------------------------------------------------

namespace {

// Callers pass FlimitX as the count, so a limit loaded behind a gap is refused here although its
// slot holds values.
void CheckLimitID(int32_t limitID, int32_t limitCount) {
    if (limitID < 1 || limitID > limitCount) throw Exception("Invalid limitID");
}

// Loading and saving accept every slot, not just the usable run, so limits can be opened in any
// order.
void CheckLimitSlot(int32_t LimitID) {
    if (LimitID < 1 || LimitID > TNetwork::MaxLimits)
        throw EOutOfRange(Format("LimitID should be from 1 to 9, not %d", {LimitID}));
}

}  // namespace

uint8_t TNetwork::GetLimit(int32_t limitID, int32_t link) const {
    CheckOpen();
    CheckLimitID(limitID, FlimitX);
    CheckLink(link);
    return FlimitA[static_cast<size_t>(limitID)][static_cast<size_t>(link)];
}

bool TNetwork::GetLimitBit(int32_t limitID, int32_t link, uint8_t bit) const {
    // GetLimit makes all the checks, so a bad limit or link still throws even when the bit is
    // above 7 and the answer would be false.
    const uint8_t value = GetLimit(limitID, link);
    return bit < 8 && ((value >> bit) & 1u);
}

void TNetwork::SetLimit(int32_t limitID, int32_t link, uint8_t value) {
    CheckOpen();
    CheckLimitID(limitID, FlimitX);
    CheckLink(link);
    FlimitA[static_cast<size_t>(limitID)][static_cast<size_t>(link)] = value;
}

void TNetwork::SetLimitBit(int32_t limitID, int32_t link, uint8_t bit, bool value) {
    CheckOpen();
    CheckLimitID(limitID, FlimitX);
    CheckLink(link);
    if (bit > 7) return;  // not a bit of the value
    uint8_t& v = FlimitA[static_cast<size_t>(limitID)][static_cast<size_t>(link)];
    const auto m = static_cast<uint8_t>(1u << bit);
    v = value ? static_cast<uint8_t>(v | m) : static_cast<uint8_t>(v & ~m);
}

void TNetwork::OpenLimit(int32_t FileNumber, int32_t LimitID, bool bitpattern) {
    CheckOpen();
    CheckLimitSlot(LimitID);
    // The file is read into a local first: if that throws, the slot, its file number and the count
    // keep their old state.
    std::vector<uint8_t> values = ReadLimit(Directory(), FileNumber, FLinkCount, EncryptionKey());
    const auto slot = static_cast<size_t>(LimitID);
    QVXindex[slot] = FileNumber;
    FlimitA[slot] = std::move(values);
    // Usable: the unbroken run of loaded limits from limit 1.
    int32_t count = 0;
    while (count < MaxLimits && !FlimitA[static_cast<size_t>(count) + 1].empty()) ++count;
    // With limits 1, 2 and 4 loaded the count is 2, and limit 4 stays out of reach of GetLimit
    // until slot 3 is filled. Counting from the start each time lets one load that closes a gap
    // bring in the limits behind it.
    FlimitX = count;
    FlimitBP[slot] = bitpattern;
}

void TNetwork::SaveLimit(int32_t FileNumber, int32_t LimitID) {
    CheckOpen();
    CheckLimitSlot(LimitID);
    // A slot without values has the wrong size: WriteLimitFile refuses it.
    WriteLimitFile(Directory(), FileNumber, FlimitA[static_cast<size_t>(LimitID)], FLinkCount, EncryptionKey());
}

// ---- selections ----------------------------------------------------------------------

void TNetwork::Select(TBitArray& BA, int32_t roadclass_min, int32_t roadclass_max, int32_t hierarchy_min,
                      int32_t hierarchy_max, int32_t RoadFileID, int32_t RoadNameID, uint8_t bit8, uint8_t bit9,
                      uint8_t bit10, uint8_t bit11, uint8_t bit12, uint8_t bit13, uint8_t bit14,
                      uint8_t bit15) const {
    CheckOpen();
    // The file number is checked even when RoadNameID is 0, but links are filtered by name only
    // when both are nonzero.
    if (RoadFileID != 0) CheckRoadNameFile(RoadFileID);
    const TRoadNameFile* names = RoadFileID != 0 && RoadNameID != 0 ? RoadNameFile(RoadFileID) : nullptr;
    // The bits 8..15 that must match and the values they must have.
    const uint8_t filters[8] = {bit8, bit9, bit10, bit11, bit12, bit13, bit14, bit15};
    // care collects the bits to be tested and want their required values, so one comparison per
    // link covers all eight filters. With bit8 = 1, bit9 = 0 and the others 2, care is 768 and
    // want is 256: bit 8 must be set and bit 9 clear.
    uint16_t care = 0, want = 0;
    for (int i = 0; i < 8; ++i) {
        // A filter above 1 leaves its bit out of the test.
        if (filters[i] > 1) continue;
        care = static_cast<uint16_t>(care | (1u << (8 + i)));
        if (filters[i] == 1) want = static_cast<uint16_t>(want | (1u << (8 + i)));
    }
    BA.SetSize(static_cast<int64_t>(FLinkCount) + 1);
    for (int32_t link = 1; link <= FLinkCount; ++link) {
        const auto l = static_cast<size_t>(link);
        if (FLength[l] == 0) continue;
        const uint16_t w = Fattribute[l];
        if ((w & care) != want) continue;
        const int32_t rc = w & RoadClassMask;
        const int32_t h = (w >> 5) & 7;
        // Both ranges include their ends; a minimum above its maximum matches no link.
        if (rc < roadclass_min || rc > roadclass_max || h < hierarchy_min || h > hierarchy_max) continue;
        if (names && names->RoadNameID1(link) != RoadNameID) continue;
        BA.SetBit2(link, true);
    }
}

void TNetwork::SelectLimit(TBitArray& BA, int32_t LimitID, uint8_t limit_min, uint8_t limit_max) const {
    CheckOpen();
    CheckLimitID(LimitID, FlimitX);
    if (limit_max < limit_min) throw Exception("Min need to be smaller than Max");
    const std::vector<uint8_t>& values = FlimitA[static_cast<size_t>(LimitID)];
    BA.SetSize(static_cast<int64_t>(FLinkCount) + 1);
    for (int32_t link = 1; link <= FLinkCount; ++link) {
        const auto l = static_cast<size_t>(link);
        // The length test is needed because a range starting at 0 could otherwise pick up
        // placeholders.
        if (FLength[l] != 0 && values[l] >= limit_min && values[l] <= limit_max) BA.SetBit2(link, true);
    }
}

void TNetwork::SelectLinksWithLimits(TBitArray& BA, bool includeoneway) const {
    CheckOpen();
    BA.SetSize(static_cast<int64_t>(FLinkCount) + 1);
    for (int32_t link = 1; link <= FLinkCount; ++link) {
        const auto l = static_cast<size_t>(link);
        if (FLength[l] == 0) continue;
        bool selected = includeoneway && OneWayGet_raw(link) != 0;
        // The loop ends at the first nonzero limit and does not start when the one-way code has
        // already decided.
        for (int32_t id = 1; id <= FlimitX && !selected; ++id) selected = FlimitA[static_cast<size_t>(id)][l] != 0;
        if (selected) BA.SetBit2(link, true);
    }
}

// Reads the stored bit 15 and not the one-way code, so the result is only as fresh as the last
// write of that bit, for instance by AttributeSetSkipInSearchBit.
void TNetwork::SkipLinks2BitArray(TBitArray& BA) const {
    BA.SetSize(static_cast<int64_t>(FLinkCount) + 1);
    BA.SetAllFalse();
    for (int32_t link = 1; link <= FLinkCount; ++link)
        if (AttributeGetBit_raw(link, SearchLinkBit)) BA.SetBit2(link, true);
}

}  // namespace tarnex
