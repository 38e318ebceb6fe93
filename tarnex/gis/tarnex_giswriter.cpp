// The writer protocol: call-order checks, assembly of multi-part objects
// (merging of connected polyline sections, great-circle densifying) and the
// code-page setting shared by every format writer.
#include "foundation/tarnex_angles.h"
#include "gis/tarnex_giswriter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_functions_geometry.h"

namespace tarnex {

// The encoder of the writer's 8-bit code page (ICU keeps the converter).
struct TGISEncoding {
    uint16_t CodePage;
};

// FLine and FPoint get their fixed sizes once, so AddSection2 can assign by index. A virtual call
// made in a constructor does not reach a subclass, so SetCodepage asks the base AcceptsCodepage
// here; if the ANSI code page is 65001 it is refused and FCodepage stays 0, which EncodedCodepage
// turns into UTF-8.
TGISWriter::TGISWriter() {
    FLine.Pnt.resize(2);
    FLine.Count = 2;
    FPoint.Pnt.resize(1);
    FPoint.Count = 1;
    SetCodepage(AnsiCodePage());
}

// Defined here because unique_ptr needs the complete TGISEncoding to delete it, and the header
// only declares that type.
TGISWriter::~TGISWriter() = default;

bool TGISWriter::AcceptsCodepage(uint16_t Value) const {
    return Value != CP_UTF8 && Value != CP_UTF16LE;
}

// A value the writer does not accept is ignored silently, while an unknown 8-bit page raises
// before FEncoding or FCodepage has changed.
void TGISWriter::SetCodepage(uint16_t Value) {
    if (!AcceptsCodepage(Value)) return;
    if (Value != CP_UTF8 && Value != CP_UTF16LE) {
        if (!IsKnownCodePage(Value))
            throw EConvertError(Format("Code page %d is not supported", {Value}));
        FEncoding = std::make_unique<TGISEncoding>(TGISEncoding{Value});
    }
    FCodepage = Value;
}

// Code page 0 (the ANSI code page is UTF-8 itself) writes UTF-8.
uint16_t TGISWriter::EncodedCodepage() const { return FCodepage == 0 ? CP_UTF8 : FCodepage; }

std::string TGISWriter::EncodeText(const std::string& s, bool* Lossy) const {
    // Cleared up front because empty text returns before the conversion could set it.
    if (Lossy) *Lossy = false;
    if (s.empty()) return s;
    return Utf8ToCodePage(s, EncodedCodepage(), Lossy);
}

// Works per value, not per record: the whole text is tested for ASCII first, and only a text with
// other characters is split and checked field by field.
void TGISWriter::CheckTextFits(const std::string& Attrib, uint16_t CodePage) {
    CodePage = ResolveCodePage(CodePage);
    if (CodePage == CP_UTF8 || CodePage == CP_UTF16LE) return;
    // ASCII fits every code page a writer takes; most records are only that.
    const auto ascii = [](std::string_view v) {
        return std::all_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (ascii(Attrib)) return;
    SplitCommaText(Attrib, FCheckedValues);
    // Values beyond the declared fields have no name to be counted under, so they are left out; a
    // short list is checked as far as it goes.
    const size_t n = std::min(FCheckedValues.size(), static_cast<size_t>(std::max(FNumFields, 0)));
    for (size_t i = 0; i < n; ++i) {
        const std::string& v = FCheckedValues[i];
        if (ascii(v) || FitsCodePage(v, CodePage)) continue;
        // FFieldInfo counts from 1, so value 0 belongs to entry 1.
        const std::string& field = FFieldInfo[i + 1].Name;
        FTextLoss.Add(field, v);
        NoteGISTextLoss(FileName, field, v);
    }
}

bool TGISWriter::FileIsFull() {
    // -1 means not armed yet; later calls leave the number alone.
    if (NextFileCheck == -1) NextFileCheck = 10000;
    return fFileIsFull;
}

void TGISWriter::SetOptimizePLinesSections(bool Value) {
    if (Value == FOptimizePLinesSections) return;
    // The counts differ while an object still waits for sections. A switch then would send the
    // rest down the other path of AddSection, and sections already collected would not be written
    // with their object.
    if (FNumParts != FWrittenParts)
        throw Exception("Can not change the OptimizePLinesSections property during processing sections.");
    FOptimizePLinesSections = Value;
}

void TGISWriter::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    if (NumFields < 0) throw EInvalidParameter(Format("Invalid number of fields: %d", {NumFields}));
    FNumFields = NumFields;
    FWrittenFields = 0;
    FWrittenRecords = 0;
    FTextLoss.Clear();
    FObjectTypes = ObjectTypes;
    // One entry more than there are fields, as index 0 stays unused.
    FFieldInfo.assign(static_cast<size_t>(NumFields) + 1, TFieldInfo{});
    Fopen = true;
    // The box starts inside out, minima high and maxima low, so that the first point given to
    // ExtendBounds sets all four sides.
    FXMinG = GISBoundsInit;
    FYMinG = GISBoundsInit;
    FXMaxG = -GISBoundsInit;
    FYMaxG = -GISBoundsInit;
}

void TGISWriter::AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                          uint8_t decimals) {
    if (FWrittenFields >= FNumFields)
        throw Exception("You are trying to add more fields than declared");
    ++FWrittenFields;
    FFieldInfo[FWrittenFields] = TFieldInfo{Field, Width, decimals, FieldName};
}

void TGISWriter::AddObject(int32_t NumParts, bool multiPolygon, const std::string& Attrib) {
    if (FWrittenFields < FNumFields)
        throw Exception("You are trying to add objects before all fields has been added");
    if (NumParts < 0) throw EInvalidParameter(Format("Invalid number of parts: %d", {NumParts}));
    FmultiPolygon = multiPolygon;
    // AddSection repeats this test to choose its path; the two must stay in step, or sections
    // would be collected without a prepared object or written without a header.
    if (!FOptimizePLinesSections || NumParts < 2 || FObjectTypes != otPline)
        WriteObjectHeader(NumParts, Attrib);
    else
        BeginOptimizedObject(NumParts, Attrib);
}

// No header goes out yet: the final number of parts is known only after merging, so the attributes
// wait in FAttrib and FOptimizedParts falls by one with each join.
void TGISWriter::BeginOptimizedObject(int32_t NumParts, const std::string& Attrib) {
    FNumParts = NumParts;
    FOptimizedParts = NumParts;
    FAttrib = Attrib;
    FWrittenParts = 0;
    // An object left incomplete must not hand its sections to this one.
    if (FFreeIndex > 0) {
        // The slots keep their point buffers for reuse; only the counters go back to "all free".
        FFreeItems = static_cast<int32_t>(FSegments.size());
        FFreeIndex = 0;
    }
}

void TGISWriter::WriteObjectHeader(int32_t NumParts, const std::string& /*Attrib*/) {
    FNumParts = NumParts;
    FWrittenParts = 0;
}

void TGISWriter::WriteSection(int32_t /*Index*/, const TFloatPointArrayEx& SegList) {
    if (SegList.Count == 0) throw Exception("WriteSection requires that Segments.count>0");
    ++FWrittenParts;
}

void TGISWriter::Close() {
    // The counters and TextLoss survive, so they can still be read after closing; FieldInfo is
    // empty from here on.
    FFieldInfo.clear();
}

void TGISWriter::Drop() {
    // Close is virtual, so a subclass's own closing runs here too.
    Close();
}

void TGISWriter::AddLine(double X1, double Y1, double X2, double Y2, const std::string& Attrib) {
    if (FObjectTypes != otPline) return;
    AddObject(1, false, Attrib);
    AddSection2(0, X1, Y1, X2, Y2);
}

void TGISWriter::AddLine2(const TFloatPoint& P1, const TFloatPoint& P2, const std::string& Attrib) {
    if (FObjectTypes != otPline) return;
    AddObject(1, false, Attrib);
    AddSection3(0, P1, P2);
}

void TGISWriter::AddPoint2(const TFloatPoint& P, const std::string& Attrib) {
    AddPoint(P.x, P.y, Attrib);
}

void TGISWriter::AddSection1(int32_t Index, const TFloatPointArrayEx2& SegList, bool swapdirection) {
    // Last is an index, not a count: 4 takes five points, and -1 gives an empty section, which
    // AddSection then rejects.
    const int32_t n = SegList.Last + 1;
    if (n < 0 || static_cast<size_t>(n) > SegList.Pnt.size())
        throw EInvalidParameter(Format("Invalid section: Last = %d, %d points", {SegList.Last, SegList.Pnt.size()}));
    TFloatPointArrayEx seg;
    seg.Pnt.assign(SegList.Pnt.begin(), SegList.Pnt.begin() + n);
    // Reverses the copy; the caller's points keep their order.
    if (swapdirection) std::reverse(seg.Pnt.begin(), seg.Pnt.end());
    seg.Count = n;
    AddSection(Index, seg);
}

void TGISWriter::AddSection2(int32_t Index, double X1, double Y1, double X2, double Y2) {
    FLine.Pnt[0] = {X1, Y1};
    FLine.Pnt[1] = {X2, Y2};
    FLine.Count = 2;
    AddSection(Index, FLine);
}

void TGISWriter::AddSection3(int32_t Index, const TFloatPoint& P1, const TFloatPoint& P2) {
    AddSection2(Index, P1.x, P1.y, P2.x, P2.y);
}

void TGISWriter::AddSection(int32_t Index, const TFloatPointArrayEx& SegList) {
    // Pnt may be longer than Count, as reused buffers are; only the first Count points are valid.
    if (SegList.Count < 0 || static_cast<size_t>(SegList.Count) > SegList.Pnt.size())
        throw EInvalidParameter(Format("Invalid section: Count = %d, %d points", {SegList.Count, SegList.Pnt.size()}));
    if (FObjectTypes == otRegion) {
        // The smallest ring is a triangle with its first point repeated, hence four. The ends are
        // compared exactly, without tolerance.
        if (SegList.Count <= 3) throw Exception("Region objects must have >=4 points");
        const TFloatPoint& a = SegList.Pnt[0];
        const TFloatPoint& b = SegList.Pnt[SegList.Count - 1];
        if (a.x != b.x || a.y != b.y) throw Exception("Region objects must be closed");
    }
    if (SegList.Count == 0) throw Exception("WriteSection requires that Segments.count>0");
    // Each object takes exactly the sections it announced; one more would be
    // written under a header that does not count it.
    if (FWrittenParts >= FNumParts)
        throw Exception("You are trying to add more sections than declared");

    if (!FOptimizePLinesSections || FNumParts < 2 || FObjectTypes != otPline) {
        WriteSection(Index, Densified(SegList));
        return;
    }
    CollectSection(SegList);
    // The last announced section has arrived. WriteObjectHeader sets FNumParts to the merged count
    // and FWrittenParts to 0, and the WriteSection calls count up again. With 3 sections of which
    // the second continues the first, FOptimizedParts and used are both 2, so the object ends at 2
    // of 2 and a further section raises.
    if (FWrittenParts == FNumParts) {
        const int32_t used = FFreeIndex;
        WriteObjectHeader(FOptimizedParts, FAttrib);
        for (int32_t i = 0; i < used; ++i) WriteSection(0, Densified(FSegments[i]));
        FFreeItems = static_cast<int32_t>(FSegments.size());
        FFreeIndex = 0;
    }
}

// FFreeIndex is the next free slot and so also the number in use (-1 before the first use);
// FFreeItems is how many slots remain. A section joins only the one collected just before it, and
// only where its first point equals that one's end; reversed or out-of-order neighbours stay
// separate.
void TGISWriter::CollectSection(const TFloatPointArrayEx& SegList) {
    const TFloatPoint& first = SegList.Pnt[0];
    const auto continuesLast = [&] {
        if (FFreeIndex <= 0) return false;
        const TFloatPointArrayEx& last = FSegments[FFreeIndex - 1];
        const TFloatPoint& end = last.Pnt[last.Count - 1];
        return end.x == first.x && end.y == first.y;
    };
    const bool joins = continuesLast();
    // A joining section needs no slot, so the list grows only for a new one. With 2 slots used and
    // 4 parts announced it grows to 4, leaving 2 free. References into FSegments are taken after
    // this, as resizing may move them.
    if (FFreeItems == 0 && (FFreeIndex == -1 || !joins)) {
        FFreeIndex = static_cast<int32_t>(FSegments.size());
        FSegments.resize(static_cast<size_t>(std::max(FNumParts, FFreeIndex + 1)));
        FFreeItems = static_cast<int32_t>(FSegments.size()) - FFreeIndex;
    }
    ++FWrittenParts;
    if (joins) {
        TFloatPointArrayEx& last = FSegments[FFreeIndex - 1];
        // The shared point is not repeated: 3 points joined to 4 make 6.
        const int32_t add = SegList.Count - 1;
        if (static_cast<size_t>(last.Count + add) > last.Pnt.size())
            last.Pnt.resize(static_cast<size_t>(last.Count + add));
        std::copy(SegList.Pnt.begin() + 1, SegList.Pnt.begin() + SegList.Count,
                  last.Pnt.begin() + last.Count);
        last.Count += add;
        --FOptimizedParts;
        return;
    }
    TFloatPointArrayEx& slot = FSegments[FFreeIndex];
    if (static_cast<size_t>(SegList.Count) > slot.Pnt.size()) slot.Pnt.resize(SegList.Count);
    std::copy(SegList.Pnt.begin(), SegList.Pnt.begin() + SegList.Count, slot.Pnt.begin());
    slot.Count = SegList.Count;
    --FFreeItems;
    ++FFreeIndex;
}

void TGISWriter::ExtendBounds(double X, double Y) {
    // Separate tests rather than else branches, since the first point has to move both a minimum
    // and a maximum.
    if (X < FXMinG) FXMinG = X;
    if (X > FXMaxG) FXMaxG = X;
    if (Y < FYMinG) FYMinG = Y;
    if (Y > FYMaxG) FYMaxG = Y;
}

namespace {

// Upper bound of the points one section may gain: far beyond any sensible
// step, far below what would exhaust memory.
constexpr double MaxDensifyPoints = 50'000'000;

}  // namespace

// Great circle from (lon1, lat1) to (lon2, lat2): the points at equal steps
// d j / (n + 1), j = 1..n, with the course t taken at the start. Longitudes
// grow westwards in these formulas, hence lon1 - dlon.
const TFloatPointArrayEx& TGISWriter::Densified(const TFloatPointArrayEx& SegList) {
    // The result is either SegList itself or FDense, which the next call overwrites, so it must be
    // used up before then. The negated test also turns a NaN step off.
    if (!(GreatCircleDist > 0) || SegList.Count < 2) return SegList;
    const int32_t segments = SegList.Count - 1;
    std::vector<int32_t> n(static_cast<size_t>(segments));
    double total = 0;
    for (int32_t k = 0; k < segments; ++k) {
        const double km = AngularDistanceDeg(SegList.Pnt[k], SegList.Pnt[k + 1]) * EarthRadiusKm;
        // Rounded down, then spread evenly: 250 km at a step of 100 gives 2 extra points and three
        // stretches of about 83 km.
        const double steps = std::trunc(km / GreatCircleDist);
        total += steps;
        // Written as a negation so that a NaN total raises too; the limit also keeps the cast to
        // int32_t in range.
        if (!(total <= MaxDensifyPoints))
            throw EInvalidParameter(Format("GreatCircleDist %g is too small for this section", {GreatCircleDist}));
        n[k] = static_cast<int32_t>(steps);
    }
    if (total == 0) return SegList;

    FDense.Pnt.resize(static_cast<size_t>(SegList.Count + total));
    size_t out = 0;
    for (int32_t k = 0; k < segments; ++k) {
        const TFloatPoint& p1 = SegList.Pnt[k];
        const TFloatPoint& p2 = SegList.Pnt[k + 1];
        // Given points are copied, not recomputed, so closed rings stay exactly closed.
        FDense.Pnt[out++] = p1;
        const int32_t nk = n[k];
        if (nk == 0) continue;
        const double lon1 = p1.x * DegToRad, lat1 = p1.y * DegToRad;
        const double lon2 = p2.x * DegToRad, lat2 = p2.y * DegToRad;
        // Haversine form, which stays accurate for short distances; min keeps rounding from
        // pushing the asin argument above 1.
        const double sLat = std::sin((lat1 - lat2) / 2), sLon = std::sin((lon1 - lon2) / 2);
        const double d =
            2 * std::asin(std::min(1.0, std::sqrt(sLat * sLat + std::cos(lat1) * std::cos(lat2) * sLon * sLon)));
        const double c = std::acos(
            ClampUnit((std::sin(lat2) - std::sin(lat1) * std::cos(d)) / (std::sin(d) * std::cos(lat1))));
        // acos yields only 0 to Pi and cannot tell east from west. From (0, 0) to (90, 0) c is
        // Pi/2 and the target lies east, so t becomes 3 Pi/2; halfway, dlon is -45 degrees and lon
        // comes out as 45.
        const double t = std::sin(lon2 - lon1) > 0 ? 2 * Pi - c : c;
        for (int32_t j = 1; j <= nk; ++j) {
            const double D = d * j / (nk + 1);
            const double lat =
                std::asin(ClampUnit(std::sin(lat1) * std::cos(D) + std::cos(lat1) * std::sin(D) * std::cos(t)));
            const double dlon =
                std::atan2(std::sin(t) * std::sin(D) * std::cos(lat1), std::cos(D) - std::sin(lat1) * std::sin(lat));
            double lon = lon1 - dlon;
            // Brings the longitude back into -180 up to but not including 180: 190 becomes -170.
            if (lon < -Pi || lon >= Pi) lon -= 2 * Pi * std::floor((lon + Pi) / (2 * Pi));
            FDense.Pnt[out++] = {lon * RadToDeg, lat * RadToDeg};
        }
    }
    // Each stretch wrote only its start, so the end of the section is still due.
    FDense.Pnt[out++] = SegList.Pnt[SegList.Count - 1];
    FDense.Count = static_cast<int32_t>(out);
    return FDense;
}

}  // namespace tarnex
