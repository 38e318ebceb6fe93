/*
 * Checks the KML writer by comparing whole files or fragments with hand-written text, and by
 * letting both of GDAL's KML drivers read a sample layer back. A run sets FileName, calls
 * StartHeader with the field count and kind, adds the fields, then the objects, and closes before
 * the file is read. Attribute values have no elements of their own: they sit as "NAME: value<br>"
 * pieces in the description, so the round trip has to take that text apart again. Colours and
 * styles are covered by text tests alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "gis/giswriter_text_test_util.h"
#include "gis/tarnex_giswriter_kml.h"

using namespace tarnex;
using namespace tarnex::texttest;

namespace {

// These lines are the same for every kind of layer. The layer name and shared style that follow
// depend on the file and the kind, so the tests spell them out.
const std::string Head = CRLF({"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
                               "<kml xmlns=\"http://www.opengis.net/kml/2.2\">", "<Document>"});
const std::string Tail = CRLF({"</Document>", "</kml>"});

}  // namespace

// Written by hand from the format: two points with two fields.
TEST(GISWriterKML2, PointLayerText) {
    TempDir dir;
    TGISWriterKML2 w;
    w.FileName = dir / "pts";
    w.StartHeader(2, otPoint);
    w.AddField("ID", gfInteger, 10, 0);
    w.AddField("NAME", gfChar, 20, 0);
    w.AddPoint(7.5, 43.25, "1,\"A&B\"");
    w.AddPoint(-1, 2, "2,\"Zürich\"");
    w.Close();
    EXPECT_EQ(2, w.WrittenRecords());
    // The layer name is taken from the file name, and placemarks are numbered from 0. Values are
    // HTML inside the CDATA section, which is why & must still be written as &amp; there. KML
    // colours are ordered alpha, blue, green, red, so ff00ff00 is opaque green.
    const std::string expected =
        BOM + Head +
        CRLF({"<name>pts</name>", "<Style id=\"point\">", "<IconStyle>", "<color>ff00ff00</color>",
              "<scale>0.8</scale>", "<Icon>",
              "<href>http://maps.google.com/mapfiles/kml/shapes/placemark_circle.png</href>", "</Icon>",
              "</IconStyle>", "</Style>",
              "<Placemark>", "<name>Record: 0</name>", "<description>", "<![CDATA[ID: 1<br>NAME: A&amp;B<br>]]>",
              "</description>", "<styleUrl>#point</styleUrl>", "<Point>", "<coordinates>7.5,43.25,0</coordinates>",
              "</Point>", "</Placemark>",
              "<Placemark>", "<name>Record: 1</name>", "<description>", "<![CDATA[ID: 2<br>NAME: Zürich<br>]]>",
              "</description>", "<styleUrl>#point</styleUrl>", "<Point>", "<coordinates>-1,2,0</coordinates>",
              "</Point>", "</Placemark>"}) +
        Tail;
    EXPECT_EQ(expected, ReadFile(dir / "pts.kml"));
}

// A region object of two polygons, the first with a hole (Index 0, 1, -2),
// with the default brush.
TEST(GISWriterKML2, RegionWithTwoPolygonsText) {
    TempDir dir;
    TGISWriterKML2 w;
    w.FileName = dir / "reg";
    w.StartHeader(1, otRegion);
    w.AddField("ID", gfInteger, 10, 0);
    w.AddObject(3, true, "7");
    // Square lists its corners as (0,0), (0,1), (1,1), (1,0) and closes on (0,0), as the expected
    // coordinates show. Index 0 opens the first polygon.
    w.AddSection(0, Square(0, 0, 1));
    // A positive index makes the ring an inner boundary of the polygon that is still open, so no
    // </Polygon> may come before it.
    w.AddSection(1, Seg({{0.25, 0.25}, {0.5, 0.25}, {0.5, 0.5}, {0.25, 0.25}}));
    // An index below zero closes the open polygon and starts the next one, so this ring becomes an
    // outer boundary.
    w.AddSection(-2, Square(2, 0, 1));
    w.Close();
    // The fill 7fffffff is white at about half opacity. In polygons and lines each coordinate has
    // the height 0.00000 and a trailing blank, unlike the single points, whose height is a plain
    // 0.
    const std::string expected =
        BOM + Head +
        CRLF({"<name>reg</name>", "<Style id=\"region\">", "<LineStyle>", "<color>ff000000</color>",
              "<width>0</width>", "</LineStyle>", "<PolyStyle>", "<color>7fffffff</color>", "<outline>0</outline>",
              "</PolyStyle>", "</Style>",
              "<Placemark>", "<name>Record: 0</name>", "<styleUrl>#region</styleUrl>", "<description>",
              "<![CDATA[ID: 7<br>]]>", "</description>", "<MultiGeometry>",
              "<Polygon>", "<outerBoundaryIs>", "<LinearRing>",
              "<coordinates>0,0,0.00000 0,1,0.00000 1,1,0.00000 1,0,0.00000 0,0,0.00000 </coordinates>",
              "</LinearRing>", "</outerBoundaryIs>",
              "<innerBoundaryIs>", "<LinearRing>",
              "<coordinates>0.25,0.25,0.00000 0.5,0.25,0.00000 0.5,0.5,0.00000 0.25,0.25,0.00000 </coordinates>",
              "</LinearRing>", "</innerBoundaryIs>", "</Polygon>",
              "<Polygon>", "<outerBoundaryIs>", "<LinearRing>",
              "<coordinates>2,0,0.00000 2,1,0.00000 3,1,0.00000 3,0,0.00000 2,0,0.00000 </coordinates>",
              "</LinearRing>", "</outerBoundaryIs>", "</Polygon>", "</MultiGeometry>", "</Placemark>"}) +
        Tail;
    EXPECT_EQ(expected, ReadFile(dir / "reg.kml"));
}

// A red pen gives an inline style; a date of the wrong length gives no value;
// an object without parts is a placemark with name and description only.
TEST(GISWriterKML2, PolylineStylesValuesAndEmptyObject) {
    TempDir dir;
    TGISWriterKML2 w;
    w.FileName = dir / "lines";
    w.StartHeader(3, otPline);
    w.AddField("NAME", gfChar, 20, 0);
    w.AddField("DAY", gfDate, 8, 0);
    w.AddField("OK", gfLogical, 1, 0);
    // AddLine brings a complete object of one part with two points. Its pen is still the default,
    // so the placemark refers to the shared style.
    w.AddLine(0, 0, 1.5, -2, "\"x<y\",20240131,T");
    // The low byte of the pen colour is red, so 255 turns into FF0000FF in KML order. The pen is
    // changed between two objects and must affect only those added afterwards.
    w.Pen.Color = 255;
    // The date has seven digits and is left blank here, whereas the empty name is a valid empty
    // value; both show as a name with nothing behind it. The n gives False.
    w.AddObject(0, false, "\"\",2024013,n");
    w.Close();
    // Letter case tells the two styles apart: the shared style is written as ff0000ff and the
    // inline one as FF0000FF, though both mean the same red.
    const std::string expected =
        BOM + Head +
        CRLF({"<name>lines</name>", "<Style id=\"pline\">", "<LineStyle>", "<color>ff0000ff</color>",
              "<width>2</width>", "</LineStyle>", "</Style>",
              "<Placemark>", "<name>Record: 0</name>", "<styleUrl>#pline</styleUrl>", "<description>",
              "<![CDATA[NAME: x&lt;y<br>DAY: 2024-01-31<br>OK: True<br>]]>", "</description>", "<MultiGeometry>",
              "<LineString>", "<coordinates>0,0,0.00000 1.5,-2,0.00000 </coordinates>", "</LineString>",
              "</MultiGeometry>", "</Placemark>",
              "<Placemark>", "<name>Record: 1</name>", "<Style>", "<LineStyle>", "<color>FF0000FF</color>",
              "<width>2</width>", "</LineStyle>", "</Style>", "<description>",
              "<![CDATA[NAME: <br>DAY: <br>OK: False<br>]]>", "</description>", "</Placemark>"}) +
        Tail;
    EXPECT_EQ(expected, ReadFile(dir / "lines.kml"));
}

TEST(GISWriterKML2, RegionBrushColourGivesInlineStyle) {
    TempDir dir;
    TGISWriterKML2 w;
    w.FileName = dir / "b";
    // With no fields there is nothing to describe, so the expected text goes from </Style>
    // straight to <MultiGeometry> without a description element.
    w.StartHeader(0, otRegion);
    // The value already has blue, green and red in KML order, so only the opacity 7F is put in
    // front: 7FFF8040. The line style keeps its defaults.
    w.Brush.fg_color = 0x00FF8040;  // blue FF, green 80, red 40
    w.AddObject(1, false, "");
    w.AddSection(0, Square(0, 0, 1));
    w.Close();
    const std::string text = ReadFile(dir / "b.kml");
    EXPECT_NE(std::string::npos,
              text.find(CRLF({"<Placemark>", "<name>Record: 0</name>", "<Style>", "<LineStyle>",
                              "<color>ff000000</color>", "<width>0</width>", "</LineStyle>", "<PolyStyle>",
                              "<color>7FFF8040</color>", "<outline>0</outline>", "</PolyStyle>", "</Style>",
                              "<MultiGeometry>"})));
}

// Names from users are text in KML: escaped, so the file stays XML whatever
// they hold ("&" in the layer name, "<" and "]]>" in a field name).
TEST(GISWriterKML2, NamesAreEscaped) {
    TempDir dir;
    TGISWriterKML2 w;
    // The name on disk keeps & and the blank as they are; only the text inside the file is
    // escaped.
    w.FileName = dir / "a&b c";
    w.StartHeader(1, otPoint);
    w.AddField("Road <name>]]>", gfChar, 20, 0);
    w.AddPoint(1, 2, "\"v\"");
    w.Close();
    const std::string text = ReadFile(dir / "a&b c.kml");
    EXPECT_NE(std::string::npos, text.find("<name>a&amp;b c</name>\r\n"));
    // A raw "]]>" in the field name would end the CDATA section early. Written as "]]&gt;" it is
    // harmless, and the only real end mark is the one after the last <br>.
    EXPECT_NE(std::string::npos, text.find("<![CDATA[Road &lt;name&gt;]]&gt;: v<br>]]>\r\n"));
    // Each pass hides one driver so that the other has to read the file. A strict reader failing
    // on the escaped names would show here.
    for (const char* hidden : {"KML", "LIBKML"}) {
        auto read = ReadWithout(dir / "a&b c.kml", hidden);
        ASSERT_TRUE(read.Opened) << hidden << ": " << read.Error;
        ASSERT_EQ(1u, read.Features.size()) << hidden;
    }
}

TEST(GISWriterKML2, WrongValueCountLeavesNoHalfPlacemark) {
    TempDir dir;
    TGISWriterKML2 w;
    w.FileName = dir / "c";
    w.StartHeader(2, otPline);
    w.AddField("A", gfInteger, 5, 0);
    w.AddField("B", gfInteger, 5, 0);
    try {
        // One value is given for two fields. The count has to be checked before the placemark is
        // begun, since text already written would leave an element without its end.
        w.AddLine(0, 0, 1, 1, "1");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ("Number of values must match number of fields. NumVal = 1, NumFields = 2, string = \"1\"",
                     e.what());
    }
    // Close still finishes the file after the error, so the checks below look at a complete
    // document.
    w.Close();
    const std::string text = ReadFile(dir / "c.kml");
    EXPECT_EQ(std::string::npos, text.find("<Placemark>"));
    EXPECT_EQ(0, w.WrittenRecords());
}

TEST(GISWriterKML2, DropRemovesTheFile) {
    TempDir dir;
    TGISWriterKML2 w;
    w.FileName = dir / "d";
    w.StartHeader(0, otPoint);
    w.AddPoint(1, 2, "");
    // Makes sure the file is there first; otherwise the check after Drop would also pass if
    // nothing had ever been created.
    ASSERT_TRUE(Exists(dir / "d.kml"));
    w.Drop();
    EXPECT_FALSE(Exists(dir / "d.kml"));
}

TEST(GISWriterKML2, ObjectsBeforeStartHeaderRaise) {
    TGISWriterKML2 w;
    // Without StartHeader there is no open file and no object kind, so the call must raise instead
    // of writing nowhere.
    EXPECT_THROW(w.AddObject(0, false, ""), Exception);
}

TEST(GISWriterKML2, FactoryMakesTheKMLWriter) {
    auto w = TGISWriter::GetGISObject(gfKML2);
    EXPECT_NE(nullptr, dynamic_cast<TGISWriterKML2*>(w.get()));
}

// --- GDAL round trip -----------------------------------------------------

namespace {

// The description's "NAME: value<br>" pieces as (name, value) pairs. The
// CDATA section stands on a line of its own inside the description element;
// LIBKML keeps those line ends (insignificant in the HTML), the KML driver
// drops them.
std::vector<std::pair<std::string, std::string>> DescriptionValues(std::string d) {
    while (!d.empty() && (d.front() == '\n' || d.front() == '\r')) d.erase(0, 1);
    std::vector<std::pair<std::string, std::string>> out;
    size_t p = 0;
    while (true) {
        // Every piece ends in <br>, so whatever follows the last one, such as a line end kept by
        // the driver, is ignored. For "ID: 1<br>NAME: x<br>" the first <br> is at 5, the item is
        // "ID: 1", and the search goes on at 9.
        const size_t br = d.find("<br>", p);
        if (br == std::string::npos) break;
        const std::string item = d.substr(p, br - p);
        // The first ": " is the separator, so a value may contain another one but a field name may
        // not.
        const size_t colon = item.find(": ");
        // An item without a separator gives the whole text as name and an empty value. An item
        // such as "DAY: " also gives an empty value, since substr may start right at the end of
        // the string.
        out.emplace_back(item.substr(0, colon), colon == std::string::npos ? "" : item.substr(colon + 2));
        p = br + 4;
    }
    // Entities are left as they are: a value with & would come back as &amp; and not equal the
    // sample value.
    return out;
}

// The drivers need not agree on the case of field names, so both sides are lowered before
// comparing. Returns -1 if there is no such field.
int FieldIndexNoCase(const gistest::OgrLayer& l, std::string name) {
    auto lower = [](std::string s) {
        // tolower is undefined for negative values, so each byte is taken as unsigned char; UTF-8
        // bytes above 127 would otherwise be negative where char is signed.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    for (size_t i = 0; i < l.Fields.size(); ++i)
        if (lower(l.Fields[i].Name) == lower(name)) return static_cast<int>(i);
    return -1;
}

std::string KmlValue(const gistest::SampleField& f, const std::string& v) {
    if (f.Type == gfDate) return FormatDateText(v);
    if (f.Type == gfTime) return FormatTimeText(v);
    return v;
}

}  // namespace

// The parameters are the kind of object and the name of the driver to hide, so the file is read by
// the other driver.
class KMLRoundTrip : public ::testing::TestWithParam<std::tuple<TObjectTypes, const char*>> {};

TEST_P(KMLRoundTrip, GDALReadsTheSampleLayer) {
    const auto [kind, hidden] = GetParam();
    TempDir dir;
    const auto layer = gistest::MakeSampleLayer(kind, 65001);
    auto w = TGISWriter::GetGISObject(gfKML2);
    w->FileName = dir / "sample";
    gistest::WriteSampleLayer(*w, layer);
    w->Close();

    const auto read = ReadWithout(dir / "sample.kml", hidden);
    ASSERT_TRUE(read.Opened) << read.Error;
    // Proves that the hidden driver was really out of play. DriverName is a std::string, so this
    // compares the text and not pointers.
    EXPECT_NE(hidden, read.DriverName);
    ASSERT_EQ(layer.Records.size(), read.Features.size());
    const int nameField = FieldIndexNoCase(read, "Name");
    const int descField = FieldIndexNoCase(read, "Description");
    ASSERT_GE(nameField, 0);
    ASSERT_GE(descField, 0);
    for (size_t i = 0; i < layer.Records.size(); ++i) {
        SCOPED_TRACE(read.DriverName + " record " + std::to_string(i));
        const auto& rec = layer.Records[i];
        const auto& f = read.Features[i];
        EXPECT_EQ("Record: " + std::to_string(i), f.Values[nameField]);
        const auto values = DescriptionValues(f.Values[descField]);
        // Checked before the loop, which uses one index for the layer's fields, the record's
        // values and the parsed pieces.
        ASSERT_EQ(layer.Fields.size(), values.size()) << f.Values[descField];
        for (size_t k = 0; k < values.size(); ++k) {
            EXPECT_EQ(layer.Fields[k].Name, values[k].first);
            EXPECT_EQ(KmlValue(layer.Fields[k], rec.Values[k]), values[k].second);
        }
        // A point is treated as one part holding one point, so all three kinds share the
        // comparison below.
        std::vector<std::vector<TFloatPoint>> expected =
            kind == otPoint ? std::vector<std::vector<TFloatPoint>>{{rec.Point}} : gistest::SampleParts(rec);
        ASSERT_EQ(expected.size(), f.Parts.size()) << f.Wkt;
        for (size_t p = 0; p < expected.size(); ++p) {
            ASSERT_EQ(expected[p].size(), f.Parts[p].size()) << f.Wkt;
            for (size_t k = 0; k < expected[p].size(); ++k) {
                EXPECT_NEAR(expected[p][k].x, f.Parts[p][k].x, 1e-12);
                EXPECT_NEAR(expected[p][k].y, f.Parts[p][k].y, 1e-12);
            }
        }
        switch (kind) {
            case otPoint:
                EXPECT_EQ(wkbPoint, f.GeomType) << f.Wkt;
                break;
            case otPline:
                // The writer wraps lines in MultiGeometry even when there is only one part, so a
                // simple line string would be wrong here.
                EXPECT_EQ(wkbMultiLineString, f.GeomType) << f.Wkt;
                break;
            default: {
                EXPECT_EQ(wkbMultiPolygon, f.GeomType) << f.Wkt;
                int polygons = 0;
                // Adds 1 for each part that opens a polygon and 0 for a hole. The indexes 0, 1, -2
                // make two polygons.
                for (const auto& part : rec.Parts) polygons += part.Index <= 0;
                EXPECT_EQ(polygons, f.PolygonCount) << f.Wkt;
                break;
            }
        }
    }
}

// Builds the case name from the driver that reads, not from the one that is hidden: otPoint with
// "KML" hidden gives PointReadByLIBKML. Google Test needs these names to be unique and free of
// blanks.
std::string KMLCaseName(const ::testing::TestParamInfo<KMLRoundTrip::ParamType>& info) {
    // Indexed by the value of the enumerator, so the order must follow TObjectTypes: polyline 0,
    // region 1, point 2.
    static const char* kinds[] = {"Pline", "Region", "Point"};
    const bool libkml = std::string(std::get<1>(info.param)) == "KML";
    return std::string(kinds[std::get<0>(info.param)]) + (libkml ? "ReadByLIBKML" : "ReadByKML");
}

// Three kinds times two drivers make six cases. The prefix is left empty, so the suite appears
// under its plain name.
INSTANTIATE_TEST_SUITE_P(, KMLRoundTrip,
                         ::testing::Combine(::testing::Values(otPoint, otPline, otRegion),
                                            ::testing::Values("LIBKML", "KML")),
                         KMLCaseName);
