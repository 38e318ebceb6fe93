#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/tarnex_stringlist.h"

using namespace tarnex;

namespace {

constexpr uint32_t kSeed = 20240612;

std::vector<std::string> Values(const TVeskStringList& L) {
    std::vector<std::string> v;
    for (const auto& it : L) v.push_back(it.value);
    return v;
}

// Independent order: ICU compares UnicodeStrings by UTF-16 code unit.
int Utf16Order(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).compare(icu::UnicodeString::fromUTF8(b));
}

std::string Utf8(char32_t c) {
    std::string s;
    icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(s);
    return s;
}

}  // namespace

TEST(VeskStringList, OrdinalCaseSensitiveOrder) {
    TVeskStringList L;
    for (const char* s : {"a", "B", "ab"}) L.Add({s, 0});
    L.Sort();
    EXPECT_EQ((std::vector<std::string>{"B", "a", "ab"}), Values(L));
}

TEST(VeskStringList, SupplementaryCharactersSortBelowUpperBmp) {
    // U+1F600 is D83D DE00 in UTF-16, so it sorts before U+FF21 although
    // its code point (and its UTF-8 bytes) are larger.
    const std::string emoji = Utf8(0x1F600), fullwidthA = Utf8(0xFF21), eacute = Utf8(0xE9);
    TVeskStringList L;
    for (const std::string& s : {fullwidthA, emoji, eacute, std::string("z")}) L.Add({s, 0});
    L.Sort();
    EXPECT_EQ((std::vector<std::string>{"z", eacute, emoji, fullwidthA}), Values(L));
}

TEST(VeskStringList, CompareOrdinalMatchesUtf16CodeUnitOrder) {
    // Random strings over an alphabet that mixes ASCII, two- and three-byte
    // characters on both sides of the surrogate range, and supplementary
    // characters whose lead surrogates differ or agree.
    const std::vector<char32_t> alphabet{'a', 'b', 'B', 0xE9, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD,
                                         0xFFFF, 0x10000, 0x10001, 0x103FF, 0x10400, 0x1F600, 0x10FFFF};
    std::mt19937 rng(kSeed);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> len(0, 4);
    std::vector<std::string> words;
    for (int i = 0; i < 600; ++i) {
        std::string s;
        for (int k = len(rng); k > 0; --k) s += Utf8(alphabet[pick(rng)]);
        words.push_back(s);
    }
    for (size_t i = 0; i < words.size(); ++i)
        for (size_t j = i; j < words.size(); j += 7) {
            const int want = Utf16Order(words[i], words[j]);
            const int got = TVeskStringList::CompareOrdinal(words[i], words[j]);
            ASSERT_EQ(want < 0, got < 0) << i << " " << j;
            ASSERT_EQ(want > 0, got > 0) << i << " " << j;
        }
    TVeskStringList L;
    for (const auto& w : words) L.Add({w, 0});
    L.Sort();
    std::sort(words.begin(), words.end(),
              [](const std::string& a, const std::string& b) { return Utf16Order(a, b) < 0; });
    EXPECT_EQ(words, Values(L));
}

TEST(VeskStringList, IllFormedTextsStillOrderTotally) {
    // Both read as "a" + U+FFFD; bytes decide so that only equal texts compare 0.
    const std::string bad1("a\xFF", 2), bad2("a\xC3", 2), good = "a" + Utf8(0xFFFF);
    EXPECT_GT(TVeskStringList::CompareOrdinal(bad1, bad2), 0);
    EXPECT_LT(TVeskStringList::CompareOrdinal(bad2, bad1), 0);
    EXPECT_EQ(0, TVeskStringList::CompareOrdinal(bad1, bad1));
    EXPECT_LT(TVeskStringList::CompareOrdinal(bad1, good), 0);  // U+FFFD before U+FFFF
    // A difference inside a character: the whole character counts.
    EXPECT_LT(TVeskStringList::CompareOrdinal("x" + Utf8(0x1F600), "x" + Utf8(0xE000)), 0);
}

TEST(VeskStringList, MaxLengthCountsUtf16Units) {
    struct Case {
        std::vector<std::string> values;
        int32_t expected;
    };
    const std::string emoji = Utf8(0x1F600);
    for (const Case& c : {Case{{}, -1}, Case{{"ab", "", "xyz"}, 3}, Case{{""}, 0},
                          Case{{Utf8(0x20AC)}, 1}, Case{{emoji, "a"}, 2}, Case{{"a" + emoji + "b"}, 4}}) {
        TVeskStringList L;
        for (const auto& v : c.values) L.Add({v, 0});
        EXPECT_EQ(c.expected, L.MaxLength()) << ::testing::PrintToString(c.values);
    }
}

TEST(VeskStringList, DuplicateValuesWithDifferentPayloads) {
    TVeskStringList L;
    L.Add({"id7", 1});
    L.Add({"id7", 2});
    EXPECT_FALSE(L.Unique());
    L.SetAllowDuplicates(false);
    EXPECT_EQ(-1, L.Add({"id7", 3}));
    EXPECT_EQ(2, L.Add({"id10", 4}));
    EXPECT_EQ((std::vector<std::string>{"id10", "id7", "id7"}), Values(L));
}

