/*
 * Checks TGISWriterGML2, which writes two files per layer: the features as .xml and their schema
 * as .xsd. The text tests assemble the expected files from helpers for the fixed parts and compare
 * them whole. The schema can be read once the last announced field is added, but the .xml is read
 * after Close, when the bounding box near its start has its final values. The closing suite lets
 * GDAL read a sample layer back with the help of the schema.
 */
#include <gtest/gtest.h>

#include "gis/giswriter_text_test_util.h"
#include "gis/tarnex_giswriter_gml.h"

using namespace tarnex;
using namespace tarnex::texttest;

namespace {

// Uses layer both as the element name in the namespace and as the schema's file name. It therefore
// fits layers whose file name is already a valid XML name; the test with the name "1 road&co"
// searches for fragments instead.
std::string XmlHead(const std::string& layer) {
    const std::string ns = "http://www.kelvane.net/tarnex/" + layer;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Features xmlns=\"" + ns +
           "\" xmlns:gml=\"http://www.opengis.net/gml\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:schemaLocation=\"" + ns + " " + layer + ".xsd\">";
}

// Takes the numbers as text, lowest corner first, because the exact digits and their width are
// part of what is checked.
std::string Box(const char* x1, const char* y1, const char* x2, const char* y2) {
    return std::string("<gml:boundedBy><gml:Box><gml:coord><gml:X>") + x1 + "</gml:X><gml:Y>" + y1 +
           "</gml:Y></gml:coord><gml:coord><gml:X>" + x2 + "</gml:X><gml:Y>" + y2 +
           "</gml:Y></gml:coord></gml:Box></gml:boundedBy>";
}

// Ends inside the open sequence of the layer type. The caller appends one element per field, then
// _SHAPE_, then XsdTail. The target namespace must equal the default namespace in XmlHead, or the
// features would not belong to this schema.
std::string XsdHead(const std::string& layer) {
    const std::string ns = "http://www.kelvane.net/tarnex/" + layer;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><schema targetNamespace=\"" + ns + "\" xmlns:wfs=\"" + ns +
           "\" xmlns:gml=\"http://www.opengis.net/gml\" xmlns=\"http://www.w3.org/2001/XMLSchema\" "
           "elementFormDefault=\"qualified\"><import namespace=\"http://www.opengis.net/gml\" "
           "schemaLocation=\"http://schemas.opengis.net/gml/2.1.2/feature.xsd\"/>"
           "<element name=\"Features\" type=\"wfs:featuresType\" substitutionGroup=\"gml:_FeatureCollection\"/>"
           "<complexType name=\"featuresType\"><complexContent><extension "
           "base=\"gml:AbstractFeatureCollectionType\"/></complexContent></complexType>"
           "<element name=\"" + layer + "\" type=\"wfs:" + layer + "Type\" substitutionGroup=\"gml:_Feature\"/>"
           "<complexType name=\"" + layer + "Type\"><complexContent><extension base=\"gml:AbstractFeatureType\">"
           "<sequence>";
}

// Closes the five elements XsdHead leaves open, from the sequence out to the schema.
const std::string XsdTail = "</sequence></extension></complexContent></complexType></schema>";

}  // namespace

// Written by hand from the format: two points with two fields; the box is
// patched to the extremes, 16 characters each.
TEST(GISWriterGML2, PointLayerText) {
    TempDir dir;
    TGISWriterGML2 w;
    w.FileName = dir / "pts";
    // The announced count tells the writer which AddField is the last: with 2, the second one
    // completes the .xsd, long before Close.
    w.StartHeader(2, otPoint);
    w.AddField("ID", gfInteger, 10, 0);
    w.AddField("NAME", gfChar, 20, 0);
    // The schema is complete after the last field.
    EXPECT_EQ(BOM + XsdHead("pts") +
                  "<element name=\"ID\" type=\"integer\"/><element name=\"NAME\" type=\"string\"/>"
                  "<element name=\"_SHAPE_\" type=\"gml:PointPropertyType\"/>" + XsdTail,
              ReadFile(dir / "pts.xsd"));
    // The ampersand must become an entity in XML, while the ü of the next record stays as plain
    // UTF-8, unlike in the GeoJSON output.
    w.AddPoint(7.5, 43.25, "1,\"A&B\"");
    w.AddPoint(-1, 2, "2,\"Zürich\"");
    w.Close();
    EXPECT_EQ(2, w.WrittenRecords());
    // The points (7.5, 43.25) and (-1, 2) give the corners (-1, 2) and (7.5, 43.25). The constant
    // width lets the box be overwritten without moving the text behind it, so decimals give way to
    // a sign or a second digit: 14 for 7.5, 13 for -1 and 43.25.
    EXPECT_EQ(BOM + XmlHead("pts") +
                  Box("-1.0000000000000", "2.00000000000000", "7.50000000000000", "43.2500000000000") +
                  "<gml:featureMember><pts><ID>1</ID><NAME>A&amp;B</NAME><_SHAPE_><gml:Point srsName = "
                  "'epsg:4326'><gml:coordinates>7.5,43.25</gml:coordinates></gml:Point></_SHAPE_></pts>"
                  "</gml:featureMember>"
                  "<gml:featureMember><pts><ID>2</ID><NAME>Zürich</NAME><_SHAPE_><gml:Point srsName = "
                  "'epsg:4326'><gml:coordinates>-1,2</gml:coordinates></gml:Point></_SHAPE_></pts>"
                  "</gml:featureMember></Features>",
              ReadFile(dir / "pts.xml"));
}

// One MultiPolygon of two polygon members, the first with a hole; a logical
// T is 1; a date of 7 characters is nil.
TEST(GISWriterGML2, RegionText) {
    TempDir dir;
    TGISWriterGML2 w;
    w.FileName = dir / "reg";
    // Set before the header like the other settings; it shows up in the srsName of the geometry.
    w.epsg = 25832;
    w.StartHeader(2, otRegion);
    w.AddField("OK", gfLogical, 1, 0);
    w.AddField("DAY", gfDate, 8, 0);
    // A full date has eight digits. The value is not refused but written as xsi:nil, which is why
    // the schema must declare the date element nillable.
    w.AddObject(3, true, "T,2024013");
    w.AddSection(0, Square(0, 0, 1));
    w.AddSection(1, Seg({{0.25, 0.25}, {0.5, 0.25}, {0.5, 0.5}, {0.25, 0.25}}));
    // A negative index closes the polygon with the hole and starts another polygonMember; a
    // positive one would add a second inner boundary.
    w.AddSection(-2, Square(2, 0, 1));
    w.Close();
    EXPECT_EQ(BOM + XsdHead("reg") +
                  "<element name=\"OK\" type=\"boolean\"/><element name=\"DAY\" type=\"date\" nillable=\"true\"/>"
                  "<element name=\"_SHAPE_\" type=\"gml:MultiPolygonPropertyType\"/>" + XsdTail,
              ReadFile(dir / "reg.xsd"));
    // The box covers both squares, x from 0 to 3 and y from 0 to 1. In rings a blank follows every
    // pair, the last included, whereas the coordinates of a point end without one.
    EXPECT_EQ(BOM + XmlHead("reg") +
                  Box("0.00000000000000", "0.00000000000000", "3.00000000000000", "1.00000000000000") +
                  "<gml:featureMember><reg><OK>1</OK><DAY xsi:nil=\"true\"/><_SHAPE_>"
                  "<gml:MultiPolygon srsName = 'epsg:25832'>"
                  "<gml:polygonMember><gml:Polygon><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>"
                  "0,0 0,1 1,1 1,0 0,0 </gml:coordinates></gml:LinearRing></gml:outerBoundaryIs>"
                  "<gml:innerBoundaryIs><gml:LinearRing><gml:coordinates>0.25,0.25 0.5,0.25 0.5,0.5 0.25,0.25 "
                  "</gml:coordinates></gml:LinearRing></gml:innerBoundaryIs></gml:Polygon></gml:polygonMember>"
                  "<gml:polygonMember><gml:Polygon><gml:outerBoundaryIs><gml:LinearRing><gml:coordinates>"
                  "2,0 2,1 3,1 3,0 2,0 </gml:coordinates></gml:LinearRing></gml:outerBoundaryIs></gml:Polygon>"
                  "</gml:polygonMember></gml:MultiPolygon></_SHAPE_></reg></gml:featureMember></Features>",
              ReadFile(dir / "reg.xml"));
}

// A polyline layer: two parts in one MultiLineString; an object without
// parts keeps an empty geometry property; the box stays zero without
// coordinates.
TEST(GISWriterGML2, PolylineTextAndEmptyBox) {
    TempDir dir;
    {
        // The inner scope ends this writer before the second case declares another w.
        TGISWriterGML2 w;
        w.FileName = dir / "l";
        w.StartHeader(1, otPline);
        w.AddField("T", gfTime, 9, 0);
        w.AddObject(2, false, "081500250");
        w.AddSection(0, Seg({{0, 0}, {1, 1}}));
        w.AddSection(1, Seg({{2, 2}, {3, 3.5}}));
        // The quoted empty time becomes nil, and with no parts the _SHAPE_ element is still
        // written, just without content.
        w.AddObject(0, false, "\"\"");
        w.Close();
        EXPECT_EQ(BOM + XmlHead("l") +
                      Box("0.00000000000000", "0.00000000000000", "3.00000000000000", "3.50000000000000") +
                      "<gml:featureMember><l><T>08:15:00.250</T><_SHAPE_><gml:MultiLineString srsName = "
                      "'epsg:4326'><gml:lineStringMember><gml:LineString><gml:coordinates>0,0 1,1 "
                      "</gml:coordinates></gml:LineString></gml:lineStringMember><gml:lineStringMember>"
                      "<gml:LineString><gml:coordinates>2,2 3,3.5 </gml:coordinates></gml:LineString>"
                      "</gml:lineStringMember></gml:MultiLineString></_SHAPE_></l></gml:featureMember>"
                      "<gml:featureMember><l><T xsi:nil=\"true\"/><_SHAPE_></_SHAPE_></l></gml:featureMember>"
                      "</Features>",
                  ReadFile(dir / "l.xml"));
    }
    TGISWriterGML2 w;
    w.FileName = dir / "e";
    w.StartHeader(1, otPline);
    w.AddField("A", gfInteger, 5, 0);
    // Closed without an object, so no coordinate ever reached the box; it has to show zeros and
    // not some starting extreme.
    w.Close();
    EXPECT_EQ(BOM + XmlHead("e") +
                  Box("0.00000000000000", "0.00000000000000", "0.00000000000000", "0.00000000000000") +
                  "</Features>",
              ReadFile(dir / "e.xml"));
}

// Layer and field names that are no XML names are made valid, the same way
// in the schema and in the features; GDAL reads the file with its schema.
TEST(GISWriterGML2, NamesAreMadeValidXMLNames) {
    TempDir dir;
    TGISWriterGML2 w;
    w.FileName = dir / "1 road&co";
    w.StartHeader(4, otPoint);
    w.AddField("Road name", gfChar, 20, 0);
    w.AddField("1st", gfInteger, 5, 0);
    w.AddField("A&B", gfFloat, 8, 2);
    w.AddField("Größe", gfChar, 5, 0);
    // Blank and ampersand turn into underscores, and since an XML name cannot start with a digit,
    // one more goes in front: "1 road&co" gives _1_road_co.
    EXPECT_EQ("_1_road_co", w.LayerElement());
    // The names are ready once the fields are added. Größe stays as it is, because XML names may
    // contain letters outside ASCII.
    EXPECT_EQ((std::vector<std::string>{"Road_name", "_1st", "A_B", "Größe"}), w.FieldElements());
    w.AddPoint(1, 2, "\"Main St\",7,1.5,\"ok\"");
    w.Close();
    // The files keep the name that was asked for; the mended name is used inside them.
    const std::string xsd = ReadFile(dir / "1 road&co.xsd");
    EXPECT_NE(std::string::npos, xsd.find("<element name=\"_1_road_co\" type=\"wfs:_1_road_coType\""));
    EXPECT_NE(std::string::npos, xsd.find("<element name=\"Road_name\" type=\"string\"/><element name=\"_1st\" "
                                          "type=\"integer\"/><element name=\"A_B\" type=\"double\"/><element "
                                          "name=\"Größe\" type=\"string\"/>"));
    const std::string xml = ReadFile(dir / "1 road&co.xml");
    // schemaLocation is a blank-separated pair of namespace and location. The location must lead
    // to the real file, so it carries the original name, with blank and ampersand percent-encoded
    // to keep the pair intact.
    EXPECT_NE(std::string::npos, xml.find("xsi:schemaLocation=\"http://www.kelvane.net/tarnex/_1_road_co "
                                          "1%20road%26co.xsd\""));
    EXPECT_NE(std::string::npos, xml.find("<_1_road_co><Road_name>Main St</Road_name><_1st>7</_1st><A_B>1.5</A_B>"
                                          "<Größe>ok</Größe><_SHAPE_>"));
    const auto read = gistest::ReadWithOgr(dir / "1 road&co.xml");
    ASSERT_TRUE(read.Opened) << read.Error;
    EXPECT_EQ("_1_road_co", read.LayerName);
    // The geometry property _SHAPE_ is not counted among the attribute fields.
    ASSERT_EQ(4u, read.Fields.size());
    EXPECT_EQ("Road_name", read.Fields[0].Name);
    // The values are compared as text below, so the integer and real types declared by the schema
    // are checked separately here.
    EXPECT_EQ(OFTInteger, read.Fields[1].Type);
    EXPECT_EQ(OFTReal, read.Fields[2].Type);
    ASSERT_EQ(1u, read.Features.size());
    EXPECT_EQ((std::vector<std::string>{"Main St", "7", "1.5", "ok"}), read.Features[0].Values);
}

// A control character cannot stand in XML 1.0 at all, escaped or not: it is
// replaced, and GDAL reads the file. A point layer given an object with parts
// writes the feature without geometry (its schema promises a point).
TEST(GISWriterGML2, ControlCharactersAndObjectsInAPointLayer) {
    TempDir dir;
    TGISWriterGML2 w;
    w.FileName = dir / "c";
    w.StartHeader(1, otPoint);
    w.AddField("NAME", gfChar, 20, 0);
    // The blank after \x1B matters: a hex escape takes as many hex digits as follow, so a b
    // directly behind it would become part of the escape.
    w.AddPoint(1, 2, "\"a\x01\x1B b\"");
    w.AddObject(1, false, "\"c\"");
    w.AddSection(0, Seg({{5, 5}, {6, 6}}));
    w.Close();
    const std::string xml = ReadFile(dir / "c.xml");
    // Two control characters give two replacement characters, so the length of the text in
    // characters is kept.
    EXPECT_NE(std::string::npos, xml.find("<NAME>a\uFFFD\uFFFD b</NAME>"));
    // The attribute survives although the geometry is left out.
    EXPECT_NE(std::string::npos, xml.find("<c><NAME>c</NAME><_SHAPE_></_SHAPE_></c>"));
    const auto read = gistest::ReadWithOgr(dir / "c.xml");
    ASSERT_TRUE(read.Opened) << read.Error;
    ASSERT_EQ(2u, read.Features.size());
    EXPECT_EQ("a\uFFFD\uFFFD b", read.Features[0].Values[0]);
    EXPECT_EQ("", read.Features[1].Wkt);
}

TEST(GISWriterGML2, WithoutFieldsTheSchemaIsComplete) {
    TempDir dir;
    TGISWriterGML2 w;
    w.FileName = dir / "n";
    w.StartHeader(0, otPoint);
    // With zero fields no AddField will come to complete the schema, so it must be whole right
    // after StartHeader.
    EXPECT_EQ(BOM + XsdHead("n") + "<element name=\"_SHAPE_\" type=\"gml:PointPropertyType\"/>" + XsdTail,
              ReadFile(dir / "n.xsd"));
    w.AddPoint(3, 4, "");
    w.Close();
    const auto read = gistest::ReadWithOgr(dir / "n.xml");
    ASSERT_TRUE(read.Opened) << read.Error;
    ASSERT_EQ(1u, read.Features.size());
    EXPECT_EQ("POINT (3 4)", read.Features[0].Wkt);
}

TEST(GISWriterGML2, WrongValueCountLeavesNoHalfFeature) {
    TempDir dir;
    TGISWriterGML2 w;
    w.FileName = dir / "c";
    w.StartHeader(2, otPoint);
    w.AddField("A", gfInteger, 5, 0);
    w.AddField("B", gfInteger, 5, 0);
    // Three values meet two fields. The count has to be checked before the feature is opened, or
    // the file would keep a started featureMember.
    EXPECT_THROW(w.AddPoint(1, 1, "1,2,3"), Exception);
    w.Close();
    // The writer can still be closed normally after the error, and the file then holds no feature.
    EXPECT_EQ(std::string::npos, ReadFile(dir / "c.xml").find("featureMember"));
}

TEST(GISWriterGML2, DropRemovesBothFiles) {
    TempDir dir;
    TGISWriterGML2 w;
    w.FileName = dir / "d";
    w.StartHeader(1, otPoint);
    w.AddField("A", gfInteger, 5, 0);
    // By now both files are under way: the last AddField completed the schema and a feature has
    // been added. Drop has to remove the pair.
    w.AddPoint(1, 2, "1");
    w.Drop();
    EXPECT_FALSE(Exists(dir / "d.xml"));
    EXPECT_FALSE(Exists(dir / "d.xsd"));
}

TEST(GISWriterGML2, FactoryMakesTheGMLWriter) {
    auto w = TGISWriter::GetGISObject(gfGML2);
    // The factory returns the base type, so the cast is what proves the concrete class.
    EXPECT_NE(nullptr, dynamic_cast<TGISWriterGML2*>(w.get()));
}

// --- GDAL round trip -----------------------------------------------------

class GMLRoundTrip : public ::testing::TestWithParam<TObjectTypes> {};

// Runs once per geometry kind, and to a file in each case.
TEST_P(GMLRoundTrip, GDALReadsTheSampleLayer) {
    const TObjectTypes kind = GetParam();
    TempDir dir;
    const auto layer = gistest::MakeSampleLayer(kind, 65001);
    auto w = TGISWriter::GetGISObject(gfGML2);
    w->FileName = dir / "sample";
    gistest::WriteSampleLayer(*w, layer);
    w->Close();

    // With a schema GDAL takes the fields from it and skips its scan of the
    // features, which is where it would find the srsName of the geometries.
    const char* const options[] = {"FORCE_SRS_DETECTION=YES", nullptr};
    // The .xsd lies beside this file under the same base name, and the writer must be closed
    // before GDAL opens the pair.
    const auto read = gistest::ReadWithOgr(dir / "sample.xml", 0, options);
    ASSERT_TRUE(read.Opened) << read.Error;
    EXPECT_EQ("GML", read.DriverName);
    // The layer takes its name from the file name, which is already a valid XML name.
    EXPECT_EQ("sample", read.LayerName);
    EXPECT_NE(std::string::npos, read.SrsWkt.find("4326")) << read.SrsWkt;
    // Field names and types come from the schema.
    ExpectSampleFeatures(layer, read, kind, 1e-12);
    // The loop indexes read.Features by record number, so it must not run when the comparison
    // above has failed.
    if (HasFailure()) return;
    for (size_t i = 0; i < layer.Records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const auto& rec = layer.Records[i];
        const auto& f = read.Features[i];
        // Indexed by kind, in the order line, region, point. Lines and regions read back as multi
        // geometries even with a single part, unlike in GeoJSON.
        const OGRwkbGeometryType geom[] = {wkbMultiLineString, wkbMultiPolygon, wkbPoint};
        EXPECT_EQ(geom[kind], f.GeomType) << f.Wkt;
        if (kind == otRegion) {
            int polygons = 0;
            // Adds one for each outer ring, whose index is zero or negative. Parts with the
            // indexes 0, 1 and -2 give two polygons, the ring with index 1 being a hole.
            for (const auto& part : rec.Parts) polygons += part.Index <= 0;
            EXPECT_EQ(polygons, f.PolygonCount) << f.Wkt;
        }
    }
}

std::string GMLCaseName(const ::testing::TestParamInfo<TObjectTypes>& info) {
    // The order must follow the numeric values of TObjectTypes, as for the geometry types in the
    // test above.
    static const char* kinds[] = {"Pline", "Region", "Point"};
    return kinds[info.param];
}

// With the empty prefix the cases are called GMLRoundTrip.GDALReadsTheSampleLayer/Point, and
// likewise for Pline and Region.
INSTANTIATE_TEST_SUITE_P(, GMLRoundTrip, ::testing::Values(otPoint, otPline, otRegion), GMLCaseName);
