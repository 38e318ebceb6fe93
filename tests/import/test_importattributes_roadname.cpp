// Road-name sets from dBase tables (made with the dBase test builder), CSV
// text, MIF/MID pairs written as text, and read events, read back through
// the network's road-name reader.
#include <gtest/gtest.h>

#include "foundation/tarnex_collation.h"
#include "foundation/tarnex_exceptions.h"
#include "import/importattributes_test_util.h"
#include "network/tarnex_roadnamefile.h"

using namespace tarnex;
using namespace tarnex::dbftest;
using tarnex::testfiles::CrLf;
using tarnex_test::ImportAttributesTest;

namespace {

class ImportRoadNameTest : public ImportAttributesTest {
protected:
    // Each link's name through the network (a blank name reads as "") and
    // the name's id found again by the name.
    void ExpectNames(int32_t Set, const std::vector<std::string>& names) {
        TNetwork nw;
        Open(nw);
        nw.OpenRoadName(Set, false);
        for (size_t i = 0; i < names.size(); ++i) {
            const int32_t link = static_cast<int32_t>(i + 1);
            EXPECT_EQ(names[i], nw.Link2RoadName(Set, link)) << link;
            if (!names[i].empty()) {
                EXPECT_EQ(nw.Link2RoadNameID(Set, link), nw.RoadName2RoadNameID(Set, names[i], false)) << names[i];
            }
        }
    }
    // The records of roadname<NN>.bin: fixed width, in ascending collation order.
    static std::vector<std::u16string> Records(const std::vector<uint8_t>& b, size_t width) {
        std::vector<std::u16string> r;
        for (size_t at = 0; at + width <= b.size(); at += width) {
            std::u16string s;
            for (size_t k = at; k < at + width; k += 2) s += static_cast<char16_t>(b[k] | b[k + 1] << 8);
            r.push_back(s);
        }
        return r;
    }
    void ExpectNoSet(int32_t Set) {
        EXPECT_FALSE(Exists(TRoadNameFile::NameFileName(Set)));
        EXPECT_FALSE(Exists(TRoadNameFile::NumberFileName(Set)));
    }
    // A MIF with the charset line (when not empty) and the columns, and its MID.
    std::string MidPair(const std::string& name, const std::string& charset, const std::vector<std::string>& columns,
                        const std::string& mid) {
        std::string mif = "Version 300\r\n";
        if (!charset.empty()) mif += "Charset \"" + charset + "\"\r\n";
        mif += "Delimiter \",\"\r\nColumns " + std::to_string(columns.size()) + "\r\n";
        for (const auto& c : columns) mif += "  " + c + "\r\n";
        mif += "Data\r\n\r\nNone\r\nNone\r\n";
        Csv(name + ".mif", mif);
        return Csv(name + ".mid", mid);
    }
};

// Names b, a, b and an empty one: three records (a blank, a, b) of two bytes
// in collation order, and numbers that point back at them.
TEST_F(ImportRoadNameTest, DbfNamesAreSortedAndNumbered) {
    Network(4);
    imp.Add(Dbf("n.dbf", {{"ID", 'N', 3}, {"NAME", 'C', 8}},
                {R("1", 3) + L("b", 8), R("2", 3) + L("a", 8), R("3", 3) + L("b", 8), R("4", 3) + L("", 8)}));
    imp.ExecuteRoadname(0, "name", fkDBF);
    const auto recs = Records(Bytes("roadname01.bin"), 2);
    ASSERT_EQ(3u, recs.size());
    EXPECT_EQ((std::vector<std::u16string>{u" ", u"a", u"b"}), recs);
    const auto numbers = Bytes("roadnumber01.bin");
    ASSERT_EQ(16u, numbers.size());
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 3, 1}), (std::vector<uint8_t>{numbers[0], numbers[4], numbers[8], numbers[12]}));
    ExpectNames(1, {"b", "a", "b", ""});
}

// UTF-8 names (the table's .cpg) come back as they were; the records stay
// in the library's collation order.
TEST_F(ImportRoadNameTest, NonAsciiNamesInTheTablesCodePage) {
    const std::vector<std::string> names = {"Stra\xC3\x9F" "e", "\xC3\x89" "cole", "Zebra", "apple", "\xC3\xA9" "t\xC3\xA9",
                                            "\xE6\x9D\xB1\xE4\xBA\xAC"};
    Network(static_cast<int32_t>(names.size()));
    std::vector<std::string> rec;
    for (const auto& n : names) rec.push_back(L(n, 20));
    imp.Add(Dbf("u.dbf", {{"NAME", 'C', 20}}, rec));
    Csv("u.cpg", "UTF-8");
    imp.SetRoadNameFileIndex(42);
    imp.ExecuteRoadname(0, "", fkDBF);
    EXPECT_TRUE(Exists("roadname42.bin"));
    ExpectNames(42, names);
    TNetwork nw;
    Open(nw);
    nw.OpenRoadName(42, true);
    for (int32_t id = 2; id <= static_cast<int32_t>(names.size()); ++id)
        EXPECT_LT(CompareLocale(nw.RoadNameID2RoadName(42, id - 1), nw.RoadNameID2RoadName(42, id)), 0) << id;
}

TEST_F(ImportRoadNameTest, CsvNamesByIndexInTheCsvCodePage) {
    Network(3);
    imp.SetRoadNameFileIndex(7);
    imp.SetCodepageCSV(1252);
    imp.Add(Csv("n.csv", "1,Caf\xE9 Royal\r\n2,Main St\r\n3,Caf\xE9 Royal\r\n"));
    imp.ExecuteRoadname(1, "ignored", fkCSV);
    EXPECT_TRUE(Exists("roadnumber07.bin"));
    ExpectNames(7, {"Caf\xC3\xA9 Royal", "Main St", "Caf\xC3\xA9 Royal"});
}

// The MIF's column of exactly the name wins over an earlier column that
// only begins with it; a prefix still matches when nothing else does. The
// MIF's charset gives the code page of the MID.
TEST_F(ImportRoadNameTest, MidColumnsByWholeNameThenPrefixAndTheMifCharset) {
    Network(2);
    const std::string mid = MidPair("r", "WindowsLatin1", {"ID Integer", "NAMEX Char(10)", "NAME Char(40)"},
                                    "1,\"x1\",\"G\xF6tgatan\"\r\n2,\"x2\",\"Rue de l'\xC9glise\"\r\n");
    imp.SetCodepageCSV(65001);
    imp.Add(mid);
    imp.ExecuteRoadname(0, "Name", fkCSV);
    EXPECT_EQ(1252, imp.CodepageCSV());
    ExpectNames(1, {"G\xC3\xB6tgatan", "Rue de l'\xC3\x89glise"});
    imp.ExecuteRoadname(0, "nam", fkCSV);
    ExpectNames(1, {"x1", "x2"});
    EXPECT_EQ(1, imp.ReadMifHeader(Path("r.mif"), "namex"));
    EXPECT_EQ(0, imp.ReadMifHeader(Path("r.mif"), "i"));
}

TEST_F(ImportRoadNameTest, MidErrorsComeBeforeAnyFile) {
    Network(1);
    const std::string mid = MidPair("r", "", {"ID Integer", "NAME Char(40)"}, "1,\"A\"\r\n");
    imp.SetCodepageCSV(1250);
    imp.Add(mid);
    ExpectThrowMessage<Exception>([&] { imp.ExecuteRoadname(0, "street", fkCSV); },
                                  "Field STREET not found in " + Path("r.mif"));
    EXPECT_EQ(1250, imp.CodepageCSV());  // no CHARSET line: unchanged
    ExpectNoSet(1);
    imp.Clear();
    imp.Add(Csv("lonely.MID", "1,\"A\"\r\n"));
    ExpectThrowMessage<Exception>([&] { imp.ExecuteRoadname(1, "", fkCSV); },
                                  "Corresponding MIF file is missing for MID file " + Path("lonely.MID"));
    ExpectNoSet(1);
}

TEST_F(ImportRoadNameTest, DbfFieldErrors) {
    Network(1);
    EXPECT_EQ("Cannot find input file to import.", MessageOf([&] { imp.ExecuteRoadname(0, "", fkDBF); }));
    imp.Add(Dbf("n.dbf", {{"N", 'N', 3}, {"NAME", 'C', 8}}, {R("1", 3) + L("a", 8)}));
    EXPECT_EQ("Field Name not found", MessageOf([&] { imp.ExecuteRoadname(0, "street", fkDBF); }));
    EXPECT_EQ("FieldIndex out of bound", MessageOf([&] { imp.ExecuteRoadname(2, "", fkDBF); }));
    EXPECT_EQ("Invalid field type", MessageOf([&] { imp.ExecuteRoadname(0, "", fkDBF); }));
    ExpectNoSet(1);
}

// A table of the wrong length leaves no set behind.
TEST_F(ImportRoadNameTest, WrongLengthLeavesNoSet) {
    Network(3);
    imp.Add(Csv("n.csv", "1,a\r\n2,b\r\n3,c\r\n4,d\r\n"));
    ExpectThrowMessage<EInvalidParameter>([&] { imp.ExecuteRoadname(1, "", fkCSV); },
                                          "The table has 4 records, but the network has 3 links");
    ExpectNoSet(1);
}

TEST_F(ImportRoadNameTest, EventNames) {
    Network(4);
    const std::vector<std::string> names = {"b", "a", "b", ""};
    int calls = 0;
    imp.SetOnReadRoadName([&](void*, int32_t link, std::string& name, bool& last) {
        ++calls;
        name = names[static_cast<size_t>(link - 1)];
        last = link == 4;
    });
    imp.ExecuteRoadnameEvent();
    EXPECT_EQ(8, calls);  // two passes
    ExpectNames(1, names);
    // The second pass must deliver what the first did.
    calls = 0;
    imp.SetOnReadRoadName([&](void*, int32_t link, std::string& name, bool& last) {
        ++calls;
        name = "n";
        last = link == (calls <= 4 ? 4 : 3);
    });
    ExpectThrowMessage<EInvalidParameter>([&] { imp.ExecuteRoadnameEvent(); },
                                          "The read event gave 4 names in its first pass and 3 in its second");
    ExpectNoSet(1);
}

// A code page the library cannot convert is refused before any file.
TEST_F(ImportRoadNameTest, UnknownCodePagesAreRefused) {
    Network(1);
    imp.Add(Dbf("n.dbf", {{"NAME", 'C', 8}}, {L("a", 8)}));
    imp.SetCodepageDbf(9999);
    ExpectThrowMessage<EConvertError>([&] { imp.ExecuteRoadname(0, "", fkDBF); }, "Invalid code page 9999");
    ExpectThrowMessage<EConvertError>([&] { imp.ExecuteExternalIDstring(0, "NAME", fkDBF); }, "Invalid code page 9999");
    imp.Clear();
    imp.Add(Csv("n.csv", "a\r\n"));
    imp.SetCodepageCSV(9999);
    ExpectThrowMessage<EConvertError>([&] { imp.ExecuteRoadname(0, "", fkCSV); }, "Invalid code page 9999");
    ExpectNoSet(1);
    EXPECT_FALSE(Exists("index1.bin"));
}

}  // namespace
