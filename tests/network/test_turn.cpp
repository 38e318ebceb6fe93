/*
 * Checks a set of turn restrictions, link sequences that carry a value and are found by their last
 * link, along with its text and binary files and the reader for the text lines. Tests fill a set
 * through Add, AddSimple or an import, then compare it as plain vectors built by Reachable and
 * ListOf. New records get ids counting up from 0; a removed record keeps its id but drops out of
 * the lookups, so Count and the reachable records can differ. The file tests write raw bytes and
 * compare exported files byte for byte, so line endings and padding matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/io_test_util.h"
#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_turn.h"

using namespace tarnex;

namespace {

using Links = std::vector<int32_t>;
using Restriction = std::pair<Links, float>;

// A value of 0 is allowed here, but when the result goes to Add it means removal of that link
// sequence.
TTurnRestriction Make(const Links& links, float value) {
    TTurnRestriction r;
    for (int32_t l : links) r.links.Add(l);
    r.value = value;
    return r;
}

Links ToVector(const TIntegerList& list) { return Links(list.begin(), list.end()); }

// The reachable restrictions, in file order.
std::vector<Restriction> Reachable(const TTurnRestrictions& set) {
    std::vector<Restriction> out;
    // Walking the ids 0 to Count() - 1 instead would also bring up removed records, because GetTR
    // still returns those.
    set.ForEachReachable([&](int32_t id) {
        const TTurnRestriction& r = set.GetTR(id);
        out.emplace_back(ToVector(r.links), r.value);
    });
    return out;
}

// For comparisons where the visiting order differs: pairs sort by their links first, then by
// value. The argument is a copy, so the caller's vector keeps its order.
std::vector<Restriction> Sorted(std::vector<Restriction> v) {
    std::sort(v.begin(), v.end());
    return v;
}

Links ListOf(const TTurnRestrictions& set, int32_t link) {
    TIntegerList list;
    // A link without restrictions gives an empty vector; tests that care about the return value or
    // the untouched list call GetList themselves.
    if (!set.GetList(link, list)) return {};
    return ToVector(list);
}

// Little-endian bytes of the binary file, written out by hand.
void PutInt(std::vector<uint8_t>& b, int32_t v) {
    // Shifting the unsigned form gives the two's complement bytes for negative numbers too: -5
    // becomes 0xFFFFFFFB and is stored as FB FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

class TurnTest : public tarnex_test::TempDirTest {
protected:
    std::string WriteText(const std::string& name, const std::string& bytes) {
        std::string path = Path(name);
        // Binary mode keeps each \r\n as written on any platform. The temporary stream closes at
        // the end of this statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string ReadText(const std::string& path) {
        auto b = ReadFileBytes(path);
        return std::string(b.begin(), b.end());
    }
};

TEST(TurnRestrictions, AddSimpleIsFoundByItsLastLink) {
    TTurnRestrictions set(100);
    set.AddSimple(5, 7, -1);
    TIntegerList list;
    // The stale 99 shows that a successful GetList replaces the list's contents rather than
    // appending to them.
    list.Add(99);
    ASSERT_TRUE(set.GetList(7, list));
    EXPECT_EQ(Links{0}, ToVector(list));
    list.Clear();
    list.Add(42);
    EXPECT_FALSE(set.GetList(5, list));
    EXPECT_EQ(Links{42}, ToVector(list));  // left as it was
    EXPECT_EQ((Links{5, 7}), ToVector(set.GetTR(0).links));
    EXPECT_EQ(-1.0f, set.GetTR(0).value);
}

TEST(TurnRestrictions, SameSequenceUpdatesThenZeroRemoves) {
    TTurnRestrictions set(100);
    set.AddSimple(5, 7, 3);
    // Matching the whole sequence {5, 7} overwrites the value of record 0, so no second record
    // appears.
    set.AddSimple(5, 7, 4);
    EXPECT_EQ(1, set.Count());
    EXPECT_EQ(4.0f, set.GetTR(0).value);
    set.AddSimple(5, 7, 0);
    EXPECT_TRUE(ListOf(set, 7).empty());
    EXPECT_EQ(1, set.Count());                                  // the record stays behind
    EXPECT_EQ((Links{5, 7}), ToVector(set.GetTR(0).links));     // unreachable, still there
    EXPECT_TRUE(Reachable(set).empty());
    // Id 0 still belongs to the removed record and is not reused, so this one gets id 1 and Count
    // rises to 2.
    set.AddSimple(5, 7, 2);  // added afresh with a new id
    EXPECT_EQ(2, set.Count());
    EXPECT_EQ(Links{1}, ListOf(set, 7));
    set.AddSimple(1, 2, 0);  // removing what is not there changes nothing
    EXPECT_EQ(2, set.Count());
}

TEST(TurnRestrictions, SameLinkTwiceIsIgnored) {
    TTurnRestrictions set(10);
    set.AddSimple(5, 5, -1);
    set.AddSimple(5, 5, 3);
    EXPECT_EQ(0, set.Count());
    EXPECT_TRUE(ListOf(set, 5).empty());
    set.Add(Make({5, 5, 5}, -1));  // only the two-link form is ignored
    EXPECT_EQ(1, set.Count());
}

TEST(TurnRestrictions, SharedBucketKeepsTheOtherLinksBit) {
    // The set has to admit link 65010, hence a size well above the 65003 buckets.
    TTurnRestrictions set(70000);
    set.AddSimple(1, 7, -1);
    set.AddSimple(2, 65010, -1);  // 65010 mod 65003 = 7
    set.AddSimple(3, 7, 5);
    // Records 0, 1 and 2 share bucket 7, so the lookup has to compare the real last link as well:
    // 7 yields 0 and 2, 65010 yields 1.
    EXPECT_EQ((Links{0, 2}), ListOf(set, 7));
    EXPECT_EQ(Links{1}, ListOf(set, 65010));
    set.AddSimple(1, 7, 0);
    EXPECT_EQ(Links{2}, ListOf(set, 7));  // another record still ends on 7
    // This removes the last record ending on 7. The bucket is still not empty, yet 7 must now find
    // nothing while 65010 keeps its record.
    set.AddSimple(3, 7, 0);
    EXPECT_TRUE(ListOf(set, 7).empty());
    EXPECT_EQ(Links{1}, ListOf(set, 65010));
}

TEST(TurnRestrictions, LongerSequencesAreDistinctFromTheirTails) {
    TTurnRestrictions set(10);
    set.Add(Make({1, 2, 3}, 2.5f));
    // {2, 3} is the tail of {1, 2, 3}, and {4, 2, 3} differs from it in the first link alone. A
    // comparison that stopped early would merge them, while the lookup by last link 3 must list
    // them together.
    set.AddSimple(2, 3, -1);
    set.Add(Make({4, 2, 3}, 1));
    EXPECT_EQ((Links{0, 1, 2}), ListOf(set, 3));
    set.Add(Make({1, 2, 3}, 0));
    EXPECT_EQ((Links{1, 2}), ListOf(set, 3));
}

TEST(TurnRestrictions, CapacityGrowsInTheSystemsSteps) {
    TTurnRestrictions set(1000);
    std::vector<int32_t> capacities;
    for (int32_t i = 1; i <= 80; ++i) {
        set.AddSimple(i, i + 1, -1);
        // Keeps one entry per change of capacity. From 12 the steps are 16 wide up to 76; 76 is
        // above 64, so a quarter of it, 19, is added and gives 95, enough for the 80 records.
        if (capacities.empty() || capacities.back() != set.Capacity()) capacities.push_back(set.Capacity());
    }
    // Below 9 by 4, up to 64 by 16, above 64 by a quarter.
    EXPECT_EQ((std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95}), capacities);
    EXPECT_EQ(80, set.Count());
}

TEST(TurnRestrictions, RefusesLinksOutsideTheNetwork) {
    TTurnRestrictions set(10);
    struct Case {
        Links links;
        const char* message;
    };
    // The bad link stands first in some cases and last in others, so each position has to be
    // checked, not just the last link that selects the bucket.
    const std::vector<Case> cases = {
        {{1, 11}, "Link-ID must be <=10: 11"},
        {{11, 1}, "Link-ID must be <=10: 11"},
        {{0, 1}, "Link-ID must be >=1: 0"},
        {{1, -3}, "Link-ID must be >=1: -3"},
    };
    for (const auto& c : cases) {
        try {
            set.Add(Make(c.links, -1));
            // Reached when Add accepts the links; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const EOutOfRange& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
    EXPECT_THROW(set.Add(Make({}, -1)), EInvalidParameter);
    // A refused Add leaves no record behind.
    EXPECT_EQ(0, set.Count());
    EXPECT_THROW(set.GetTR(0), EOutOfRange);
    TIntegerList list;
    // Lookups differ from Add here: a link outside 1..10 is simply not found and raises nothing.
    EXPECT_FALSE(set.GetList(11, list));
    EXPECT_FALSE(set.GetList(-1, list));
}

TEST(TurnRestrictions, ClearEmptiesEverything) {
    TTurnRestrictions set(10);
    set.AddSimple(1, 2, -1);
    set.Add(Make({3, 4, 5}, 2));
    set.Clear();
    EXPECT_EQ(0, set.Count());
    EXPECT_EQ(0, set.Capacity());
    EXPECT_TRUE(ListOf(set, 2).empty());
    EXPECT_TRUE(ListOf(set, 5).empty());
    // The set stays usable after Clear, and ids start again from 0.
    set.AddSimple(1, 2, -1);
    EXPECT_EQ(Links{0}, ListOf(set, 2));
}

TEST(TurnRestrictions, CloneIsAnIndependentExactCopy) {
    TTurnRestrictions set(70000);
    set.AddSimple(1, 7, -1);
    set.AddSimple(2, 65010, 3);
    set.Add(Make({1, 2, 3}, 2.5f));
    set.AddSimple(1, 7, 0);  // an unreachable record travels too
    TTurnRestrictions copy(70000);
    // The argument is the destination. Ids, capacity and the removed record must match the source,
    // not just the reachable entries.
    set.Clone(copy);
    EXPECT_EQ(set.Count(), copy.Count());
    EXPECT_EQ(set.Capacity(), copy.Capacity());
    EXPECT_EQ(Reachable(set), Reachable(copy));
    EXPECT_EQ((Links{1, 7}), ToVector(copy.GetTR(0).links));
    EXPECT_TRUE(ListOf(copy, 7).empty());
    EXPECT_EQ(Links{1}, ListOf(copy, 65010));
    // One addition and one removal on the copy; if the two sets shared storage, either would show
    // up in the source below.
    copy.AddSimple(4, 5, -1);
    copy.AddSimple(2, 65010, 0);
    EXPECT_TRUE(ListOf(set, 5).empty());
    EXPECT_EQ(Links{1}, ListOf(set, 65010));
}

TEST(TurnRestrictions, SwapReversesLinksAndKeepsValues) {
    TTurnRestrictions set(10);
    set.Add(Make({1, 2, 3}, 2.5f));
    set.AddSimple(5, 7, -1);
    // {5, 7} and {7, 5} are each other's reversal. The values must travel with their own links: -1
    // ends up on {7, 5} and 4 on {5, 7}.
    set.AddSimple(7, 5, 4);
    set.AddSimple(8, 9, 6);
    set.AddSimple(8, 9, 0);  // not reachable: not carried over
    const auto swapped = set.Swap();
    EXPECT_EQ(10, swapped->Size());
    // Reversing changes the last link and so the bucket, {1, 2, 3} moving from 3 to 1, which is
    // why the order is left out of the comparison.
    EXPECT_EQ(Sorted({{{3, 2, 1}, 2.5f}, {{7, 5}, -1.0f}, {{5, 7}, 4.0f}}), Sorted(Reachable(*swapped)));
    EXPECT_EQ(Links{0}, ListOf(*swapped, 1));
    EXPECT_EQ(3, swapped->Count());
    // A reversed vehicle's job swaps twice and must find the set as it was.
    const auto back = swapped->Swap();
    EXPECT_EQ(Sorted(Reachable(set)), Sorted(Reachable(*back)));
}

TEST_F(TurnTest, ExportTxtWritesTheExactText) {
    TTurnRestrictions set(10);
    set.AddSimple(5, 7, -1);
    set.Add(Make({1, 2, 3}, 2.5f));
    set.AddSimple(4, 8, -2);      // any negative value is written -1
    set.AddSimple(2, 9, 1234.5678f);
    // Positive values take eight characters with three decimals: 2.5 gets three padding spaces
    // after the separator, and 1234.5678 rounds to 1234.568 and fills the width. The leading
    // number is 1 for two links and 6 for the longer sequence.
    set.ExportTxt(Path("t.txt"));
    // Bucket 3 before 7, 8 and 9.
    EXPECT_EQ(
        "// Tarnex Turn Restriction File, Version 2.33+\r\n"
        "6 1 2 3    2.500\r\n"
        "1 5 7 -1\r\n"
        "1 4 8 -1\r\n"
        "1 2 9 1234.568\r\n",
        ReadText(Path("t.txt")));
}

TEST_F(TurnTest, ExportTxtThroughAMapMergesRepeatsAndDropsShortOnes) {
    TTurnRestrictions set(10);
    set.AddSimple(5, 7, -1);
    set.Add(Make({1, 2, 3}, 2.5f));
    set.AddSimple(8, 9, 3);
    // Indexed by link number, with entry 0 unused. {1, 2, 3} maps to 11 11 12 and shrinks to 11
    // 12, so it is written as type 1 instead of 6; {8, 9} maps to 20 20, shrinks to a single link
    // and is left out.
    TIntegerArray IA = {0, 11, 11, 12, 0, 15, 0, 17, 20, 20, 0};
    set.ExportTxt(Path("m.txt"), IA);
    EXPECT_EQ(
        "// Tarnex Turn Restriction File, Version 2.33+\r\n"
        "1 11 12    2.500\r\n"
        "1 15 17 -1\r\n",
        ReadText(Path("m.txt")));
    // A map too short is refused before anything is written.
    TIntegerArray shortIA = {0, 1, 2};
    // The array ends at index 2 while the set uses links up to 9. The check has to come before the
    // file is opened, or a failed export would create or truncate it.
    EXPECT_THROW(set.ExportTxt(Path("bad.txt"), shortIA), EOutOfRange);
    EXPECT_FALSE(std::filesystem::exists(Path("bad.txt")));
    EXPECT_THROW(set.ExportTxt(Path("m.txt"), shortIA), EOutOfRange);
    EXPECT_EQ(0u, ReadText(Path("m.txt")).find("// Tarnex"));  // the earlier file stays
}

TEST_F(TurnTest, ExportBinWritesTheExactBytes) {
    TTurnRestrictions set(10);
    set.AddSimple(5, 7, -1);
    set.Add(Make({1, 2, 3}, 2.5f));
    set.ExportBin(Path("t.bin"));
    // There is no header: each entry is a 4-byte float, a 4-byte link count and then the links.
    // Bucket 3 comes before bucket 7, so the restriction added second is written first.
    const std::vector<uint8_t> expected = {
        0x00, 0x00, 0x20, 0x40,  // 2.5
        0x03, 0x00, 0x00, 0x00,  // 3 links
        0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x80, 0xBF,  // -1
        0x02, 0x00, 0x00, 0x00,  // 2 links
        0x05, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(expected, ReadFileBytes(Path("t.bin")));
}

TEST_F(TurnTest, BinaryRoundTrip) {
    TTurnRestrictions set(70000);
    set.AddSimple(1, 7, -1);
    set.AddSimple(2, 65010, 3);
    set.Add(Make({1, 2, 3, 4}, 0.25f));
    set.AddSimple(9, 8, 5);
    set.AddSimple(9, 8, 0);
    set.ExportBin(Path("r.bin"));
    TTurnRestrictions back(70000);
    back.ImportBin(Path("r.bin"));
    EXPECT_EQ(Reachable(set), Reachable(back));
    // The source counts 4 records, but the removed {9, 8} is not exported, so the imported set
    // holds 3.
    EXPECT_EQ(3, back.Count());
}

TEST_F(TurnTest, ImportBinAppliesEntriesThroughAdd) {
    std::vector<uint8_t> b;
    const auto entry = [&](float v, Links links) {
        uint32_t u;
        // Copies the float's bit pattern; a cast would convert the number, turning 3.0f into the
        // integer 3.
        std::memcpy(&u, &v, 4);
        PutInt(b, static_cast<int32_t>(u));
        PutInt(b, static_cast<int32_t>(links.size()));
        for (int32_t l : links) PutInt(b, l);
    };
    entry(3, {1, 2});
    entry(4, {1, 2});   // updates
    entry(-1, {3, 4});
    entry(0, {3, 4});   // removes
    entry(0, {5, 6});   // removes nothing
    WriteFileBytes(Path("e.bin"), b);
    TTurnRestrictions set(10);
    set.ImportBin(Path("e.bin"));
    EXPECT_EQ((std::vector<Restriction>{{{1, 2}, 4.0f}}), Reachable(set));
    // {1, 2} and the removed {3, 4} each hold a record. The zero for {5, 6} found nothing to
    // remove and created none.
    EXPECT_EQ(2, set.Count());

    // A file of zero bytes is a valid set without entries.
    WriteFileBytes(Path("empty.bin"), {});
    TTurnRestrictions none(10);
    none.ImportBin(Path("empty.bin"));
    EXPECT_EQ(0, none.Count());
}

TEST_F(TurnTest, DamagedBinaryFilesAreRefusedNamingTheFile) {
    // One complete 16-byte entry, {1, 2} with -1. Placed ahead of each damaged tail, it makes the
    // fault fall in entry 2.
    const auto valid = [] {
        std::vector<uint8_t> b = {0x00, 0x00, 0x80, 0xBF};
        PutInt(b, 2);
        PutInt(b, 1);
        PutInt(b, 2);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;  // appended after one valid entry
        const char* fragment;
    };
    // The bytes form 0x7FC00000, a quiet NaN; its count and links are valid, so the value alone
    // causes the refusal.
    std::vector<uint8_t> nan = {0x00, 0x00, 0xC0, 0x7F};
    PutInt(nan, 2);
    PutInt(nan, 1);
    PutInt(nan, 2);
    std::vector<uint8_t> one = {0x00, 0x00, 0x80, 0x3F};
    PutInt(one, 1);
    PutInt(one, 3);
    std::vector<uint8_t> negative = {0x00, 0x00, 0x80, 0x3F};
    PutInt(negative, -5);
    std::vector<uint8_t> huge = {0x00, 0x00, 0x80, 0x3F};
    // The largest int32 count, with one link following. Multiplied by 4 bytes it no longer fits in
    // 32 bits, so a size check done in that width would overflow.
    PutInt(huge, 0x7FFFFFFF);
    PutInt(huge, 1);
    std::vector<uint8_t> cut = valid();
    // Leaves 14 of the 16 bytes, so the file stops in the middle of the last link.
    cut.resize(cut.size() - 2);
    std::vector<uint8_t> stub = {0x00, 0x00, 0x80};
    std::vector<uint8_t> link0 = {0x00, 0x00, 0x80, 0x3F};
    PutInt(link0, 2);
    PutInt(link0, 0);
    PutInt(link0, 1);
    std::vector<uint8_t> link11 = {0x00, 0x00, 0x80, 0x3F};
    PutInt(link11, 2);
    PutInt(link11, 1);
    PutInt(link11, 11);
    const std::vector<Case> cases = {
        {"cut inside links", cut, "the file ends inside an entry (entry 2"},
        {"cut inside header", stub, "the file ends inside an entry (entry 2"},
        {"one link", one, "1 links, at least 2 expected"},
        {"negative count", negative, "-5 links"},
        {"count beyond the file", huge, "the file ends inside an entry"},
        {"not a number", nan, "the value is not a number"},
        {"link 0", link0, "link 0 outside 1..10 (entry 2)"},
        {"link beyond the network", link11, "link 11 outside 1..10 (entry 2)"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = valid();
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        const std::string path = Path("damaged.bin");
        WriteFileBytes(path, bytes);
        TTurnRestrictions set(10);
        // An entry from before the import. It must survive, and the valid first entry {1, 2} must
        // not join it, so an import has to check the whole file before changing the set.
        set.AddSimple(3, 4, 7);
        try {
            set.ImportBin(path);
            ADD_FAILURE() << c.name;
        } catch (const Exception& e) {
            const std::string msg = e.what();
            EXPECT_NE(std::string::npos, msg.find(path)) << c.name << ": " << msg;
            EXPECT_NE(std::string::npos, msg.find(c.fragment)) << c.name << ": " << msg;
        }
        // Nothing of a damaged file reaches the set.
        EXPECT_EQ((std::vector<Restriction>{{{3, 4}, 7.0f}}), Reachable(set)) << c.name;
    }
    TTurnRestrictions set(10);
    EXPECT_THROW(set.ImportBin(Path("missing.bin")), EFOpenError);
}

TEST_F(TurnTest, TextRoundTripOfLinkNumbers) {
    TTurnRestrictions set(100);
    set.AddSimple(5, 7, -1);
    set.Add(Make({1, 2, 3}, 2.5f));
    // The values 2.5 and 12.125 are exact in three decimals and in binary, so the text gives back
    // equal floats.
    set.AddSimple(9, 10, 12.125f);
    set.ExportTxt(Path("t.txt"));
    TTurnRestrictions back(100);
    EXPECT_EQ(3, back.ImportTxt(Path("t.txt")));
    EXPECT_EQ(Reachable(set), Reachable(back));
}

TEST_F(TurnTest, TextImportSkipsEmptyLinesAndOtherTypes) {
    const std::string path = WriteText("t.txt",
                                       "// Tarnex Turn Restriction File, Version 2.33+\r\n"
                                       "\r\n"
                                       "1 1 2 -1\r\n"
                                       "   \t\r\n"
                                       "  // an indented comment\r\n"
                                       "0 A B -1\r\n"
                                       "2 10.5 20.25\r\n"
                                       "4 3 4\r\n"
                                       "1 2 3\r\n"  // too few fields
                                       "6 1 2 3 4    2.500\r\n"
                                       "9 whatever\r\n"
                                       "\r\n");
    TTurnRestrictions set(10);
    // The result counts the restrictions taken over, here the type 1 line with enough fields and
    // the type 6 line. Types 0, 2, 4 and the unknown 9 are passed over without an error.
    EXPECT_EQ(2, set.ImportTxt(path));
    EXPECT_EQ((std::vector<Restriction>{{{1, 2}, -1.0f}, {{1, 2, 3, 4}, 2.5f}}), Reachable(set));
}

TEST_F(TurnTest, TextImportErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Comment and empty lines count towards the line number, as the first and last cases show. A
    // type that is no number is an error, unlike an unknown number, and 1e99 is refused because it
    // exceeds the range of a float.
    const std::vector<Case> cases = {
        {"// c\r\nx 1 2 -1\r\n", "'x' is not a valid integer value (line 2 of "},
        {"1 1 2 -1\r\n1 1 two -1\r\n", "'two' is not a valid integer value (line 2 of "},
        {"1 1 2 cheap\r\n", "'cheap' is not a valid floating point value (line 1 of "},
        {"1 1 2 1e99\r\n", "'1e99' is not a valid floating point value (line 1 of "},
        {"\r\n1 1 22 -1\r\n", "Link-ID must be <=10: 22 (line 2 of "},
    };
    for (const auto& c : cases) {
        const std::string path = WriteText("bad.txt", c.text);
        TTurnRestrictions set(10);
        try {
            set.ImportTxt(path);
            ADD_FAILURE() << c.text;
        } catch (const Exception& e) {
            // The whole text is compared: the original message, then the line number and path in
            // parentheses.
            EXPECT_EQ(std::string(c.message) + path + ")", e.what());
        }
    }
}

TEST_F(TurnTest, TextReaderReadsUtf8AsTheExternalIdExportWritesIt) {
    // The export with external ids writes UTF-8 without a byte-order mark.
    const std::string path = WriteText("u.txt",
                                       "// Tarnex Turn Restriction File, Version 2.33+\r\n"
                                       "0 Stra\xC3\x9F" "e-1 \xC3\xA9t\xC3\xA9 -1\r\n"
                                       "5 \"a b\" \xE2\x82\xAC 9    2.500\r\n");
    TTurnTextReader reader(path);
    // 65001 is the Windows code page number for UTF-8.
    EXPECT_EQ(65001, reader.CodePage());
    TTurnTextLine line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(0, line.TurnType);
    // The header comment is skipped but still counted.
    EXPECT_EQ(2, line.LineNumber);
    EXPECT_EQ((std::vector<std::string>{"0", "Stra\xC3\x9F" "e-1", "\xC3\xA9t\xC3\xA9", "-1"}), line.Fields);
    EXPECT_EQ(-1.0f, reader.Value(line));
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ(5, line.TurnType);
    // Quotes keep "a b" together as one field and are stripped, and the run of spaces before 2.500
    // produces no empty fields. The value is the last field, at index 4 here and 3 in the line
    // before.
    EXPECT_EQ((std::vector<std::string>{"5", "a b", "\xE2\x82\xAC", "9", "2.500"}), line.Fields);
    EXPECT_EQ(2.5f, reader.Value(line));
    EXPECT_FALSE(reader.Next(line));

    // With a byte-order mark as well.
    const std::string bom = WriteText("b.txt", "\xEF\xBB\xBF" "3 \xC3\xA9 x\r\n");
    TTurnTextReader withBom(bom);
    // The mark has to be skipped; left in front of the 3 it would spoil the type field.
    ASSERT_TRUE(withBom.Next(line));
    EXPECT_EQ((std::vector<std::string>{"3", "\xC3\xA9", "x"}), line.Fields);
}

TEST_F(TurnTest, TextReaderReadsOtherFilesInTheAnsiCodePage) {
    // E9 followed by a space is not valid UTF-8, so the file is read as code page 1252, where E9
    // is é. The fields still come out as UTF-8, with E9 turned into C3 A9.
    const std::string path = WriteText("a.txt", "3 caf\xE9 x\r\n");  // 1252
    TTurnTextReader reader(path);
    EXPECT_EQ(1252, reader.CodePage());
    TTurnTextLine line;
    ASSERT_TRUE(reader.Next(line));
    EXPECT_EQ((std::vector<std::string>{"3", "caf\xC3\xA9", "x"}), line.Fields);
}

TEST_F(TurnTest, FileIsUtf8AcrossChunkBorders) {
    // A three-byte character across the 64 KiB reading border, and a file
    // whose last character is cut short.
    std::string text(65535, 'a');
    // The 65535 letters leave one byte of the first 65536-byte chunk, so E2 ends that chunk and 82
    // AC begin the next. The check must carry the unfinished character over.
    text += "\xE2\x82\xAC";
    EXPECT_TRUE(FileIsUtf8(WriteText("border.txt", text)));
    // Leaves E2 82 at the end of the file, a character still waiting for its third byte.
    text.pop_back();
    EXPECT_FALSE(FileIsUtf8(WriteText("cut.txt", text)));
    EXPECT_TRUE(FileIsUtf8(WriteText("empty.txt", "")));
    // The stray E9 lies beyond the first chunk, so a check of the beginning alone would miss it.
    EXPECT_FALSE(FileIsUtf8(WriteText("latin.txt", std::string(70000, 'a') + "\xE9")));
}

}  // namespace
