// The shapefile writer: .shp/.shx bytes of tiny layers computed by hand,
// side files, Drop, consistency after refused objects, and GDAL reading the
// sample layer back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/dbf_test_util.h"
#include "support/gis_sample_layer.h"
#include "gis/tarnex_dbffiles.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_giswriter_shp.h"
#include "gis/tarnex_init.h"
#include "support/expect_throw.h"

namespace tarnex {
namespace {

using namespace dbftest;

// Adds a directory listing to the shared writer fixture. Comparing the whole listing lets a test
// notice a stray file as well as a missing one, which opening the expected files one by one would
// not.
class GISWriterSHPTest : public GISWriterFileTest<gfSHP> {
protected:
    // The names are sorted because directory_iterator promises no order, and the tests compare the
    // result with a literal list in alphabetical order.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Little builders for the expected bytes.
struct Bytes {
    std::vector<uint8_t> b;
    // Appends the most significant byte first: the shifts run 24, 16, 8, 0 and the cast keeps the
    // low eight bits, so 9994 (0x270A) becomes 00 00 27 0A. The counter must be signed, or it
    // could not drop below zero to end the loop.
    Bytes& BE(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
        return *this;
    }
    // Copies the value as it lies in memory, which is little-endian only on a little-endian host.
    // The argument's type sets the field width: LE(1.0) adds eight bytes and LE<int32_t>(1) adds
    // four, so integer fields spell out their type.
    template <typename T>
    Bytes& LE(T v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + sizeof(T));
        return *this;
    }
    Bytes& Zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // Builds the fixed 100-byte header that .shp and .shx share: 4 + 20 + 4 + 4 + 4 bytes of
    // numbers, 32 of box and 32 of zeros. The length counts 16-bit words and includes the header
    // itself. Byte order is mixed: the code and length are big-endian, the rest little-endian.
    Bytes& Header(uint32_t lengthWords, int32_t shapeType, double x0, double y0, double x1, double y1) {
        BE(9994).Zeros(20).BE(lengthWords).LE<int32_t>(1000).LE<int32_t>(shapeType);
        LE(x0).LE(y0).LE(x1).LE(y1);
        return Zeros(32);
    }
};

TEST_F(GISWriterSHPTest, FactoryGivesTheShapefileWriter) {
    auto w = TGISWriter::GetGISObject(gfSHP);
    EXPECT_NE(nullptr, dynamic_cast<TGISWriterSHP*>(w.get()));
}

TEST_F(GISWriterSHPTest, ThreePointsByteForByte) {
    auto w = NewWriter();
    w->StartHeader(1, otPoint);
    w->AddField("ID", gfInteger, 0, 0);
    w->AddPoint(1, 2, "1");
    w->AddPoint(-3.5, 4, "2");
    w->AddPoint2({10, -20}, "3");
    w->AddLine(0, 0, 1, 1, "4");  // a point writer takes no lines
    // The refused line must not count as a record, otherwise the number of rows in the table would
    // no longer match the number of shapes.
    EXPECT_EQ(3, w->WrittenRecords());
    w->Close();

    Bytes shp;
    // Each point record takes 28 bytes, 8 of record header and 20 of content, so the file is 184
    // bytes or 92 words long. The box combines extremes of different points: x from -3.5 to 10, y
    // from -20 to 4.
    shp.Header((100 + 3 * 28) / 2, 1, -3.5, -20, 10, 4);
    // Record numbers start at 1. The content length is again in words: 4 bytes of type and two
    // doubles make 20 bytes, hence 10.
    shp.BE(1).BE(10).LE<int32_t>(1).LE(1.0).LE(2.0);
    shp.BE(2).BE(10).LE<int32_t>(1).LE(-3.5).LE(4.0);
    shp.BE(3).BE(10).LE<int32_t>(1).LE(10.0).LE(-20.0);
    EXPECT_EQ(shp.b, ReadBytes(Path("t.shp")));

    Bytes shx;
    shx.Header(124 / 2, 1, -3.5, -20, 10, 4);
    // Index entries are pairs of offset and content length in words. The first record follows the
    // 100-byte header at word 50, and each next one lies 14 words (28 bytes) further on.
    shx.BE(50).BE(10).BE(64).BE(10).BE(78).BE(10);
    EXPECT_EQ(shx.b, ReadBytes(Path("t.shx")));
    EXPECT_EQ(124u, std::filesystem::file_size(Path("t.shx")));

    const auto dbf = ReadBytes(Path("t.dbf"));
    // Bytes 4 to 7 of a .dbf header hold the row count, which has to equal the number of shapes.
    EXPECT_EQ(3u, GetLE<uint32_t>(dbf, 4));
}

TEST_F(GISWriterSHPTest, PolylineOfTwoPartsAndANullShapeByteForByte) {
    auto w = NewWriter();
    w->StartHeader(1, otPline);
    w->AddField("ID", gfInteger, 0, 0);
    w->AddPoint(5, 5, "0");  // a polyline writer takes no points
    // AddObject announces how many parts will follow and brings the attribute values; the sections
    // then fill the parts by index, 0 and 1.
    w->AddObject(2, false, "1");
    w->AddSection2(0, 0, 0, 1, 1);
    TFloatPointArrayEx b;
    // The surplus point lies far out on purpose: if it were written, it would widen the box as
    // well as lengthen the record.
    b.Pnt = {{2, 2}, {3, 1}, {4, 4}, {99, 99}};
    b.Count = 3;  // only the first three points are in use
    w->AddSection(1, b);
    // An object without parts still gets a record, a null shape, so that shapes and table rows
    // keep matching by position.
    w->AddObject(0, false, "2");
    w->Close();

    Bytes shp;
    // The first record's content is 132 bytes: type 4, box 32, two counts 8, two part starts 8 and
    // five points 80. The null shape adds 8 + 4 bytes, which makes 252 bytes or 126 words in all.
    shp.Header((100 + 8 + 132 + 8 + 4) / 2, 3, 0, 0, 4, 4);
    shp.BE(1).BE(132 / 2).LE<int32_t>(3).LE(0.0).LE(0.0).LE(4.0).LE(4.0).LE<int32_t>(2).LE<int32_t>(5);
    // Part starts are indices into the common point list, not byte offsets: the second part begins
    // at point 2 because the first one has two points.
    shp.LE<int32_t>(0).LE<int32_t>(2);
    for (double v : {0.0, 0.0, 1.0, 1.0, 2.0, 2.0, 3.0, 1.0, 4.0, 4.0}) shp.LE(v);
    // A null shape consists of its type alone, 4 bytes or 2 words. It has no box and leaves the
    // layer's box unchanged.
    shp.BE(2).BE(2).LE<int32_t>(0);
    EXPECT_EQ(shp.b, ReadBytes(Path("t.shp")));

    Bytes shx;
    shx.Header((2 * 8 + 100) / 2, 3, 0, 0, 4, 4);
    // The second record starts at byte 100 + 8 + 132 = 240, which is word 120.
    shx.BE(50).BE(66).BE(120).BE(2);
    EXPECT_EQ(shx.b, ReadBytes(Path("t.shx")));
}

TEST_F(GISWriterSHPTest, PolygonHeaderAndRecordType) {
    auto w = NewWriter();
    w->StartHeader(0, otRegion);
    w->AddObject(1, false, "");
    TFloatPointArrayEx ring;
    // The ring repeats its first point at the end, as a region requires, and runs clockwise, the
    // direction shapefiles use for outer rings.
    ring.Pnt = {{0, 0}, {0, 2}, {3, 2}, {0, 0}};
    ring.Count = 4;
    w->AddSection(0, ring);
    w->Close();
    const auto shp = ReadBytes(Path("t.shp"));
    // After the two headers come 44 bytes of type, box and counts, 4 for the single part start and
    // 64 for four points.
    ASSERT_EQ(100u + 8 + 44 + 4 + 64, shp.size());
    EXPECT_EQ(5, GetLE<int32_t>(shp, 32));
    // Offset 108 is the first content byte of record 1, behind the 100-byte file header and the
    // 8-byte record header. The type there has to agree with the one in the file header.
    EXPECT_EQ(5, GetLE<int32_t>(shp, 108));
    EXPECT_EQ(3.0, GetLE<double>(shp, 52));  // the header box's xmax
    EXPECT_EQ(4, GetLE<int32_t>(shp, 148));  // points in the record
}

TEST_F(GISWriterSHPTest, KindNoneWritesTheTableOnly) {
    auto w = NewWriter();
    w->StartHeader(1, otNone);
    w->AddField("ID", gfInteger, 0, 0);
    // Two parts are announced and delivered, yet a table without geometry gets one row per object,
    // not one per section.
    w->AddObject(2, false, "1");
    w->AddSection2(0, 0, 0, 1, 1);
    w->AddSection2(1, 1, 1, 2, 2);
    w->AddPoint(1, 1, "2");  // ignored: not a point writer
    w->Close();
    // Besides the shapes and their index, the .prj is left out too, since there are no coordinates
    // for it to describe.
    EXPECT_EQ((std::vector<std::string>{"t.cpg", "t.dbf"}), Files());
    EXPECT_EQ(1u, GetLE<uint32_t>(ReadBytes(Path("t.dbf")), 4));
}

TEST_F(GISWriterSHPTest, SideFiles) {
    auto w = NewWriter(1251);
    // The letter ë takes two bytes in UTF-8 but one in code page 1252, which gives the 13 bytes
    // expected below. It does not exist in the table's page 1251, so the .prj text must not be
    // converted with that one.
    w->PRJ = "PROJCS[\"Zoë\"]";
    w->StartHeader(0, otPoint);
    w->Close();
    EXPECT_EQ("1251", Slice(ReadBytes(Path("t.cpg")), 0, 4));
    EXPECT_EQ(4u, std::filesystem::file_size(Path("t.cpg")));
    EXPECT_EQ("PROJCS[\"Zo\xEB\"]", Slice(ReadBytes(Path("t.prj")), 0, 13));  // code page 1252, no line end
    EXPECT_EQ(13u, std::filesystem::file_size(Path("t.prj")));

    // This writer's PRJ is left alone, so the default text has to appear. The other file name
    // keeps it apart from the first layer.
    auto d = NewWriter();
    d->FileName = Path("d");
    d->StartHeader(0, otPoint);
    d->Close();
    EXPECT_EQ(std::string(DefaultPRJ), Slice(ReadBytes(Path("d.prj")), 0, DefaultPRJ.size()));
}

TEST_F(GISWriterSHPTest, NoCodePageAndNoPrjWriteNeitherAndStaleOnesGo) {
    // Both files are planted before the writer starts. Left in place, they would make readers
    // apply an old projection and an old code page to the new layer.
    WriteText(Path("t.prj"), "old");
    WriteText(Path("t.cpg"), "1251");
    auto w = NewWriter(0);
    w->PRJ = "";
    w->StartHeader(0, otPoint);
    w->AddPoint(1, 1, "");
    w->Close();
    EXPECT_EQ((std::vector<std::string>{"t.dbf", "t.shp", "t.shx"}), Files());
}

TEST_F(GISWriterSHPTest, DropRemovesEveryFile) {
    for (bool withObjects : {false, true}) {
        SCOPED_TRACE(withObjects);
        auto w = NewWriter(1252);
        w->StartHeader(1, otPline);
        // The full set of files exists right after StartHeader, before a field or an object is
        // added, so Drop has something to remove on both passes.
        EXPECT_EQ((std::vector<std::string>{"t.cpg", "t.dbf", "t.prj", "t.shp", "t.shx"}), Files());
        w->AddField("ID", gfInteger, 0, 0);
        if (withObjects) w->AddLine(0, 0, 1, 1, "1");
        w->Drop();
        EXPECT_TRUE(Files().empty());
    }
    // Files of the same name that this writer did not create stay.
    WriteText(Path("t.txt"), "keep");
    auto w = NewWriter(0);
    // With no code page, no projection and no geometry just the table is created, and Drop must
    // then cope with the absent side files.
    w->PRJ = "";
    w->StartHeader(0, otNone);
    w->Drop();
    EXPECT_EQ((std::vector<std::string>{"t.txt"}), Files());
}

TEST_F(GISWriterSHPTest, EmptyLayerHasAZeroBox) {
    auto w = NewWriter();
    w->StartHeader(0, otPoint);
    w->Close();
    Bytes shp;
    // Without points there is no smallest or largest coordinate, so the box is written as zeros.
    // The length of 50 words is the bare header.
    shp.Header(50, 1, 0, 0, 0, 0);
    EXPECT_EQ(shp.b, ReadBytes(Path("t.shp")));
    const auto read = gistest::ReadWithOgr(Path("t.shp"));
    ASSERT_TRUE(read.Opened) << read.Error;
    EXPECT_TRUE(read.Features.empty());
}

TEST_F(GISWriterSHPTest, RefusedObjectsLeaveTheFilesConsistent) {
    auto w = NewWriter();
    w->StartHeader(2, otRegion);
    w->AddField("ID", gfInteger, 0, 0);
    w->AddField("V", gfDecimal, 4, 1);
    TFloatPointArrayEx square, open;
    square.Pnt = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
    square.Count = 5;
    // The same square without its closing point: the last point differs from the first.
    open.Pnt = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    open.Count = 4;

    w->AddObject(1, false, "1,1.5");
    w->AddSection(0, square);
    // The second ring of object 2 is not closed: the whole object is dropped.
    w->AddObject(2, false, "2,2.5");
    // This ring is valid by itself. It still must not reach the files, because the next ring makes
    // the writer refuse object 2 as a whole.
    w->AddSection(0, square);
    EXPECT_EQ("Region objects must be closed", MessageOf([&] { w->AddSection(1, open); }));
    // A wrong value count and a number too wide are refused before anything is written.
    EXPECT_THROW(w->AddObject(1, false, "3"), Exception);
    // The column holds four characters with one decimal; 100.5 fills it only if the text has at
    // most four, but it has five.
    EXPECT_THROW(w->AddObject(1, false, "3,100.5"), EOutOfRange);
    w->AddObject(1, false, "4,4.5");
    w->AddSection(0, square);
    EXPECT_EQ(2, w->WrittenRecords());
    w->Close();

    const auto read = gistest::ReadWithOgr(Path("t.shp"));
    ASSERT_TRUE(read.Opened) << read.Error;
    ASSERT_EQ(2u, read.Features.size());
    EXPECT_EQ("1", read.Features[0].Values[0]);
    // ID 4 directly after ID 1 shows that the refused objects left neither a row nor a shape, so
    // later geometry still meets its own values.
    EXPECT_EQ("4", read.Features[1].Values[0]);
    EXPECT_EQ(2u, GetLE<uint32_t>(ReadBytes(Path("t.dbf")), 4));
    EXPECT_EQ(100u + 2 * 8, std::filesystem::file_size(Path("t.shx")));
}

// A shapefile writer whose size limit is small enough to reach in a test.
class SmallSHPWriter : public TGISWriterSHP {
public:
    // The limit is set at construction, before StartHeader, and the rest of the writer runs
    // unchanged.
    explicit SmallSHPWriter(int64_t limit) { FSizeLimit = limit; }
};

TEST_F(GISWriterSHPTest, FileIsFullOnceAFilePassesTheLimit) {
    // Points: the .dbf grows by 12 bytes per record from 65, the .shp by 28 from 100.
    const struct {
        int64_t Limit;
        // The .shp decides, being the larger file. At limit 200 it measures 184 bytes after three
        // points and 212 after four, so four fill it. At 240 the fifth point reaches the limit
        // exactly, which does not count as passing it; the sixth does, with 268.
        int32_t FullAfter;
    } cases[] = {{200, 4}, {227, 5}, {228, 5}, {240, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Limit);
        SmallSHPWriter w(c.Limit);
        w.FileName = Path("full");
        w.StartHeader(1, otPoint);
        w.AddField("ID", gfInteger, 0, 0);
        int32_t written = 0;
        // The bound of 100 ends the loop should the writer never report itself full.
        while (!w.FileIsFull() && written < 100) {
            ++written;
            w.AddPoint(written, written, std::to_string(written));
        }
        EXPECT_EQ(c.FullAfter, written);
        w.Drop();
    }
}

// --- GDAL reads the sample layer ------------------------------------------------

void ExpectPartsEqual(const std::vector<std::vector<TFloatPoint>>& want,
                      const std::vector<std::vector<TFloatPoint>>& got) {
    // The size checks are fatal because the loops below index both lists with the same counter. A
    // fatal failure leaves just this helper, and the calling test goes on. Coordinates are
    // compared exactly, since a shapefile stores full doubles.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(want[i].size(), got[i].size()) << "part " << i;
        for (size_t k = 0; k < want[i].size(); ++k) {
            EXPECT_EQ(want[i][k].x, got[i][k].x) << "part " << i << " point " << k;
            EXPECT_EQ(want[i][k].y, got[i][k].y) << "part " << i << " point " << k;
        }
    }
}

// Callers must have checked that as many features were read as records written, because the
// features are indexed here without a check. Numbers are compared by value, as GDAL may print them
// differently.
void CheckValues(const gistest::SampleLayer& layer, const gistest::OgrLayer& read) {
    ASSERT_EQ(layer.Fields.size(), read.Fields.size());
    for (size_t r = 0; r < layer.Records.size(); ++r) {
        const auto& want = layer.Records[r].Values;
        const auto& got = read.Features[r].Values;
        EXPECT_EQ(want[gistest::sfID], got[gistest::sfID]);
        EXPECT_DOUBLE_EQ(std::stod(want[gistest::sfVALUE]), std::stod(got[gistest::sfVALUE]));
        EXPECT_EQ(want[gistest::sfNAME], got[gistest::sfNAME]);
        const std::string& d = want[gistest::sfDAY];
        // The layer keeps dates as 20240131, while GDAL reports 2024/01/31.
        EXPECT_EQ(d.substr(0, 4) + "/" + d.substr(4, 2) + "/" + d.substr(6, 2), got[gistest::sfDAY]);
        EXPECT_EQ(want[gistest::sfTIME], got[gistest::sfTIME]);
    }
}

// The sample layer with texts of the given code page.
gistest::SampleLayer Sample(TObjectTypes kind, uint16_t cp) {
    auto layer = gistest::MakeSampleLayer(kind, cp);
    if (cp == 1251) {
        // One name per sample record, so the layer may not have more than three. The last contains
        // a comma, which tests the quoting.
        const std::vector<std::string> names = {"Москва", "Київ", "Main St, 5"};
        for (size_t r = 0; r < layer.Records.size(); ++r) {
            auto& rec = layer.Records[r];
            rec.Values[gistest::sfNAME] = names[r];
            const auto& v = rec.Values;
            // The writer is fed from Attrib while the checks read Values, so the line must be
            // rebuilt after the name changes. The reference v already sees the new name.
            rec.Attrib = v[0] + "," + v[1] + "," + gistest::QuoteMid(v[2]) + "," + v[3] + "," + v[4];
        }
    }
    return layer;
}

// Writes and closes the layer and returns the path for GDAL; closing first matters, as the file is
// read straight afterwards. The checks are non-fatal because gtest's fatal ones cannot be used in
// a function that returns a value.
std::string WriteSample(const std::string& file, const gistest::SampleLayer& layer, bool merge = false) {
    auto w = TGISWriter::GetGISObject(gfSHP);
    w->FileName = file;
    w->SetCodepage(layer.Codepage);
    w->SetOptimizePLinesSections(merge);
    gistest::WriteSampleLayer(*w, layer);
    EXPECT_FALSE(w->FileIsFull());
    EXPECT_EQ(static_cast<int32_t>(layer.Records.size()), w->WrittenRecords());
    w->Close();
    return file + ".shp";
}

TEST_F(GISWriterSHPTest, GdalReadsPoints) {
    for (uint16_t cp : {1252, 1251}) {
        SCOPED_TRACE(cp);
        const auto layer = Sample(otPoint, cp);
        const auto read = gistest::ReadWithOgr(WriteSample(Path("p" + std::to_string(cp)), layer));
        ASSERT_TRUE(read.Opened) << read.Error;
        // No projection was set, so this one comes from the writer's default .prj.
        EXPECT_NE(std::string::npos, read.SrsWkt.find("WGS"));
        ASSERT_EQ(layer.Records.size(), read.Features.size());
        for (size_t r = 0; r < layer.Records.size(); ++r) {
            EXPECT_EQ(wkbPoint, read.Features[r].GeomType);
            ExpectPartsEqual({{layer.Records[r].Point}}, read.Features[r].Parts);
        }
        CheckValues(layer, read);
    }
}

TEST_F(GISWriterSHPTest, GdalReadsPolylinesWithSeveralSections) {
    for (uint16_t cp : {1252, 1251}) {
        SCOPED_TRACE(cp);
        const auto layer = Sample(otPline, cp);
        const auto read = gistest::ReadWithOgr(WriteSample(Path("l" + std::to_string(cp)), layer));
        ASSERT_TRUE(read.Opened) << read.Error;
        ASSERT_EQ(layer.Records.size(), read.Features.size());
        for (size_t r = 0; r < layer.Records.size(); ++r) {
            const auto want = gistest::SampleParts(layer.Records[r]);
            // The file type is the same for both; GDAL tells a line from a multi-line by the
            // number of parts in the record.
            EXPECT_EQ(want.size() == 1 ? wkbLineString : wkbMultiLineString, read.Features[r].GeomType);
            ExpectPartsEqual(want, read.Features[r].Parts);
        }
        CheckValues(layer, read);
    }
}

TEST_F(GISWriterSHPTest, GdalReadsMergedPolylineSections) {
    const auto layer = Sample(otPline, 1252);
    const auto read = gistest::ReadWithOgr(WriteSample(Path("m"), layer, true));
    ASSERT_TRUE(read.Opened) << read.Error;
    ASSERT_EQ(3u, read.Features.size());
    // Record 3: A ends where B starts, so A+B is one part; C stays apart.
    ExpectPartsEqual({{{1.0, 1.0}, {2.0, 1.5}, {3.0, 1.0}}, {{-1.5, -2.25}, {-1.0, -2.0}}}, read.Features[2].Parts);
    // Merging is on here too, yet this record's several sections come back as they were given.
    ExpectPartsEqual(gistest::SampleParts(layer.Records[1]), read.Features[1].Parts);
}

TEST_F(GISWriterSHPTest, GdalReadsRegionsWithHoles) {
    for (uint16_t cp : {1252, 1251}) {
        SCOPED_TRACE(cp);
        const auto layer = Sample(otRegion, cp);
        const auto read = gistest::ReadWithOgr(WriteSample(Path("r" + std::to_string(cp)), layer));
        ASSERT_TRUE(read.Opened) << read.Error;
        ASSERT_EQ(layer.Records.size(), read.Features.size());
        // A shapefile record lists rings without saying which are holes, so GDAL has to sort them
        // into polygons. The third record must come out as two polygons.
        const OGRwkbGeometryType types[] = {wkbPolygon, wkbPolygon, wkbMultiPolygon};
        const int polygons[] = {1, 1, 2};
        for (size_t r = 0; r < layer.Records.size(); ++r) {
            EXPECT_EQ(types[r], read.Features[r].GeomType) << r;
            EXPECT_EQ(polygons[r], read.Features[r].PolygonCount) << r;
            ExpectPartsEqual(gistest::SampleParts(layer.Records[r]), read.Features[r].Parts);
        }
        CheckValues(layer, read);
    }
}

TEST_F(GISWriterSHPTest, OurReaderReadsTheTableBack) {
    const auto layer = Sample(otPoint, 1251);
    WriteSample(Path("p"), layer);
    // Code page 0 names none, so the 1251 expected below has to be found by the reader itself.
    TDbfFile t(Path("p.dbf"), 0);
    t.Open(false);
    EXPECT_EQ(1251, t.CodePage());
    ASSERT_EQ(3, t.RecordCount());
    // Table records count from 1 and the sample vector from 0, hence the r - 1.
    for (int64_t r = 1; r <= 3; ++r) {
        const auto& v = layer.Records[static_cast<size_t>(r - 1)].Values;
        EXPECT_EQ(std::stoll(v[gistest::sfID]), t.ReadInteger(t.FindField("ID"), r));
        EXPECT_EQ(std::stod(v[gistest::sfVALUE]), t.ReadFloat(t.FindField("VALUE"), r));
        EXPECT_EQ(v[gistest::sfNAME], t.ReadString(t.FindField("NAME"), r));
        EXPECT_EQ(v[gistest::sfDAY], t.ReadString(t.FindField("DAY"), r));
        EXPECT_EQ(v[gistest::sfTIME], t.ReadString(t.FindField("TIME"), r));
    }
}

}  // namespace
}  // namespace tarnex
