// Text files in a code page through the buffered stream, and the flex
// writer's file and memory modes.
#include "gis/tarnex_textfilewriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/gis_sample_layer.h"
#include "foundation/tarnex_exceptions.h"

namespace tarnex {
namespace {

// Checks the bytes that the code page text writer leaves on disk, and the flex writer's two modes.
// Each test gets its own directory, writes through a writer, closes or destroys it, and then reads
// the file back in binary mode, so that line ends, byte order marks and replaced characters are
// compared exactly. The test sources are UTF-8, and the conversion to the target code page happens
// inside the writer. The last test uses the same fixture to check the shared OGR reader on a
// GeoJSON file written here.
class TextFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override { dir = gistest::MakeTempDir("tarnex_text"); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Read(const std::string& name) {
        std::ifstream f(dir + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    std::string Path(const std::string& name) { return dir + "/" + name; }
    std::string dir;
};

TEST_F(TextFileWriterTest, EmptyWritelnIsOnlyALineEnd) {
    TTextFileWriter w(Path("a.txt"), 1252, false);
    // Writing an empty text adds nothing, so the two bytes expected below come from writeln alone.
    w.write("");
    w.writeln("");
    w.Close();
    EXPECT_EQ(Read("a.txt"), "\r\n");
}

TEST_F(TextFileWriterTest, ByteOrderMarkOnlyForUtf8) {
    struct Case {
        uint16_t cp;
        bool bom;
        std::string bytes;
    };
    // "ä" is one byte in 1252 and two in UTF-8. Code page 1200 gets its two bytes but no mark,
    // even when one is asked for; the explicit length keeps its zero byte in the expected string.
    const Case cases[] = {
        {1252, true, "\xE4"},
        {1252, false, "\xE4"},
        {65001, true, "\xEF\xBB\xBF\xC3\xA4"},
        {65001, false, "\xC3\xA4"},
        {1253, true, "?"},  // not in the code page
        {1200, true, std::string("\xE4\x00", 2)},
    };
    for (const auto& c : cases) {
        // Every case reuses the same file name, so each writer must also replace what the last one
        // left.
        TTextFileWriter w(Path("b.txt"), c.cp, c.bom);
        w.write("ä");
        w.Close();
        EXPECT_EQ(Read("b.txt"), c.bytes) << c.cp << " " << c.bom;
    }
}

TEST_F(TextFileWriterTest, LinesInAnEightBitCodepage) {
    TTextFileWriter w(Path("c.mid"), 1253, false);
    EXPECT_EQ(w.Codepage(), 1253);
    w.writeln("1,\"Ελλάδα\"");
    w.write("2,");
    w.writeln("\"Zürich\"");
    // The position counts encoded bytes, line ends included, and is already right before Close.
    // The first line is 2 + 8 + 2 = 12 bytes, as each Greek letter takes one byte here and not the
    // two of UTF-8.
    EXPECT_EQ(w.Position(), 12 + 12);
    w.Close();
    EXPECT_EQ(Read("c.mid"), "1,\"\xC5\xEB\xEB\xDC\xE4\xE1\"\r\n2,\"Z?rich\"\r\n");
}

TEST_F(TextFileWriterTest, LargeOutputCrossesTheBufferWindow) {
    std::string line(1000, 'x');
    {
        TTextFileWriter w(Path("d.txt"), 65001, false);
        // Each line is 1000 characters and a two-byte line end, so the file comes to 3,006,000
        // bytes.
        for (int i = 0; i < 3000; ++i) w.writeln(line);
        w.Close();
    }
    EXPECT_EQ(std::filesystem::file_size(Path("d.txt")), 3000u * 1002u);
}

TEST_F(TextFileWriterTest, DestructorFlushesWithoutClose) {
    {
        TTextFileWriter w(Path("e.txt"), 1252, false);
        w.write("kept");
    }
    EXPECT_EQ(Read("e.txt"), "kept");
}

TEST_F(TextFileWriterTest, CloseTwiceAndWriteAfterClose) {
    TTextFileWriter w(Path("f.txt"), 1252, false);
    w.write("x");
    w.Close();
    EXPECT_FALSE(w.IsOpen());
    w.Close();
    // A second Close does nothing, but a write after Close throws and leaves the file as it was.
    EXPECT_THROW(w.write("y"), EWriteError);
    EXPECT_EQ(Read("f.txt"), "x");
}

TEST_F(TextFileWriterTest, ExistingFileIsOverwritten) {
    // The temporary stream closes at the end of this statement. The old text is longer than the
    // new one, so a file that was not truncated would show its tail.
    std::ofstream(Path("g.txt")) << "old content that is longer";
    TTextFileWriter w(Path("g.txt"), 1252, false);
    w.write("new");
    w.Close();
    EXPECT_EQ(Read("g.txt"), "new");
}

TEST_F(TextFileWriterTest, FileInAMissingFolderCannotBeCreated) {
    // The writer does not create folders; the constructor itself throws.
    EXPECT_THROW(TTextFileWriter(Path("no/such/h.txt"), 1252, false), EFCreateError);
}

TEST_F(TextFileWriterTest, FlexWriterInMemory) {
    // An empty file name selects the memory mode.
    TFlexWriter f("");
    EXPECT_FALSE(f.FileStyle());
    f.append("gone");
    f.clear();
    f.append("{\"a\":");
    f.append("\"Ελλάδα\"");
    f.append("}");
    EXPECT_EQ(f.ToString(), "{\"a\":\"Ελλάδα\"}");
    // ToString leaves the buffer alone, while TakeString empties it, as the next line shows.
    EXPECT_EQ(f.TakeString(), "{\"a\":\"Ελλάδα\"}");
    EXPECT_EQ(f.ToString(), "");
    f.Close();
}

TEST_F(TextFileWriterTest, FlexWriterToAUtf8File) {
    {
        TFlexWriter f(Path("i.geojson"));
        EXPECT_TRUE(f.FileStyle());
        f.append("Zürich");
        f.clear();  // no effect on a file
        f.append("!");
        // In file mode the text goes to the file and cannot be read back from the writer.
        EXPECT_EQ(f.ToString(), "");
        f.Close();
    }
    EXPECT_EQ(Read("i.geojson"), "Zürich!");
}

}  // namespace
}  // namespace tarnex

namespace tarnex {
namespace {

// The shared OGR reader of the writer tests, checked on a file written here.
TEST_F(TextFileWriterTest, OgrReaderFlattensPartsAndReadsValues) {
    {
        TTextFileWriter w(Path("s.geojson"), 65001, false);
        w.write(R"({"type":"FeatureCollection","features":[)"
                R"({"type":"Feature","properties":{"ID":7,"NAME":"Ελλάδα"},"geometry":{"type":"MultiPolygon",)"
                R"("coordinates":[[[[0,0],[0,4],[4,4],[4,0],[0,0]],[[1,1],[2,1],[2,2],[1,2],[1,1]]],)"
                R"([[[9,9],[9,10],[10,10],[10,9],[9,9]]]]}},)"
                R"({"type":"Feature","properties":{"ID":8,"NAME":null},"geometry":{"type":"Point","coordinates":[1.5,-2.25]}}]})");
        w.Close();
    }
    const auto L = gistest::ReadWithOgr(Path("s.geojson"));
    ASSERT_TRUE(L.Opened) << L.Error;
    EXPECT_EQ(L.DriverName, "GeoJSON");
    ASSERT_EQ(L.Fields.size(), 2u);
    EXPECT_EQ(L.Fields[L.FieldIndex("ID")].Type, OFTInteger);
    EXPECT_EQ(L.Fields[L.FieldIndex("NAME")].Type, OFTString);
    ASSERT_EQ(L.Features.size(), 2u);
    const auto& a = L.Features[0];
    EXPECT_EQ(a.GeomType, wkbMultiPolygon);
    // Two polygons but three parts: the rings are flattened into one list, so the hole of the
    // first polygon is part 1.
    EXPECT_EQ(a.PolygonCount, 2);
    ASSERT_EQ(a.Parts.size(), 3u);
    EXPECT_EQ(a.Parts[1], (std::vector<TFloatPoint>{{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}));
    // Values are texts whatever the field type, so the integer 7 reads as "7".
    EXPECT_EQ(a.Values, (std::vector<std::string>{"7", "Ελλάδα"}));
    const auto& b = L.Features[1];
    EXPECT_EQ(b.GeomTypeName, "POINT");
    EXPECT_EQ(b.Parts, (std::vector<std::vector<TFloatPoint>>{{{1.5, -2.25}}}));
    // A JSON null is told from an empty text only by this flag.
    EXPECT_FALSE(b.IsSet[1]);

    // A missing file is reported through the result and does not throw.
    EXPECT_FALSE(gistest::ReadWithOgr(Path("missing.shp")).Opened);
}

}  // namespace
}  // namespace tarnex
