/*
 * Turns text from data into a single file name by replacing refused bytes, cutting the length,
 * then handling names that are empty or only dots.
 */
#include "Kelvane.SafeName.h"

#include <algorithm>

namespace kelvane {

namespace {

bool Refused(unsigned char c) {
    if (c < 32 || c == 127) return true;
    switch (c) {
        case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return true;
        default:
            return false;
    }
}

// The largest length <= n that does not end inside a UTF-8 sequence.
size_t CharBoundary(const std::string& s, size_t n) {
    // 199 ASCII bytes followed by a two-byte letter are cut to 199: byte 200 is a continuation
    // byte, so n steps back to the letter's start.
    if (n >= s.size()) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0u) == 0x80u) --n;
    return n;
}

}  // namespace

std::string SafeNameComponent(std::string_view AText) {
    std::string s;
    s.reserve(AText.size());
    for (const char ch : AText) s += Refused(static_cast<unsigned char>(ch)) ? '_' : ch;
    s.resize(CharBoundary(s, MaxSafeNameBytes));
    if (s.empty()) return "_";
    // Tested after the cut, which can leave only dots.
    if (std::all_of(s.begin(), s.end(), [](char c) { return c == '.'; })) std::fill(s.begin(), s.end(), '_');
    return s;
}

std::string PerRecordFileName(const std::string& APrefix, std::string_view AID) {
    return APrefix + "_" + SafeNameComponent(AID);
}

}  // namespace kelvane
