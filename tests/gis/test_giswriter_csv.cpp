// CSV writer: exact bytes of small outputs, and what GDAL's CSV driver reads
// back from the sample layer's attributes.
#include <gtest/gtest.h>

#include <filesystem>

#include "gis/giswriter_test_util.h"
#include "gis/tarnex_giswriter_csv.h"

namespace tarnex {
namespace {

using namespace gistest;

// A writer from NewWriter targets the base path "out" in the temporary folder, and Csv() reads the
// whole of out.csv as raw bytes. A test that makes several writers therefore overwrites the same
// file, and Csv() shows the latest one.
class GISWriterCSVTest : public TempDirTest {
protected:
    std::unique_ptr<TGISWriter> NewWriter(uint16_t cp = 1252) {
        auto w = TGISWriter::GetGISObject(gfCSV);
        EXPECT_NE(dynamic_cast<TGISWriterCSV*>(w.get()), nullptr);
        w->FileName = Path("out");
        w->SetCodepage(cp);
        return w;
    }
    std::string Csv() const { return ReadFileBytes(Path("out.csv")); }
};

TEST_F(GISWriterCSVTest, HeaderOfQuotedNamesThenTheTextsUnchanged) {
    auto w = NewWriter();
    w->StartHeader(2, otPline);
    w->AddField("ID", gfInteger, 10, 0);
    w->AddField("NAME", gfChar, 10, 0);
    w->AddObject(2, false, "1,\"a\"");
    // Sections carry geometry only, so they add nothing to the file: two objects with three
    // sections between them still give two lines after the header.
    w->AddSection(0, Section({{0, 0}, {1, 1}}));
    w->AddSection(1, Section({{2, 2}, {3, 3}}));
    w->AddObject(1, false, "2,\"b\"");
    w->AddSection(0, Section({{0, 0}, {1, 1}}));
    w->Close();
    EXPECT_EQ(Csv(), CrLf({"\"ID\",\"NAME\"", "1,\"a\"", "2,\"b\""}));
    EXPECT_EQ(w->WrittenRecords(), 2);  // one record per line, as every writer counts
}

TEST_F(GISWriterCSVTest, EveryObjectOperationWritesItsLineWhateverTheKind) {
    for (TObjectTypes kind : {otPline, otRegion, otPoint, otNone}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto w = NewWriter();
        // The previous pass left an out.csv behind; the exact comparison below holds only if the
        // new writer starts the file afresh.
        w->StartHeader(1, kind);
        w->AddField("N", gfInteger, 10, 0);
        w->AddPoint(1, 2, "1");
        w->AddPoint2({1, 2}, "2");
        w->AddLine(0, 0, 1, 1, "3");
        w->AddLine2({0, 0}, {1, 1}, "4");
        w->AddObject(0, false, "5");
        w->Close();
        EXPECT_EQ(Csv(), CrLf({"\"N\"", "1", "2", "3", "4", "5"}));
    }
}

TEST_F(GISWriterCSVTest, TextIsWrittenInTheCodepageWithoutByteOrderMark) {
    // Text goes in as UTF-8 and comes out in the code page: the two bytes C3 BC of the u-umlaut
    // become the single byte FC in 1252, and the twelve Cyrillic bytes become six in 1251.
    const struct {
        uint16_t cp;
        std::string text, bytes;
    } cases[] = {
        {1252, "Z\xC3\xBCrich", "Z\xFCrich"},
        {1251, "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xCC\xEE\xF1\xEA\xE2\xE0"},
        {1253, "\xCE\x95", "\xC5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp);
        auto w = NewWriter(c.cp);
        w->StartHeader(1, otPoint);
        w->AddField(c.text, gfChar, 10, 0);
        w->AddPoint(0, 0, "\"" + c.text + "\"");
        w->Close();
        // The comparison starts at the first byte of the file, so a byte order mark would fail it.
        // It covers the converted field name as well as the attribute text.
        EXPECT_EQ(Csv(), "\"" + c.bytes + "\"\r\n\"" + c.bytes + "\"\r\n");
    }
}

TEST_F(GISWriterCSVTest, WithoutFieldsThereIsNoHeaderLine) {
    auto w = NewWriter();
    w->StartHeader(0, otPoint);
    w->AddPoint(0, 0, "x");
    w->Close();
    EXPECT_EQ(Csv(), "x\r\n");
}

TEST_F(GISWriterCSVTest, QuoteInAFieldNameIsDoubled) {
    auto w = NewWriter();
    w->StartHeader(2, otPoint);
    w->AddField("a\"b", gfChar, 10, 0);
    w->AddField("c", gfChar, 10, 0);
    w->Close();
    EXPECT_EQ(Csv(), "\"a\"\"b\",\"c\"\r\n");
}

TEST_F(GISWriterCSVTest, LinesBeforeTheHeaderIsCompleteOrAfterCloseRaise) {
    auto w = NewWriter();
    w->StartHeader(2, otPoint);
    // One of two declared fields is in, so the header is incomplete and both object calls below
    // must raise. Neither may leave bytes behind, which the final comparison of the file checks.
    w->AddField("A", gfInteger, 10, 0);
    try {
        w->AddPoint(0, 0, "1,2");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "You are trying to add objects before all fields has been added");
    }
    EXPECT_THROW(w->AddLine(0, 0, 1, 1, "1,2"), Exception);
    // The second field completes the header, and the same writer then accepts objects in spite of
    // the earlier exceptions.
    w->AddField("B", gfInteger, 10, 0);
    w->AddPoint(0, 0, "1,2");
    w->Close();
    try {
        w->AddPoint(0, 0, "1,2");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The CSV writer is not open");
    }
    EXPECT_EQ(Csv(), CrLf({"\"A\",\"B\"", "1,2"}));
}

TEST_F(GISWriterCSVTest, DropDeletesTheFileButNotAStrangersFile) {
    auto w = NewWriter();
    w->StartHeader(1, otPoint);
    w->AddField("A", gfInteger, 10, 0);
    w->AddPoint(0, 0, "1");
    w->Drop();
    EXPECT_FALSE(std::filesystem::exists(Path("out.csv")));

    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Drop runs.
    std::ofstream(Path("other.csv")) << "x";
    auto v = NewWriter();
    v->FileName = Path("other");
    // This writer never had StartHeader called, so the file at its path is not its own and must
    // survive.
    v->Drop();
    EXPECT_TRUE(std::filesystem::exists(Path("other.csv")));
}

TEST_F(GISWriterCSVTest, GdalReadsTheSampleAttributes) {
    for (TObjectTypes kind : {otPoint, otPline, otRegion}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // GDAL reads CSV text as UTF-8 and hands other bytes through as they
        // are, so the comparison is with the texts in the file's code page.
        const auto L = MakeSampleLayer(kind, 1252);
        auto w = NewWriter(1252);
        WriteSampleLayer(*w, L);
        w->Close();
        const auto read = ReadWithOgr(Path("out.csv"));
        ASSERT_TRUE(read.Opened) << read.Error;
        EXPECT_EQ(read.DriverName, "CSV");
        ASSERT_EQ(read.Fields.size(), L.Fields.size());
        for (size_t k = 0; k < L.Fields.size(); ++k)
            EXPECT_EQ(read.Fields[k].Name, L.Fields[k].Name);
        ASSERT_EQ(read.Features.size(), L.Records.size());
        // These are the 1252 bytes of the sample names in record order. The third has a comma, so
        // it also shows that such a value stays in one column.
        const std::vector<std::string> names1252 = {"Z\xFCrich", "Gen\xE8ve", "Main St, 5"};
        for (size_t i = 0; i < L.Records.size(); ++i) {
            SCOPED_TRACE(i);
            auto expected = L.Records[i].Values;
            expected[sfNAME] = names1252[i];
            EXPECT_EQ(read.Features[i].Values, expected);
            // A CSV line holds the attributes alone, so even a line or region layer reads back
            // without geometry.
            EXPECT_TRUE(read.Features[i].Wkt.empty());
        }
    }
}

}  // namespace
}  // namespace tarnex
