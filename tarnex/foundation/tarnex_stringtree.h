// TStringTree: the balanced tree of distinct road names. It keeps the length
// of the longest name and writes the names as a sorted file of fixed-width
// UTF-16LE records, whose 1-based record numbers are the name ids.
#pragma once

#include <string>

#include "foundation/tarnex_basetree.h"
#include "foundation/tarnex_io.h"

namespace tarnex {

class TStringTree : public TBalancedTree<std::string> {
public:
    TStringTree() = default;

    // The locale-aware, case-sensitive comparison (CompareLocale).
    int32_t Compare(const std::string& A, const std::string& B) const override;
    void Add(const std::string& aItem) override;

    // Length of the longest key in UTF-16 code units.
    int32_t MaxLength() const { return fMaxLength; }

    // Every distinct key once, in sort order: its UTF-16LE bytes padded with
    // zeros to MaxLength() * 2 bytes, one write per key; a failed write raises.
    void Write(TVeskStream& Stream) const;
    // The 1-based record number of AKey in the file Write produces, as a
    // 32-bit integer. CreateID must have run after the last Add; a key that
    // is not in the tree raises EOutOfRange.
    void WriteKeyID(TVeskStream& Stream, const std::string& AKey) const;

private:
    int32_t fMaxLength = 0;
};

}  // namespace tarnex
