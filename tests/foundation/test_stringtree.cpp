/*
 * Checks the locale comparison and the sorted, counting string tree built on the same order. Keys
 * go in through Add, CreateID then numbers them in sorted order, and WriteKeyID or Write puts ids
 * or fixed-width UTF-16 keys into a memory stream whose bytes are compared. A std::set with the
 * same comparison serves as the independent reference for larger input.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "foundation/tarnex_collation.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_stringtree.h"

using namespace tarnex;

namespace {

std::vector<uint8_t> Bytes(const TVeskMemoryStream& m) {
    return std::vector<uint8_t>(m.Memory(), m.Memory() + const_cast<TVeskMemoryStream&>(m).GetSize());
}

// Width counts UTF-16 units, each stored low byte first, and the unused rest stays zero: "a" at
// width 2 gives 61 00 00 00. The string must not be longer than width.
std::vector<uint8_t> Utf16Record(const std::u16string& s, size_t width) {
    std::vector<uint8_t> r(width * 2, 0);
    for (size_t i = 0; i < s.size(); ++i) {
        r[2 * i] = static_cast<uint8_t>(s[i] & 0xFF);
        r[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
    }
    return r;
}

}  // namespace

TEST(Collation, LettersFirstThenAccentsThenCase) {
    struct Case {
        const char* a;
        const char* b;
        int withCase;
        int withoutCase;
    } cases[] = {
        {"a", "B", -1, -1}, {"a", "A", -1, 0},         {"A", "b", -1, -1},      {"\xC3\xA9", "f", -1, -1},  // é < f
        {"e", "\xC3\xA9", -1, -1}, {"Hauptstr", "hauptstr", 1, 0}, {"abc", "abc", 0, 0}, {"", "a", -1, -1},
    };
    for (const auto& c : cases) {
        // Comparing with -1, 0 and 1 pins the exact result, not just its sign. Swapping the
        // arguments must negate it.
        EXPECT_EQ(c.withCase, CompareLocale(c.a, c.b)) << c.a << " " << c.b;
        EXPECT_EQ(-c.withCase, CompareLocale(c.b, c.a)) << c.b << " " << c.a;
        EXPECT_EQ(c.withoutCase, CompareLocale(c.a, c.b, true)) << c.a << " " << c.b;
    }
}

TEST(StringTree, RepeatedKeysAreCountedAndIdsAreRecordNumbers) {
    TStringTree t;
    for (const char* k : {"b", "a", "c", "a"}) t.Add(k);
    EXPECT_EQ(3, t.Count());
    EXPECT_EQ(2, t.GetItem(t.IndexOf("a")).ItemCount);
    EXPECT_EQ(1, t.GetItem(t.IndexOf("b")).ItemCount);
    EXPECT_EQ(2, t.MaxItemCount());
    EXPECT_EQ(1, t.IndexOf("b"));
    t.CreateID();
    TVeskMemoryStream m;
    for (const char* k : {"a", "b", "c"}) t.WriteKeyID(m, k);
    // Ids are written as four bytes, low byte first, counting from 1.
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(expected, Bytes(m));
}

TEST(StringTree, WritesFixedWidthUtf16Records) {
    TStringTree t;
    t.Add("xyz");
    t.Add("ab");
    EXPECT_EQ(3, t.MaxLength());
    TVeskMemoryStream m;
    t.Write(m);
    // The longest key sets the width to 3 units, so "ab" gets one zero unit and both records take
    // 6 bytes.
    const std::vector<uint8_t> expected = {'a', 0, 'b', 0, 0, 0, 'x', 0, 'y', 0, 'z', 0};
    EXPECT_EQ(expected, Bytes(m));
}

TEST(StringTree, SortsByTheLocaleAndCountsUtf16Units) {
    TStringTree t;
    // "Z", "\xC3\xA9" (é), "B", "a", "e", "A", "b", "f", and a clef (U+1D11E, two UTF-16 units).
    for (const char* k : {"Z", "\xC3\xA9", "B", "a", "e", "A", "b", "f", "\xF0\x9D\x84\x9E"}) t.Add(k);
    // Only the clef needs two units, yet it widens each of the nine records to 4 bytes.
    EXPECT_EQ(2, t.MaxLength());
    TVeskMemoryStream m;
    t.Write(m);
    std::vector<uint8_t> expected;
    for (const char16_t* s : {u"\U0001D11E", u"a", u"A", u"b", u"B", u"e", u"\u00E9", u"f", u"Z"}) {
        const auto r = Utf16Record(s, 2);
        expected.insert(expected.end(), r.begin(), r.end());
    }
    EXPECT_EQ(expected, Bytes(m));
}

TEST(StringTree, OrderMatchesASetWithTheSameComparison) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(7);
    const std::vector<std::string> letters = {"a", "A", "b", "B", "\xC3\xA9", "\xC3\x89", "z", "-", " ", "1", "\xC3\x9F"};
    // Lengths 0 to 4 include the empty key and make repeats frequent, so the tree must merge them
    // as the set does.
    std::uniform_int_distribution<size_t> pick(0, letters.size() - 1), len(0, 4);
    auto less = [](const std::string& a, const std::string& b) { return CompareLocale(a, b) < 0; };
    std::set<std::string, decltype(less)> oracle(less);
    TStringTree t;
    for (int i = 0; i < 3000; ++i) {
        std::string k;
        for (size_t n = len(rng); n > 0; --n) k += letters[pick(rng)];
        t.Add(k);
        oracle.insert(k);
    }
    ASSERT_EQ(static_cast<int32_t>(oracle.size()), t.Count());
    t.CreateID();
    int32_t rank = 0, mismatches = 0;
    // The stored id counts from 0, one less than WriteKeyID writes. Mismatches are summed so that
    // a wrong order gives one failure instead of thousands.
    for (const std::string& k : oracle) mismatches += t.GetItem(t.IndexOf(k)).id != rank++;
    EXPECT_EQ(0, mismatches);
}

TEST(StringTree, WriteKeyIdOfAnAbsentKeyRaises) {
    TStringTree t;
    t.Add("a");
    t.CreateID();
    TVeskMemoryStream m;
    try {
        t.WriteKeyID(m, "b");
        ADD_FAILURE() << "no exception";
    } catch (const EOutOfRange& e) {
        // The -1 is the index of a key that was not found, passed on to GetItem.
        EXPECT_STREQ("Invalid TBigArray.GetItem index: -1", e.what());
    }
    // The lookup must fail before anything reaches the stream.
    EXPECT_EQ(0, m.GetSize());
}
