// Strings with a payload index: the import keeps text external ids in
// buckets of these and writes them, sorted, as the external-id index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/tarnex_baselist.h"

namespace tarnex {

struct TStringItem {
    std::string value;  // the sort key (UTF-8)
    int32_t index = 0;  // payload: the input record (link) the value belongs to
};

// Ordinal, case-sensitive order of the UTF-16 code units of the values; the
// shorter of two strings sorts first when it is a prefix of the other.
class TVeskStringList final : public TBaseListSort<TStringItem, TVeskStringList> {
public:
    static bool Equal(const TStringItem& a, const TStringItem& b) noexcept { return a.value == b.value; }
    static bool Less(const TStringItem& a, const TStringItem& b) noexcept {
        return CompareOrdinal(a.value, b.value) < 0;
    }
    static bool Greater(const TStringItem& a, const TStringItem& b) noexcept {
        return CompareOrdinal(a.value, b.value) > 0;
    }

    // The greatest length of the values in UTF-16 code units; -1 when empty.
    int32_t MaxLength() const noexcept;

    // <0, 0, >0 as a sorts before, with or after b in UTF-16 code-unit order.
    static int CompareOrdinal(std::string_view a, std::string_view b) noexcept;
};

}  // namespace tarnex
