/*
 * Checks conversion between UTF-8 and UTF-16, the length, validity and cleaning helpers, and the
 * ordinal comparison. Each table row runs through several functions, so that they must agree on
 * the same text, well-formed or not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/tarnex_utf16.h"

using namespace tarnex;

TEST(Utf16, LengthsAndConversions) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC"},
        {"\xF0\x9F\x98\x80x", u"\U0001F600x"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.utf16.size(), Utf16Length(c.utf8)) << c.utf8;
        // Starts as true so that a clean conversion has to clear it; the malformed cases start
        // from false for the same reason.
        bool invalid = true;
        EXPECT_EQ(c.utf16, Utf8ToUtf16(c.utf8, &invalid));
        EXPECT_FALSE(invalid);
        EXPECT_EQ(c.utf8, Utf16ToUtf8(c.utf16, &invalid));
        EXPECT_FALSE(invalid);
        EXPECT_TRUE(IsValidUtf8(c.utf8));
        std::u16string units;
        ForEachUtf16Unit(c.utf8, [&](char16_t u) { units += u; });
        EXPECT_EQ(c.utf16, units);
    }
}

TEST(Utf16, MalformedUtf8ReadsAsReplacementPerMaximalSubpart) {
    // E2 82 begins a valid sequence and becomes one replacement. C0 can't begin one, and A0 can't
    // follow ED, so there each byte gets its own.
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},                    // cut at the end
        {"\xE2\x82" "b", u"\uFFFDb"},              // one replacement for the cut sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},             // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},   // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\x80" "a", u"\uFFFDa"},
    };
    for (const auto& c : cases) {
        bool invalid = false;
        EXPECT_EQ(c.utf16, Utf8ToUtf16(c.utf8, &invalid));
        EXPECT_TRUE(invalid);
        EXPECT_FALSE(IsValidUtf8(c.utf8));
        EXPECT_EQ(c.utf16.size(), Utf16Length(c.utf8));
        // Cleaning must give the same text as a round trip through UTF-16.
        EXPECT_EQ(Utf16ToUtf8(c.utf16), SanitizeUtf8(c.utf8));
    }
    bool invalid = false;
    // A lead surrogate followed by "b" instead of a trail. The literal is split because "b" would
    // count as a hex digit.
    EXPECT_EQ("a\xEF\xBF\xBD" "b", Utf16ToUtf8(u"a\xD800" "b", &invalid));
    EXPECT_TRUE(invalid);
    // A trail surrogate alone; the flag argument may be left out.
    EXPECT_EQ("\xEF\xBF\xBD", Utf16ToUtf8(u"\xDC00"));
}

TEST(Utf16, OrdinalOrderIsUtf16Order) {
    // U+FF21 (Ａ) is below U+1F600 in code points and UTF-8 bytes, but above it
    // in UTF-16, where U+1F600 starts with the surrogate D83D.
    std::vector<std::string> texts = {"\xEF\xBC\xA1", "\xF0\x9F\x98\x80", "b", "a", "ab", ""};
    std::sort(texts.begin(), texts.end(),
              [](const std::string& x, const std::string& y) { return CompareUtf16Ordinal(x, y) < 0; });
    EXPECT_EQ((std::vector<std::string>{"", "a", "ab", "b", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1"}), texts);
    EXPECT_EQ(0, CompareUtf16Ordinal("abc", "abc"));
    // Both share the lead surrogate D83D, so the trails DE00 and DE01 decide.
    EXPECT_LT(CompareUtf16Ordinal("\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"), 0);
}
