/*
 * Writes a KML document line by line as objects arrive. StartHeader opens the file and writes one
 * shared style for the declared object kind. A point goes out whole in AddPoint, while lines and
 * regions pass through WriteObjectHeader and then one WriteSection per part, the last of which
 * closes the placemark. FGeometry and Fprevious carry the state of the open elements between those
 * calls. Close adds the end tags, so the document is complete only after it; Drop discards the
 * file instead.
 */
#include "gis/tarnex_giswriter_kml.h"

#include <cstdio>
#include <filesystem>

#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_giswriter_xml.h"
#include "gis/tarnex_textfilewriter.h"

namespace tarnex {

namespace {

// KML colours are aabbggrr, and callers put the two alpha digits in front, so the text must have
// exactly six digits. Colours here hold red in the low byte, which is already KML's order:
// 0x0000FF gives "0000FF", and with "FF" in front an opaque red.
std::string Hex6(uint32_t color) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", color & 0xFFFFFFu);
    return buf;
}

}  // namespace

TGISWriterKML2::TGISWriterKML2() = default;
// Defined here because the header only forward-declares TTextFileWriter, and unique_ptr needs the
// complete type to delete it.
TGISWriterKML2::~TGISWriterKML2() = default;

// The document's lines all pass through here, so output before StartHeader or after Close raises
// instead of using a null writer.
void TGISWriterKML2::Line(std::string_view s) {
    if (!FOutKML) throw Exception(GISWriterNotOpenMessage);
    FOutKML->writeln(std::string(s));
}

void TGISWriterKML2::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    TGISWriter::StartHeader(NumFields, ObjectTypes);
    FOutKML = std::make_unique<TTextFileWriter>(FileName + ".kml", 65001, true);
    // Set after the file has been opened: if opening throws, the flag is not set and Drop does not
    // delete a file on its account.
    FCreated = true;
    Line("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    Line("<kml xmlns=\"http://www.opengis.net/kml/2.2\">");
    Line("<Document>");
    // The name is text, not markup: a file name may hold "&" or "<".
    Line("<name>" + XMLText(std::filesystem::path(FileName).filename().string()) + "</name>");
    switch (ObjectTypes) {
        case otPline:
            for (auto s : {"<Style id=\"pline\">", "<LineStyle>", "<color>ff0000ff</color>", "<width>2</width>",
                           "</LineStyle>", "</Style>"})
                Line(s);
            break;
        case otRegion:
            for (auto s : {"<Style id=\"region\">", "<LineStyle>", "<color>ff000000</color>", "<width>0</width>",
                           "</LineStyle>", "<PolyStyle>", "<color>7fffffff</color>", "<outline>0</outline>",
                           "</PolyStyle>", "</Style>"})
                Line(s);
            break;
        case otPoint:
            for (auto s : {"<Style id=\"point\">", "<IconStyle>", "<color>ff00ff00</color>", "<scale>0.8</scale>",
                           "<Icon>"})
                Line(s);
            Line("<href>" + std::string(KMLPointIconHref) + "</href>");
            for (auto s : {"</Icon>", "</IconStyle>", "</Style>"}) Line(s);
            break;
        case otNone:
            break;
    }
}

// The first object is "Record: 0".
void TGISWriterKML2::WriteName() { Line("<name>Record: " + std::to_string(WrittenRecords()) + "</name>"); }

// FSL holds the object's values (split before anything of the object is
// written, so a wrong value count leaves no half placemark behind).
void TGISWriterKML2::WriteDescription() {
    // Counts the object even when it has no fields. WriteName must run earlier, because it prints
    // the count so far: the first object reads 0 and only then does the count become 1.
    RecordWritten();
    if (FNumFields == 0) return;
    Line("<description>");
    std::string d = "<![CDATA[";
    for (int32_t i = 1; i <= FNumFields; ++i) {
        // FFieldInfo is indexed from 1 and FSL from 0.
        const TFieldInfo& f = FFieldInfo[i];
        const std::string& v = FSL[i - 1];
        // The description is HTML: names are escaped like the values, which
        // also keeps "]]>" out of the CDATA section.
        d += XMLText(f.Name);
        d += ": ";
        switch (f.FieldType) {
            case gfLogical:
                d += IsTrueText(v) ? "True" : "False";
                break;
            case gfDate:
                if (v.size() == 8) d += FormatDateText(v);
                break;
            case gfTime:
                // Date and time values are reformatted only at their exact compact length:
                // "093005250" becomes "09:30:05.250". A value of another length, such as an empty
                // one, leaves nothing after the name.
                if (v.size() == 9) d += FormatTimeText(v);
                break;
            case gfDateTime:
                if (v.size() == 17) d += FormatDateTimeText(v);
                break;
            default:
                d += XMLText(v);
                break;
        }
        d += "<br>";
    }
    d += "]]>";
    Line(d);
    Line("</description>");
}

// On a writer declared for another object kind the point is ignored without an error and not
// counted as a record.
void TGISWriterKML2::AddPoint(double X, double Y, const std::string& Attrib) {
    if (FObjectTypes != otPoint) return;
    if (FWrittenFields < FNumFields) throw Exception(GISWriterFieldsMissingMessage);
    SplitAttributes(Attrib);
    Line("<Placemark>");
    WriteName();
    WriteDescription();
    Line("<styleUrl>#point</styleUrl>");
    Line("<Point>");
    Line("<coordinates>" + FloatToStrInvariant(X) + "," + FloatToStrInvariant(Y) + ",0</coordinates>");
    Line("</Point>");
    Line("</Placemark>");
}

void TGISWriterKML2::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    TGISWriter::WriteObjectHeader(NumParts, Attrib);
    SplitAttributes(Attrib);
    Line("<Placemark>");
    WriteName();
    if (FObjectTypes == otPline) {
        // Only the colour decides: a pen that differs from the default in width or pattern still
        // gets the shared style, and the inline style has a fixed width of 2.
        if (Pen.Color == DefaultPen.Color) {
            Line("<styleUrl>#pline</styleUrl>");
        } else {
            for (auto s : {"<Style>", "<LineStyle>"}) Line(s);
            Line("<color>FF" + Hex6(Pen.Color) + "</color>");
            for (auto s : {"<width>2</width>", "</LineStyle>", "</Style>"}) Line(s);
        }
    } else if (FObjectTypes == otRegion) {
        if (Brush.fg_color == DefaultBrush.fg_color) {
            Line("<styleUrl>#region</styleUrl>");
        } else {
            for (auto s : {"<Style>", "<LineStyle>", "<color>ff000000</color>", "<width>0</width>", "</LineStyle>",
                           "<PolyStyle>"})
                Line(s);
            // Alpha 7F is about half opaque, the same as in the shared region style, so only the
            // fill colour differs.
            Line("<color>7F" + Hex6(Brush.fg_color) + "</color>");
            for (auto s : {"<outline>0</outline>", "</PolyStyle>", "</Style>"}) Line(s);
        }
    }
    WriteDescription();
    Fprevious = false;
    // Only line and region writers have a geometry for parts; a point or
    // geometry-less writer keeps the placemark without one.
    FGeometry = NumParts > 0 && (FObjectTypes == otPline || FObjectTypes == otRegion);
    if (!FGeometry) {
        Line("</Placemark>");
        return;
    }
    Line("<MultiGeometry>");
}

// Part of an object begun by WriteObjectHeader. The caller must deliver as many sections as it
// declared, since the closing tags are written only when the last one arrives.
void TGISWriterKML2::WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) {
    TGISWriter::WriteSection(Index, SegList);
    if (!FGeometry) return;
    std::string coords = "<coordinates>";
    for (int32_t i = 0; i < SegList.Count; ++i) {
        coords += FloatToStrInvariant(SegList.Pnt[i].x);
        coords += ',';
        coords += FloatToStrInvariant(SegList.Pnt[i].y);
        coords += ",0.00000 ";
    }
    coords += "</coordinates>";
    if (FObjectTypes == otRegion) {
        // The first ring of an object always opens a polygon, whatever its index.
        const bool outer = Index <= 0 || !Fprevious;
        // Index 0 starts a new polygon and a higher index adds a hole to the open one. Indexes 0,
        // 1, 0 give a polygon with one hole, then close it and open a second polygon.
        if (outer) {
            if (Fprevious) Line("</Polygon>");
            Line("<Polygon>");
            Line("<outerBoundaryIs>");
            Fprevious = true;
        } else {
            Line("<innerBoundaryIs>");
        }
        Line("<LinearRing>");
        Line(coords);
        Line("</LinearRing>");
        Line(outer ? "</outerBoundaryIs>" : "</innerBoundaryIs>");
    } else {
        Line("<LineString>");
        Line(coords);
        Line("</LineString>");
    }
    // A polygon stays open after each ring because the next section may be a hole in it; only the
    // next outer ring or the end of the object closes it.
    if (FWrittenParts == FNumParts) {
        if (FObjectTypes == otRegion) Line("</Polygon>");
        Line("</MultiGeometry>");
        Line("</Placemark>");
        Fprevious = false;
        FGeometry = false;
    }
}

void TGISWriterKML2::Close() {
    TGISWriter::Close();
    // A second Close, or one without an output file, ends here and writes no end tags. FCreated is
    // left set, so Drop can still remove a finished file.
    if (!Fopen || !FOutKML) return;
    Line("</Document>");
    Line("</kml>");
    FOutKML->Close();
    FOutKML.reset();
    Fopen = false;
}

void TGISWriterKML2::Drop() {
    TGISWriter::Close();
    if (FOutKML) {
        try {
            FOutKML->Close();
        } catch (const std::exception&) {
            // The file goes anyway.
        }
        // The writer is released before the removal below, as some platforms refuse to delete an
        // open file.
        FOutKML.reset();
    }
    Fopen = false;
    // Only files this writer created: a Drop before StartHeader, or after a
    // refused one, leaves an older file of the same name alone.
    if (!FCreated) return;
    FCreated = false;
    std::error_code ec;
    // The error code overload keeps a failed removal from raising.
    std::filesystem::remove(FileName + ".kml", ec);
}

}  // namespace tarnex
