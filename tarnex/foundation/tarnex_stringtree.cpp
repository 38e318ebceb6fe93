/*
 * Extends a balanced tree of strings so that its keys can be saved as equal-width records. Add
 * tracks the greatest key length, Write sizes its one buffer from that, and WriteKeyID stores the
 * position of a key's record.
 */
#include "foundation/tarnex_stringtree.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "foundation/tarnex_collation.h"

namespace tarnex {

namespace {

icu::UnicodeString ToUtf16(const std::string& s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

}  // namespace

int32_t TStringTree::Compare(const std::string& A, const std::string& B) const { return CompareLocale(A, B); }

void TStringTree::Add(const std::string& aItem) {
    TBalancedTree::Add(aItem);
    fMaxLength = std::max(fMaxLength, ToUtf16(aItem).length());
}

void TStringTree::Write(TVeskStream& Stream) const {
    std::vector<uint8_t> record(static_cast<size_t>(fMaxLength) * 2);
    ForEachInOrder([&](const TTreeNode<std::string>& node) {
        const icu::UnicodeString u = ToUtf16(node.key);
        // The keys share this buffer, so a shorter one must not keep the tail of the one before:
        // at width 4, "Ab" gives 41 00 62 00 and four zeros.
        std::fill(record.begin(), record.end(), 0);
        for (int32_t i = 0; i < u.length(); ++i) {
            const char16_t c = u.charAt(i);
            record[2 * i] = static_cast<uint8_t>(c & 0xFF);
            record[2 * i + 1] = static_cast<uint8_t>(c >> 8);
        }
        Stream.WriteBuffer(record.data(), static_cast<int32_t>(record.size()));
    });
}

void TStringTree::WriteKeyID(TVeskStream& Stream, const std::string& AKey) const {
    Stream.WriteInt32(GetItem(IndexOf(AKey)).id + 1);
}

}  // namespace tarnex
