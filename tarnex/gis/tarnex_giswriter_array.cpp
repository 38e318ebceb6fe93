/*
 * Fills an in-memory TGISArray with typed attribute values and coordinates, one record per object.
 * StartHeader empties the table and AddField describes its columns. Then AddPoint, AddLineValues
 * or WriteObjectHeader takes a slot from NewRecord and stores the values, either converted from
 * text by GISValueFromText or given already typed. fRecIndex and Fpartsindex carry the current
 * object from its header to the WriteSection calls that follow, which copy the points in and widen
 * the bounding box. An object whose values fail is taken out again by DropRecord before the
 * exception goes on. Close ends writing but keeps the table, while Drop empties it.
 */
#include "gis/tarnex_giswriter_array.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/tarnex_format.h"

namespace tarnex {

namespace {

// Days from 1 March of year 0 (proleptic Gregorian) to y-m-d.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the end of the previous year, so a leap day is the last day of
    // its year and needs no special case below.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The formula gives the day within a year that starts in March: 1 March gives 0, 1 April (153
    // + 2) / 5 = 31, 1 January 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

bool IsLeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t DaysInMonth(int32_t y, int32_t m) {
    static constexpr int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, since it indexes the table directly.
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Strips control characters as well as blanks. The unsigned comparison keeps bytes from 0x80 up,
// which a signed char would make negative and so strip.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

template <typename T>
T ParseInteger(std::string_view text) {
    std::string_view s = TrimBlanks(text);
    // from_chars takes a minus sign but no plus, so one plus is removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole trimmed text must be used up: "12a" raises, and so does a number too large for T.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        throw EConvertError(Format("'%s' is not a valid integer value", {std::string(text)}));
    return v;
}

double ParseFloat(std::string_view text) {
    std::string_view s = TrimBlanks(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        throw EConvertError(
            Format("'%s' is not a valid floating point value", {std::string(text)}));
    return v;
}

// Digits of text[pos, pos + len) as a number.
int32_t Digits(const std::string& text, size_t pos, size_t len) {
    // Signs and blanks are refused here because ParseInteger would accept them: "+5" or " 5" must
    // not pass as a two-digit month. An empty part gets through the loop and raises in
    // ParseInteger.
    const std::string part = text.substr(pos, len);
    for (char c : part)
        if (c < '0' || c > '9')
            throw EConvertError(Format("'%s' is not a valid integer value", {part}));
    return ParseInteger<int32_t>(part);
}

void ReadDate(const std::string& text, TGISArrayDateTime& v) {
    v.Year = Digits(text, 0, 4);
    v.Month = Digits(text, 4, 2);
    v.Day = Digits(text, 6, 2);
    // The month is tested before DaysInMonth is called, which would otherwise read outside its
    // table. 20240229 passes; 20230229 raises because that February has 28 days.
    if (v.Year < 1 || v.Month < 1 || v.Month > 12 || v.Day < 1 ||
        v.Day > DaysInMonth(v.Year, v.Month))
        throw EConvertError("Invalid argument to date encode");
}

void ReadTime(const std::string& text, size_t pos, TGISArrayDateTime& v) {
    v.Hour = Digits(text, pos, 2);
    v.Minute = Digits(text, pos + 2, 2);
    v.Second = Digits(text, pos + 4, 2);
    v.MilliSecond = Digits(text, pos + 6, 3);
    // Digits yields no negative numbers and three digits end at 999, so upper limits for the other
    // three fields are enough. 093015250 reads as 9:30:15.250.
    if (v.Hour > 23 || v.Minute > 59 || v.Second > 59)
        throw EConvertError("Invalid argument to time encode");
}

}  // namespace

double TGISArrayDateTime::ToSerial() const {
    double days = 0;
    // A time alone has no date to convert, so its day count stays 0. With a date, 1 January 1900
    // at 06:00 gives 2 + 0.25 = 2.25.
    if (Year != 0 || Month != 0 || Day != 0)
        days = static_cast<double>(DaysFromCivil(Year, Month, Day) - DaysFromCivil(1899, 12, 30));
    const double ms = ((Hour * 60.0 + Minute) * 60.0 + Second) * 1000.0 + MilliSecond;
    return days + ms / 86400000.0;
}

// The field type alone decides which alternative the value holds, so readers can rely on the
// column's type. Date and time texts are not trimmed: a wrong length gives std::monostate, whereas
// the right length with bad content raises.
TGISValue GISValueFromText(TGISField FieldType, const std::string& Text) {
    switch (FieldType) {
        case gfChar: return Text;
        case gfInteger:
        case gfSmallInt: return ParseInteger<int32_t>(Text);
        case gfDecimal:
        case gfFloat: return ParseFloat(Text);
        case gfLogical: return IsTrueText(Text);
        case gfInt64: return ParseInteger<int64_t>(Text);
        case gfDate: {
            if (Text.size() != 8) return std::monostate{};
            TGISArrayDateTime v;
            ReadDate(Text, v);
            return v;
        }
        case gfTime: {
            if (Text.size() != 9) return std::monostate{};
            TGISArrayDateTime v;
            ReadTime(Text, 0, v);
            return v;
        }
        case gfDateTime: {
            if (Text.size() != 17) return std::monostate{};
            TGISArrayDateTime v;
            ReadDate(Text, v);
            ReadTime(Text, 8, v);
            return v;
        }
    }
    throw EInvalidFieldType(Format("Invalid field type %d", {static_cast<int>(FieldType)}));
}

double GISFloatValue(double v) {
    const double magnitude = std::fabs(v);
    // The text keeps 15 significant digits, an exact half rounded away from
    // zero. to_chars rounds correctly but halves to even, so it decides
    // alone only when the 16th digit, itself rounded, is not a 5: then the
    // dropped part is clearly below or above a half. Zero, the extremes
    // and the rest go through the text.
    if (v != 0 && magnitude > 1e-290 && magnitude < 1e290) {
        char buf[40];
        const auto r16 = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 15);
        // Without a sign the text has a fixed layout: one digit, the point, then 15 digits, which
        // puts the 16th significant digit at buf[16]. For 0.1 + 0.2 that digit is 0, so 15 digits
        // decide and the result is 0.3.
        if (r16.ec == std::errc() && buf[16] != '5') {
            const auto r15 = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
            double x = 0;
            const auto [end, ec] = std::from_chars(buf, r15.ptr, x);
            if (r15.ec == std::errc() && ec == std::errc() && end == r15.ptr) return v < 0 ? -x : x;
        }
    }
    // NaN and the infinities also end up here, because they fail the range test above.
    return std::get<double>(GISValueFromText(gfFloat, FloatToStrInvariant(v)));
}

void TGISArray::Clear() {
    // The records go before the stores because their spans point into Values and Parts.
    Rec.clear();
    Rec.shrink_to_fit();
    Values.Clear();
    Parts.Clear();
    Field.clear();
    RecCount = 0;
}

std::vector<TGISRecord> TGISArray::OwnedRecords() const {
    std::vector<TGISRecord> kept;
    kept.reserve(static_cast<size_t>(std::max(RecCount, 0)));
    // RecCount sets the limit, not the size of Rec, which also holds spare slots kept for growth.
    for (int32_t i = 0; i < RecCount; ++i) kept.push_back(Rec[static_cast<size_t>(i)].ToOwned());
    return kept;
}

TGISWriterArray::TGISWriterArray() { GISarray = std::make_shared<TGISArray>(); }

TGISArray& TGISWriterArray::Table() {
    // GISarray can be replaced or reset from outside, so the table is looked up on each use and
    // created again when there is none.
    if (!GISarray) GISarray = std::make_shared<TGISArray>();
    return *GISarray;
}

void TGISWriterArray::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    TGISWriter::StartHeader(NumFields, ObjectTypes);
    auto& t = Table();
    // Clear also empties Field, so it has to run before the resize.
    t.Clear();
    t.Field.resize(static_cast<size_t>(std::max(NumFields, 0)));
    t.OT = ObjectTypes;
    // The minima start at GISBoundsInit and the maxima at its negative, for Widen to pull in from
    // there. A table without objects keeps these start values.
    t.MBR = {GISBoundsInit, GISBoundsInit, -GISBoundsInit, -GISBoundsInit};
    t.RecCount = 0;
    Fpartsindex = -1;
    fRecIndex = -1;
}

void TGISWriterArray::AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                               uint8_t decimals) {
    TGISWriter::AddField(FieldName, Field, Width, decimals);
    auto& t = Table();
    // The base call has already counted this field, so the first one lands at index 0 here, while
    // FFieldInfo numbers the same field 1.
    const size_t i = static_cast<size_t>(FWrittenFields - 1);
    if (t.Field.size() <= i) t.Field.resize(i + 1);  // table swapped after StartHeader
    t.Field[i] = TFieldInfo{Field, Width, decimals, FieldName};
}

void TGISWriterArray::Widen(double X, double Y) {
    auto& m = Table().MBR;
    m.xmin = std::min(m.xmin, X);
    m.ymin = std::min(m.ymin, Y);
    m.xmax = std::max(m.xmax, X);
    m.ymax = std::max(m.ymax, Y);
}

int32_t TGISWriterArray::NewRecord(int32_t NumParts) {
    if (!Fopen) throw Exception("The array writer is not open");
    auto& t = Table();
    ++t.RecCount;
    // Grows by at least 50 records or 30 %; the first growth gives 49.
    const int64_t len = static_cast<int64_t>(t.Rec.size());
    // Growth comes while a slot is still spare: with 49 slots, record 48 triggers it and the size
    // becomes 48 + 50 = 98. Growing moves the records, so a reference to one must be taken after
    // this block.
    if (t.RecCount >= len - 1) {
        const int64_t grow = std::max<int64_t>(50, static_cast<int64_t>(RoundHalfEven(0.3 * (len - 1))));
        t.Rec.resize(static_cast<size_t>(len - 1 + grow));
    }
    const int32_t i = t.RecCount - 1;
    auto& r = t.Rec[static_cast<size_t>(i)];
    r.Attr = {};
    r.Coord = t.Parts.Allocate(static_cast<size_t>(std::max(NumParts, 0)));
    return i;
}

// RecIndex must be the last record, because the removal works by lowering RecCount. The slot
// itself stays in Rec and is used by the next NewRecord.
void TGISWriterArray::DropRecord(int32_t RecIndex) {
    // A half-filled record would pass for a good one.
    auto& t = Table();
    // Its slices of the stores are not handed out again; their contents go.
    TRec& r = t.Rec[static_cast<size_t>(RecIndex)];
    for (TGISValue& v : r.Attr) v = TGISValue{};
    // Swapping with an empty array gives the points' memory back now instead of when the table is
    // cleared. AddPoint, for one, has stored its point before its values can fail.
    for (TFloatPointArray& part : r.Coord) TFloatPointArray().swap(part);
    r.Attr = {};
    r.Coord = {};
    --t.RecCount;
    fRecIndex = -1;
}

void TGISWriterArray::SetValues(int32_t RecIndex, const std::string& Attrib) {
    auto& t = Table();
    auto& r = t.Rec[static_cast<size_t>(RecIndex)];
    try {
        r.Attr = t.Values.Allocate(static_cast<size_t>(std::max(FNumFields, 0)));
        SplitAttributes(Attrib);
        for (int32_t k = 0; k < FNumFields; ++k)
            r.Attr[static_cast<size_t>(k)] =
                GISValueFromText(FFieldInfo[static_cast<size_t>(k + 1)].FieldType,
                                 FSL[static_cast<size_t>(k)]);
    } catch (...) {
        DropRecord(RecIndex);
        throw;
    }
    // Counted outside the try block, so a dropped record is not reported as written.
    RecordWritten();
}

void TGISWriterArray::SetTypedValues(int32_t RecIndex, std::initializer_list<TGISValue> Values) {
    try {
        if (static_cast<int64_t>(Values.size()) != FNumFields)
            throw Exception(Format("Number of values must match number of fields. NumVal = %d, NumFields = %d",
                                   {Values.size(), FNumFields}));
        int32_t k = 0;
        for (const TGISValue& v : Values) {
            const TGISField type = FFieldInfo[static_cast<size_t>(++k)].FieldType;
            const bool real = type == gfFloat || type == gfDecimal;
            const bool integer = type == gfInteger || type == gfSmallInt;
            // Just the real and the integer field types pass here. A string for a gfChar field
            // raises, so tables with other column types have to take their values as text.
            if (!(real && std::holds_alternative<double>(v)) && !(integer && std::holds_alternative<int32_t>(v)))
                throw EConvertError(Format("Value %d does not match the type of its field", {k}));
        }
        auto& t = Table();
        // Allocated after the whole list has passed, so a refused list uses up no slice of the
        // store.
        TGISArraySpan<TGISValue> attr = t.Values.Allocate(Values.size());
        std::copy(Values.begin(), Values.end(), attr.begin());
        t.Rec[static_cast<size_t>(RecIndex)].Attr = std::move(attr);
    } catch (...) {
        DropRecord(RecIndex);
        throw;
    }
    RecordWritten();
}

void TGISWriterArray::AddLineValues(double X1, double Y1, double X2, double Y2,
                                    std::initializer_list<TGISValue> Values) {
    // The steps of AddLine, with the values stored as given.
    if (FObjectTypes != otPline) return;
    if (FWrittenFields < FNumFields)
        throw Exception("You are trying to add objects before all fields has been added");
    FmultiPolygon = false;
    // The base version is called by name because the override in this class would add a record of
    // its own and convert the empty text.
    TGISWriter::WriteObjectHeader(1, std::string());
    const int32_t i = NewRecord(1);
    Fpartsindex = -1;
    // Set before the values and the section: a failure in SetTypedValues resets it to -1, and
    // WriteSection finds its record through it.
    fRecIndex = i;
    SetTypedValues(i, Values);
    AddSection2(0, X1, Y1, X2, Y2);
}

void TGISWriterArray::Reserve(int64_t Count) {
    // The growth steps overshoot the records held by up to 30 %.
    auto& t = Table();
    if (Count <= 0) return;
    const size_t before = t.Rec.capacity();
    // From an empty table, 1000 records reserve 1300 + 51 = 1351 slots, enough for the last growth
    // step to fit without moving anything.
    t.Rec.reserve(static_cast<size_t>(static_cast<double>(t.RecCount + Count) * 1.3) + 51);
    if (t.Rec.capacity() != before) AdviseHugePages(t.Rec.data(), t.Rec.capacity() * sizeof(TRec));
}

void TGISWriterArray::AddPoint(double X, double Y, const std::string& Attrib) {
    if (FObjectTypes != otPoint) return;
    if (FWrittenFields < FNumFields)
        throw Exception("You are trying to add objects before all fields has been added");
    const int32_t i = NewRecord(1);
    Table().Rec[static_cast<size_t>(i)].Coord[0] = {TFloatPoint{X, Y}};
    fRecIndex = -1;
    SetValues(i, Attrib);
    // Widened last, so a point whose attributes were refused leaves the box as it was.
    Widen(X, Y);
}

void TGISWriterArray::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    TGISWriter::WriteObjectHeader(NumParts, Attrib);
    const int32_t i = NewRecord(NumParts);
    Fpartsindex = -1;
    fRecIndex = i;
    SetValues(i, Attrib);
}

void TGISWriterArray::WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) {
    TGISWriter::WriteSection(Index, SegList);
    if (fRecIndex < 0) throw Exception("There is no object to add the section to");
    auto& parts = Table().Rec[static_cast<size_t>(fRecIndex)].Coord;
    // Parts fill in the order of the calls; Index does not choose the slot. Parts declared in the
    // header but not delivered stay empty.
    ++Fpartsindex;
    if (Fpartsindex >= static_cast<int32_t>(parts.size()))
        throw Exception("More sections than the object declared");
    auto& part = parts[static_cast<size_t>(Fpartsindex)];
    // Count tells how many points are valid, so Pnt may be longer than what is copied.
    part.assign(SegList.Pnt.begin(), SegList.Pnt.begin() + SegList.Count);
    for (const auto& p : part) Widen(p.x, p.y);
}

void TGISWriterArray::Close() {
    TGISWriter::Close();
    Fopen = false;
    fRecIndex = -1;
}

void TGISWriterArray::Drop() {
    Close();
    // The table is shared, so others holding GISarray see it emptied too.
    Table().Clear();
}

}  // namespace tarnex
