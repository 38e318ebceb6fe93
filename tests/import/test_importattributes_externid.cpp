// External ids: index1.bin and index2.bin from integer and text columns of
// dBase tables (made with the dBase test builder), CSV text and read events,
// checked against the documented byte layout and looked up through the
// network's own index reader.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "import/tarnex_importattributes.h"
#include "import/importattributes_test_util.h"

using namespace tarnex;
using namespace tarnex::dbftest;
using tarnex_test::ImportAttributesTest;

namespace {

class ImportExternalIdTest : public ImportAttributesTest {
protected:
    static int32_t I32(const std::vector<uint8_t>& b, size_t at) {
        int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    static int64_t I64(const std::vector<uint8_t>& b, size_t at) {
        int64_t v;
        std::memcpy(&v, b.data() + at, 8);
        return v;
    }
    // Every id finds its link and every link gives back its id.
    void ExpectLookups(const std::vector<std::string>& ids) {
        TNetwork nw;
        Open(nw, false, 3);
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(static_cast<int32_t>(i + 1), nw.ExternalID2Link(ids[i])) << ids[i];
            EXPECT_EQ(ids[i], nw.Link2ExternalID(static_cast<int32_t>(i + 1)));
        }
    }
    void ExpectNoIndex() {
        EXPECT_FALSE(Exists("index1.bin"));
        EXPECT_FALSE(Exists("index2.bin"));
    }
};

// Ids 20, 10, 30 land in buckets 20, 10 and 30: the offset table points at
// 1028, 1032 and 1036 for them and every other bucket at the next one.
TEST_F(ImportExternalIdTest, IntegerIdsFollowTheDocumentedLayout) {
    Network(3);
    imp.Add(NumberDbf("ids.dbf", {"20", "10", "30"}));
    imp.ExecuteExternalIDint(0, "v", fkDBF, false);
    const auto i1 = Bytes("index1.bin");
    ASSERT_EQ(16u, i1.size());
    EXPECT_EQ(0, I32(i1, 0));
    EXPECT_EQ((std::vector<int32_t>{20, 10, 30}), (std::vector<int32_t>{I32(i1, 4), I32(i1, 8), I32(i1, 12)}));
    const auto i2 = Bytes("index2.bin");
    ASSERT_EQ(4u + 256 * 4 + 3 * 4, i2.size());
    EXPECT_EQ(256, I32(i2, 0));
    for (int32_t b = 0; b < 256; ++b) {
        const int32_t want = b <= 10 ? 1028 : b <= 20 ? 1032 : b <= 30 ? 1036 : 1040;
        EXPECT_EQ(want, I32(i2, 4 + 4 * static_cast<size_t>(b))) << b;
    }
    EXPECT_EQ((std::vector<int32_t>{2, 1, 3}), (std::vector<int32_t>{I32(i2, 1028), I32(i2, 1032), I32(i2, 1036)}));
    ExpectLookups({"20", "10", "30"});
    TNetwork nw;
    Open(nw, false, 1);
    EXPECT_EQ(0, nw.ExternalID2Link("40"));
}

// Ids 257 and 1 share bucket 1 and are listed in id order; -1 is in bucket
// 255; the 32-bit extremes are stored as they are.
TEST_F(ImportExternalIdTest, SharedBucketsAndThe32BitExtremes) {
    Network(5);
    imp.Add(Csv("ids.csv", "257\r\n1\r\n-1\r\n-2147483648\r\n2147483647\r\n"));
    imp.ExecuteExternalIDint(0, "", fkCSV, false);
    const auto i2 = Bytes("index2.bin");
    const int32_t bucket1 = I32(i2, 8);
    EXPECT_EQ(I32(i2, 12), bucket1 + 8);
    EXPECT_EQ(2, I32(i2, static_cast<size_t>(bucket1)));      // id 1
    EXPECT_EQ(1, I32(i2, static_cast<size_t>(bucket1) + 4));  // id 257
    EXPECT_EQ(static_cast<int32_t>(i2.size()) - 8, I32(i2, 4 + 4 * 255));  // bucket 255: -1 and 2147483647
    ExpectLookups({"257", "1", "-1", "-2147483648", "2147483647"});
}

// A 32-bit id is never clamped into another id: it is refused, and the
// same value goes in as a 64-bit id.
TEST_F(ImportExternalIdTest, IdsBeyond32BitsAreRefusedOrStoredAs64Bit) {
    Network(3);
    imp.Add(Csv("ids.csv", "5\r\n3000000000\r\n-3000000000\r\n"));
    ExpectThrowMessage<EOutOfRange>([&] { imp.ExecuteExternalIDint(0, "", fkCSV, false); },
                                    "External ID 3000000000 of link 2 does not fit in 32 bits");
    ExpectNoIndex();
    imp.ExecuteExternalIDint(0, "", fkCSV, true);
    const auto i1 = Bytes("index1.bin");
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), std::vector<uint8_t>(i1.begin(), i1.begin() + 4));
    EXPECT_EQ(3000000000LL, I64(i1, 12));
    EXPECT_EQ(4u + 256 * 4 + 3 * 4, Bytes("index2.bin").size());  // offsets stay 32-bit
    ExpectLookups({"5", "3000000000", "-3000000000"});
}

TEST_F(ImportExternalIdTest, DuplicatesFailAndLeaveNoIndex) {
    Network(3);
    struct Case {
        std::string Name;
        std::function<void()> Run;
    };
    const std::vector<Case> cases = {
        {"int", [&] { imp.ExecuteExternalIDint(0, "", fkCSV, true); }},
        {"text", [&] { imp.ExecuteExternalIDstring(0, "", fkCSV); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        imp.Clear();
        imp.Add(Csv("ok.csv", "1\r\n2\r\n3\r\n"));
        c.Run();
        ASSERT_TRUE(Exists("index2.bin"));
        imp.Clear();
        imp.Add(Csv("dup.csv", "7\r\n9\r\n7\r\n"));
        ExpectThrowMessage<Exception>(c.Run, "External ID has duplicate values");
        ExpectNoIndex();
    }
    // Texts differing only in blanks around them are the same id; in letter
    // case they are not.
    imp.Clear();
    imp.Add(Csv("blank.csv", "\"ab\"\r\n\" ab \"\r\nc\r\n"));
    ExpectThrowMessage<Exception>([&] { imp.ExecuteExternalIDstring(0, "", fkCSV); }, "External ID has duplicate values");
    imp.Clear();
    imp.Add(Csv("case.csv", "ab\r\nAB\r\naB\r\n"));
    imp.ExecuteExternalIDstring(0, "", fkCSV);
    ExpectLookups({"ab", "AB", "aB"});
}

// The failure names the first id, in record order, that an earlier record
// has already (not the smallest repeated one); its message stays the plain
// one, and so does the class name the log shows.
TEST_F(ImportExternalIdTest, DuplicatesNameTheFirstRepeatedId) {
    Network(5);
    struct Case {
        std::string Name, Csv, First;
        std::function<void()> Run;
    };
    const std::vector<Case> cases = {
        {"int", "9\r\n7\r\n8\r\n9\r\n7\r\n", "9", [&] { imp.ExecuteExternalIDint(0, "", fkCSV, false); }},
        {"int64", "5000000000\r\n-3\r\n5000000000\r\n-3\r\n1\r\n", "5000000000",
         [&] { imp.ExecuteExternalIDint(0, "", fkCSV, true); }},
        {"text", "\" b \"\r\na\r\nc\r\nb\r\na\r\n", "b", [&] { imp.ExecuteExternalIDstring(0, "", fkCSV); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        imp.Clear();
        imp.Add(Csv("dup.csv", c.Csv));
        try {
            c.Run();
            ADD_FAILURE() << "no exception";
        } catch (const EExternalIdDuplicates& e) {
            EXPECT_EQ(std::string(e.what()), "External ID has duplicate values");
            EXPECT_EQ(std::string(e.ClassName()), "Exception");
            EXPECT_EQ(e.DuplicateValue(), c.First);
        }
        ExpectNoIndex();
    }
}

// CSV texts AB, an empty field and C: width 2 and the records A B, two
// U+0000 and C U+0000.
TEST_F(ImportExternalIdTest, CsvTextWidthIsTheLongestId) {
    Network(3);
    imp.Add(Csv("ids.csv", "1,AB\r\n2,\r\n3,C\r\n"));
    imp.ExecuteExternalIDstring(1, "", fkCSV);
    EXPECT_FALSE(imp.OffsetsInt64());
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0, 'A', 0, 'B', 0, 0, 0, 0, 0, 'C', 0, 0, 0}), Bytes("index1.bin"));
    ExpectLookups({"AB", "", "C"});
}

// Only empty ids: width 1, since width 0 would mark integer ids. An id
// beyond the 254 units the header can describe is refused.
TEST_F(ImportExternalIdTest, TextWidthStaysInsideTheHeadersRange) {
    Network(1);
    imp.Add(Csv("none.csv", ""));  // no lines: no links
    imp.Add(Csv("empty.csv", "7,\r\n"));
    imp.ExecuteExternalIDstring(1, "", fkCSV);
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 0, 0}), Bytes("index1.bin"));
    ExpectLookups({""});
    imp.Clear();
    imp.Add(Csv("long.csv", std::string(255, 'x') + "\r\n"));
    ExpectThrowMessage<EOutOfRange>([&] { imp.ExecuteExternalIDstring(0, "", fkCSV); },
                                    "External ID of link 1 is longer than 254 characters");
    ExpectNoIndex();
    imp.Clear();
    imp.Add(Csv("fits.csv", std::string(254, 'x') + "\r\n"));
    imp.ExecuteExternalIDstring(0, "", fkCSV);
    EXPECT_EQ(254, Bytes("index1.bin")[0]);
}

// Widths count UTF-16 code units: a character beyond U+FFFF takes two, and
// a long id never shifts the records after it.
TEST_F(ImportExternalIdTest, WidthsCountUtf16Units) {
    // CSV ids are read in the ANSI code page: UTF-8 for this test.
    struct AnsiUtf8 {
        AnsiUtf8() { SetAnsiCodePage(65001); }
        ~AnsiUtf8() { SetAnsiCodePage(1252); }
    } ansi;
    Network(3);
    imp.Add(Csv("ids.csv", "x\r\n\xC3\x84\xF0\x9D\x84\x9E\r\ny\r\n"));  // "x", "Ä𝄞", "y"
    imp.ExecuteExternalIDstring(0, "", fkCSV);
    const auto i1 = Bytes("index1.bin");
    ASSERT_EQ(4u + 3 * 6, i1.size());
    EXPECT_EQ(3, i1[0]);
    EXPECT_EQ((std::vector<uint8_t>{0xC4, 0, 0x34, 0xD8, 0x1E, 0xDD}), std::vector<uint8_t>(i1.begin() + 10, i1.begin() + 16));
    EXPECT_EQ('y', i1[16]);
    ExpectLookups({"x", "\xC3\x84\xF0\x9D\x84\x9E", "y"});
}

// A dBase text field of width 10 gives records of 20 bytes whatever the
// texts; a non-character field is read as its text.
TEST_F(ImportExternalIdTest, DbfTextKeepsTheDeclaredWidth) {
    Network(3);
    imp.Add(Dbf("ids.dbf", {{"N", 'N', 4}, {"CODE", 'C', 10}},
                {R("1", 4) + L("K-1", 10), R("2", 4) + L("K-22", 10), R("3", 4) + L("K-333", 10)}));
    imp.ExecuteExternalIDstring(0, "code", fkDBF);
    const auto i1 = Bytes("index1.bin");
    EXPECT_EQ(10, i1[0]);
    EXPECT_EQ(4u + 3 * 20, i1.size());
    ExpectLookups({"K-1", "K-22", "K-333"});
}

TEST_F(ImportExternalIdTest, EventIds) {
    Network(3);
    const std::vector<std::string> texts = {"alpha", "beta", "gamma"};
    imp.SetOnReadExternalIDString([&](void*, int32_t link, std::string& id, bool& last) {
        EXPECT_TRUE(id.empty());
        id = texts[static_cast<size_t>(link - 1)];
        last = link == 3;
    });
    imp.ExecuteExternalIDStringEvent(8);
    EXPECT_EQ(8, Bytes("index1.bin")[0]);
    ExpectLookups(texts);
    // An id longer than the width is refused, not stored cut.
    ExpectThrowMessage<EOutOfRange>([&] { imp.ExecuteExternalIDStringEvent(4); },
                                    "External ID of link 1 is longer than 4 characters");
    ExpectNoIndex();
    for (int32_t w : {0, 255})
        ExpectThrowMessage<EInvalidParameter>([&] { imp.ExecuteExternalIDStringEvent(w); },
                                              "Text id width " + std::to_string(w) + " is outside 1..254");

    imp.SetOnReadExternalIDInt([](void*, int32_t link, int64_t& id, bool& last) {
        id = (int64_t{1} << 40) * link;
        last = link == 3;
    });
    imp.ExecuteExternalIDintEvent(true);
    ExpectLookups({"1099511627776", "2199023255552", "3298534883328"});
    ExpectThrowMessage<EOutOfRange>([&] { imp.ExecuteExternalIDintEvent(false); },
                                    "External ID 1099511627776 of link 1 does not fit in 32 bits");
}

TEST_F(ImportExternalIdTest, WrongLengthTablesAndCancelLeaveNoIndex) {
    Network(3);
    imp.Add(NumberDbf("ids.dbf", {"1", "2"}));
    ExpectThrowMessage<EInvalidParameter>([&] { imp.ExecuteExternalIDint(0, "", fkDBF, false); },
                                          "The table has 2 records, but the network has 3 links");
    ExpectNoIndex();
    imp.Clear();
    imp.Add(NumberDbf("ids3.dbf", {"1", "2", "3"}));
    imp.ExecuteExternalIDint(0, "", fkDBF, false);
    imp.SetOnProgress([](void*, int32_t, bool& cancel) { cancel = true; });
    imp.ExecuteExternalIDint(0, "", fkDBF, false);
    EXPECT_TRUE(imp.Cancelled());
    ExpectNoIndex();
}

}  // namespace
