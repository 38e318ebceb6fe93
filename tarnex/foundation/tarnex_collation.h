// Locale-aware text comparison: the order of the road-name files and of their
// searches. One ICU collator with a pinned locale serves both, so a file
// sorted on one machine is searched the same way on another.
#pragma once

#include <string_view>

namespace tarnex {

// The collation locale.
inline constexpr const char* CollationLocale = "en_US";

// -1, 0 or 1 for A before, equal to, after B (UTF-8 texts). Case-sensitive
// comparison orders by letters first, then accents, then case (lower case
// first); IgnoreCase drops the last step. Thread-safe.
int CompareLocale(std::string_view A, std::string_view B, bool IgnoreCase = false);

}  // namespace tarnex
