/*
 * Writes a layer as one GeoJSON FeatureCollection, piece by piece, into the writer s. StartHeader
 * opens the document, and FeatureHead writes a feature up to its "geometry" key. AddPoint then
 * completes the feature at once, while for other objects WriteObjectHeader either ends it with
 * null or leaves it to WriteSection, which gathers the parts in FGeometry and writes them with the
 * last one. Close ends the document and keeps the text taken from s in GeoJSON; Drop discards it.
 * Values are checked before their feature begins, so a refused value leaves the document well
 * formed.
 */
#include "gis/tarnex_giswriter_geojson.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "gis/tarnex_giswriter_xml.h"
#include "gis/tarnex_textfilewriter.h"
#include "foundation/tarnex_utf16.h"

namespace tarnex {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Folds only the letters A to Z; other bytes have to match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Strips blanks and control characters from both ends. The casts matter where char is signed: the
// bytes of UTF-8 letters would be negative there and count as blanks.
std::string_view Trim(std::string_view v) {
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= 32) v.remove_prefix(1);
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= 32) v.remove_suffix(1);
    return v;
}

// Points (1,2) and (3,4) give [[1,2],[3,4]]; a part without points gives [].
void AppendCoordinates(std::string& out, const TFloatPointArrayEx& SegList) {
    out += '[';
    for (int32_t i = 0; i < SegList.Count; ++i) {
        if (i > 0) out += ',';
        out += '[';
        out += FloatToStrInvariant(SegList.Pnt[i].x);
        out += ',';
        out += FloatToStrInvariant(SegList.Pnt[i].y);
        out += ']';
    }
    out += ']';
}

// The first coordinate of the section that is not a finite number, if any.
const double* FirstNonFinite(const TFloatPointArrayEx& SegList) {
    for (int32_t i = 0; i < SegList.Count; ++i) {
        const TFloatPoint& p = SegList.Pnt[static_cast<size_t>(i)];
        // The result points into SegList, so it is usable only as long as those points are.
        if (!std::isfinite(p.x)) return &p.x;
        if (!std::isfinite(p.y)) return &p.y;
    }
    return nullptr;
}

// JSON has no NaN or infinity: such a coordinate cannot be written.
[[noreturn]] void RefuseCoordinate(double Value) {
    throw EInvalidParameter("GeoJSON cannot hold the coordinate " + FloatToStrInvariant(Value));
}

}  // namespace

std::string GeoJSONEscape(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    ForEachUtf16Unit(text, [&](char16_t c) {
        switch (c) {
            case 8: out += "\\b"; return;
            case 9: out += "\\t"; return;
            case 10: out += "\\n"; return;
            case 12: out += "\\f"; return;
            case 13: out += "\\r"; return;
            case '"': out += "\\\""; return;
            // JSON permits this escape without requiring it; it keeps "</" out of the output,
            // which matters when the text is embedded in HTML.
            case '/': out += "\\/"; return;
            case '\\': out += "\\\\"; return;
            default: break;
        }
        if (c < 32 || c > 126) {
            out += "\\u";
            out += hex[(c >> 12) & 15];
            out += hex[(c >> 8) & 15];
            out += hex[(c >> 4) & 15];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    });
    return out;
}

// Rewrites a number as JSON spells it without converting it to a double, so long integers and
// decimals keep all their digits. "+007.50" gives 7.50, "-.5" gives -0.5, "5." gives 5, and a
// blank value gives null.
std::string GeoJSONNumber(std::string_view value, std::string_view fieldName) {
    const std::string_view v = Trim(value);
    if (v.empty()) return "null";
    // Sign, integer digits, optional fraction, optional exponent.
    size_t i = 0;
    bool negative = false;
    // Either sign is stepped over, but only a minus is kept, as JSON allows no leading plus.
    if (v[i] == '+' || v[i] == '-') negative = v[i++] == '-';
    const std::string_view body = v.substr(i);
    // Compared after the sign, so "-inf" is turned into null as well.
    for (auto word : {"nan", "inf", "infinity"})
        if (EqualsNoCase(body, word)) return "null";
    const size_t intStart = i;
    while (i < v.size() && IsDigit(v[i])) ++i;
    std::string_view intDigits = v.substr(intStart, i - intStart);
    std::string_view fracDigits;
    if (i < v.size() && v[i] == '.') {
        const size_t f = ++i;
        while (i < v.size() && IsDigit(v[i])) ++i;
        fracDigits = v.substr(f, i - f);
    }
    std::string_view exponent;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        const size_t e = i++;
        if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
        const size_t d = i;
        while (i < v.size() && IsDigit(v[i])) ++i;
        // Moving i past the end makes the check below fail, so "1e" and "1e+" raise.
        if (i == d) i = v.size() + 1;  // an exponent without digits
        else exponent = v.substr(e, i - e);
    }
    // Catches trailing characters as in "12abc", and texts without a digit such as "." or "-".
    if (i != v.size() || (intDigits.empty() && fracDigits.empty()))
        throw EConvertError(Format("'%s' is not a valid number for field %s", {std::string(value), std::string(fieldName)}));
    while (intDigits.size() > 1 && intDigits.front() == '0') intDigits.remove_prefix(1);
    std::string out;
    if (negative) out += '-';
    // JSON wants exactly one zero, not none, before the point of a number below 1.
    out += intDigits.empty() ? std::string_view("0") : intDigits;
    if (!fracDigits.empty()) {
        out += '.';
        out += fracDigits;
    }
    out += exponent;
    return out;
}

TGISWriterGeoJSON::TGISWriterGeoJSON() { GeoJSON.clear(); }
TGISWriterGeoJSON::~TGISWriterGeoJSON() = default;

// s exists only from StartHeader until Close or Drop; a write outside that span raises.
void TGISWriterGeoJSON::Append(std::string_view t) {
    if (!s) throw Exception(GISWriterNotOpenMessage);
    s->append(std::string(t));
}

void TGISWriterGeoJSON::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    TGISWriter::StartHeader(NumFields, ObjectTypes);
    GeoJSON.clear();
    s = std::make_unique<TFlexWriter>(FileName.empty() ? std::string() : FileName + ".geojson");
    Append("{\"type\":\"FeatureCollection\",");
    // GeoJSON coordinates are WGS 84 (EPSG 4326) unless stated otherwise, so only another system
    // is named, for example "EPSG:3857".
    if (epsg != 4326) {
        Append("\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"EPSG:");
        Append(std::to_string(epsg));
        Append("\"}},");
    }
    Append("\"features\":[");
}

// Writes the feature's properties and stops right after "geometry":, so the caller must supply a
// geometry or null and close the feature.
void TGISWriterGeoJSON::FeatureHead(const std::string& Attrib) {
    if (!s) throw Exception(GISWriterNotOpenMessage);
    if (FWrittenFields < FNumFields) throw Exception(GISWriterFieldsMissingMessage);
    SplitAttributes(Attrib);
    // Values first: a bad number raises before anything of the feature is out.
    std::string props;
    for (int32_t i = 1; i <= FNumFields; ++i) {
        const TFieldInfo& f = FFieldInfo[i];
        // FFieldInfo counts from 1 and the split values in FSL from 0.
        const std::string& v = FSL[i - 1];
        if (i > 1) props += ',';
        props += '"';
        props += GeoJSONEscape(f.Name);
        props += "\":";
        switch (f.FieldType) {
            case gfChar:
                props += '"' + GeoJSONEscape(v) + '"';
                break;
            case gfInteger:
            case gfSmallInt:
            case gfDecimal:
            case gfFloat:
            case gfInt64:
                props += GeoJSONNumber(v, f.Name);
                break;
            case gfDate:
                props += '"' + GeoJSONEscape(FormatDateText(v)) + '"';
                break;
            case gfTime:
                props += '"' + GeoJSONEscape(FormatTimeText(v)) + '"';
                break;
            case gfDateTime:
                props += '"' + GeoJSONEscape(FormatDateTimeText(v)) + '"';
                break;
            case gfLogical:
                // Logical values are written as the strings "true" and "false", not as JSON
                // booleans.
                props += IsTrueText(v) ? "\"true\"" : "\"false\"";
                break;
        }
    }
    // The comma goes before each feature but the first, so the count has to be tested before
    // RecordWritten.
    if (WrittenRecords() > 0) Append(",");
    RecordWritten();
    Append("{\"type\":\"Feature\",\"properties\":{");
    Append(props);
    Append("},\"geometry\":");
}

void TGISWriterGeoJSON::AddPoint(double X, double Y, const std::string& Attrib) {
    // Tested ahead of FeatureHead, so that a refused point leaves no half-written feature behind.
    if (!std::isfinite(X)) RefuseCoordinate(X);
    if (!std::isfinite(Y)) RefuseCoordinate(Y);
    FeatureHead(Attrib);
    Append("{\"type\":\"Point\",\"coordinates\":[" + FloatToStrInvariant(X) + "," + FloatToStrInvariant(Y) + "]}}");
}

void TGISWriterGeoJSON::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    TGISWriter::WriteObjectHeader(NumParts, Attrib);
    FeatureHead(Attrib);
    FGeometry.clear();
    FPolygons = 0;
    // Parts have a geometry only in line and region layers.
    FHasGeometry = NumParts > 0 && (FObjectTypes == otPline || FObjectTypes == otRegion);
    // Completes the feature at once. With FHasGeometry false, WriteSection then passes over any
    // parts that follow.
    if (!FHasGeometry) Append("null}");
}

// The coordinates of an object are gathered and written with its last part:
// a region announced as one polygon that brings a second outer ring is then
// still written as a valid MultiPolygon.
void TGISWriterGeoJSON::WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) {
    TGISWriter::WriteSection(Index, SegList);
    if (!FHasGeometry) return;
    if (const double* bad = FirstNonFinite(SegList)) {
        // The feature has begun: it is finished without geometry, so that
        // the document stays valid, and the rest of its parts are ignored.
        Append("null}");
        FGeometry.clear();
        FHasGeometry = false;
        RefuseCoordinate(*bad);
    }
    // The base method has already counted this part, so the first one sees 1.
    const bool first = FWrittenParts == 1;
    if (FObjectTypes == otPline) {
        if (!first) FGeometry += ',';
        AppendCoordinates(FGeometry, SegList);
    } else {
        // The first ring always opens a polygon; Index <= 0 opens the next one.
        if (first || Index <= 0) {
            // Closes the polygon before and separates it from the next. Rings A, B, C with Index
            // 0, 1, 0 gather as [A,B],[C with the last bracket still open.
            if (!first) FGeometry += "],";
            FGeometry += '[';
            ++FPolygons;
        } else {
            FGeometry += ',';
        }
        AppendCoordinates(FGeometry, SegList);
    }
    // Nothing reaches the document until as many parts have come as WriteObjectHeader was told.
    if (FWrittenParts < FNumParts) return;
    std::string g;
    if (FObjectTypes == otPline) {
        if (FNumParts == 1)
            g = "{\"type\":\"LineString\",\"coordinates\":" + FGeometry;
        else
            g = "{\"type\":\"MultiLineString\",\"coordinates\":[" + FGeometry + "]";
    } else if (FmultiPolygon || FPolygons > 1) {
        // The first bracket closes the last polygon, the second the list: [A,B],[C becomes
        // [[A,B],[C]].
        g = "{\"type\":\"MultiPolygon\",\"coordinates\":[" + FGeometry + "]]";
    } else {
        // A lone polygon's own bracket is already the coordinates array, so one closing bracket is
        // enough.
        g = "{\"type\":\"Polygon\",\"coordinates\":" + FGeometry + "]";
    }
    // One brace closes the geometry, the other the feature.
    g += "}}";
    Append(g);
    FGeometry.clear();
    FHasGeometry = false;
}

// Does nothing more once s is gone, so a repeated call adds no second ending.
void TGISWriterGeoJSON::Close() {
    TGISWriter::Close();
    if (!s) return;
    Append("]}");
    // The text has to be taken while the writer still exists.
    GeoJSON = s->TakeString();
    s->Close();
    s.reset();
    Fopen = false;
}

// Abandons the output without ending the document. The file is closed before it is removed, since
// Windows, for one, may refuse to delete an open file.
void TGISWriterGeoJSON::Drop() {
    TGISWriter::Close();
    if (s) {
        try {
            s->Close();
        } catch (const std::exception&) {
            // The file goes anyway.
        }
        s.reset();
        if (!FileName.empty()) {
            std::error_code ec;
            // The overload with an error code does not throw when the file is missing or cannot be
            // removed.
            std::filesystem::remove(FileName + ".geojson", ec);
        }
    }
    GeoJSON.clear();
    Fopen = false;
}

}  // namespace tarnex
