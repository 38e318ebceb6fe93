// MIF/MID writers: exact bytes of small outputs, and what GDAL's MapInfo
// driver reads back from the sample layer in CP1252, CP1251 and UTF-8.
#include <gtest/gtest.h>

#include <filesystem>

#include "gis/giswriter_test_util.h"
#include "gis/tarnex_giswriter_mif.h"

namespace tarnex {
namespace {

using namespace gistest;

// The three bytes of a UTF-8 byte order mark. The MIF8 test expects them at the start of the .mif,
// while the .mid it compares begins directly with the data.
const std::string kBOM = "\xEF\xBB\xBF";

// Both files are read back as raw bytes, so line ends, number formatting and the encoded text all
// count in the comparisons.
class GISWriterMIFTest : public TempDirTest {
protected:
    // FileName carries no extension: the writer derives out.mif and out.mid from it. The code page
    // is set before StartHeader, because it decides the CharSet line and how the UTF-8 input text
    // is encoded.
    std::unique_ptr<TGISWriterMIF> NewWriter(uint16_t cp = 1252) {
        auto w = std::make_unique<TGISWriterMIF>();
        w->FileName = Path("out");
        w->SetCodepage(cp);
        return w;
    }
    std::string Mif() const { return ReadFileBytes(Path("out.mif")); }
    std::string Mid() const { return ReadFileBytes(Path("out.mid")); }
};

// Header of a two-column layer in CP1252. Another test cuts it at "Columns" to build a one-column
// header, so the lines before that word must stay independent of the fields.
const std::string kHeader1252 = CrLf({"Version 300", "CharSet \"WindowsLatin1\"", "Delimiter \",\"",
                                      "CoordSys Earth Projection 1, 104", "Columns 2",
                                      "  ID Integer", "  Name Char(30)", "Data"});

// A single section of two points becomes "Line", a single longer one "Pline n", and several
// sections "Pline multiple n" with a point count before each part. The .mid gets one row per
// object, however many parts it has.
TEST_F(GISWriterMIFTest, PolylinesLinesAndPenClausesAreWrittenLineByLine) {
    auto w = NewWriter();
    w->StartHeader(2, otPline);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddField("Name", gfChar, 30, 0);
    // Attribute text goes in as UTF-8 and comes out in the writer's code page: the bytes C3 BC
    // turn into the single byte FC in the expected .mid.
    w->AddObject(1, false, "1,\"Z\xC3\xBCrich\"");
    w->AddSection(0, Section({{0, 0}, {1.5, 2}}));
    // The pen stays in force until it is replaced, so the AddLine call below gets the same clause
    // as this object. The colour 255 is written as 255 * 65536 = 16711680, since red and blue
    // change places.
    w->Pen = TMIPen{2, 2, 255};
    w->AddObject(3, false, "2,\"b\"");
    w->AddSection(0, Section({{0, 0}, {1, 1}}));
    w->AddSection(1, Section({{5, 5}, {6, 6}, {7, 7.25}}));
    w->AddSection(2, Section({{-1, -2}, {-3, -4}}));
    w->AddLine(1, 2, 3, 4, "3,\"c\"");
    // With the default pen back in place, the last two objects are expected without a Pen clause.
    w->Pen = DefaultPen;
    w->AddObject(1, false, "4,\"d\"");
    // Covers number formatting: a small value gets an upper-case exponent (1E-7), while
    // 123456789.125 keeps its digits and is not rounded or put into exponent form.
    w->AddSection(0, Section({{0.5, -0.25}, {1e-7, 123456789.125}, {2, 2}}));
    w->AddLine2({9, 8}, {7, 6}, "5,\"e\"");
    w->Close();

    EXPECT_EQ(Mif(), kHeader1252 + CrLf({"Line 0 0 1.5 2",
                                         "Pline multiple 3", "2", "0 0", "1 1",
                                         "3", "5 5", "6 6", "7 7.25",
                                         "2", "-1 -2", "-3 -4",
                                         "    Pen(2,2,16711680)",
                                         "Line 1 2 3 4", "    Pen(2,2,16711680)",
                                         "Pline 3", "0.5 -0.25", "1E-7 123456789.125", "2 2",
                                         "Line 9 8 7 6"}));
    EXPECT_EQ(Mid(), CrLf({"1,\"Z\xFCrich\"", "2,\"b\"", "3,\"c\"", "4,\"d\"", "5,\"e\""}));
    // Three AddObject calls plus AddLine and AddLine2 make 5. Sections do not count as records.
    EXPECT_EQ(w->WrittenRecords(), 5);
}

TEST_F(GISWriterMIFTest, RegionWithHoleGetsBrushThenPenClause) {
    auto w = NewWriter();
    w->StartHeader(1, otRegion);
    w->AddField("ID", gfInteger, 10, 0);
    // The middle value is pure green and survives the swap of red and blue as 65280; the last,
    // 0x123456, becomes 0x563412, which is 5649426.
    w->Brush = TMIBrush{1, 0x00FF00, 0x123456};
    w->Pen = TMIPen{3, 2, 0xFF0000};
    w->AddObject(2, false, "7");
    w->AddSection(0, Section({{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}}));
    // The hole is simply a second ring under "Region 2", with its own point count. Rings are
    // passed in closed, so the repeated first point is part of the counts 5 and 4.
    w->AddSection(1, Section({{1, 1}, {2, 1}, {2, 2}, {1, 1}}));
    w->Brush = DefaultBrush;
    w->Pen = DefaultPen;
    w->AddObject(1, false, "8");
    w->AddSection(0, Section({{0, 0}, {0, 1}, {1, 1}, {0, 0}}));
    w->Close();

    EXPECT_EQ(Mif(), CrLf({"Version 300", "CharSet \"WindowsLatin1\"", "Delimiter \",\"",
                           "CoordSys Earth Projection 1, 104", "Columns 1", "  ID Integer",
                           "Data", "Region 2", "5", "0 0", "0 4", "4 4", "4 0", "0 0", "4", "1 1",
                           "2 1", "2 2", "1 1", "    Brush(1,65280,5649426)", "    Pen(3,2,255)",
                           "Region 1", "4", "0 0", "0 1", "1 1", "0 0"}));
    EXPECT_EQ(Mid(), CrLf({"7", "8"}));
}

TEST_F(GISWriterMIFTest, PointsCarryTheirSymbolUnlessDefaultOrCompact) {
    // Both passes write to the same out.mif and out.mid, so the second also relies on the writer
    // replacing what the first left there.
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact);
        auto w = NewWriter();
        w->CompactMIF = compact;
        w->Pen = TMIPen{5, 5, 5};  // not used by points
        w->StartHeader(1, otPoint);
        w->AddField("N", gfChar, 10, 0);
        w->AddPoint(1.25, -3, "\"a\"");
        // Set between the two points, so the first is written with the default symbol and has no
        // clause. The colour 0xFF0000 comes out as 255; shape 35 and size 10 pass through
        // unchanged.
        w->Symbol = MakeMISymbol(35, 0xFF0000, 10);
        w->AddPoint2({7, 8}, "\"b\"");
        // A line does not fit a point layer: it is dropped without an exception, and its attribute
        // row must not reach the .mid either, or rows and objects would no longer pair up.
        w->AddLine(0, 0, 1, 1, "\"ignored\"");
        w->Close();
        const std::string body = compact ? CrLf({"Point 1.25 -3", "Point 7 8"})
                                         : CrLf({"Point 1.25 -3", "Point 7 8", "    Symbol(35,255,10)"});
        EXPECT_EQ(Mif(), CrLf({"Version 300", "CharSet \"WindowsLatin1\"", "Delimiter \",\"",
                               "CoordSys Earth Projection 1, 104", "Columns 1", "  N Char(10)",
                               "Data"}) + body);
        EXPECT_EQ(Mid(), CrLf({"\"a\"", "\"b\""}));
    }
}

TEST_F(GISWriterMIFTest, CompactMIFWritesNoStyleClauses) {
    auto w = NewWriter();
    w->CompactMIF = true;
    w->Pen = TMIPen{2, 2, 255};
    w->Brush = TMIBrush{1, 1, 1};
    w->StartHeader(1, otRegion);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddObject(1, false, "1");
    w->AddSection(0, Section({{0, 0}, {0, 1}, {1, 1}, {0, 0}}));
    w->Close();
    // The search covers the whole file, header included, so the column name must not contain
    // either word.
    EXPECT_EQ(Mif().find("Pen"), std::string::npos);
    EXPECT_EQ(Mif().find("Brush"), std::string::npos);
}

// The low and high bytes trade places and the middle one stays, as in 0x123456 to 0x563412.
// Applying the swap twice gives back the stored value, which is why 255 and 0xFF0000 appear as
// mirrored cases.
TEST(MIFColorTest, SwapsRedAndBlueBytes) {
    const struct {
        uint32_t stored, mif;
    } cases[] = {{255, 16711680}, {0x00FF00, 65280}, {0xFF0000, 255}, {0x123456, 0x563412},
                 {0, 0}, {0xFFFFFF, 0xFFFFFF}};
    for (const auto& c : cases) EXPECT_EQ(MIFColor(c.stored), c.mif) << c.stored;
}

// Time, DateTime and LargeInt columns raise the file version from 300 to 900. Width appears in the
// column text for Char and Decimal, while the other types drop it, so an Integer of width 10 is
// plain "Integer".
TEST_F(GISWriterMIFTest, ColumnTypesAndTheVersionTheyNeed) {
    const struct {
        TGISField type;
        uint8_t width, decimals;
        std::string column;
        int version;
    } cases[] = {
        {gfChar, 255, 0, "  F Char(254)", 300},   {gfChar, 12, 0, "  F Char(12)", 300},
        {gfInteger, 10, 0, "  F Integer", 300},   {gfSmallInt, 5, 0, "  F Smallint", 300},
        {gfDecimal, 12, 3, "  F Decimal(12,3)", 300}, {gfFloat, 0, 0, "  F Float", 300},
        {gfDate, 8, 0, "  F Date", 300},          {gfLogical, 1, 0, "  F Logical", 300},
        {gfTime, 9, 0, "  F Time", 900},          {gfDateTime, 17, 0, "  F DateTime", 900},
        {gfInt64, 20, 0, "  F LargeInt", 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        auto w = NewWriter();
        w->StartHeader(1, otPoint);
        w->AddField("F", c.type, c.width, c.decimals);
        // No object is added: the header is complete once the last announced field has arrived,
        // and Close leaves a valid empty layer.
        w->Close();
        EXPECT_EQ(w->Version(), c.version);
        EXPECT_EQ(Mif(), CrLf({"Version " + std::to_string(c.version), "CharSet \"WindowsLatin1\"",
                               "Delimiter \",\"", "CoordSys Earth Projection 1, 104", "Columns 1",
                               c.column, "Data"}));
    }
}

TEST_F(GISWriterMIFTest, CharChar255IsStoredAs254) {
    auto w = NewWriter();
    w->StartHeader(1, otPoint);
    w->AddField("F", gfChar, 255, 0);
    // Field information is indexed from 1 here, so entry 1 is the first field added. The width is
    // already cut to 254 at AddField, before anything is closed.
    EXPECT_EQ(w->FieldInfo()[1].Width, 254);
    w->Close();
}

TEST_F(GISWriterMIFTest, MIF8WritesUtf8WithByteOrderMarksWhateverCodepageIsSet) {
    auto w = std::make_unique<TGISWriterMIF8>();
    EXPECT_EQ(w->Codepage(), 65001);
    // This writer ignores the request and stays at 65001; the Greek text below, which CP1252
    // cannot hold, therefore passes through byte for byte.
    w->SetCodepage(1252);
    EXPECT_EQ(w->Codepage(), 65001);
    w->FileName = Path("out");
    w->StartHeader(1, otPoint);
    w->AddField("Name", gfChar, 20, 0);  // no time field: still 1520
    w->AddPoint(1, 2, "\"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1\"");
    w->Close();
    EXPECT_EQ(w->Version(), 1520);
    EXPECT_EQ(Mif(), kBOM + CrLf({"Version 1520", "CharSet \"UTF-8\"", "Delimiter \",\"",
                                  "CoordSys Earth Projection 1, 104", "Columns 1",
                                  "  Name Char(20)", "Data", "Point 1 2"}));
    EXPECT_EQ(Mid(), "\"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1\"\r\n");
}

// Each case gives the same text twice, as the UTF-8 passed in and as the bytes expected in the
// .mid. Code page 866 shows that text is still converted when there is no CharSet line.
TEST_F(GISWriterMIFTest, CodepageDecidesCharsetLineAndBytes) {
    const struct {
        uint16_t cp;
        std::string charsetLine;  // empty: no line
        std::string text, bytes;
    } cases[] = {
        {1251, "CharSet \"WindowsCyrillic\"", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
         "\xCC\xEE\xF1\xEA\xE2\xE0"},
        {1253, "CharSet \"WindowsGreek\"", "\xCE\x95", "\xC5"},
        {1257, "CharSet \"WindowsBalticRim\"", "\xC5\xA0", "\xD0"},
        {866, "", "\xD0\x9C", "\x8C"},  // a dBase code page without a MapInfo charset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        auto w = NewWriter(c.cp);
        ASSERT_EQ(w->Codepage(), c.cp);
        w->StartHeader(1, otPoint);
        // The field name is not ASCII, but the comparison below stops after the Delimiter line, so
        // the way the name itself is written is not checked here.
        w->AddField("N\xC3\xA9", gfChar, 10, 0);
        w->AddPoint(0, 0, "\"" + c.text + "\"");
        w->Close();
        std::string header = "Version 300\r\n";
        if (!c.charsetLine.empty()) header += c.charsetLine + "\r\n";
        header += "Delimiter \",\"\r\n";
        EXPECT_EQ(Mif().substr(0, header.size()), header);
        EXPECT_EQ(Mid(), "\"" + c.bytes + "\"\r\n");
    }
}

// Objects with and without sections both end up as "None" with their row in the .mid; the
// section's points are discarded.
TEST_F(GISWriterMIFTest, ObjectKindNoneLeavesOutCoordSysAndWritesNone) {
    auto w = NewWriter();
    w->StartHeader(1, otNone);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddObject(0, false, "1");
    w->AddObject(1, false, "2");
    w->AddSection(0, Section({{0, 0}, {1, 1}}));
    w->AddPoint(0, 0, "3");  // not a point layer: nothing
    w->Close();
    EXPECT_EQ(Mif(), CrLf({"Version 300", "CharSet \"WindowsLatin1\"", "Delimiter \",\"",
                           "Columns 1", "  ID Integer", "Data", "None", "None"}));
    EXPECT_EQ(Mid(), CrLf({"1", "2"}));
}

TEST_F(GISWriterMIFTest, EmptyObjectOfAPolylineLayerIsNone) {
    auto w = NewWriter();
    w->CoordSys = "";
    w->StartHeader(1, otPline);
    w->AddField("ID", gfInteger, 10, 0);
    // Zero sections means no AddSection call will follow, so the object has to be written as
    // "None" from this call or at Close to keep the .mif in step with the .mid.
    w->AddObject(0, false, "1");
    w->Close();
    EXPECT_EQ(Mif(), CrLf({"Version 300", "CharSet \"WindowsLatin1\"", "Delimiter \",\"",
                           "Columns 1", "  ID Integer", "Data", "None"}));
}

TEST_F(GISWriterMIFTest, DensifiedTwoPointLineBecomesAPline) {
    auto w = NewWriter();
    // Ten degrees along the equator are about 1112 km. Steps of at most 100 km need 12 segments,
    // hence 13 points, and the two-point input can no longer be written as "Line".
    w->GreatCircleDist = 100;
    w->StartHeader(1, otPline);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddObject(1, false, "1");
    w->AddSection(0, Section({{0, 0}, {10, 0}}));
    w->Close();
    const std::string mif = Mif();
    // The 6 skips "Data" and its CR LF, leaving just the objects.
    const std::string body = mif.substr(mif.find("Data\r\n") + 6);
    ASSERT_EQ(body.substr(0, 10), "Pline 13\r\n");
    EXPECT_EQ(body.substr(10, 5), "0 0\r\n");
    EXPECT_EQ(body.substr(body.size() - 6), "10 0\r\n");
    size_t lines = 0;
    for (char c : body) lines += c == '\n';
    // One "Pline 13" line plus 13 point lines. Only the end points are compared exactly, so the
    // test does not depend on the rounding of the points between.
    EXPECT_EQ(lines, 14u);
}

// A mismatch between call and layer kind is silent, unlike a call at the wrong time, which raises.
// Neither file gets a line and the record count stays 0.
TEST_F(GISWriterMIFTest, PointOrLineOfTheWrongKindWritesNothing) {
    auto w = NewWriter();
    w->StartHeader(1, otPline);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddPoint(1, 1, "1");
    w->Close();
    EXPECT_EQ(Mid(), "");
    EXPECT_EQ(Mif(), kHeader1252.substr(0, kHeader1252.find("Columns")) +
                         CrLf({"Columns 1", "  ID Integer", "Data"}));
    EXPECT_EQ(w->WrittenRecords(), 0);

    // This second writer reuses the name "out", so the .mid read below is the one it created
    // itself.
    auto p = NewWriter();
    p->StartHeader(1, otPoint);
    p->AddField("ID", gfInteger, 10, 0);
    p->AddLine(0, 0, 1, 1, "1");
    p->Close();
    EXPECT_EQ(Mid(), "");
}

TEST_F(GISWriterMIFTest, ObjectsBeforeTheLastFieldOrAfterCloseRaise) {
    auto w = NewWriter();
    // Two fields are announced and the files appear only after the second has been added, because
    // the header needs the column count and the version the field types demand.
    w->StartHeader(2, otPoint);
    w->AddField("A", gfInteger, 10, 0);
    EXPECT_FALSE(std::filesystem::exists(Path("out.mif")));
    try {
        w->AddPoint(1, 1, "1,2");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "You are trying to add objects before all fields has been added");
    }
    EXPECT_THROW(w->AddObject(1, false, "1,2"), Exception);
    // The rejected calls must leave the writer usable: after the missing field is added, the same
    // point is accepted, and the .mid ends up with exactly one row.
    w->AddField("B", gfInteger, 10, 0);
    w->AddPoint(1, 1, "1,2");
    w->Close();
    try {
        w->AddPoint(1, 1, "1,2");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The MIF writer is not open");
    }
    EXPECT_EQ(Mid(), "1,2\r\n");
}

// On a point layer an object may have one section of one point. Too many sections are refused at
// AddObject, too many points at AddSection; the final check looks at the first point after "Data".
TEST_F(GISWriterMIFTest, PointObjectThroughAddObjectIsOnePointOnly) {
    auto w = NewWriter();
    w->StartHeader(1, otPoint);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddObject(1, false, "1");
    w->AddSection(0, Section({{3, 4}}));
    EXPECT_THROW(w->AddObject(2, false, "2"), Exception);
    w->AddObject(1, false, "3");
    EXPECT_THROW(w->AddSection(0, Section({{3, 4}, {5, 6}})), Exception);
    w->Close();
    EXPECT_NE(Mif().find("Data\r\nPoint 3 4\r\n"), std::string::npos);
}

TEST_F(GISWriterMIFTest, LayerWithoutFieldsStillGetsItsFiles) {
    auto w = NewWriter();
    // With no fields announced there is no last AddField to trigger the header, so points must be
    // accepted right after StartHeader.
    w->StartHeader(0, otPoint);
    w->AddPoint(1, 2, "");
    w->Close();
    EXPECT_EQ(Mif(), CrLf({"Version 300", "CharSet \"WindowsLatin1\"", "Delimiter \",\"",
                           "CoordSys Earth Projection 1, 104", "Columns 0", "Data",
                           "Point 1 2"}));
    // Even an empty attribute row takes up a line, which keeps one .mid line per object.
    EXPECT_EQ(Mid(), "\r\n");
    const auto read = ReadWithOgr(Path("out.mif"));
    ASSERT_TRUE(read.Opened) << read.Error;
    ASSERT_EQ(read.Features.size(), 1u);
    EXPECT_EQ(read.Features[0].Wkt, "POINT (1 2)");
}

TEST_F(GISWriterMIFTest, DropDeletesBothFilesButNotAStrangersFiles) {
    auto w = NewWriter();
    w->StartHeader(1, otPoint);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddPoint(1, 1, "1");
    ASSERT_TRUE(std::filesystem::exists(Path("out.mif")));
    w->Drop();
    EXPECT_FALSE(std::filesystem::exists(Path("out.mif")));
    EXPECT_FALSE(std::filesystem::exists(Path("out.mid")));

    // A writer that never wrote its header leaves files of that name alone.
    std::ofstream(Path("other.mif")) << "x";
    auto v = NewWriter();
    v->FileName = Path("other");
    // Two fields announced but one added, so the header is still unwritten and the existing
    // other.mif is not this writer's to delete.
    v->StartHeader(2, otPoint);
    v->AddField("ID", gfInteger, 10, 0);
    v->Drop();
    EXPECT_TRUE(std::filesystem::exists(Path("other.mif")));
}

// Sections 0 and 1 meet at (1, 0), which is written once, giving one part of 3 points. Section 2
// starts elsewhere and stays separate, so the count in the file is 2 although AddObject announced
// 3.
TEST_F(GISWriterMIFTest, MergedSectionsAreWrittenAsOnePart) {
    auto w = NewWriter();
    w->SetOptimizePLinesSections(true);
    w->StartHeader(1, otPline);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddObject(3, false, "1");
    w->AddSection(0, Section({{0, 0}, {1, 0}}));
    w->AddSection(1, Section({{1, 0}, {2, 0}}));
    w->AddSection(2, Section({{5, 5}, {6, 6}}));
    w->Close();
    const std::string mif = Mif();
    EXPECT_EQ(mif.substr(mif.find("Data\r\n") + 6),
              CrLf({"Pline multiple 2", "3", "0 0", "1 0", "2 0", "2", "5 5", "6 6"}));
}

// --- GDAL round trips --------------------------------------------------------

class MIFRoundTripTest : public TempDirTest,
                         public ::testing::WithParamInterface<std::tuple<uint16_t, TObjectTypes>> {};

// UTF-8 names, one for each of the three sample records. The last contains a comma, the same
// character the .mid uses as delimiter, so it must come back as one value.
const std::vector<std::string> kCyrillicNames = {
    "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",  // Moskva
    "\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2",                  // Kyiv
    "Main St, 5"};

SampleLayer LayerFor(TObjectTypes kind, uint16_t cp) {
    auto L = MakeSampleLayer(kind, cp);
    if (cp == 1251) L = WithNames(L, kCyrillicNames);
    return L;
}

// The ASSERT checks on field and feature counts guard the indexing that follows; a failure returns
// from this function but not from its caller.
void ExpectOgrReadsLayer(const OgrLayer& read, const SampleLayer& L) {
    ASSERT_TRUE(read.Opened) << read.Error;
    EXPECT_EQ(read.DriverName, "MapInfo File");
    ASSERT_EQ(read.Fields.size(), L.Fields.size());
    for (size_t k = 0; k < L.Fields.size(); ++k) EXPECT_EQ(read.Fields[k].Name, L.Fields[k].Name);
    EXPECT_EQ(read.Fields[sfID].Type, OFTInteger);
    EXPECT_EQ(read.Fields[sfVALUE].Type, OFTReal);
    EXPECT_EQ(read.Fields[sfNAME].Type, OFTString);
    EXPECT_EQ(read.Fields[sfDAY].Type, OFTDate);
    EXPECT_EQ(read.Fields[sfTIME].Type, OFTTime);
    ASSERT_EQ(read.Features.size(), L.Records.size());
    // Expected geometry types by record index. Each list has three entries, so a sample layer with
    // more records would need longer lists.
    const char* plines[] = {"LINESTRING", "MULTILINESTRING", "MULTILINESTRING"};
    const char* regions[] = {"POLYGON", "POLYGON", "MULTIPOLYGON"};
    for (size_t i = 0; i < L.Records.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& f = read.Features[i];
        const auto& r = L.Records[i];
        EXPECT_EQ(f.Values[sfID], r.Values[sfID]);
        EXPECT_EQ(f.Values[sfVALUE], r.Values[sfVALUE]);
        EXPECT_EQ(f.Values[sfNAME], r.Values[sfNAME]);
        EXPECT_EQ(f.Values[sfDAY], OgrDateText(r.Values[sfDAY]));
        EXPECT_EQ(f.Values[sfTIME], OgrTimeText(r.Values[sfTIME]));
        switch (L.Kind) {
            case otPoint:
                EXPECT_EQ(f.GeomTypeName, "POINT");
                EXPECT_EQ(f.Parts, (std::vector<std::vector<TFloatPoint>>{{r.Point}}));
                break;
            case otPline:
                EXPECT_EQ(f.GeomTypeName, plines[i]);
                EXPECT_EQ(f.Parts, SampleParts(r));
                break;
            case otRegion:
                EXPECT_EQ(f.GeomTypeName, regions[i]);
                EXPECT_EQ(f.Parts, SampleParts(r));
                // The parts are compared as plain lists of points; the polygon count is what tells
                // a hole in one polygon from a second polygon.
                EXPECT_EQ(f.PolygonCount, r.MultiPolygon ? 2 : 1);
                break;
            case otNone:
                break;
        }
    }
}

TEST_P(MIFRoundTripTest, GdalReadsTheSampleLayer) {
    const auto [cp, kind] = GetParam();
    const auto L = LayerFor(kind, cp);
    // Code page 65001 needs the MIF8 writer; the other two go through the plain MIF writer. The
    // check on Codepage below stops the test early if the writer did not take the requested page.
    auto w = TGISWriter::GetGISObject(cp == 65001 ? gfMIF8 : gfMIF);
    w->FileName = Path("sample");
    w->SetCodepage(cp);
    ASSERT_EQ(w->Codepage(), cp);
    WriteSampleLayer(*w, L);
    w->Close();
    EXPECT_EQ(w->WrittenRecords(), 3);

    // GDAL 3.6 knows no iconv name for the MapInfo charset "UTF-8" and says
    // so; it then takes the bytes as they are, which are UTF-8 already.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const auto read = ReadWithOgr(Path("sample.mif"));
    // Restored right after the read, so the quiet handler does not swallow messages from later
    // GDAL calls.
    CPLPopErrorHandler();
    ExpectOgrReadsLayer(read, L);
}

// The names are picked by the enum's numeric value, so their order must match TObjectTypes. CP1251
// with regions gives "cp1251_Region"; googletest requires unique names of letters, digits and
// underscores.
std::string RoundTripName(const ::testing::TestParamInfo<MIFRoundTripTest::ParamType>& info) {
    static const char* const kinds[] = {"Pline", "Region", "Point", "None"};
    return "cp" + std::to_string(std::get<0>(info.param)) + "_" + kinds[std::get<1>(info.param)];
}

// Three code pages times three kinds make nine tests. otNone is left out, so its empty case in the
// comparison is not reached from here.
INSTANTIATE_TEST_SUITE_P(CodepagesAndKinds, MIFRoundTripTest,
                         ::testing::Combine(::testing::Values<uint16_t>(1252, 1251, 65001),
                                            ::testing::Values(otPoint, otPline, otRegion)),
                         RoundTripName);

}  // namespace
}  // namespace tarnex
