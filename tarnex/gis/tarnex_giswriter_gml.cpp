/*
 * Writes a layer as two files side by side, a feature collection and the XML schema that describes
 * it. StartHeader opens both and writes their heads, and the schema is completed and closed as
 * soon as the last declared field is known. Features then go out through AddPoint, or through
 * WriteObjectHeader followed by one WriteSection per part. The element names settled for layer and
 * fields are shared by schema and features, so the two files agree. The bounds grow with each
 * coordinate written and are put into the file's head by Close, after the stream is shut.
 */
#include "gis/tarnex_giswriter_gml.h"

#include <filesystem>

#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_giswriter_xml.h"
#include "gis/tarnex_textfilewriter.h"

namespace tarnex {

namespace {

constexpr std::string_view GMLNamespace = "http://www.opengis.net/gml";
// Handed to XMLNames as a name already taken, so that no field element can collide with the
// geometry element. The tags themselves are spelled out as literals below, so a change here has to
// be made there too.
constexpr std::string_view ShapeElement = "_SHAPE_";

const char* SchemaType(TGISField f) {
    switch (f) {
        case gfChar: return "string";
        case gfInteger:
        case gfSmallInt: return "integer";
        case gfDecimal:
        case gfFloat: return "double";
        case gfDate: return "date";
        case gfLogical: return "boolean";
        case gfTime: return "time";
        case gfDateTime: return "dateTime";
        case gfInt64: return "long";
    }
    return "string";
}

// Must cover the types for which WriteValues can write xsi:nil, since a validating reader accepts
// that attribute only on elements declared nillable.
bool Nillable(TGISField f) { return f == gfDate || f == gfTime || f == gfDateTime; }

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares
// TTextFileWriter, and unique_ptr needs the complete type to delete it.
TGISWriterGML2::TGISWriterGML2() = default;
TGISWriterGML2::~TGISWriterGML2() = default;

// Raises when no output is open, which is the case before StartHeader and after Close or Drop.
void TGISWriterGML2::Out(std::string_view s) {
    if (!FOutGML) throw Exception(GISWriterNotOpenMessage);
    FOutGML->write(std::string(s));
}

void TGISWriterGML2::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    TGISWriter::StartHeader(NumFields, ObjectTypes);
    FFieldNames.clear();
    // Only the last path component counts: maps/roads gives roads. The raw name is kept for
    // schemaLocation, which must match the file on disk, while the namespace uses the element
    // name.
    const std::string layerFile = std::filesystem::path(FileName).filename().string();
    // "Features" is the collection element; a layer of that name moves aside.
    FFileName2 = XMLNames({layerFile}, {"Features"})[0];
    const std::string ns = std::string(GMLNamespacePrefix) + URIEscape(FFileName2);

    FOutGML = std::make_unique<TTextFileWriter>(FileName + ".xml", 65001, true);
    // Set as soon as the first file exists, so that Drop still cleans up if opening the second one
    // raises.
    FCreated = true;
    FOutXSD = std::make_unique<TTextFileWriter>(FileName + ".xsd", 65001, true);

    Out("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    // The namespace of the layer is the default one here, so the layer and field elements need no
    // prefix yet match the schema's targetNamespace.
    Out("<Features xmlns=\"" + ns + "\" xmlns:gml=\"" + std::string(GMLNamespace) +
        "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"" + ns + " " +
        URIEscape(layerFile) + ".xsd\">");
    // Placeholder box: the bounds are known only after the last feature. Close has the numbers
    // replaced by way of the X and Y tags, so their spelling here and in that call must stay the
    // same.
    Out("<gml:boundedBy><gml:Box>");
    Out("<gml:coord><gml:X>0.00000000000000</gml:X><gml:Y>0.00000000000000</gml:Y></gml:coord>");
    Out("<gml:coord><gml:X>0.00000000000000</gml:X><gml:Y>0.00000000000000</gml:Y></gml:coord>");
    Out("</gml:Box></gml:boundedBy>");

    auto& x = *FOutXSD;
    x.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // The default namespace of this file is XML Schema itself; the layer's own types are therefore
    // referred to with the wfs prefix, bound to the target namespace.
    x.write("<schema targetNamespace=\"" + ns + "\" xmlns:wfs=\"" + ns + "\" xmlns:gml=\"" + std::string(GMLNamespace) +
            "\" xmlns=\"http://www.w3.org/2001/XMLSchema\" elementFormDefault=\"qualified\">");
    x.write("<import namespace=\"" + std::string(GMLNamespace) +
            "\" schemaLocation=\"http://schemas.opengis.net/gml/2.1.2/feature.xsd\"/>");
    x.write("<element name=\"Features\" type=\"wfs:featuresType\" substitutionGroup=\"gml:_FeatureCollection\"/>");
    x.write("<complexType name=\"featuresType\"><complexContent>"
            "<extension base=\"gml:AbstractFeatureCollectionType\"/></complexContent></complexType>");
    // Membership in the gml:_Feature group is what allows the layer element to stand inside
    // gml:featureMember.
    x.write("<element name=\"" + FFileName2 + "\" type=\"wfs:" + FFileName2 +
            "Type\" substitutionGroup=\"gml:_Feature\"/>");
    // The sequence stays open here; FinishSchema adds the field and geometry elements and closes
    // it.
    x.write("<complexType name=\"" + FFileName2 + "Type\"><complexContent>"
            "<extension base=\"gml:AbstractFeatureType\"><sequence>");
    // Without fields the schema is complete at once.
    if (NumFields == 0) FinishSchema();
}

void TGISWriterGML2::AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) {
    TGISWriter::AddField(FieldName, Field, Width, decimals);
    if (FWrittenFields == FNumFields) FinishSchema();
}

// The field elements are written once all names are known, so that a name
// made valid cannot clash with a later one.
void TGISWriterGML2::FinishSchema() {
    // The writer is released at the end of this method, so a further call finds nothing to do and
    // cannot write the elements twice.
    if (!FOutXSD) return;
    std::vector<std::string> raw;
    // FFieldInfo counts from 1, while raw, FFieldNames and FSL count from 0: field 1 has its name
    // in FFieldNames[0].
    for (int32_t i = 1; i <= FNumFields; ++i) raw.push_back(FFieldInfo[i].Name);
    FFieldNames = XMLNames(raw, {std::string(ShapeElement)});
    auto& x = *FOutXSD;
    for (int32_t i = 1; i <= FNumFields; ++i) {
        const TGISField t = FFieldInfo[i].FieldType;
        x.write("<element name=\"" + FFieldNames[i - 1] + "\" type=\"" + SchemaType(t) + "\"" +
                (Nillable(t) ? " nillable=\"true\"" : "") + "/>");
    }
    // The geometry element comes after the fields because an XML Schema sequence fixes the order,
    // and features write their values before _SHAPE_. A layer of kind otNone has the element in
    // neither file.
    switch (FObjectTypes) {
        case otPline:
            x.write("<element name=\"_SHAPE_\" type=\"gml:MultiLineStringPropertyType\"/>");
            break;
        case otRegion:
            x.write("<element name=\"_SHAPE_\" type=\"gml:MultiPolygonPropertyType\"/>");
            break;
        case otPoint:
            x.write("<element name=\"_SHAPE_\" type=\"gml:PointPropertyType\"/>");
            break;
        case otNone:
            break;
    }
    x.write("</sequence></extension></complexContent></complexType></schema>");
    FOutXSD->Close();
    FOutXSD.reset();
}

// FSL holds the object's values: split before anything of the feature is
// written, so a wrong value count leaves no half feature behind.
void TGISWriterGML2::WriteValues() {
    // This method runs once per feature, from AddPoint or WriteObjectHeader and not from
    // WriteSection, so an object of three parts is recorded once.
    RecordWritten();
    for (int32_t i = 1; i <= FNumFields; ++i) {
        const std::string& name = FFieldNames[i - 1];
        const std::string& v = FSL[i - 1];
        const TGISField t = FFieldInfo[i].FieldType;
        std::string content;
        bool nil = false;
        switch (t) {
            case gfLogical:
                content = IsTrueText(v) ? "1" : "0";
                break;
            case gfDate:
                // Only the length decides: a text of 8 characters is formatted, while an empty one
                // or one of 10 becomes nil. Times need 9 characters and date-times 17 in the same
                // way.
                if (v.size() == 8) content = FormatDateText(v); else nil = true;
                break;
            case gfTime:
                if (v.size() == 9) content = FormatTimeText(v); else nil = true;
                break;
            case gfDateTime:
                if (v.size() == 17) content = FormatDateTimeText(v); else nil = true;
                break;
            default:
                content = XMLText(v);
                break;
        }
        if (nil)
            Out("<" + name + " xsi:nil=\"true\"/>");
        else
            Out("<" + name + ">" + content + "</" + name + ">");
    }
}

void TGISWriterGML2::AddPoint(double X, double Y, const std::string& Attrib) {
    if (FObjectTypes != otPoint) return;
    // Until the last field is added FinishSchema has not filled FFieldNames, and WriteValues would
    // index past its end.
    if (FWrittenFields < FNumFields) throw Exception(GISWriterFieldsMissingMessage);
    // Comes before the first output, so an error in the attribute text leaves the file as it was.
    SplitAttributes(Attrib);
    Out("<gml:featureMember>");
    Out("<" + FFileName2 + ">");
    WriteValues();
    Out("<_SHAPE_>");
    Out("<gml:Point srsName = 'epsg:" + std::to_string(epsg) + "'>");
    Out("<gml:coordinates>" + FloatToStrInvariant(X) + "," + FloatToStrInvariant(Y) + "</gml:coordinates>");
    Out("</gml:Point>");
    Out("</_SHAPE_>");
    Out("</" + FFileName2 + ">");
    Out("</gml:featureMember>");
    ExtendBounds(X, Y);
}

void TGISWriterGML2::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    TGISWriter::WriteObjectHeader(NumParts, Attrib);
    SplitAttributes(Attrib);
    Out("<gml:featureMember>");
    Out("<" + FFileName2 + ">");
    WriteValues();
    // Whatever opens _SHAPE_ here must close it: the branch below for a feature without geometry,
    // or WriteSection after the last part.
    if (FObjectTypes != otNone) Out("<_SHAPE_>");
    Fprevious = false;
    // Parts have a geometry only in line and region layers; elsewhere the
    // feature is written without one.
    FGeometry = NumParts > 0 && (FObjectTypes == otPline || FObjectTypes == otRegion);
    // The feature is completed at once, with an empty _SHAPE_ unless the layer is otNone.
    // FGeometry stays false, so WriteSection writes nothing for its parts.
    if (!FGeometry) {
        if (FObjectTypes != otNone) Out("</_SHAPE_>");
        Out("</" + FFileName2 + ">");
        Out("</gml:featureMember>");
        return;
    }
    // The multi form is used even for a single part, because the schema declares the geometry with
    // the multi types.
    if (FObjectTypes == otPline)
        Out("<gml:MultiLineString srsName = 'epsg:" + std::to_string(epsg) + "'>");
    else
        Out("<gml:MultiPolygon srsName = 'epsg:" + std::to_string(epsg) + "'>");
}

// Builds the GML 2 default notation, a comma within a point and a blank after it: the points (1,2)
// and (3,4) give "1,2 3,4 ". The bounds are extended on the way.
void TGISWriterGML2::WriteCoordinates(const TFloatPointArrayEx& SegList) {
    std::string c = "<gml:coordinates>";
    for (int32_t i = 0; i < SegList.Count; ++i) {
        const TFloatPoint& p = SegList.Pnt[i];
        c += FloatToStrInvariant(p.x);
        c += ',';
        c += FloatToStrInvariant(p.y);
        c += ' ';
        ExtendBounds(p);
    }
    c += "</gml:coordinates>";
    Out(c);
}

void TGISWriterGML2::WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) {
    TGISWriter::WriteSection(Index, SegList);
    // The base call above still sees the part, even when nothing is written for it.
    if (!FGeometry) return;
    if (FObjectTypes == otRegion) {
        // The first ring of an object always opens a polygon, whatever its index.
        const bool outer = Index <= 0 || !Fprevious;
        // Index values 0, 1, 0 give two polygons: the first ring opens one, the second becomes a
        // hole in it, and the third closes it and opens the next.
        if (outer) {
            if (Fprevious) Out("</gml:Polygon></gml:polygonMember>");
            Out("<gml:polygonMember><gml:Polygon><gml:outerBoundaryIs>");
            Fprevious = true;
        } else {
            Out("<gml:innerBoundaryIs>");
        }
        Out("<gml:LinearRing>");
        WriteCoordinates(SegList);
        Out("</gml:LinearRing>");
        // Ends only the boundary. The polygon stays open, since a later ring may be a hole in it.
        Out(outer ? "</gml:outerBoundaryIs>" : "</gml:innerBoundaryIs>");
    } else {
        Out("<gml:lineStringMember><gml:LineString>");
        WriteCoordinates(SegList);
        Out("</gml:LineString></gml:lineStringMember>");
    }
    // After the last announced part everything still open is closed, from the inside out. In a
    // region layer a polygon is certainly open here, as the first ring opened one.
    if (FWrittenParts == FNumParts) {
        if (FObjectTypes == otRegion)
            Out("</gml:Polygon></gml:polygonMember></gml:MultiPolygon>");
        else
            Out("</gml:MultiLineString>");
        Out("</_SHAPE_>");
        Out("</" + FFileName2 + ">");
        Out("</gml:featureMember>");
        Fprevious = false;
        FGeometry = false;
    }
}

void TGISWriterGML2::Close() {
    TGISWriter::Close();
    if (FOutXSD) {
        FOutXSD->Close();
        FOutXSD.reset();
    }
    // Makes a second Close, or one after Drop, harmless: the closing tag is written once.
    if (!Fopen || !FOutGML) return;
    Out("</Features>");
    // The file is closed before its head is patched, because the patch works on the file by its
    // extension and not through this stream.
    FOutGML->Close();
    FOutGML.reset();
    Fopen = false;
    // The box keeps its zero placeholders when nothing had coordinates.
    if (FXMinG <= FXMaxG)
        PatchBoundsInHeader(".xml", "<gml:X>", "<gml:Y>", "<gml:X>", "<gml:Y>");
}

void TGISWriterGML2::Drop() {
    // The base version is named explicitly; this class's own Close would finish the collection.
    TGISWriter::Close();
    for (auto* w : {&FOutGML, &FOutXSD}) {
        if (!*w) continue;
        try {
            (*w)->Close();
        } catch (const std::exception&) {
            // The file goes anyway.
        }
        w->reset();
    }
    Fopen = false;
    // Only files this writer created: a Drop before StartHeader, or after a
    // refused one, leaves an older file of the same name alone.
    if (!FCreated) return;
    // Cleared so that a repeated Drop deletes nothing. Close leaves the flag set, so a Drop after
    // Close still removes the finished files.
    FCreated = false;
    // With an error code, remove reports a missing or locked file without raising.
    std::error_code ec;
    std::filesystem::remove(FileName + ".xml", ec);
    std::filesystem::remove(FileName + ".xsd", ec);
}

}  // namespace tarnex
