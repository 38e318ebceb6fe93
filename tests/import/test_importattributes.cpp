// Link attributes and limits: attribute.bin and limit<N>.bin written from
// dBase tables (made with the dBase test builder), CSV text and read events,
// read back through the network's own reader (TNetwork::Open, OpenLimit).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/tarnex_exceptions.h"
#include "import/importattributes_test_util.h"
#include "network/tarnex_encryption.h"

using namespace tarnex;
using namespace tarnex::dbftest;
using tarnex_test::ImportAttributesTest;

namespace {

class ImportAttributeTest : public ImportAttributesTest {};

TEST_F(ImportAttributeTest, IndexSettersRefuseOutOfRangeAndKeepTheOldValue) {
    imp.SetLimitFileIndex(9);
    // The values 0 and 10 lie just outside the range on either side. The getter must still give 9
    // afterwards, so a refused value may not be stored before it is checked.
    ExpectThrowMessage<Exception>([&] { imp.SetLimitFileIndex(0); }, "Limit file index should be 1..9");
    ExpectThrowMessage<Exception>([&] { imp.SetLimitFileIndex(10); }, "Limit file index should be 1..9");
    EXPECT_EQ(9, imp.LimitFileIndex());
    imp.SetRoadNameFileIndex(99);
    ExpectThrowMessage<Exception>([&] { imp.SetRoadNameFileIndex(0); }, "Roadname file index should be 1..99");
    ExpectThrowMessage<Exception>([&] { imp.SetRoadNameFileIndex(100); }, "Roadname file index should be 1..99");
    EXPECT_EQ(99, imp.RoadNameFileIndex());
}

// Two tables of 3 and 4 records make links 1..7; the field is found by name
// in any letter case even when an index names another column; the network
// reads the words back (one-way bits 9-10), plain and scrambled.
TEST_F(ImportAttributeTest, DbfFilesInOrderGiveTheWordsTheNetworkReports) {
    for (int64_t key : {int64_t{0}, int64_t{0x2468ACE1357LL}}) {
        SCOPED_TRACE(key);
        // The link count must equal the 3 + 4 records added below, since an import into a network
        // of another size is refused.
        Network(7, key);
        const std::vector<Column> cols = {{"NAME", 'C', 5}, {"ATTR", 'N', 6}};
        imp.Clear();
        // Records are fixed-width text, so the widths given to L and R must match the columns' 5
        // and 6. Otherwise the number would be read from the wrong offset.
        imp.Add(Dbf("a.dbf", cols, {L("x", 5) + R("512", 6), L("y", 5) + R("0", 6), L("z", 5) + R("1024", 6)}));
        // AddFiles appends to what Add has queued, so the first record of b.dbf belongs to link 4.
        imp.AddFiles({Dbf("b.dbf", cols, {L("p", 5) + R("1536", 6), L("q", 5) + R("65535", 6),
                                            L("r", 5) + R("2048", 6), L("s", 5) + R("512", 6)})});
        // Index 0 is the text column NAME, so the import can succeed only if the field name takes
        // precedence over the index.
        imp.ExecuteAttribute(0, "attr", fkDBF);
        EXPECT_EQ(14u, Bytes("attribute.bin").size());
        TNetwork nw;
        Open(nw, true);
        const uint16_t want[] = {512, 0, 1024, 1536, 65535, 2048, 512};
        // Each entry is (word >> 9) & 3: 512 gives 1, 1024 gives 2, 1536 and 65535 give 3, and
        // 2048 has only bit 11 set and gives 0.
        const uint16_t oneway[] = {1, 0, 2, 3, 3, 0, 1};
        for (int32_t l = 1; l <= 7; ++l) {
            EXPECT_EQ(want[l - 1], nw.AttributeGet(l)) << l;
            EXPECT_EQ(oneway[l - 1], nw.OneWayGet_raw(l)) << l;
        }
        // The scrambled file holds each word through one 16-bit step.
        const auto b = Bytes("attribute.bin");
        // Encode is expected to turn a stored word, read low byte first, back into the plain one,
        // so it serves as its own inverse. One object handles all seven words in link order, as
        // they stand in the file.
        T32Encryption enc(key);
        for (int32_t l = 1; l <= 7; ++l)
            EXPECT_EQ(want[l - 1], enc.Encode(static_cast<uint16_t>(b[2 * (l - 1)] | b[2 * (l - 1) + 1] << 8)));
    }
}

// CSV: field by index only (the name is ignored), a short line gives 0.
TEST_F(ImportAttributeTest, CsvFieldByIndexShortLineGivesZero) {
    Network(3);
    // The line "8" has no field 1 but still counts as a record. If it were skipped, the later
    // value would move to link 2 and the table would be one record short of the network.
    imp.Add(Csv("a.csv", "7,512\r\n8\r\n9,1024\r\n"));
    imp.ExecuteAttribute(1, "whatever", fkCSV);
    TNetwork nw;
    Open(nw, true);
    EXPECT_EQ(512, nw.AttributeGet(1));
    EXPECT_EQ(0, nw.AttributeGet(2));
    EXPECT_EQ(1024, nw.AttributeGet(3));
}

TEST_F(ImportAttributeTest, EmptyInputWithoutANetworkGivesAnEmptyFile) {
    imp.Add(Csv("a.csv", ""));
    // No network was made in the folder, so there is no link count to compare with, and zero
    // records are a valid import rather than an error.
    imp.ExecuteAttribute(0, "", fkCSV);
    ASSERT_TRUE(Exists("attribute.bin"));
    EXPECT_EQ(0u, Bytes("attribute.bin").size());
}

// A bad value, a field error or a table of the wrong length leaves no
// attribute.bin, not even the one of an earlier run.
TEST_F(ImportAttributeTest, BadInputLeavesNoFile) {
    Network(3);
    // Imported before each case so that an attribute.bin exists. Its absence afterwards then shows
    // that the failed run removed it, not merely that it wrote none.
    const std::string good = Csv("good.csv", "1\r\n2\r\n3\r\n");
    struct Case {
        std::string Name;
        std::vector<std::string> Files;
        TFileKind Kind;
        int32_t Index;
        std::string Field;
        std::string Message;
    };
    // The bad values stand in the second record, after one that is valid. In the WIDTH case index
    // 0 would be usable, yet an unknown name is an error and does not fall back to the index.
    const std::vector<Case> cases = {
        {"65536", {Csv("big.csv", "1\r\n65536\r\n3\r\n")}, fkCSV, 0, "", "Attribute value out of range"},
        {"-1", {NumberDbf("neg.dbf", {"1", "-1", "3"})}, fkDBF, 0, "", "Attribute value out of range"},
        {"short", {Csv("short.csv", "1\r\n2\r\n")}, fkCSV, 0, "", "The table has 2 records, but the network has 3 links"},
        {"long", {NumberDbf("long.dbf", {"1", "2", "3", "4"})}, fkDBF, 0, "",
         "The table has 4 records, but the network has 3 links"},
        {"name", {NumberDbf("n.dbf", {"1", "2", "3"})}, fkDBF, 0, "WIDTH", "Field WIDTH not found"},
        {"index", {NumberDbf("i.dbf", {"1", "2", "3"})}, fkDBF, 1, "", "Field 1 not valid - should be 0..0"},
        {"text", {Dbf("t.dbf", {{"C", 'C', 4}}, {"abc", "def", "ghi"})}, fkDBF, 0, "", "Field type is not supported"},
        {"nofiles", {}, fkDBF, 0, "", "Cannot find input file to import."},
        {"notanumber", {Csv("nan.csv", "1\r\nx2\r\n3\r\n")}, fkCSV, 0, "", "'x2' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        imp.Clear();
        imp.Add(good);
        imp.ExecuteAttribute(0, "", fkCSV);
        ASSERT_TRUE(Exists("attribute.bin"));
        // Without this the good table would stay queued ahead of the case's own files, and the
        // "nofiles" case would have an input.
        imp.Clear();
        imp.AddFiles(c.Files);
        EXPECT_EQ(c.Message, MessageOf([&] { imp.ExecuteAttribute(c.Index, c.Field, c.Kind); }));
        EXPECT_FALSE(Exists("attribute.bin"));
    }
}

TEST_F(ImportAttributeTest, DirectoryIsCheckedFirst) {
    imp.SetDirectory(Path("missing"));
    imp.Add(Csv("a.csv", "1\r\n"));
    ExpectThrowMessage<Exception>([&] { imp.ExecuteAttribute(0, "", fkCSV); }, "Output directory does not exist");
}

TEST_F(ImportAttributeTest, CancelRemovesTheFile) {
    imp.Add(NumberDbf("a.dbf", {"1", "2", "3"}));
    imp.SetOnProgress([](void*, int32_t, bool& cancel) { cancel = true; });
    // Cancelling does not throw. The call returns normally, and the caller has to ask Cancelled()
    // to tell it from a finished import.
    imp.ExecuteAttribute(0, "", fkDBF);
    EXPECT_TRUE(imp.Cancelled());
    EXPECT_FALSE(Exists("attribute.bin"));
}

TEST_F(ImportAttributeTest, EventsWriteOneValuePerCallUpToTheLastRecord) {
    imp.ExecuteAttributeEvent();  // no handler: nothing
    EXPECT_FALSE(Exists("attribute.bin"));
    imp.SetOnReadAttribute([](void*, int32_t link, uint16_t& a, bool& last) {
        a = static_cast<uint16_t>(link * 512);
        last = true;
    });
    imp.ExecuteAttributeEvent();
    // The value set in the same call as last is still written: link 1 gives 512, stored low byte
    // first as 0, 2.
    EXPECT_EQ((std::vector<uint8_t>{0, 2}), Bytes("attribute.bin"));

    Network(3, 77);
    std::vector<int32_t> calls;
    imp.SetOnReadAttribute([&](void* sender, int32_t link, uint16_t& a, bool& last) {
        EXPECT_EQ(&imp, sender);
        // The value is reset before each call: link 3 sees 0 although the handler left 1024 for
        // link 2. A handler that sets nothing therefore writes 0.
        EXPECT_EQ(0, a);
        calls.push_back(link);
        a = static_cast<uint16_t>(link == 2 ? 1024 : 0);
        last = link == 3;
    });
    imp.ExecuteAttributeEvent();
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), calls);
    TNetwork nw;
    Open(nw, true);
    EXPECT_EQ(2, nw.OneWayGet_raw(2));
    EXPECT_EQ(0, nw.OneWayGet_raw(3));
}

// A handler that never reports its last record is stopped past the
// network's link count, and no file is left.
TEST_F(ImportAttributeTest, EventWithoutEndStopsAtTheLinkCount) {
    Network(3);
    imp.SetOnReadAttribute([](void*, int32_t, uint16_t&, bool&) {});
    // The fourth record is one more than the three links, and the import stops there. Waiting for
    // last before comparing the counts would loop forever with this handler.
    ExpectThrowMessage<EInvalidParameter>([&] { imp.ExecuteAttributeEvent(); },
                                          "The table has 4 records, but the network has 3 links");
    EXPECT_FALSE(Exists("attribute.bin"));
}

// ---- limits ---------------------------------------------------------------

class ImportLimitTest : public ImportAttributesTest {
protected:
    // A decimal column (N 12.3) of the values, as limit input.
    std::string DecimalDbf(const std::string& name, const std::vector<std::string>& values) {
        // Pads each value to the column's 12 characters. The text is otherwise passed as given, so
        // a value need not have three decimals and may even be written as 1e300.
        std::vector<std::string> rec;
        for (const auto& v : values) rec.push_back(R(v, 12));
        return Dbf(name, {{"SPEED", 'N', 12, 3}}, rec);
    }
};

TEST_F(ImportLimitTest, RescaledValuesAreTruncatedTowardZero) {
    struct Case {
        std::string Value;
        double C, F;
        // The result is (Value - C) * F with the fraction dropped: (130 - 10) * 0.5 = 60, and (0.9
        // - 1) * 2 = -0.2 becomes 0 instead of being refused as negative. The factor 1.0000001
        // keeps 255.9 on the rescaling path, where it truncates to 255; with a factor of 1 it
        // would be rounded to 256, which is out of range.
        uint8_t Want;
    } cases[] = {
        {"2.5", 0, 10, 25}, {"0.9", 1, 2, 0}, {"255.9", 0, 1.0000001, 255}, {"130", 10, 0.5, 60}, {"-0.5", 0, 1.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        imp.Clear();
        imp.Add(DecimalDbf("d.dbf", {c.Value}));
        imp.ExecuteLimit(0, "speed", fkDBF, c.C, c.F);
        EXPECT_EQ(std::vector<uint8_t>{c.Want}, Bytes("limit1.bin"));
    }
    // Without rescaling the column is read as an integer (rounded half to even).
    imp.Clear();
    imp.Add(DecimalDbf("d.dbf", {"2.5", "3.5", "255"}));
    // A constant of 0 and a factor of 1 mean no rescaling, which selects the rounding path: 2.5
    // becomes 2 and 3.5 becomes 4.
    imp.ExecuteLimit(0, "", fkDBF, 0, 1);
    EXPECT_EQ((std::vector<uint8_t>{2, 4, 255}), Bytes("limit1.bin"));
}

// Out of range, NaN, infinite and huge results are refused before they
// become integers; nothing is left of the file.
TEST_F(ImportLimitTest, OutOfRangeValuesAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string Value;
        // The cases reach the limit in different ways: 25.6 * 10 is exactly one too high, 1e300 *
        // 1e300 overflows to infinity, and (0 - 1) * 1.5 = -1.5 truncates to -1, still below zero.
        // Converting a NaN or a huge double to an integer is undefined in C++, so the range check
        // has to work on the double.
        double C, F;
    } cases[] = {
        {"256", 0, 1},  {"-1", 0, 1},     {"25.6", 0, 10},  {"1", nan, 1}, {"1", 0, nan},
        {"1", 0, inf},  {"1", -inf, 1},   {"1e300", 0, 1e300}, {"-1", 0, 1e20}, {"0", 1, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value + " " + std::to_string(c.C) + " " + std::to_string(c.F));
        imp.Clear();
        imp.Add(DecimalDbf("ok.dbf", {"5"}));
        // Leaves a limit1.bin from a good run, which the refused import below must also remove.
        imp.ExecuteLimit(0, "", fkDBF, 0, 1);
        imp.Clear();
        imp.Add(DecimalDbf("d.dbf", {"5", c.Value}));
        ExpectThrowMessage<EOutOfRange>([&] { imp.ExecuteLimit(0, "", fkDBF, c.C, c.F); }, "Limit value out of range");
        EXPECT_FALSE(Exists("limit1.bin"));
    }
}

TEST_F(ImportLimitTest, CsvTakesNoScalingAndIsCheckedBeforeAnyFile) {
    imp.Add(Csv("a.csv", "1,200\r\n2,255\r\n"));
    imp.ExecuteLimit(1, "", fkCSV, 0, 1);
    EXPECT_EQ((std::vector<uint8_t>{200, 255}), Bytes("limit1.bin"));
    ExpectThrowMessage<Exception>([&] { imp.ExecuteLimit(1, "", fkCSV, 0, 2); },
                                  "Factor or constant can not be applied to CSV format");
    // NaN differs from 0, so it counts as a constant being applied and is refused like the factor
    // 2 above.
    ExpectThrowMessage<Exception>([&] { imp.ExecuteLimit(1, "", fkCSV, std::nan(""), 1); },
                                  "Factor or constant can not be applied to CSV format");
    EXPECT_TRUE(Exists("limit1.bin"));  // untouched
    imp.Clear();
    imp.Add(Csv("b.csv", "1,200\r\n2,256\r\n"));
    // Unlike the refused arguments above, a bad value is found only while reading, and by then the
    // earlier limit1.bin is given up too.
    ExpectThrowMessage<EOutOfRange>([&] { imp.ExecuteLimit(1, "", fkCSV, 0, 1); }, "Limit value out of range");
    EXPECT_FALSE(Exists("limit1.bin"));
}

// limit9.bin, scrambled, read back by the network as its limit.
TEST_F(ImportLimitTest, TheNetworkReadsTheLimitFile) {
    Network(4, 0x5151515151LL);
    imp.SetLimitFileIndex(9);
    imp.Add(DecimalDbf("d.dbf", {"3.5", "4.25", "0.55", "25.5"}));
    // With constant 0.5 and factor 10, 4.25 gives 3.75 * 10 = 37.5, stored as 37, and 25.5 gives
    // 250, still within a byte.
    imp.ExecuteLimit(0, "SPEED", fkDBF, 0.5, 10);
    EXPECT_FALSE(Exists("limit1.bin"));
    TNetwork nw;
    Open(nw);
    // Loads file 9 as limit 1, so the GetLimit calls below pass 1 and not the file's number.
    nw.OpenLimit(9, 1, false);
    EXPECT_EQ(30, nw.GetLimit(1, 1));
    EXPECT_EQ(37, nw.GetLimit(1, 2));
    EXPECT_EQ(0, nw.GetLimit(1, 3));  // Trunc(0.5)
    EXPECT_EQ(250, nw.GetLimit(1, 4));
}

TEST_F(ImportLimitTest, EventsAndTheLinkCount) {
    Network(2);
    imp.SetLimitFileIndex(3);
    imp.SetOnReadLimit([](void*, int32_t link, uint8_t& v, bool& last) {
        v = static_cast<uint8_t>(100 + link);
        last = link == 2;
    });
    imp.ExecuteLimitEvent();
    TNetwork nw;
    Open(nw);
    nw.OpenLimit(3, 1, false);
    EXPECT_EQ(101, nw.GetLimit(1, 1));
    EXPECT_EQ(102, nw.GetLimit(1, 2));
    // Ends after a single record, one short of the two links. The count is thus checked at the end
    // as well as on overrun, and the limit3.bin of the good run above does not survive the
    // failure.
    imp.SetOnReadLimit([](void*, int32_t, uint8_t&, bool& last) { last = true; });
    ExpectThrowMessage<EInvalidParameter>([&] { imp.ExecuteLimitEvent(); },
                                          "The table has 1 records, but the network has 2 links");
    EXPECT_FALSE(Exists("limit3.bin"));
}

}  // namespace
