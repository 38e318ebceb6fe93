/*
 * Drives the GPX writer through its public calls and checks the resulting file in two ways:
 * against text spelled out by hand, and by reading it back through GDAL. A run sets FileName,
 * calls StartHeader with the field count and object kind, adds that many fields, then adds points
 * or objects and closes. The file is read after Close, because the bounds near its top depend on
 * all the points that follow. The round trips write a shared sample layer and compare geometry and
 * values record by record.
 */
#include <gtest/gtest.h>

#include "gis/giswriter_text_test_util.h"
#include "gis/tarnex_giswriter_gpx.h"

using namespace tarnex;
using namespace tarnex::texttest;

namespace {

// The metadata line has to follow the root element directly. The closing </gpx> is not part of
// this text; the tests append it without a line end, so a stray line break at the end of the file
// fails them.
const std::string Head = CRLF(
    {"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
     "<gpx version=\"1.1\" creator=\"tarnex4\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
     "xmlns:tarnex4=\"http://www.kelvane.net/xmlschemas/tarnex4\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
     "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">"});

// The numbers are passed as text so that a test fixes their exact digits. Every number used here
// is 16 characters wide, sign and point included: 43.25 gets 13 decimals, 7.5 gets 14 and -1 gets
// 13. The line therefore has the same length whatever the extremes are.
std::string Bounds(const char* x1, const char* y1, const char* x2, const char* y2) {
    return std::string("<metadata><bounds minlon=\"") + x1 + "\" minlat=\"" + y1 + "\" maxlon=\"" + x2 +
           "\" maxlat=\"" + y2 + "\"/></metadata>\r\n";
}

const std::string ZeroBounds =
    Bounds("0.00000000000000", "0.00000000000000", "0.00000000000000", "0.00000000000000");

}  // namespace

// Written by hand from the format: two waypoints with one field; the bounds
// hold the extremes after Close.
TEST(GISWriterGPX, WaypointText) {
    TempDir dir;
    TGISWriterGPX w;
    // The name is given without an extension; the writer appends .gpx, as the ReadFile call below
    // shows.
    w.FileName = dir / "pts";
    w.StartHeader(1, otPoint);
    w.AddField("NAME", gfChar, 20, 0);
    // Values come as one comma-separated string with text in double quotes. The quotes do not
    // reach the file, and & is escaped to &amp;.
    w.AddPoint(7.5, 43.25, "\"A&B\"");
    w.AddPoint(-1, 2, "\"Zürich\"");
    w.Close();
    EXPECT_EQ(2, w.WrittenRecords());
    // Each extreme is searched for on its own: the minimum -1, 2 comes from the second point and
    // the maximum 7.5, 43.25 from the first. The bounds use padded numbers, while the waypoint
    // attributes use the short form.
    EXPECT_EQ(BOM + Head + Bounds("-1.0000000000000", "2.00000000000000", "7.50000000000000", "43.2500000000000") +
                  CRLF({"<wpt lon=\"7.5\" lat=\"43.25\">", "  <extensions>", "    <tarnex4:NAME>A&amp;B</tarnex4:NAME>",
                        "  </extensions>", "</wpt>", "<wpt lon=\"-1\" lat=\"2\">", "  <extensions>",
                        "    <tarnex4:NAME>Zürich</tarnex4:NAME>", "  </extensions>", "</wpt>"}) +
                  "</gpx>",
              ReadFile(dir / "pts.gpx"));
}

// A one-part polyline of 3 points is one route (lon and lat are decimals, so
// a tiny value is written without exponent). A two-part object is written
// as one route per part with the same values; an object without parts as a
// route without points. Each object counts once.
TEST(GISWriterGPX, RouteText) {
    TempDir dir;
    TGISWriterGPX w;
    w.FileName = dir / "r";
    w.StartHeader(2, otPline);
    w.AddField("DAY", gfDate, 8, 0);
    w.AddField("OK", gfLogical, 1, 0);
    // A date of eight digits is written with dashes, so 20240131 becomes 2024-01-31, and y counts
    // as true.
    w.AddObject(1, false, "20240131,y");
    w.AddSection(0, Seg({{-1, 2}, {1.5, 2.5}, {0.000001, -3}}));
    // Seven digits make no date, so the text 2024013 is passed through unchanged instead of being
    // cut up or dropped. The logical value 0 gives False.
    w.AddObject(2, false, "2024013,0");
    w.AddSection(0, Seg({{5, 5}, {6, 6}}));
    w.AddSection(1, Seg({{7, 7}, {8, 8}}));
    // With zero parts no AddSection call follows, so AddObject alone has to bring out the complete
    // route. The date field holds plain text here, which is escaped like any other value.
    w.AddObject(0, false, "\"<x>\",T");
    w.Close();
    // Four routes are in the file, but the count is of objects, and the second object accounts for
    // two of the routes.
    EXPECT_EQ(3, w.WrittenRecords());
    // The bounds span all parts of all objects: -1 and -3 come from the first object, 8 and 8 from
    // the second part of the second one.
    EXPECT_EQ(BOM + Head + Bounds("-1.0000000000000", "-3.0000000000000", "8.00000000000000", "8.00000000000000") +
                  CRLF({"<rte>", "  <extensions>", "    <tarnex4:DAY>2024-01-31</tarnex4:DAY>",
                        "    <tarnex4:OK>True</tarnex4:OK>", "  </extensions>",
                        "  <rtept lon=\"-1\" lat=\"2\">", "  </rtept>",
                        "  <rtept lon=\"1.5\" lat=\"2.5\">", "  </rtept>",
                        "  <rtept lon=\"0.000001\" lat=\"-3\">", "  </rtept>", "</rte>",
                        "<rte>", "  <extensions>", "    <tarnex4:DAY>2024013</tarnex4:DAY>",
                        "    <tarnex4:OK>False</tarnex4:OK>", "  </extensions>",
                        "  <rtept lon=\"5\" lat=\"5\">", "  </rtept>", "  <rtept lon=\"6\" lat=\"6\">", "  </rtept>",
                        "</rte>",
                        "<rte>", "  <extensions>", "    <tarnex4:DAY>2024013</tarnex4:DAY>",
                        "    <tarnex4:OK>False</tarnex4:OK>", "  </extensions>",
                        "  <rtept lon=\"7\" lat=\"7\">", "  </rtept>", "  <rtept lon=\"8\" lat=\"8\">", "  </rtept>",
                        "</rte>",
                        "<rte>", "  <extensions>", "    <tarnex4:DAY>&lt;x&gt;</tarnex4:DAY>",
                        "    <tarnex4:OK>True</tarnex4:OK>", "  </extensions>", "</rte>"}) +
                  "</gpx>",
              ReadFile(dir / "r.gpx"));
}

// Polygons have no place in this writer, and the refusal must come before anything is created on
// disk.
TEST(GISWriterGPX, RegionWriterIsRefusedWithoutFile) {
    TempDir dir;
    TGISWriterGPX w;
    w.FileName = dir / "x";
    try {
        w.StartHeader(1, otRegion);
        // FAIL returns from the test body instead of throwing, so the handler below does not
        // mistake it for the writer's exception.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ("GPX format do not support polygon output", e.what());
    }
    EXPECT_FALSE(Exists(dir / "x.gpx"));
    // Closing after the refusal must be harmless and must not produce the file late.
    w.Close();
    EXPECT_FALSE(Exists(dir / "x.gpx"));
}

// Drop removes only what the writer created: after a refused StartHeader an
// older file of the same name stays.
TEST(GISWriterGPX, DropAfterRefusalLeavesOlderFile) {
    TempDir dir;
    { std::ofstream(dir / "x.gpx") << "older"; }
    // The stream above was a temporary in its own block, so "older" is flushed to disk before the
    // writer is used.
    TGISWriterGPX w;
    w.FileName = dir / "x";
    EXPECT_THROW(w.StartHeader(0, otRegion), Exception);
    w.Drop();
    EXPECT_EQ("older", ReadFile(dir / "x.gpx"));
}

// Without a point there are no extremes, and the bounds must read as zeros, not as the start
// values of a minimum and maximum search. The file is still complete, with root element and
// closing tag.
TEST(GISWriterGPX, NoPointKeepsZeroBounds) {
    TempDir dir;
    TGISWriterGPX w;
    w.FileName = dir / "e";
    w.StartHeader(0, otPoint);
    w.Close();
    EXPECT_EQ(BOM + Head + ZeroBounds + "</gpx>", ReadFile(dir / "e.gpx"));
}

// Field names become element names: names that are no XML names are made
// valid, and GDAL reads the file.
TEST(GISWriterGPX, FieldNamesAreMadeValidXMLNames) {
    TempDir dir;
    TGISWriterGPX w;
    w.FileName = dir / "n";
    w.StartHeader(3, otPoint);
    // The three names cover three cases: a space becomes an underscore, a leading digit gets an
    // underscore in front (1st gives _1st), and a character that is not allowed in a name is
    // replaced (A&B gives A_B).
    w.AddField("Road name", gfChar, 20, 0);
    w.AddField("1st", gfInteger, 5, 0);
    w.AddField("A&B", gfChar, 5, 0);
    w.AddPoint(1, 2, "\"Main St\",7,x");
    w.Close();
    const std::string text = ReadFile(dir / "n.gpx");
    EXPECT_NE(std::string::npos, text.find(CRLF({"    <tarnex4:Road_name>Main St</tarnex4:Road_name>",
                                                 "    <tarnex4:_1st>7</tarnex4:_1st>",
                                                 "    <tarnex4:A_B>x</tarnex4:A_B>"})));
    // The second argument picks the GDAL layer: 0 is the waypoints and 1 the routes, as the layer
    // names checked in the round trips confirm.
    const auto read = gistest::ReadWithOgr(dir / "n.gpx", 0);
    ASSERT_TRUE(read.Opened) << read.Error;
    ASSERT_EQ(1u, read.Features.size());
}

TEST(GISWriterGPX, DropRemovesTheFile) {
    TempDir dir;
    TGISWriterGPX w;
    w.FileName = dir / "d";
    w.StartHeader(0, otPoint);
    // No field was announced, so the value string is empty.
    w.AddPoint(1, 2, "");
    // Drop is called without a Close before it, so it has to let go of the open file itself and
    // then delete it.
    w.Drop();
    EXPECT_FALSE(Exists(dir / "d.gpx"));
}

TEST(GISWriterGPX, FactoryMakesTheGPXWriter) {
    auto w = TGISWriter::GetGISObject(gfGPX);
    EXPECT_NE(nullptr, dynamic_cast<TGISWriterGPX*>(w.get()));
}

// --- GDAL round trip -----------------------------------------------------

namespace {

// GDAL names an extension field after its element, the prefix joined by "_".
int ExtensionField(const gistest::OgrLayer& l, const std::string& name) { return l.FieldIndex("tarnex4_" + name); }

// GDAL guesses the types of extension fields from their values.
void ExpectExtensionTypes(const gistest::OgrLayer& l) {
    // Dates and times are written as formatted text, so GDAL is expected to report them as
    // strings, while plain numbers become integer or real fields.
    const std::pair<const char*, OGRFieldType> types[] = {
        {"ID", OFTInteger}, {"VALUE", OFTReal}, {"NAME", OFTString}, {"DAY", OFTString}, {"TIME", OFTString}};
    for (const auto& [name, type] : types) {
        const int i = ExtensionField(l, name);
        // The index is used in the next line, so it must not be negative. A fatal assertion leaves
        // only this helper; the calling test goes on.
        ASSERT_GE(i, 0) << name;
        EXPECT_EQ(type, l.Fields[i].Type) << name;
    }
}

// Gives the text expected in the file for a sample value. Dates and times go through the same kind
// of formatting as in the writer; other values must come back exactly as they went in.
std::string GpxValue(const gistest::SampleField& f, const std::string& v) {
    if (f.Type == gfDate) return FormatDateText(v);
    if (f.Type == gfTime) return FormatTimeText(v);
    return v;
}

}  // namespace

TEST(GPXRoundTrip, GDALReadsWaypoints) {
    TempDir dir;
    const auto layer = gistest::MakeSampleLayer(otPoint, 65001);
    auto w = TGISWriter::GetGISObject(gfGPX);
    w->FileName = dir / "sample";
    gistest::WriteSampleLayer(*w, layer);
    w->Close();

    const auto read = gistest::ReadWithOgr(dir / "sample.gpx", 0);
    ASSERT_TRUE(read.Opened) << read.Error;
    EXPECT_EQ("GPX", read.DriverName);
    EXPECT_EQ("waypoints", read.LayerName);
    ExpectExtensionTypes(read);
    // The loop indexes both lists with the same i, so a different count has to stop the test here.
    ASSERT_EQ(layer.Records.size(), read.Features.size());
    for (size_t i = 0; i < layer.Records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const auto& rec = layer.Records[i];
        const auto& f = read.Features[i];
        EXPECT_EQ(wkbPoint, f.GeomType);
        ASSERT_EQ(1u, f.Parts.size());
        EXPECT_DOUBLE_EQ(rec.Point.x, f.Parts[0][0].x);
        EXPECT_DOUBLE_EQ(rec.Point.y, f.Parts[0][0].y);
        for (size_t k = 0; k < layer.Fields.size(); ++k) {
            // Fields are looked up by name, because the GDAL layer also carries the standard GPX
            // fields and the positions differ from the sample layer.
            const int fi = ExtensionField(read, layer.Fields[k].Name);
            ASSERT_GE(fi, 0) << layer.Fields[k].Name;
            EXPECT_EQ(GpxValue(layer.Fields[k], rec.Values[k]), f.Values[fi]) << layer.Fields[k].Name;
        }
    }
}

// Every part of a polyline object is a route of its own with the object's values.
TEST(GPXRoundTrip, GDALReadsRoutes) {
    TempDir dir;
    const auto layer = gistest::MakeSampleLayer(otPline, 65001);
    auto w = TGISWriter::GetGISObject(gfGPX);
    w->FileName = dir / "sample";
    gistest::WriteSampleLayer(*w, layer);
    w->Close();
    EXPECT_EQ(3, w->WrittenRecords());

    const auto read = gistest::ReadWithOgr(dir / "sample.gpx", 1);
    ASSERT_TRUE(read.Opened) << read.Error;
    EXPECT_EQ("routes", read.LayerName);
    ExpectExtensionTypes(read);
    // Runs on across records, since one record may use up several routes. With parts 1, 2, 1 the
    // third record would start at route 3.
    size_t route = 0;
    for (size_t i = 0; i < layer.Records.size(); ++i) {
        const auto& rec = layer.Records[i];
        for (const auto& part : rec.Parts) {
            SCOPED_TRACE("record " + std::to_string(i) + " route " + std::to_string(route));
            ASSERT_LT(route, read.Features.size());
            const auto& f = read.Features[route++];
            EXPECT_EQ(wkbLineString, f.GeomType) << f.Wkt;
            ASSERT_EQ(1u, f.Parts.size());
            ASSERT_EQ(part.Points.size(), f.Parts[0].size());
            for (size_t k = 0; k < part.Points.size(); ++k) {
                EXPECT_DOUBLE_EQ(part.Points[k].x, f.Parts[0][k].x);
                EXPECT_DOUBLE_EQ(part.Points[k].y, f.Parts[0][k].y);
            }
            for (size_t k = 0; k < layer.Fields.size(); ++k) {
                const int fi = ExtensionField(read, layer.Fields[k].Name);
                ASSERT_GE(fi, 0) << layer.Fields[k].Name;
                EXPECT_EQ(GpxValue(layer.Fields[k], rec.Values[k]), f.Values[fi]) << layer.Fields[k].Name;
            }
        }
    }
    // Every route read must have been matched by a part; a surplus route at the end would go
    // unnoticed without this check.
    EXPECT_EQ(route, read.Features.size());
}
