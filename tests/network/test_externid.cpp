/*
 * Tests the two-file index that maps external ids to one-based link numbers and back. index1.bin
 * holds a header and the ids in link order; index2.bin holds a bucket count, a table of bucket
 * offsets and the link numbers, sorted by id within each bucket. A lookup from id to link goes
 * through a bucket of index2.bin to the ids in index1.bin, while the way back needs just the
 * link's place in index1.bin. Expected bytes are built by hand or by a plain reference sort, and
 * lookups are repeated for each way of caching the files, since caching must not change a result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <type_traits>

#include "support/io_test_util.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_externid.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_utf16.h"
#include "support/expect_throw.h"

using namespace tarnex;

namespace {

// Appends the value low byte first, the byte order of both index files.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The three ways a network opens the index: cache1, cache2.
const std::pair<bool, bool> Modes[] = {{false, false}, {false, true}, {true, true}};

class ExternalIdTest : public tarnex_test::TempDirTest {
protected:
    // Links 1, 2, 3 with the 32-bit ids 42, -1, 7, written out from the
    // layout: buckets 42, 255 and 7 of 256.
    void WriteTinyByHand() {
        // A header of zero marks 32-bit ids; a text index has its width here and 64-bit ids have
        // 255.
        std::vector<uint8_t> i1 = {0, 0, 0, 0};
        Put32(i1, 42);
        Put32(i1, 0xFFFFFFFF);
        Put32(i1, 7);
        std::vector<uint8_t> i2;
        Put32(i2, 256);
        // The links start at 4 + 256 * 4 = 1028, and each bucket's offset adds 4 bytes per link in
        // the buckets before it. Buckets 0 to 7 get 1028, 8 to 42 get 1032 and 43 to 255 get 1036.
        // An empty bucket therefore has the same offset as the next one.
        for (uint32_t b = 0; b < 256; ++b) Put32(i2, 1028 + 4 * ((b > 7) + (b > 42) + (b > 255)));
        Put32(i2, 3);  // bucket 7
        Put32(i2, 1);  // bucket 42
        Put32(i2, 2);  // bucket 255
        WriteFileBytes(Path("index1.bin"), i1);
        WriteFileBytes(Path("index2.bin"), i2);
    }

    // The directory has to be set before Open, which looks for both files there. The caller owns
    // the index returned.
    std::unique_ptr<TExternalID> OpenIndex(bool cache1, bool cache2) {
        auto x = std::make_unique<TExternalID>();
        x->SetDirectory(dir_.string());
        x->Open(cache1, cache2);
        return x;
    }

    // Returns the link, or 0 if the id is absent. Starting from -5 exposes a FindIndex that
    // reports a miss without setting the link to 0, as the result and the link have to agree.
    static int32_t Find(TExternalID& x, const std::string& id) {
        int32_t link = -5;
        const bool found = x.FindIndex(id, link);
        EXPECT_EQ(found, link != 0) << id;
        return link;
    }
};

}  // namespace

TEST_F(ExternalIdTest, WriterGivesTheLayoutByteForByte) {
    WriteExternalIdIndexFiles(dir_.string(), std::vector<int32_t>{42, -1, 7});
    // The writer's bytes must be read before WriteTinyByHand replaces both files under the same
    // names.
    const auto i1 = ReadFileBytes(Path("index1.bin"));
    const auto i2 = ReadFileBytes(Path("index2.bin"));
    WriteTinyByHand();
    EXPECT_EQ(i1, ReadFileBytes(Path("index1.bin")));
    EXPECT_EQ(i2, ReadFileBytes(Path("index2.bin")));
}

TEST_F(ExternalIdTest, IntegerIndexOfHandWrittenFiles) {
    WriteTinyByHand();
    for (const auto& mode : Modes) {
        const bool c1 = mode.first, c2 = mode.second;
        SCOPED_TRACE(testing::Message() << c1 << c2);
        auto x = OpenIndex(c1, c2);
        EXPECT_TRUE(x->IsOpen());
        EXPECT_EQ(x->Stringlength(), 0);
        EXPECT_EQ(x->NumRecords(), 256);
        // The number of links follows from the size of index1.bin: (16 - 4) / 4 = 3.
        EXPECT_EQ(x->MaxIndex(), 3);
        EXPECT_EQ(Find(*x, "42"), 1);
        // -1 & 255 is 255. No offset follows that of the last bucket, so its links run to the end
        // of the file.
        EXPECT_EQ(Find(*x, "-1"), 2);  // the last bucket
        EXPECT_EQ(Find(*x, "7"), 3);
        EXPECT_EQ(Find(*x, "43"), 0);   // an empty bucket
        // 298 is 256 + 42, so it shares a bucket with id 42: the ids themselves have to be
        // compared, not just the buckets.
        EXPECT_EQ(Find(*x, "298"), 0);  // bucket 42, not there
        EXPECT_EQ(x->FindExternalid(2), "-1");
        ExpectThrowMessage<EOutOfRange>([&] { x->FindExternalid(0); }, "Index should be from 1 to 3 (is 0)");
        ExpectThrowMessage<EOutOfRange>([&] { x->FindExternalid(4); }, "Index should be from 1 to 3 (is 4)");
        // Text that is no 32-bit integer raises instead of counting as an absent id; 2147483648 is
        // one more than the largest int32.
        ExpectThrowMessage<EConvertError>([&] { Find(*x, "4x2"); }, "'4x2' is not a valid integer value");
        ExpectThrowMessage<EConvertError>([&] { Find(*x, "2147483648"); },
                                          "'2147483648' is not a valid integer value");
    }
}

TEST_F(ExternalIdTest, IntegerTextForms) {
    // The smallest int32 is written as a difference because 2147483648 does not fit an int, and
    // the minus sign is applied after the literal is read.
    WriteExternalIdIndexFiles(dir_.string(), std::vector<int32_t>{255, -2147483647 - 1, 16});
    auto x = OpenIndex(false, false);
    EXPECT_EQ(Find(*x, "$FF"), 1);
    EXPECT_EQ(Find(*x, "0x10"), 3);
    EXPECT_EQ(Find(*x, "  +255"), 1);
    EXPECT_EQ(Find(*x, "-2147483648"), 2);
    EXPECT_EQ(Find(*x, "-$80000000"), 2);
    EXPECT_EQ(x->FindExternalid(2), "-2147483648");
    // Blanks are accepted in front of a number but not behind it, and a sign or hex prefix needs
    // digits after it.
    for (const char* bad : {"", " ", "-", "12 ", "$", "1e3", "$1G"})
        EXPECT_THROW(Find(*x, bad), EConvertError) << bad;
}

TEST_F(ExternalIdTest, SixtyFourBitIds) {
    // The first three ids have a low byte of 0 and so share bucket 0, where they must be ordered
    // as signed 64-bit numbers; 255 falls in the last bucket. The absent 5000000001 used below
    // belongs to bucket 1, which is empty.
    const std::vector<int64_t> ids = {5000000000LL, -9223372036854775807LL - 1, 2147483648LL, 255};
    WriteExternalIdIndexFiles(dir_.string(), ids);
    const auto head = ReadFileBytes(Path("index1.bin"));
    EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.begin() + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(head.size(), 4u + 8 * ids.size());
    for (const auto& mode : Modes) {
        const bool c1 = mode.first, c2 = mode.second;
        auto x = OpenIndex(c1, c2);
        EXPECT_EQ(x->Stringlength(), 255);
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(Find(*x, std::to_string(ids[i])), static_cast<int32_t>(i) + 1);
            EXPECT_EQ(x->FindExternalid(static_cast<int32_t>(i) + 1), std::to_string(ids[i]));
        }
        EXPECT_EQ(Find(*x, "5000000001"), 0);
    }
}

TEST_F(ExternalIdTest, TextIdsOfWidthEight) {
    WriteExternalIdIndexFiles(dir_.string(), std::vector<std::string>{"AB", "Zürich", "x"}, 8);
    const auto i1 = ReadFileBytes(Path("index1.bin"));
    // Header 8, then "AB" as UTF-16LE padded with six U+0000.
    const std::vector<uint8_t> first = {8, 0, 0, 0, 'A', 0, 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(i1.begin(), i1.begin() + 20), first);
    // The width counts UTF-16 units of two bytes, not characters or UTF-8 bytes, so each id takes
    // 16 bytes whatever its length.
    EXPECT_EQ(i1.size(), 4u + 3 * 16);
    for (const auto& mode : Modes) {
        const bool c1 = mode.first, c2 = mode.second;
        auto x = OpenIndex(c1, c2);
        EXPECT_EQ(x->Stringlength(), 8);
        EXPECT_EQ(Find(*x, "AB"), 1);
        EXPECT_EQ(Find(*x, "AB "), 0);  // blanks belong to the key
        EXPECT_EQ(Find(*x, "ab"), 0);   // case matters
        EXPECT_EQ(Find(*x, "Zürich"), 2);
        EXPECT_EQ(x->FindExternalid(1), "AB");
        EXPECT_EQ(x->FindExternalid(2), "Zürich");
    }
}

TEST_F(ExternalIdTest, TextBucketsHashTheUtf16Units) {
    WriteExternalIdIndexFiles(dir_.string(), std::vector<std::string>{"AB", "Z\u00FCrich", "x"}, 8);
    // h = (h * 17 + unit) and 255 over the UTF-16 units: "AB" 147, "Zürich"
    // 204 (the umlaut is one unit, 252), "x" 120.
    std::vector<uint8_t> i2;
    // For "AB" the hash is 65 * 17 + 66 = 1171, and 1171 & 255 = 147. The offsets count the links
    // in earlier buckets, so the entries run by bucket (3, 1, 2) and not by link number.
    Put32(i2, 256);
    for (uint32_t b = 0; b < 256; ++b) Put32(i2, 1028 + 4 * ((b > 120) + (b > 147) + (b > 204)));
    Put32(i2, 3);  // bucket 120
    Put32(i2, 1);  // bucket 147
    Put32(i2, 2);  // bucket 204
    EXPECT_EQ(ReadFileBytes(Path("index2.bin")), i2);
}

TEST_F(ExternalIdTest, StoredTextIsTrimmedWhenRead) {
    // A text id padded with blanks and control characters by some other
    // writer: the reader compares and returns it trimmed.
    std::vector<uint8_t> i1 = {4, 0, 0, 0};
    for (char16_t c : std::u16string(u" \tQ\x01")) {
        // The four characters lie below 256, so the high byte of each unit is 0.
        i1.push_back(static_cast<uint8_t>(c));
        i1.push_back(0);
    }
    std::vector<uint8_t> i2;
    // With one bucket each hash is masked to 0, so no hash has to be worked out here. The links
    // start at 8, after the 4-byte count and a single 4-byte offset.
    Put32(i2, 1);  // a single bucket
    Put32(i2, 8);
    Put32(i2, 1);
    WriteFileBytes(Path("index1.bin"), i1);
    WriteFileBytes(Path("index2.bin"), i2);
    auto x = OpenIndex(false, false);
    EXPECT_EQ(x->NumRecords(), 1);
    EXPECT_EQ(Find(*x, "Q"), 1);
    EXPECT_EQ(x->FindExternalid(1), "Q");
}

TEST_F(ExternalIdTest, LookupsAgreeWithABruteForceOracle) {
    // The fixed seed makes each run use the same ids, so a failure can be repeated.
    std::mt19937_64 rng(4711);
    const int n = 3000;
    // 32-bit ids, 64-bit ids and texts with non-ASCII and astral characters.
    std::vector<int32_t> ids32;
    std::vector<int64_t> ids64;
    std::vector<std::string> texts;
    std::set<int32_t> seen32;
    std::set<int64_t> seen64;
    std::set<std::string> seenText;
    const char* pieces[] = {"a", "B", "7", "é", "中", "😀", "-", " ", "z"};
    while (ids32.size() < static_cast<size_t>(n)) {
        // The cast keeps the low 32 bits, so negative ids occur too. Repeated values are skipped
        // because the writer refuses duplicates.
        const auto v = static_cast<int32_t>(rng());
        if (seen32.insert(v).second) ids32.push_back(v);
    }
    while (ids64.size() < static_cast<size_t>(n)) {
        const auto v = static_cast<int64_t>(rng());
        if (seen64.insert(v).second) ids64.push_back(v);
    }
    while (texts.size() < static_cast<size_t>(n)) {
        std::string s;
        // Up to five pieces of at most two UTF-16 units (the emoji is a surrogate pair) give ten
        // units, which is the width passed to the writer below. A longer text would be refused.
        const int len = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < len; ++i) s += pieces[rng() % std::size(pieces)];
        if (s.front() == ' ' || s.back() == ' ') continue;  // stored trimmed
        if (seenText.insert(s).second) texts.push_back(s);
    }
    // Opens the files just written in each mode, checks each id in both directions and then tries
    // 500 keys that may or may not be present. A failed ASSERT leaves this lambda only, not the
    // test around it.
    auto check = [&](auto& ids, auto toText, auto absent) {
        std::vector<std::string> asText;
        for (const auto& id : ids) asText.push_back(toText(id));
        for (const auto& mode : Modes) {
            const bool c1 = mode.first, c2 = mode.second;
            SCOPED_TRACE(testing::Message() << c1 << c2);
            auto x = OpenIndex(c1, c2);
            ASSERT_EQ(x->MaxIndex(), n);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(Find(*x, asText[static_cast<size_t>(i)]), i + 1);
                ASSERT_EQ(x->FindExternalid(i + 1), asText[static_cast<size_t>(i)]);
            }
            for (int i = 0; i < 500; ++i) {
                const std::string key = absent();
                // Brute force: the key is found exactly when some id has it.
                int32_t expected = 0;
                for (int j = 0; j < n; ++j)
                    if (asText[static_cast<size_t>(j)] == key) expected = j + 1;
                ASSERT_EQ(Find(*x, key), expected) << key;
            }
        }
    };
    WriteExternalIdIndexFiles(dir_.string(), ids32);
    // About half the keys are taken from the ids and the rest are random. Mixing int32 and uint64
    // in the conditional extends the sign, and the cast back to int32 restores the id.
    check(ids32, [](int32_t v) { return std::to_string(v); },
          [&] { return std::to_string(static_cast<int32_t>(rng() % 2 ? rng() : ids32[rng() % n])); });
    WriteExternalIdIndexFiles(dir_.string(), ids64, true);  // 64-bit offsets too
    check(ids64, [](int64_t v) { return std::to_string(v); },
          [&] { return std::to_string(static_cast<int64_t>(rng() % 2 ? rng() : ids64[rng() % n])); });
    WriteExternalIdIndexFiles(dir_.string(), texts, 10);
    // These keys may start or end with a blank. No stored text does, so the oracle expects such a
    // key to be missed rather than trimmed and found.
    check(texts, [](const std::string& s) { return s; }, [&] {
        std::string s;
        const int len = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < len; ++i) s += pieces[rng() % std::size(pieces)];
        return s;
    });
}

namespace {

// Appends the n low bytes of v, lowest first. A negative id that was sign-extended to 64 bits
// comes out right at either width.
void PutBytes(std::vector<uint8_t>& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// index2.bin worked out the plain way: for bucket 0, 1, ... 255 the links
// whose id falls in it, stably sorted by id.
template <typename Key>
std::vector<uint8_t> ReferenceIndex2(const std::vector<Key>& Keys, const std::vector<uint32_t>& Buckets, bool Wide) {
    std::vector<uint8_t> out;
    PutBytes(out, 256, 4);
    std::vector<std::vector<int32_t>> lists(256);
    for (size_t i = 0; i < Keys.size(); ++i) lists[Buckets[i]].push_back(static_cast<int32_t>(i));
    // The first link follows the count and the table: 4 + 256 * 4 = 1028, or 4 + 256 * 8 = 2052
    // with wide offsets.
    uint64_t off = 4 + 256 * (Wide ? 8 : 4);
    for (auto& list : lists) {
        // Integers compare as signed numbers and texts by their UTF-16 units, which is the order
        // the writer must produce within a bucket.
        std::stable_sort(list.begin(), list.end(), [&](int32_t a, int32_t b) { return Keys[a] < Keys[b]; });
        PutBytes(out, off, Wide ? 8 : 4);
        off += 4 * list.size();
    }
    for (const auto& list : lists)
        for (int32_t l : list) PutBytes(out, static_cast<uint32_t>(l + 1), 4);
    return out;
}

}  // namespace

// Ids crowded into few buckets (multiples of 256 share bucket 0) and spread
// over the whole range, negative ones included.
TEST_F(ExternalIdTest, FilesMatchAPlainBucketSortOfTheIds) {
    std::mt19937_64 rng(99);
    std::set<int64_t> seen;
    std::vector<int64_t> ids64;
    while (ids64.size() < 20000) {
        // Starts from a value in the int32 range. About a third become multiples of 256 between
        // -1279744 and 1279744, which crowd bucket 0, and about a fifth of all are then replaced
        // by full 64-bit values.
        int64_t v = static_cast<int32_t>(rng());
        if (rng() % 3 == 0) v = (v % 5000) * 256;
        if (rng() % 5 == 0) v = static_cast<int64_t>(rng());
        if (seen.insert(v).second) ids64.push_back(v);
    }
    std::vector<int32_t> ids32;
    for (int64_t v : ids64)
        if (v >= INT32_MIN && v <= INT32_MAX) ids32.push_back(static_cast<int32_t>(v));
    // index1.bin: the kind byte, the offset flag (else the kind's filler),
    // then each id in link order.
    const auto check = [&](const auto& ids, bool wide) {
        using T = typename std::decay_t<decltype(ids)>::value_type;
        const uint8_t filler = sizeof(T) == 8 ? 255 : 0;
        std::vector<uint8_t> i1 = {filler, static_cast<uint8_t>(wide ? 1 : filler), filler, filler};
        std::vector<uint32_t> buckets;
        for (T v : ids) {
            // Extending the sign before masking puts negative ids in the same bucket at both
            // widths: -1 goes to 255 and -255 to 1.
            buckets.push_back(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)) & 255));
            PutBytes(i1, static_cast<uint64_t>(static_cast<int64_t>(v)), sizeof(T));
        }
        WriteExternalIdIndexFiles(dir_.string(), ids, wide);
        EXPECT_EQ(i1, ReadFileBytes(Path("index1.bin")));
        EXPECT_EQ(ReferenceIndex2(ids, buckets, wide), ReadFileBytes(Path("index2.bin")));
    };
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        check(ids32, wide);
        check(ids64, wide);
    }
    // Text ids: stored and compared as trimmed UTF-16, hashed over those units.
    const char* pieces[] = {"a", "B", "7", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "-", " ", "z"};
    std::set<std::u16string> seenText;
    std::vector<std::string> texts;
    std::vector<std::u16string> keys;
    std::vector<uint32_t> buckets;
    std::vector<uint8_t> i1 = {9, 0, 0, 0};
    while (texts.size() < 5000) {
        std::string s;
        // At most four pieces of two units each make eight units, so a text fits the width of 9
        // and at least one unit of padding remains.
        for (int i = 1 + static_cast<int>(rng() % 4); i > 0; --i) s += pieces[rng() % std::size(pieces)];
        std::u16string u = Utf8ToUtf16(s);
        const size_t b = u.find_first_not_of(u' '), e = u.find_last_not_of(u' ');
        if (b == std::u16string::npos) continue;
        u = u.substr(b, e - b + 1);
        if (!seenText.insert(u).second) continue;
        // The writer gets the text with its blanks while the reference keeps the trimmed form, so
        // the files match only if the writer trims before it hashes, sorts and stores.
        texts.push_back(s);
        keys.push_back(u);
        buckets.push_back(static_cast<uint32_t>(StringHash(Utf16ToUtf8(u), 255)));
        for (size_t j = 0; j < 9; ++j) PutBytes(i1, j < u.size() ? u[j] : 0, 2);
    }
    WriteExternalIdIndexFiles(dir_.string(), texts, 9);
    EXPECT_EQ(i1, ReadFileBytes(Path("index1.bin")));
    EXPECT_EQ(ReferenceIndex2(keys, buckets, false), ReadFileBytes(Path("index2.bin")));
}

TEST_F(ExternalIdTest, SixtyFourBitOffsetsFlag) {
    WriteExternalIdIndexFiles(dir_.string(), std::vector<int32_t>{42, -1, 7}, true);
    const auto i1 = ReadFileBytes(Path("index1.bin"));
    EXPECT_EQ(std::vector<uint8_t>(i1.begin(), i1.begin() + 4), (std::vector<uint8_t>{0, 1, 0, 0}));  // 256
    // The count stays at 4 bytes and the link entries too; just the 256 offsets grow to 8 bytes.
    EXPECT_EQ(FileSize(Path("index2.bin")), 4 + 256 * 8 + 12);
    auto x = OpenIndex(false, true);
    EXPECT_EQ(Find(*x, "-1"), 2);
    EXPECT_EQ(Find(*x, "7"), 3);
}

TEST_F(ExternalIdTest, DuplicateIdsAreRefusedAndNothingIsWritten) {
    // 1, 257 and -255 share bucket 1 without being equal.
    EXPECT_FALSE(HasRepeatedIds({1, 257, -255, 0}));
    EXPECT_TRUE(HasRepeatedIds({1, 257, -255, 257}));
    EXPECT_FALSE(HasRepeatedIds({}));
    // The check for duplicates has to come before either file is created, as the next two
    // expectations show.
    ExpectThrowMessage<EInvalidParameter>(
        [&] { WriteExternalIdIndexFiles(dir_.string(), std::vector<int32_t>{1, 2, 1}); }, "Duplicate external id 1");
    EXPECT_FALSE(std::filesystem::exists(Path("index1.bin")));
    EXPECT_FALSE(std::filesystem::exists(Path("index2.bin")));
    // The two texts are equal once trimmed and so count as duplicates. The next call has five
    // units for a width of 4, which is refused rather than cut off.
    EXPECT_THROW(WriteExternalIdIndexFiles(dir_.string(), std::vector<std::string>{"a", " a"}, 4), EInvalidParameter);
    EXPECT_THROW(WriteExternalIdIndexFiles(dir_.string(), std::vector<std::string>{"abcde"}, 4), EInvalidParameter);
}

TEST_F(ExternalIdTest, ClonesOutliveTheirSource) {
    WriteExternalIdIndexFiles(dir_.string(), std::vector<std::string>{"one", "two", "three"}, 5);
    for (const auto& mode : Modes) {
        const bool c1 = mode.first, c2 = mode.second;
        SCOPED_TRACE(testing::Message() << c1 << c2);
        TExternalID clone;
        {
            auto x = OpenIndex(c1, c2);
            // The clone is used after its source is closed and again after the source is
            // destroyed, so it must not depend on the source's files or buffers.
            x->Clone(clone);
            x->Close();
            EXPECT_EQ(Find(clone, "two"), 2);
        }
        EXPECT_TRUE(clone.IsOpen());
        EXPECT_EQ(Find(clone, "three"), 3);
        EXPECT_EQ(clone.FindExternalid(1), "one");
    }
}

TEST_F(ExternalIdTest, HostStreams) {
    TVeskMemoryStream s1, s2;
    WriteExternalIdIndex(s1, s2, std::vector<int32_t>{10, 20});
    for (const auto& mode : Modes) {
        const bool c1 = mode.first, c2 = mode.second;
        // The index borrows both streams, and the same pair is opened again for each mode, so
        // Close must leave them usable.
        TExternalID x(&s1, &s2);
        x.Open(c1, c2);
        EXPECT_EQ(Find(x, "20"), 2);
        TExternalID clone;
        x.Clone(clone);
        x.Close();
        EXPECT_EQ(Find(clone, "10"), 1);
    }
    EXPECT_EQ(s1.GetSize(), 12);  // borrowed, not freed
}

TEST_F(ExternalIdTest, MissingFileRaisesTheOpenError) {
    TExternalID x;
    x.SetDirectory(dir_.string());
    EXPECT_THROW(x.Open(false, false), EFOpenError);
    EXPECT_FALSE(x.IsOpen());
}

TEST_F(ExternalIdTest, DamagedFilesRaiseNamingTheFile) {
    WriteTinyByHand();
    const auto good1 = ReadFileBytes(Path("index1.bin"));
    const auto good2 = ReadFileBytes(Path("index2.bin"));
    // Takes the bytes by value and returns a changed copy, so the good files stay intact for the
    // next case.
    auto with32 = [](std::vector<uint8_t> b, size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    // The good index2.bin has 1040 bytes: the table ends at 1028 and three links follow. The
    // bucket count must be a power of two, the number of links must match the ids, and the offsets
    // must not fall, pass the end or point inside an entry. Thus 1028 for bucket 100 is less than
    // the 1036 of bucket 99, and 1037 is not a whole number of entries after 1028.
    struct Case {
        const char* name;
        std::vector<uint8_t> i1, i2;
        const char* file;
        bool size;  // EWrongFileSize, else EReadError
    } cases[] = {
        {"index1 without header", {0, 0}, good2, "index1.bin", true},
        {"index1 with a partial id", std::vector<uint8_t>(good1.begin(), good1.end() - 1), good2, "index1.bin", true},
        {"index2 without count", good1, {0, 1}, "index2.bin", true},
        {"bucket count 0", good1, with32(good2, 0, 0), "index2.bin", false},
        {"bucket count 255", good1, with32(good2, 0, 255), "index2.bin", false},
        {"table beyond the file", good1, with32(good2, 0, 1u << 30), "index2.bin", true},
        {"partial link entry", good1, std::vector<uint8_t>(good2.begin(), good2.end() - 2), "index2.bin", true},
        {"one link too few", good1, std::vector<uint8_t>(good2.begin(), good2.end() - 4), "index2.bin", false},
        {"falling offsets", good1, with32(good2, 4 + 4 * 100, 1028), "index2.bin", false},
        {"offset beyond the end", good1, with32(good2, 4 + 4 * 255, 2000), "index2.bin", false},
        {"offset within an entry", good1, with32(good2, 4 + 4 * 255, 1037), "index2.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(Path("index1.bin"), c.i1);
        WriteFileBytes(Path("index2.bin"), c.i2);
        // The damage must be found by Open in each mode, not by a later lookup, and a failed Open
        // has to leave the index closed.
        for (const auto& mode : Modes) {
            const bool c1 = mode.first, c2 = mode.second;
            TExternalID x;
            x.SetDirectory(dir_.string());
            if (c.size)
                ExpectThrowNaming<EWrongFileSize>([&] { x.Open(c1, c2); }, Path(c.file));
            else
                ExpectThrowNaming<EReadError>([&] { x.Open(c1, c2); }, Path(c.file));
            EXPECT_FALSE(x.IsOpen());
        }
    }
}

TEST_F(ExternalIdTest, LinkNumberOutsideTheIndexRaisesWhenMet) {
    WriteTinyByHand();
    auto bytes = ReadFileBytes(Path("index2.bin"));
    // This is the low byte of the second link entry. Open checks sizes and offsets but not the
    // link numbers, so it succeeds, and the lookup that reaches the entry raises. Entry 258 in the
    // message is the 4-byte word at 1032 / 4.
    bytes[1028 + 4] = 9;  // bucket 42 names link 9 of 3
    WriteFileBytes(Path("index2.bin"), bytes);
    for (const auto& mode : Modes) {
        const bool c1 = mode.first, c2 = mode.second;
        auto x = OpenIndex(c1, c2);
        EXPECT_EQ(Find(*x, "7"), 3);
        ExpectThrowMessage<EReadError>([&] { Find(*x, "42"); },
                                       Path("index2.bin") + " is damaged: entry 258 names link 9, outside 1..3");
    }
}

// Four threads look up one index at once, id to link and link to id, with
// the library's switch on (the lookups take the lock) and off (they take
// none): integer and text ids, both files read from disk or index2.bin in
// memory.
struct TSharedIndexCase {
    // Becomes the last part of the test's name, where GoogleTest accepts no blanks or punctuation.
    const char* Name;
    bool Switch;
    bool Text;
    bool Cache2;
};

class ExternalIdShared : public ExternalIdTest, public ::testing::WithParamInterface<TSharedIndexCase> {};

TEST_P(ExternalIdShared, ThreadsLookUpOneIndexAtOnce) {
    const TSharedIndexCase& c = GetParam();
    constexpr int Links = 2000;
    std::vector<std::string> ids(Links);
    std::vector<int32_t> numbers(Links);
    for (int i = 0; i < Links; ++i) {
        // The factor keeps the ids distinct and the shift makes some negative: they run from
        // -500000 to 15330081. The longest text, "R15830081", has 9 units and fits the width of
        // 12.
        numbers[static_cast<size_t>(i)] = i * 7919 - 500000;
        ids[static_cast<size_t>(i)] = c.Text ? "R" + std::to_string(i * 7919) : std::to_string(numbers[static_cast<size_t>(i)]);
    }
    if (c.Text)
        WriteExternalIdIndexFiles(dir_.string(), ids, 12);
    else
        WriteExternalIdIndexFiles(dir_.string(), numbers);
    auto x = OpenIndex(false, c.Cache2);
    // Sets the global switch and puts the old value back when the scope ends, even if the test
    // leaves early, so later tests do not inherit it.
    struct TSwitch {
        const bool was;
        explicit TSwitch(bool on) : was(ThreadedFileAccess.exchange(on)) {}
        ~TSwitch() { ThreadedFileAccess = was; }
    } setting(c.Switch);
    // Each thread counts in its own element, so the counters need no lock; they are read after the
    // threads are joined.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int j = 0; j < Links; ++j) {
                    // The threads start 500 links apart, so at one moment they tend to ask for
                    // different places in the files. Thread 3 starts at 1500 and wraps to 0 after
                    // 1999.
                    const int i = (j + t * 500) % Links;
                    const std::string& id = ids[static_cast<size_t>(i)];
                    int32_t link = 0;
                    // An exception that left the thread's function would end the whole program, so
                    // it is counted as a failure instead.
                    try {
                        if (!x->FindIndex(id, link) || link != i + 1) ++failures[static_cast<size_t>(t)];
                        if (x->FindExternalid(i + 1) != id) ++failures[static_cast<size_t>(t)];
                    } catch (const Exception&) {  // a link number read from the wrong place
                        ++failures[static_cast<size_t>(t)];
                    }
                }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

INSTANTIATE_TEST_SUITE_P(Indexes, ExternalIdShared,
                         ::testing::Values(TSharedIndexCase{"IntegerNoSwitch", false, false, false},
                                           TSharedIndexCase{"IntegerSwitch", true, false, false},
                                           TSharedIndexCase{"TextNoSwitch", false, true, false},
                                           TSharedIndexCase{"TextIndex2InMemoryNoSwitch", false, true, true}),
                         [](const auto& i) { return std::string(i.param.Name); });
