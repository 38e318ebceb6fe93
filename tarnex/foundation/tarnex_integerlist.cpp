#include "foundation/tarnex_integerlist.h"

#include <bit>
#include <limits>

#include "foundation/tarnex_bitarray.h"

namespace tarnex {

void TIntegerList::RemoveBlanks() {
    // One stable pass instead of a Delete per zero; the survivors and their
    // order are the same.
    int32_t Out = 0;
    for (int32_t i = 0; i < FCount; ++i) {
        const int32_t v = FList[static_cast<size_t>(i)];
        if (!Equal(v, 0)) FList[static_cast<size_t>(Out++)] = v;
    }
    FCount = Out;
}

void TIntegerList::SetFromBitArray(const TBitArray* BA) {
    if (BA == nullptr) return;
    // A set bit beyond the integer range cannot become an item; refuse
    // before the list is touched.
    const auto& Words = BA->Words();
    const int64_t MaxItem = std::numeric_limits<int32_t>::max();
    if (BA->Size() - 1 > MaxItem) {
        for (size_t w = static_cast<size_t>((MaxItem + 1) >> 5); w < Words.size(); ++w)
            if (Words[w] != 0) baselist_detail::RaiseFull();
    }
    Clear();
    for (size_t w = 0; w < Words.size(); ++w) {
        uint32_t bits = Words[w];
        if (w == 0) bits &= ~uint32_t(1);  // bit 0 is not a link or node number
        while (bits != 0) {
            const int64_t i = static_cast<int64_t>(w) * 32 + std::countr_zero(bits);
            if (i > MaxItem) return;  // only zero words follow (checked above)
            Add(static_cast<int32_t>(i));
            bits &= bits - 1;
        }
    }
}

bool TIntegerList::AllNegative() const noexcept {
    for (int32_t i = 0; i < FCount; ++i)
        if (FList[static_cast<size_t>(i)] > 0) return false;
    return true;
}

}  // namespace tarnex
