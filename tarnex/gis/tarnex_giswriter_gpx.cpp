/*
 * Writes points as waypoints and line parts as routes into a single file, line by line. For each
 * object the attribute text is split and turned into a block of extension lines first; only then
 * is anything written, and the block is repeated for each route of the object. WriteSection
 * therefore depends on the WriteObjectHeader before it. Bounds are gathered with the points and
 * replace the zeros in the metadata once Close has shut the file.
 */
#include "gis/tarnex_giswriter_gpx.h"

#include <charconv>
#include <filesystem>

#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_giswriter_xml.h"
#include "gis/tarnex_textfilewriter.h"

namespace tarnex {

namespace {

// lon and lat are xsd:decimal, which has no exponent: the few values whose
// shortest text is scientific (magnitude below 0.00001) are written in fixed
// notation instead.
std::string DecimalText(double v) {
    std::string s = FloatToStrInvariant(v);
    if (s.find('E') == std::string::npos) return s;
    // Large enough for any finite double: the smallest, near 5E-324, takes 326 characters in fixed
    // notation plus a sign. A value of 0.000005 comes out as just that.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : s;
}

// X is the longitude and Y the latitude; waypoints and route points share this text.
std::string PointAttributes(double X, double Y) {
    return "lon=\"" + DecimalText(X) + "\" lat=\"" + DecimalText(Y) + "\"";
}

}  // namespace

// Defined here, where TTextFileWriter is a complete type, as the unique_ptr member requires.
TGISWriterGPX::TGISWriterGPX() = default;
TGISWriterGPX::~TGISWriterGPX() = default;

void TGISWriterGPX::Line(std::string_view s) {
    if (!FOutGPX) throw Exception(GISWriterNotOpenMessage);
    FOutGPX->writeln(std::string(s));
}

void TGISWriterGPX::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    TGISWriter::StartHeader(NumFields, ObjectTypes);
    // Emptied so that MakeExtensions derives the names afresh from the fields of the new layer.
    FFieldNames.clear();
    if (ObjectTypes == otRegion) {
        // The base StartHeader has already run, so the open state is taken back before raising;
        // Close then has nothing to finish.
        Fopen = false;
        throw Exception("GPX format do not support polygon output");
    }
    FOutGPX = std::make_unique<TTextFileWriter>(FileName + ".gpx", 65001, true);
    FCreated = true;
    Line("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    Line("<gpx version=\"1.1\" creator=\"tarnex4\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:tarnex4=\"" + std::string(GPXExtensionNamespace) +
         "\" xmlns=\"http://www.topografix.com/GPX/1/1\" xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
         "http://www.topografix.com/GPX/1/1/gpx.xsd\">");
    // Zeros stand in until Close knows the bounds. It finds them by these attribute names, which
    // must match the texts passed there.
    Line("<metadata><bounds minlon=\"0.00000000000000\" minlat=\"0.00000000000000\" maxlon=\"0.00000000000000\" "
         "maxlat=\"0.00000000000000\"/></metadata>");
}

// Splits the attribute text (raising on a wrong count before anything of the
// object is written) and builds the object's extension lines.
void TGISWriterGPX::MakeExtensions() {
    // Reads the values from FSL, so both callers run SplitAttributes first.
    if (FWrittenFields < FNumFields) throw Exception(GISWriterFieldsMissingMessage);
    // The names are made with the first object, when all fields are known, and reused while the
    // count fits. Without fields both sizes are 0 and the step is skipped.
    if (FFieldNames.size() != static_cast<size_t>(FNumFields)) {
        std::vector<std::string> raw;
        for (int32_t i = 1; i <= FNumFields; ++i) raw.push_back(FFieldInfo[i].Name);
        FFieldNames = XMLNames(raw);
    }
    FExtensions.clear();
    FExtensions.push_back("  <extensions>");
    for (int32_t i = 1; i <= FNumFields; ++i) {
        std::string v = FSL[i - 1];
        switch (FFieldInfo[i].FieldType) {
            case gfLogical:
                v = IsTrueText(v) ? "True" : "False";
                break;
            case gfDate:
                // A text of another length is passed on as it stands, so an empty date gives an
                // empty value and no nil mark.
                if (v.size() == 8) v = FormatDateText(v);
                break;
            case gfTime:
                if (v.size() == 9) v = FormatTimeText(v);
                break;
            case gfDateTime:
                if (v.size() == 17) v = FormatDateTimeText(v);
                break;
            default:
                break;
        }
        const std::string& name = FFieldNames[i - 1];
        FExtensions.push_back("    <tarnex4:" + name + ">" + XMLText(v) + "</tarnex4:" + name + ">");
    }
    FExtensions.push_back("  </extensions>");
}

// Writes the stored block without changing it, so a polyline of three parts can repeat it in three
// routes.
void TGISWriterGPX::WriteExtensions() {
    for (const auto& l : FExtensions) Line(l);
}

void TGISWriterGPX::AddPoint(double X, double Y, const std::string& Attrib) {
    if (FObjectTypes != otPoint) return;
    if (!FOutGPX) throw Exception(GISWriterNotOpenMessage);
    SplitAttributes(Attrib);
    MakeExtensions();
    // Recorded only after splitting and building have succeeded, so an object refused by either is
    // not counted.
    RecordWritten();
    Line("<wpt " + PointAttributes(X, Y) + ">");
    WriteExtensions();
    Line("</wpt>");
    ExtendBounds(X, Y);
}

// For an object with parts this only prepares the extension lines; each WriteSection writes a
// complete route of its own.
void TGISWriterGPX::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    TGISWriter::WriteObjectHeader(NumParts, Attrib);
    if (!FOutGPX) throw Exception(GISWriterNotOpenMessage);
    SplitAttributes(Attrib);
    MakeExtensions();
    RecordWritten();
    // An object without geometry keeps its values in a route without points.
    if (NumParts == 0) {
        Line("<rte>");
        WriteExtensions();
        Line("</rte>");
    }
}

void TGISWriterGPX::WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) {
    TGISWriter::WriteSection(Index, SegList);
    Line("<rte>");
    // The GPX 1.1 schema places the extensions of a route before its points, so this cannot move
    // below the loop.
    WriteExtensions();
    for (int32_t i = 0; i < SegList.Count; ++i) {
        const TFloatPoint& p = SegList.Pnt[i];
        Line("  <rtept " + PointAttributes(p.x, p.y) + ">");
        Line("  </rtept>");
        ExtendBounds(p);
    }
    Line("</rte>");
}

void TGISWriterGPX::Close() {
    TGISWriter::Close();
    // Nothing is left to do after a refused StartHeader, an earlier Close or a Drop.
    if (!Fopen || !FOutGPX) return;
    FOutGPX->write("</gpx>");
    FOutGPX->Close();
    // The stream is gone before the bounds are patched in the file itself.
    FOutGPX.reset();
    Fopen = false;
    // The bounds keep their zero placeholders when no point was written.
    if (FXMinG <= FXMaxG)
        PatchBoundsInHeader(".gpx", "minlon=\"", "minlat=\"", "maxlon=\"", "maxlat=\"");
}

void TGISWriterGPX::Drop() {
    // Calls the base version, since this class's Close would write the end tag and patch the
    // bounds.
    TGISWriter::Close();
    if (FOutGPX) {
        try {
            FOutGPX->Close();
        } catch (const std::exception&) {
            // The file goes anyway.
        }
        FOutGPX.reset();
    }
    Fopen = false;
    // Only files this writer created: a Drop before StartHeader, or after a
    // refused one, leaves an older file of the same name alone.
    if (!FCreated) return;
    // A second Drop then removes nothing, whereas a Drop after Close still deletes the finished
    // file, because Close keeps the flag.
    FCreated = false;
    std::error_code ec;
    std::filesystem::remove(FileName + ".gpx", ec);
}

}  // namespace tarnex
