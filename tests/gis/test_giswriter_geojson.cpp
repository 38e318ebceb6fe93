/*
 * Compares the text TGISWriterGeoJSON produces with documents written out in full, then lets GDAL
 * read a sample layer back. A writer is driven in one order: epsg and FileName if wanted,
 * StartHeader, the AddField calls, then AddPoint, or AddObject followed by its AddSection calls,
 * and last Close. Without a FileName the finished document is left in the GeoJSON member; with one
 * it goes to a .geojson file and that member stays empty. Drop ends a writer in place of Close and
 * leaves no output.
 */
#include <gtest/gtest.h>

#include <limits>

#include "gis/giswriter_text_test_util.h"
#include "gis/tarnex_giswriter_geojson.h"
#include "foundation/tarnex_exceptions.h"
#include "support/expect_throw.h"

using namespace tarnex;
using namespace tarnex::texttest;

namespace {

// Holds the start of a document without a crs member, so it fits writers that keep the default
// epsg.
const std::string Head = "{\"type\":\"FeatureCollection\",\"features\":[";

// An in-memory writer with the given fields, started for kind.
struct Mem {
    // Public, because the tests call the writer directly between construction and Close.
    TGISWriterGeoJSON w;
    Mem(TObjectTypes kind, std::initializer_list<std::pair<const char*, TGISField>> fields) {
        // The count is taken from the list itself, so it agrees with the number of AddField calls
        // that follow.
        w.StartHeader(static_cast<int32_t>(fields.size()), kind);
        for (const auto& [name, type] : fields) w.AddField(name, type, 10, 0);
    }
    // The text is complete after Close, which adds the final brackets. Tests call this once, as
    // the last argument of a comparison, and may still read w afterwards.
    std::string Close() {
        w.Close();
        return w.GeoJSON;
    }
};

}  // namespace

// Written by hand from the format.
TEST(GISWriterGeoJSON, InMemoryPointText) {
    Mem m(otPoint, {{"ID", gfInteger}, {"NAME", gfChar}});
    // The attributes come as one comma-separated record in field order. The value of the character
    // field is quoted in the record and in the JSON, the integer in neither.
    m.w.AddPoint(7.5, 43.25, "1,\"A\"");
    m.w.AddPoint(-1, 2, "2,\"B\"");
    EXPECT_EQ(Head +
                  "{\"type\":\"Feature\",\"properties\":{\"ID\":1,\"NAME\":\"A\"},\"geometry\":{\"type\":\"Point\","
                  "\"coordinates\":[7.5,43.25]}},{\"type\":\"Feature\",\"properties\":{\"ID\":2,\"NAME\":\"B\"},"
                  "\"geometry\":{\"type\":\"Point\",\"coordinates\":[-1,2]}}]}",
              m.Close());
    EXPECT_EQ(2, m.w.WrittenRecords());
}

// The crs member stands before the features array, so epsg has to be set before StartHeader. The
// layer has no features and still gets a complete, empty array.
TEST(GISWriterGeoJSON, OtherEPSGAddsNamedCrs) {
    TGISWriterGeoJSON w;
    w.epsg = 25832;
    w.StartHeader(0, otPoint);
    w.Close();
    EXPECT_EQ("{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"EPSG:25832\"}},"
              "\"features\":[]}",
              w.GeoJSON);
}

TEST(GISWriterGeoJSON, TextEscaping) {
    Mem m(otPoint, {{"NAME", gfChar}});
    // Inside a quoted value a doubled quote means one quote, so the text is a"b/c\é, a tab, y and
    // an emoji. The emoji is U+1F600, beyond four hex digits, and becomes a surrogate pair:
    // 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200
    // give DE00.
    m.w.AddPoint(0, 0, "\"a\"\"b/c\\é\ty😀\"");
    EXPECT_EQ(Head +
                  "{\"type\":\"Feature\",\"properties\":{\"NAME\":\"a\\\"b\\/c\\\\\\u00E9\\ty\\uD83D\\uDE00\"},"
                  "\"geometry\":{\"type\":\"Point\",\"coordinates\":[0,0]}}]}",
              m.Close());
    // Control characters with a short JSON escape use it, others get four hex digits. 0x7F is
    // escaped too, while its neighbour ~ (0x7E) passes unchanged, which pins the upper end of the
    // plain range.
    EXPECT_EQ("\\b\\t\\n\\f\\r\\u0001\\u007F~", GeoJSONEscape("\b\t\n\f\r\x01\x7F~"));
}

// Dates and times converted and quoted; logical values as quoted strings.
TEST(GISWriterGeoJSON, DateTimeAndLogicalValues) {
    Mem m(otNone, {{"D", gfDate}, {"T", gfTime}, {"DT", gfDateTime}, {"L", gfLogical}, {"M", gfLogical}});
    // The digits are cut by position: 081500250 is 08, 15, 00 and 250 milliseconds. Announcing
    // zero parts gives a null geometry.
    m.w.AddObject(0, false, "20240131,081500250,20240131081500250,Y,n");
    EXPECT_EQ(Head +
                  "{\"type\":\"Feature\",\"properties\":{\"D\":\"2024-01-31\",\"T\":\"08:15:00.250\","
                  "\"DT\":\"2024-01-31T08:15:00.250\",\"L\":\"true\",\"M\":\"false\"},\"geometry\":null}]}",
              m.Close());
}

TEST(GISWriterGeoJSON, PolylineText) {
    Mem m(otPline, {});
    // The first argument announces the number of parts. One part gives a LineString, two give a
    // MultiLineString with one more bracket level, and none gives a null geometry.
    m.w.AddObject(1, false, "");
    m.w.AddSection(0, Seg({{0, 0}, {1, 1}}));
    m.w.AddObject(2, false, "");
    m.w.AddSection(0, Seg({{0, 0}, {1, 1}}));
    m.w.AddSection(1, Seg({{2, 2}, {3, 3.5}}));
    m.w.AddObject(0, false, "");
    EXPECT_EQ(Head +
                  "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"LineString\",\"coordinates\":"
                  "[[0,0],[1,1]]}},"
                  "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"MultiLineString\","
                  "\"coordinates\":[[[0,0],[1,1]],[[2,2],[3,3.5]]]}},"
                  "{\"type\":\"Feature\",\"properties\":{},\"geometry\":null}]}",
              m.Close());
}

TEST(GISWriterGeoJSON, RegionText) {
    const std::string r1 = "[[0,0],[0,1],[1,1],[1,0],[0,0]]";
    const std::string r2 = "[[2,0],[2,1],[3,1],[3,0],[2,0]]";
    const std::string hole = "[[0.25,0.25],[0.5,0.25],[0.5,0.5],[0.25,0.25]]";
    const auto Hole = Seg({{0.25, 0.25}, {0.5, 0.25}, {0.5, 0.5}, {0.25, 0.25}});
    // Adds no brackets of its own around coords, so the caller supplies the nesting: a Polygon is
    // a list of rings, a MultiPolygon a list of such lists.
    auto feature = [](const std::string& type, const std::string& coords) {
        return "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"" + type +
               "\",\"coordinates\":" + coords + "}}";
    };
    Mem m(otRegion, {});
    // The index given to AddSection tells the role of a ring: zero or negative starts a new
    // polygon, positive is a hole in the polygon before it. In these calls its absolute value is
    // the position of the part, hence 0, 1, -2 for the last object.
    m.w.AddObject(1, false, "");  // a polygon
    m.w.AddSection(0, Square(0, 0, 1));
    m.w.AddObject(2, false, "");  // a polygon with a hole
    m.w.AddSection(0, Square(0, 0, 1));
    m.w.AddSection(1, Hole);
    // The second argument asks for a MultiPolygon whatever the number of rings, so this single
    // ring is nested one level deeper than in the first object.
    m.w.AddObject(1, true, "");  // a multi-polygon of one ring
    m.w.AddSection(0, Square(0, 0, 1));
    m.w.AddObject(2, true, "");  // two polygons
    m.w.AddSection(0, Square(0, 0, 1));
    m.w.AddSection(-1, Square(2, 0, 1));
    m.w.AddObject(3, true, "");  // a polygon with a hole, then another
    m.w.AddSection(0, Square(0, 0, 1));
    m.w.AddSection(1, Hole);
    m.w.AddSection(-2, Square(2, 0, 1));
    EXPECT_EQ(Head + feature("Polygon", "[" + r1 + "]") + "," + feature("Polygon", "[" + r1 + "," + hole + "]") +
                  "," + feature("MultiPolygon", "[[" + r1 + "]]") + "," +
                  feature("MultiPolygon", "[[" + r1 + "],[" + r2 + "]]") + "," +
                  feature("MultiPolygon", "[[" + r1 + "," + hole + "],[" + r2 + "]]") + "]}",
              m.Close());
}

// A region announced as one polygon that brings a second outer ring would be
// a Polygon with a stray ring; it is written as a MultiPolygon.
TEST(GISWriterGeoJSON, SecondOuterRingMakesAMultiPolygon) {
    Mem m(otRegion, {});
    m.w.AddObject(2, false, "");
    m.w.AddSection(0, Square(0, 0, 1));
    // The negative index marks a further outer ring; with 1 the same square would count as a hole
    // of the first.
    m.w.AddSection(-1, Square(2, 0, 1));
    EXPECT_EQ(Head +
                  "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"MultiPolygon\",\"coordinates\":"
                  "[[[[0,0],[0,1],[1,1],[1,0],[0,0]]],[[[2,0],[2,1],[3,1],[3,0],[2,0]]]]}}]}",
              m.Close());
}

// JSON has no NaN or infinity: a coordinate that is not a finite number is
// refused with a clear error. A point is not written; a line or region
// feature already begun is finished without geometry, so the document
// stays valid JSON.
TEST(GISWriterGeoJSON, NonFiniteCoordinatesAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Mem p(otPoint, {{"ID", gfInteger}});
    // Valid points before and after the refused ones show that the writer stays usable and that no
    // stray comma or half feature remains between them.
    p.w.AddPoint(1, 2, "1");
    ExpectThrowMessage<EInvalidParameter>([&] { p.w.AddPoint(nan, 2, "2"); },
                                          "GeoJSON cannot hold the coordinate NAN");
    // The bad value is now y, so both axes are covered, and the sign of the infinity has to appear
    // in the message.
    ExpectThrowMessage<EInvalidParameter>([&] { p.w.AddPoint(3, -inf, "3"); },
                                          "GeoJSON cannot hold the coordinate -INF");
    p.w.AddPoint(4, 5, "4");
    EXPECT_EQ(Head +
                  "{\"type\":\"Feature\",\"properties\":{\"ID\":1},\"geometry\":{\"type\":\"Point\","
                  "\"coordinates\":[1,2]}},{\"type\":\"Feature\",\"properties\":{\"ID\":4},\"geometry\":"
                  "{\"type\":\"Point\",\"coordinates\":[4,5]}}]}",
              p.Close());

    Mem l(otPline, {});
    l.w.AddObject(2, false, "");
    l.w.AddSection(0, Seg({{0, 0}, {1, 1}}));
    // The first part was accepted already, yet the whole feature loses its geometry: keeping that
    // part alone would silently turn a two-part line into a shorter one.
    ExpectThrowMessage<EInvalidParameter>([&] { l.w.AddSection(1, Seg({{2, 2}, {inf, 3}})); },
                                          "GeoJSON cannot hold the coordinate INF");
    l.w.AddObject(1, false, "");
    l.w.AddSection(0, Seg({{0, 0}, {1, 1}}));
    EXPECT_EQ(Head +
                  "{\"type\":\"Feature\",\"properties\":{},\"geometry\":null},"
                  "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"LineString\","
                  "\"coordinates\":[[0,0],[1,1]]}}]}",
              l.Close());

    Mem r(otRegion, {});
    r.w.AddObject(1, false, "");
    ExpectThrowMessage<EInvalidParameter>([&] { r.w.AddSection(0, Seg({{0, 0}, {0, nan}, {1, 1}, {0, 0}})); },
                                          "GeoJSON cannot hold the coordinate NAN");
    EXPECT_EQ(Head + "{\"type\":\"Feature\",\"properties\":{},\"geometry\":null}]}", r.Close());
}

// Numbers are written as they come when they are JSON numbers; an empty
// number is null (it gave invalid JSON); other number texts are mended or refused.
TEST(GISWriterGeoJSON, NumberValues) {
    // Mending edits the text and does not reformat the number, so exponents and trailing zeros
    // survive: +1.50 loses just its sign. JSON allows no leading zeros, so 007 becomes 7, while
    // 00.0 keeps the one zero it needs before the point.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"12", "12"},       {"-0.125", "-0.125"}, {"1E-6", "1E-6"}, {"2.5e+10", "2.5e+10"}, {"", "null"},
        {" ", "null"},      {"NaN", "null"},      {"-INF", "null"}, {"Infinity", "null"},   {"007", "7"},
        {"+1.50", "1.50"},  {".5", "0.5"},        {"-5.", "-5"},    {"-0", "-0"},           {"00.0", "0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, GeoJSONNumber(c.in, "F")) << "'" << c.in << "'";
    // A decimal comma, an exponent without digits and hexadecimal are refused, not cut down to the
    // part that could be read.
    for (const char* bad : {"abc", "1,5", "1e", "--1", ".", "+", "0x10", "1.2.3"}) {
        try {
            GeoJSONNumber(bad, "VALUE");
            // Reached when nothing was thrown; the output names the text that was wrongly
            // accepted.
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ("'" + std::string(bad) + "' is not a valid number for field VALUE", e.what());
        }
    }

    Mem m(otPoint, {{"ID", gfInteger}, {"V", gfFloat}});
    // A quoted empty value in a number field counts as an empty number and becomes null.
    m.w.AddPoint(1, 2, "\"\",007");
    // A refused value raises before anything of the feature is written.
    EXPECT_THROW(m.w.AddPoint(1, 2, "1,abc"), EConvertError);
    EXPECT_EQ(Head +
                  "{\"type\":\"Feature\",\"properties\":{\"ID\":null,\"V\":7},\"geometry\":{\"type\":\"Point\","
                  "\"coordinates\":[1,2]}}]}",
              m.Close());
    EXPECT_EQ(1, m.w.WrittenRecords());
    // The helper takes the document text itself here, not a path.
    const auto read = gistest::ReadWithOgr(m.w.GeoJSON);
    ASSERT_TRUE(read.Opened) << read.Error;
    ASSERT_EQ(1u, read.Features.size());
    // The null member reads back as a field that is not set, which differs from zero.
    EXPECT_FALSE(read.Features[0].IsSet[0]);
    EXPECT_EQ("7", read.Features[0].Values[1]);
}

TEST(GISWriterGeoJSON, FieldNamesAreEscaped) {
    // An unescaped quote in the name would end the JSON member name early.
    Mem m(otPoint, {{"a\"b", gfInteger}});
    m.w.AddPoint(0, 0, "1");
    EXPECT_EQ(Head +
                  "{\"type\":\"Feature\",\"properties\":{\"a\\\"b\":1},\"geometry\":{\"type\":\"Point\","
                  "\"coordinates\":[0,0]}}]}",
              m.Close());
}

TEST(GISWriterGeoJSON, FileOutput) {
    TempDir dir;
    TGISWriterGeoJSON w;
    // The name is given without an extension; the writer appends .geojson.
    w.FileName = dir / "f";
    w.StartHeader(1, otPoint);
    w.AddField("NAME", gfChar, 10, 0);
    w.AddPoint(1, 2, "\"Zürich\"");
    w.Close();
    EXPECT_EQ("", w.GeoJSON);
    // The file starts directly with the JSON text, without a byte order mark, and ü is written as
    // an escape.
    EXPECT_EQ(Head +
                  "{\"type\":\"Feature\",\"properties\":{\"NAME\":\"Z\\u00FCrich\"},\"geometry\":{\"type\":\"Point\","
                  "\"coordinates\":[1,2]}}]}",
              ReadFile(dir / "f.geojson"));
}

// Drop discards the output: the file goes and no document is left.
TEST(GISWriterGeoJSON, DropLeavesNoDocument) {
    TempDir dir;
    TGISWriterGeoJSON f;
    f.FileName = dir / "d";
    f.StartHeader(0, otPoint);
    f.AddPoint(1, 2, "");
    // Called in the middle of the document, with no Close before it.
    f.Drop();
    EXPECT_FALSE(Exists(dir / "d.geojson"));

    TGISWriterGeoJSON m;
    m.StartHeader(0, otPoint);
    m.AddPoint(1, 2, "");
    m.Drop();
    EXPECT_EQ("", m.GeoJSON);
}

TEST(GISWriterGeoJSON, FactoryMakesTheGeoJSONWriter) {
    auto w = TGISWriter::GetGISObject(gfGeoJSON);
    EXPECT_NE(nullptr, dynamic_cast<TGISWriterGeoJSON*>(w.get()));
}

// --- GDAL round trip -----------------------------------------------------

class GeoJSONRoundTrip : public ::testing::TestWithParam<std::tuple<TObjectTypes, bool>> {};

// Runs once for each pair of geometry kind and output mode, using the writer through its base
// class as the factory returns it.
TEST_P(GeoJSONRoundTrip, GDALReadsTheSampleLayer) {
    const auto [kind, inMemory] = GetParam();
    TempDir dir;
    const auto layer = gistest::MakeSampleLayer(kind, 65001);
    auto w = TGISWriter::GetGISObject(gfGeoJSON);
    // Leaving FileName unset is what selects memory output.
    if (!inMemory) w->FileName = dir / "sample";
    gistest::WriteSampleLayer(*w, layer);
    w->Close();

    const auto read = gistest::ReadWithOgr(inMemory ? w->GeoJSON : dir / "sample.geojson");
    ASSERT_TRUE(read.Opened) << read.Error;
    EXPECT_EQ("GeoJSON", read.DriverName);
    ExpectSampleFeatures(layer, read, kind, 1e-12);
    // Failed EXPECT checks do not end the test, and the loop indexes read.Features by record
    // number, so it must not run after a mismatch.
    if (HasFailure()) return;
    for (size_t i = 0; i < layer.Records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const auto& rec = layer.Records[i];
        const auto& f = read.Features[i];
        switch (kind) {
            case otPoint:
                EXPECT_EQ(wkbPoint, f.GeomType) << f.Wkt;
                break;
            case otPline:
                // The number of parts decides for lines, but for regions below it is the
                // MultiPolygon flag, since several rings may be one polygon with holes.
                EXPECT_EQ(rec.Parts.size() == 1 ? wkbLineString : wkbMultiLineString, f.GeomType) << f.Wkt;
                break;
            default:
                EXPECT_EQ(rec.MultiPolygon ? wkbMultiPolygon : wkbPolygon, f.GeomType) << f.Wkt;
                break;
        }
    }
}

std::string GeoJSONCaseName(const ::testing::TestParamInfo<GeoJSONRoundTrip::ParamType>& info) {
    static const char* kinds[] = {"Pline", "Region", "Point"};
    return std::string(kinds[std::get<0>(info.param)]) + (std::get<1>(info.param) ? "InMemory" : "File");
}

// Three kinds times two modes give six cases, with names such as PointInMemory. GoogleTest needs
// these names to be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(, GeoJSONRoundTrip,
                         ::testing::Combine(::testing::Values(otPoint, otPline, otRegion), ::testing::Bool()),
                         GeoJSONCaseName);
