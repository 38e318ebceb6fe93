// The dBase writer: header and record bytes computed by hand, the checks
// that keep a table valid when a record is refused, and GDAL reading back
// what was written.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "support/dbf_test_util.h"
#include "support/gis_sample_layer.h"
#include "gis/tarnex_dbffiles.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_giswriter_dbf.h"
#include "gis/tarnex_init.h"
#include "support/expect_throw.h"

namespace tarnex {
namespace {

using namespace dbftest;

using GISWriterDBFTest = GISWriterFileTest<gfDBF>;

// Today's date as the header stores it, read before and after writing so
// that a run across midnight still passes.
std::vector<std::vector<uint8_t>> TodayBytes() {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < 2; ++i) {
        const std::time_t now = std::time(nullptr) + i * 5;
        std::tm tm{};
        localtime_r(&now, &tm);
        // tm_year counts from 1900 and tm_mon from 0, so 31 January 2024 becomes {124, 1, 31}. The
        // second entry is the date five seconds later, which normally equals the first.
        out.push_back({static_cast<uint8_t>(tm.tm_year & 0xFF), static_cast<uint8_t>(tm.tm_mon + 1),
                       static_cast<uint8_t>(tm.tm_mday)});
    }
    return out;
}

TEST_F(GISWriterDBFTest, FactoryGivesTheDbfWriter) {
    auto w = TGISWriter::GetGISObject(gfDBF);
    EXPECT_NE(nullptr, dynamic_cast<TGISWriterDBF*>(w.get()));
}

TEST_F(GISWriterDBFTest, TwoFieldTableByteForByte) {
    auto w = NewWriter(1252);
    w->StartHeader(2, otPoint);
    w->AddField("ID", gfInteger, 0, 0);
    w->AddField("NAME", gfChar, 20, 0);
    w->AddPoint(1, 2, "7,\"Paris\"");
    w->Close();
    EXPECT_EQ(1, w->WrittenRecords());

    const auto b = ReadBytes(Path("t.dbf"));
    std::vector<uint8_t> want(97, 0);
    want[0] = 3;
    want[4] = 1;     // one record
    want[8] = 97;    // header length 2 x 32 + 33
    want[10] = 32;   // record length 1 + 11 + 20
    want[29] = 3;    // language driver of code page 1252
    // A descriptor starts with the name padded with zeros to 11 bytes, then the type letter, four
    // zero bytes, the width and the decimals. The rest of its 32 bytes stay zero from the fill of
    // want.
    const uint8_t id[] = {'I', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0, 'N', 0, 0, 0, 0, 11, 0};
    const uint8_t name[] = {'N', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0, 'C', 0, 0, 0, 0, 20, 0};
    std::copy(std::begin(id), std::end(id), want.begin() + 32);
    std::copy(std::begin(name), std::end(name), want.begin() + 64);
    // 0x0D closes the list of descriptors and is the last byte of the header, at 97 - 1.
    want[96] = 0x0D;
    // A record opens with a blank as its deletion flag. The number is right-aligned in 11 bytes
    // and the text left-aligned in 20, with blanks as filler.
    const std::string record = " " + std::string(10, ' ') + "7" + "Paris" + std::string(15, ' ');
    want.insert(want.end(), record.begin(), record.end());
    want.push_back(0x1A);

    ASSERT_EQ(want.size(), b.size());
    const auto today = TodayBytes();
    const std::vector<uint8_t> date(b.begin() + 1, b.begin() + 4);
    EXPECT_TRUE(date == today[0] || date == today[1]);
    // The date is checked on its own above and then copied into want, so the whole-file comparison
    // does not depend on the day of the run.
    std::copy(date.begin(), date.end(), want.begin() + 1);
    EXPECT_EQ(want, b);
}

TEST_F(GISWriterDBFTest, FieldTypesWidthsAndDecimals) {
    // The table pairs what is asked for with what must be written. Text is capped at 254 and loses
    // its decimals; integers, dates and logicals ignore the requested width; a float takes 20 for
    // width 0 and 8 for decimals 0, each by itself, as {12, 0} gives 12 and 8 while {0, 2} gives
    // 20 and 2.
    const struct {
        TGISField Type;
        uint8_t Width, Decimals;
        char Letter;
        uint8_t WrittenWidth, WrittenDecimals;
    } cases[] = {
        {gfChar, 30, 4, 'C', 30, 0},     {gfChar, 255, 0, 'C', 254, 0},  {gfInteger, 3, 2, 'N', 11, 0},
        {gfSmallInt, 0, 0, 'N', 6, 0},   {gfDecimal, 9, 3, 'N', 9, 3},   {gfFloat, 0, 0, 'N', 20, 8},
        {gfFloat, 12, 0, 'N', 12, 8},    {gfFloat, 0, 2, 'N', 20, 2},    {gfDate, 3, 0, 'D', 8, 0},
        {gfLogical, 5, 0, 'L', 1, 0},    {gfTime, 0, 0, 'C', 9, 0},      {gfDateTime, 0, 0, 'C', 17, 0},
        {gfInt64, 0, 0, 'N', 20, 0},
    };
    const int32_t n = static_cast<int32_t>(std::size(cases));
    auto w = NewWriter();
    w->StartHeader(n, otNone);
    for (int32_t i = 0; i < n; ++i) w->AddField("F" + std::to_string(i), cases[i].Type, cases[i].Width, cases[i].Decimals);
    // Counting starts at 1 for the deletion flag; the thirteen widths add 417, so the header must
    // state 418.
    int32_t recordLength = 1;
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        // FieldInfo() is indexed from 1 for the first field, hence i + 1.
        const TFieldInfo& info = w->FieldInfo()[static_cast<size_t>(i + 1)];
        EXPECT_EQ(cases[i].WrittenWidth, info.Width);
        EXPECT_EQ(cases[i].WrittenDecimals, info.decimals);
        recordLength += info.Width;
    }
    w->Close();
    const auto b = ReadBytes(Path("t.dbf"));
    EXPECT_EQ(recordLength, GetLE<uint16_t>(b, 10));
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        // The file header takes the first 32 bytes, so field 0 has its descriptor at 32, its
        // letter at 43, its width at 48 and its decimals at 49.
        const size_t d = 32 * static_cast<size_t>(i + 1);
        EXPECT_EQ(cases[i].Letter, static_cast<char>(b[d + 11]));
        EXPECT_EQ(cases[i].WrittenWidth, b[d + 16]);
        EXPECT_EQ(cases[i].WrittenDecimals, b[d + 17]);
    }
}

TEST_F(GISWriterDBFTest, LongFieldNameKeepsTenBytes) {
    auto w = NewWriter();
    w->StartHeader(1, otNone);
    w->AddField("ABCDEFGHIJKL", gfChar, 5, 0);
    w->Close();
    const auto b = ReadBytes(Path("t.dbf"));
    EXPECT_EQ("ABCDEFGHIJ", Slice(b, 32, 10));
    // Byte 42 is the eleventh of the name area and stays zero, so the name is terminated even at
    // full length.
    EXPECT_EQ(0, b[42]);
}

TEST_F(GISWriterDBFTest, ValuesInTheirFields) {
    auto w = NewWriter();
    w->StartHeader(8, otNone);
    w->AddField("D", gfDate, 0, 0);
    w->AddField("L", gfLogical, 0, 0);
    w->AddField("T", gfTime, 0, 0);
    w->AddField("DT", gfDateTime, 0, 0);
    w->AddField("F", gfFloat, 10, 3);
    w->AddField("DEC", gfDecimal, 6, 1);
    w->AddField("S", gfSmallInt, 0, 0);
    w->AddField("C", gfChar, 4, 0);
    // Record is the full 62-byte text, deletion flag first, with the fields joined without
    // separators. In the first row "abcdef" is cut to the width 4; in the last, -32768 fills its
    // six bytes and the two-byte UTF-8 letter becomes one byte, leaving one blank.
    const struct {
        const char* Attrib;
        const char* Record;
    } cases[] = {
        {"20240131,T,081500000,20240131081500123,1.5,-2.25,12,\"abcdef\"",
         " 20240131T08150000020240131081500123     1.500  -2.3    12abcd"},  // halves away from zero
        // A 7-character date and a wrong-length time are blanks; y is true;
        // a number text that is no number is left empty.
        {"2024013,y,0815,x,abc,,\"\",\"\"",
         "         T" "         " "                 " "          " "      " "      " "    "},
        {"19991231,false,000000000,19991231235959999,-0.0004,99.94,-32768,\"Zoë\"",
         " 19991231F00000000019991231235959999     0.000  99.9-32768Zo\xEB "},  // no "-0"
    };
    for (const auto& c : cases) w->AddPoint(0, 0, c.Attrib);
    w->Close();
    const auto b = ReadBytes(Path("t.dbf"));
    // The header is 32 x 8 + 33 = 289 bytes and a record 62, so record i starts at 289 + 62i. The
    // file has three records and one closing byte, 476 in all.
    const size_t start = 32 * 8 + 33, len = 1 + 8 + 1 + 9 + 17 + 10 + 6 + 6 + 4;
    ASSERT_EQ(start + 3 * len + 1, b.size());
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].Record, Slice(b, start + i * len, len)) << i;
}

TEST_F(GISWriterDBFTest, NumberTooWideIsRefusedAndTheTableStaysValid) {
    auto w = NewWriter();
    w->StartHeader(3, otNone);
    // Six characters with two decimals reach from -99.99 to 999.99, because the minus sign takes a
    // place.
    w->AddField("N", gfDecimal, 6, 2);
    w->AddField("S", gfSmallInt, 0, 0);
    w->AddField("C", gfChar, 3, 0);
    w->AddPoint(0, 0, "999.99,1,\"a\"");
    // 1000 needs "1000.00", seven characters: refused, not cut to "1000.0".
    EXPECT_EQ("Value 1000 does not fit the field N of width 6", MessageOf([&] { w->AddPoint(0, 0, "1000,2,\"b\""); }));
    // Here the first value fits and the second does not, so the refusal must also undo or hold
    // back what was formatted for N.
    EXPECT_THROW(w->AddPoint(0, 0, "1,-1234567,\"c\""), EOutOfRange);
    EXPECT_EQ(1, w->WrittenRecords());
    w->AddPoint(0, 0, "-99.99,-32768,\"d\"");
    EXPECT_EQ(2, w->WrittenRecords());
    w->Close();
    // Header 129 bytes, two records of 1 + 6 + 6 + 3 = 16 bytes and the end mark make 162. A
    // refused record that left bytes behind would raise this size.
    EXPECT_EQ(32 * 3 + 33 + 2 * 16 + 1, std::filesystem::file_size(Path("t.dbf")));

    TDbfFile t(Path("t.dbf"), 0);
    t.Open(false);
    ASSERT_EQ(2, t.RecordCount());
    // TDbfFile counts fields from 0 but records from 1: (0, 2) is field N of the second record.
    EXPECT_EQ(999.99, t.ReadFloat(0, 1));
    EXPECT_EQ(-99.99, t.ReadFloat(0, 2));
    EXPECT_EQ("d", t.ReadString(2, 2));
}

TEST_F(GISWriterDBFTest, WrongValueCountWritesNothing) {
    auto w = NewWriter();
    w->StartHeader(2, otNone);
    w->AddField("A", gfInteger, 0, 0);
    w->AddField("B", gfChar, 5, 0);
    w->AddPoint(0, 0, "1,\"x\"");
    // The bytes are taken while the writer is still open, then compared after one row with too
    // many values and one with too few.
    const auto before = ReadBytes(Path("t.dbf"));
    EXPECT_EQ("Number of values must match number of fields. NumVal = 3, NumFields = 2, string = \"1,2,3\"",
              MessageOf([&] { w->AddPoint(0, 0, "1,2,3"); }));
    EXPECT_THROW(w->AddObject(0, false, "1"), Exception);
    EXPECT_EQ(before, ReadBytes(Path("t.dbf")));
    EXPECT_EQ(1, w->WrittenRecords());
    w->AddPoint(0, 0, "2,\"y\"");
    w->Close();
    const auto read = gistest::ReadWithOgr(Path("t.dbf"));
    ASSERT_TRUE(read.Opened) << read.Error;
    ASSERT_EQ(2u, read.Features.size());
    EXPECT_EQ("y", read.Features[1].Values[1]);
}

TEST_F(GISWriterDBFTest, ObjectsBeforeTheLastFieldAreRefused) {
    auto w = NewWriter();
    w->StartHeader(2, otNone);
    w->AddField("A", gfInteger, 0, 0);
    EXPECT_EQ("You are trying to add objects before all fields has been added",
              MessageOf([&] { w->AddPoint(0, 0, "1"); }));
    EXPECT_EQ("You are trying to add objects before all fields has been added",
              MessageOf([&] { w->AddObject(0, false, "1"); }));
    w->AddField("B", gfInteger, 0, 0);
    EXPECT_EQ("You are trying to add more fields than declared",
              MessageOf([&] { w->AddField("C", gfInteger, 0, 0); }));
    w->Drop();
}

TEST_F(GISWriterDBFTest, TableWithoutFields) {
    auto w = NewWriter();
    w->StartHeader(0, otNone);
    w->AddPoint(0, 0, "");
    w->AddObject(0, false, "");
    w->Close();
    const auto b = ReadBytes(Path("t.dbf"));
    // The 33 header bytes are the file header and the 0x0D alone. Each record is a single deletion
    // flag, and the end mark follows.
    EXPECT_EQ(33u + 2 + 1, b.size());
    EXPECT_EQ(2u, GetLE<uint32_t>(b, 4));
    EXPECT_EQ(33, GetLE<uint16_t>(b, 8));
    EXPECT_EQ(1, GetLE<uint16_t>(b, 10));  // the deletion flag alone
    EXPECT_EQ("  \x1A", Slice(b, 33, 3));
}

TEST_F(GISWriterDBFTest, RecordLongerThanTheFormatAllowsIsRefused) {
    auto w = NewWriter();
    w->StartHeader(300, otNone);
    int32_t added = 0;
    const std::string msg = MessageOf([&] {
        // added grows only after AddField returns, so when the exception leaves the loop it holds
        // the number of accepted fields.
        for (; added < 300; ++added) w->AddField("F" + std::to_string(added), gfChar, 254, 0);
    });
    EXPECT_EQ(258, added);  // 1 + 258 x 254 = 65533; one more is too long
    EXPECT_EQ("A dBase record holds at most 65535 bytes; field F258 would make it 65787", msg);
    // 2047 descriptors need a header of 32 x 2047 + 33 = 65537 bytes, more than its two-byte
    // length can state.
    EXPECT_THROW(w->StartHeader(2047, otNone), EOutOfRange);
    w->Drop();
}

TEST_F(GISWriterDBFTest, CodePageOfNamesValuesAndDriver) {
    auto w = NewWriter(1251);
    w->SetCodepage(65001);  // ignored: a dBase writer keeps its code page
    EXPECT_EQ(1251, w->Codepage());
    w->StartHeader(1, otNone);
    w->AddField("Имя", gfChar, 10, 0);
    w->AddPoint(0, 0, "\"Привет\"");
    w->Close();
    const auto b = ReadBytes(Path("t.dbf"));
    EXPECT_EQ(201, b[29]);
    EXPECT_EQ("\xC8\xEC\xFF", Slice(b, 32, 3));
    // The header is 65 bytes and the next byte is the deletion flag, so the text starts at 66.
    EXPECT_EQ("\xCF\xF0\xE8\xE2\xE5\xF2", Slice(b, 65 + 1, 6));

    const auto read = gistest::ReadWithOgr(Path("t.dbf"));
    ASSERT_TRUE(read.Opened) << read.Error;
    ASSERT_EQ(1u, read.Fields.size());
    EXPECT_EQ("Имя", read.Fields[0].Name);
    EXPECT_EQ("Привет", read.Features[0].Values[0]);

    TDbfFile t(Path("t.dbf"), 0);
    t.Open(false);
    EXPECT_EQ(1251, t.CodePage());
    EXPECT_EQ(0, t.FindField("Имя"));
    EXPECT_EQ("Привет", t.ReadString(0, 1));
}

TEST_F(GISWriterDBFTest, CpgNamesTheCodePageForOtherReaders) {
    // The first language drivers of these code pages are unknown to GDAL;
    // the .cpg makes it read the text right. (In 1255 GDAL holds back a
    // closing Hebrew letter waiting for accents, so digits follow it.)
    const struct {
        uint16_t CodePage;
        const char* Text;
    } cases[] = {{1250, "Łódź"}, {1255, "שלום 1255"}, {1256, "سلام"}, {862, "שלום"}, {1252, "Genève"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CodePage);
        auto w = NewWriter(c.CodePage);
        // Each code page writes to its own base name, so one pass cannot read the .cpg of another.
        w->FileName = Path("cp" + std::to_string(c.CodePage));
        w->StartHeader(1, otNone);
        w->AddField("NAME", gfChar, 20, 0);
        w->AddPoint(0, 0, std::string("\"") + c.Text + "\"");
        w->Close();
        const auto cpg = ReadBytes(w->FileName + ".cpg");
        EXPECT_EQ(std::to_string(c.CodePage), std::string(cpg.begin(), cpg.end()));
        const auto read = gistest::ReadWithOgr(w->FileName + ".dbf");
        ASSERT_TRUE(read.Opened) << read.Error;
        ASSERT_EQ(1u, read.Features.size());
        EXPECT_EQ(c.Text, read.Features[0].Values[0]);
        TDbfFile t(w->FileName + ".dbf", 0);
        t.Open(false);
        EXPECT_EQ(c.Text, t.ReadString(0, 1));
    }
}

TEST_F(GISWriterDBFTest, CodePageZeroWritesNoCpgAndRemovesAStaleOne) {
    // A leftover 1251 beside the new table would make readers take its UTF-8 bytes for Cyrillic
    // text, so the writer has to delete it.
    WriteText(Path("t.cpg"), "1251");
    auto w = NewWriter(0);
    EXPECT_EQ(0, w->Codepage());
    w->StartHeader(1, otNone);
    w->AddField("NAME", gfChar, 10, 0);
    w->AddPoint(0, 0, "\"Zoë\"");
    w->Close();
    EXPECT_FALSE(std::filesystem::exists(Path("t.cpg")));
    const auto b = ReadBytes(Path("t.dbf"));
    EXPECT_EQ(0, b[29]);
    EXPECT_EQ("Zo\xC3\xAB", Slice(b, 32 * 1 + 33 + 1, 4));  // code page 0 writes UTF-8
}

TEST_F(GISWriterDBFTest, TextCutKeepsCharactersWhole) {
    auto w = NewWriter(932);
    w->StartHeader(1, otNone);
    w->AddField("C", gfChar, 5, 0);
    w->AddPoint(0, 0, "\"日本語\"");  // six bytes in 932: only two characters fit
    w->Close();
    const auto b = ReadBytes(Path("t.dbf"));
    // The fifth byte is a blank: filling it with the first half of the third character would leave
    // a broken one.
    EXPECT_EQ("\x93\xFA\x96\x7B ", Slice(b, 32 + 33 + 1, 5));
}

TEST_F(GISWriterDBFTest, DropDeletesTheTable) {
    auto w = NewWriter();
    w->StartHeader(1, otNone);
    w->AddField("A", gfInteger, 0, 0);
    w->AddPoint(0, 0, "1");
    w->Drop();
    EXPECT_FALSE(std::filesystem::exists(Path("t.dbf")));
    // An empty folder shows that side files such as the .cpg went too.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// Sets the inherited size limit, so that a full file can be tested without writing a huge one.
class SmallDBFWriter : public TGISWriterDBF {
public:
    explicit SmallDBFWriter(int64_t limit) { FSizeLimit = limit; }
};

TEST_F(GISWriterDBFTest, FileIsFullOnceTheTablePassesTheLimit) {
    SmallDBFWriter w(100);  // header 65 bytes, records of 12: full after the third
    w.FileName = Path("full");
    w.StartHeader(1, otNone);
    w.AddField("ID", gfInteger, 0, 0);
    int32_t written = 0;
    // Two records make 65 + 24 = 89 bytes and three make 101, which passes 100. The bound on
    // written ends the loop if the writer never reports a full file.
    while (!w.FileIsFull() && written < 100) {
        ++written;
        w.AddPoint(0, 0, std::to_string(written));
    }
    EXPECT_EQ(3, written);
    w.Close();
}

TEST_F(GISWriterDBFTest, SampleLayerReadBackByGdal) {
    for (uint16_t cp : {1252, 1250}) {
        SCOPED_TRACE(cp);
        const auto layer = gistest::MakeSampleLayer(otPoint, cp);
        auto w = NewWriter(cp);
        w->FileName = Path("sample" + std::to_string(cp));
        gistest::WriteSampleLayer(*w, layer);
        EXPECT_FALSE(w->FileIsFull());
        w->Close();
        const auto read = gistest::ReadWithOgr(w->FileName + ".dbf");
        ASSERT_TRUE(read.Opened) << read.Error;
        ASSERT_EQ(layer.Fields.size(), read.Fields.size());
        for (size_t k = 0; k < layer.Fields.size(); ++k) EXPECT_EQ(layer.Fields[k].Name, read.Fields[k].Name);
        EXPECT_TRUE(read.Fields[gistest::sfID].Type == OFTInteger || read.Fields[gistest::sfID].Type == OFTInteger64);
        EXPECT_EQ(OFTReal, read.Fields[gistest::sfVALUE].Type);
        EXPECT_EQ(OFTDate, read.Fields[gistest::sfDAY].Type);
        ASSERT_EQ(layer.Records.size(), read.Features.size());
        for (size_t r = 0; r < layer.Records.size(); ++r) {
            const auto& want = layer.Records[r].Values;
            const auto& got = read.Features[r].Values;
            EXPECT_EQ(want[gistest::sfID], got[gistest::sfID]);
            // The number may come back with other digits than it was given, such as trailing
            // zeros, so values are compared, not texts.
            EXPECT_DOUBLE_EQ(std::stod(want[gistest::sfVALUE]), std::stod(got[gistest::sfVALUE]));
            EXPECT_EQ(want[gistest::sfNAME], got[gistest::sfNAME]);
            const std::string& d = want[gistest::sfDAY];
            // The sample date is eight digits and GDAL prints dates with slashes: 20240131 becomes
            // 2024/01/31.
            EXPECT_EQ(d.substr(0, 4) + "/" + d.substr(4, 2) + "/" + d.substr(6, 2), got[gistest::sfDAY]);
            EXPECT_EQ(want[gistest::sfTIME], got[gistest::sfTIME]);
            // The layer kind is otPoint, yet a dBase table stores attributes only, so no geometry
            // comes back.
            EXPECT_EQ(wkbNone, read.Features[r].GeomType);
        }
    }
}

}  // namespace
}  // namespace tarnex
