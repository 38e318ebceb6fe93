// TGISWriterEFAL and TGISWriterEFALx: rows inserted through prepared EFAL
// statements, geometry as GeoPackage binary.
#include "gis/tarnex_giswriter_efal.h"

#include <charconv>
#include <filesystem>
#include <limits>

#include "gis/tarnex_charset.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_utf16.h"

namespace tarnex {

namespace {

// Maps each field type to the type number that AddColumn expects. The choice also fixes which kind
// of value SetAttributeVariables must bind for that column, so the two switches have to change
// together.
constexpr int32_t EfalFieldType(TGISField f) {
    switch (f) {
        case gfChar: return 1;
        case gfInteger: return 3;
        case gfSmallInt: return 4;
        case gfDecimal: return 2;
        case gfFloat: return 8;
        case gfDate: return 5;
        case gfLogical: return 6;
        case gfTime: return 42;
        case gfDateTime: return 43;
        case gfInt64: return 40;
    }
    // Reached only by a value outside the listed types, which then becomes a column of the same
    // type as gfChar.
    return 1;
}

std::u16string U(const std::string& s) { return Utf8ToUtf16(s); }

// Strict conversion: the whole text has to be a number that fits T. "12" and "+12" give 12, while
// "12a", an empty text or a number out of T's range raise.
template <typename T>
T ParseInteger(const std::string& text) {
    T v{};
    const char* b = text.data();
    const char* e = b + text.size();
    // std::from_chars takes a minus sign but no plus sign, so the plus is skipped by hand.
    if (b != e && *b == '+') ++b;
    const auto r = std::from_chars(b, e, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != e)
        throw EConvertError(Format("'%s' is not a valid integer value", {text}));
    return v;
}

// Reads the whole text as a double with a decimal point whatever the locale; an empty text or
// trailing characters such as in "1.5m" raise.
double ParseFloat(const std::string& text) {
    double v = 0;
    const char* e = text.data() + text.size();
    const auto r = std::from_chars(text.data(), e, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != e)
        throw EConvertError(Format("'%s' is not a valid floating point value", {text}));
    return v;
}

// Characters pos..pos+len-1 (from 1) of a compact date or time as a number.
int32_t Digits(const std::string& text, size_t pos, size_t len) {
    // For "20240315", Digits(text, 5, 2) reads "03" and gives 3. A piece that starts past the end
    // becomes an empty text, so ParseInteger raises its conversion error instead of substr
    // throwing std::out_of_range.
    return ParseInteger<int32_t>(pos - 1 < text.size() ? text.substr(pos - 1, len) : std::string());
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out;
}

// Variables are numbered from 1 like FFieldInfo: the first field's is "@col1var". CreateTable and
// SetAttributeVariables both take the name from here, so they cannot drift apart.
std::string ColumnVariable(int32_t i) { return "@col" + std::to_string(i) + "var"; }

}  // namespace

TGISWriterEFAL::TGISWriterEFAL() : TGISWriterEFAL(EfalLibrary()) {}

// A null Library is accepted here and refused only in StartHeader.
TGISWriterEFAL::TGISWriterEFAL(std::shared_ptr<TEfalLibrary> Library) : FLibrary(std::move(Library)) {}

// An exception must not leave a destructor, so whatever Close raises is swallowed. A caller that
// wants to hear of errors calls Close itself first.
TGISWriterEFAL::~TGISWriterEFAL() {
    try {
        Close();
    } catch (...) {
    }
}

TGISWriterEFALx::TGISWriterEFALx() : TGISWriterEFALx(EfalLibrary()) {}

// The flag alone makes the difference in StartHeader, where it selects the NativeX metadata call.
TGISWriterEFALx::TGISWriterEFALx(std::shared_ptr<TEfalLibrary> Library) : TGISWriterEFAL(std::move(Library)) {
    fnativeX = true;
}

// Doubling an inner backquote keeps it from ending the identifier early: a`b becomes `a``b`.
std::string TGISWriterEFAL::QuoteIdentifier(const std::string& Name) {
    std::string out = "`";
    for (char c : Name) {
        if (c == '`') out += '`';
        out += c;
    }
    return out + "`";
}

// The name is remembered only once the variable exists, so Close drops exactly those that were
// created.
void TGISWriterEFAL::CreateVariable(const std::string& Name) {
    if (!FLibrary->CreateVariable(Session, U(Name)))
        throw Exception("EFAL: Failed to create variable " + Name);
    FVariables.push_back(Name);
}

// Opens a session and describes the table in TableMetadata; the table itself does not exist yet.
// AddField adds the remaining columns to that description, and the last announced field turns it
// into a table.
void TGISWriterEFAL::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    TGISWriterTAB::StartHeader(NumFields, ObjectTypes);
    const std::string path = FileName + ".tab";
    if (!FLibrary) {
        // With Fopen cleared, a later Close stops before its library calls, as there is nothing to
        // release.
        Fopen = false;
        throw EFCreateError(Format("Cannot create file \"%s\". %s", {path, "The EFAL library is not loaded"}));
    }
    Session = FLibrary->InitializeSession(nullptr);
    if (Session == 0) {
        Fopen = false;
        throw EFCreateError(Format("Cannot create file \"%s\". %s", {path, "The EFAL library could not start a session"}));
    }
    // FileName carries no extension, so its last path component is the table name as it stands:
    // "out/roads.v2" gives "roads.v2". CreateTable quotes it, which makes the dot harmless in the
    // statements.
    alias = std::filesystem::path(FileName).filename().string();
    const int32_t charset = CharSetList().CodePage2ID(FCodepage);
    TableMetadata = fnativeX ? FLibrary->CreateNativeXTableMetadata(Session, U(alias), U(path), charset)
                             : FLibrary->CreateNativeTableMetadata(Session, U(alias), U(path), charset);
    // Fopen is not cleared here, unlike in the two failures above: a session exists by now, and
    // Close destroys it only while Fopen is set.
    if (TableMetadata == 0) throw Exception("EFAL: Failed to create table metadata");
    // A block size of 511 or less is not passed on, which leaves the choice to the library; 512 is
    // the first one that is.
    if (BlockSize > 511)
        FLibrary->SetMetadata(Session, TableMetadata, u"\\BlockSizeMapFile", U(std::to_string(BlockSize)));
    // A table with objects gets its geometry and style columns ahead of the fields. Their two
    // variables are made once and bound again for each object that needs them. A table without
    // objects has neither the columns nor the variables.
    if (FObjectTypes != otNone) {
        coord = CoordSysToEfal(CoordSys);
        FLibrary->AddColumn(Session, TableMetadata, u"obj", EfalTypeGeometry, false, 0, 0, U(coord));
        FLibrary->AddColumn(Session, TableMetadata, u"style", EfalTypeStyle, false, 0, 0, u"");
        CreateVariable("@objvar");
        CreateVariable("@stylevar");
    }
    // Without fields no last field arrives to create the table.
    if (NumFields == 0) CreateTable();
}

void TGISWriterEFAL::AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                              uint8_t decimals) {
    // The base method has to run first: this one never changes FWrittenFields, yet compares it
    // with FNumFields below to recognise the last field.
    TGISWriterTAB::AddField(FieldName, Field, Width, decimals);
    // TableMetadata is 0 before a successful StartHeader and again once CreateTable has used it
    // up, so a column can be added only between the two.
    if (!FLibrary || TableMetadata == 0) return;
    // Only text and decimal columns are given a width, and only decimals a number of places; for
    // the other types the library receives 0.
    const uint32_t width = Field == gfChar || Field == gfDecimal ? Width : 0;
    const uint32_t dec = Field == gfDecimal ? decimals : 0;
    FLibrary->AddColumn(Session, TableMetadata, U(FieldName), EfalFieldType(Field), false, width, dec, u"");
    if (FWrittenFields == FNumFields) CreateTable();
}

// Turns the finished description into a table, opens it for writing, and prepares the insert
// statements that serve all rows. The column variables are created before the statements that name
// them.
void TGISWriterEFAL::CreateTable() {
    Table = FLibrary->CreateTable(Session, TableMetadata);
    if (Table == 0) throw Exception("EFAL: Failed to create a table");
    FLibrary->DestroyTableMetadata(Session, TableMetadata);
    // Zeroing the handle keeps Close from destroying the metadata a second time and makes AddField
    // ignore further columns.
    TableMetadata = 0;
    if (!FLibrary->BeginWriteAccess(Session, Table)) throw Exception("EFAL: Failed to BeginWriteAccess");
    for (int32_t i = 1; i <= FNumFields; ++i) CreateVariable(ColumnVariable(i));

    std::vector<std::string> columns, variables;
    for (int32_t i = 1; i <= FNumFields; ++i) {
        // FFieldInfo is read from index 1, so column i and variable i belong to the same field and
        // the two lists stay in step.
        columns.push_back(QuoteIdentifier(FFieldInfo[i].Name));
        variables.push_back(ColumnVariable(i));
    }
    const std::string into = "insert into " + QuoteIdentifier(alias) + " (";
    // For a table roads with the fields name and lanes, InsertString becomes: insert into `roads`
    // (`obj`,`name`,`lanes`) values (@objvar,@col1var,@col2var).
    const auto statement = [&](std::vector<std::string> cols, std::vector<std::string> vars) {
        return into + Joined(cols) + ") values (" + Joined(vars) + ")";
    };
    // Puts the object columns before the fields. It is applied to columns and variables alike,
    // since the statement pairs them by position.
    const auto with = [](std::vector<std::string> front, const std::vector<std::string>& rest) {
        front.insert(front.end(), rest.begin(), rest.end());
        return front;
    };
    if (FObjectTypes == otNone) {
        // Without objects both texts are the same, and InsertStringNoGeometry stays empty, so its
        // handle stays 0 and Close passes over it.
        InsertStringStyle = InsertString = statement(columns, variables);
    } else {
        InsertStringStyle = statement(with({"`obj`", "`style`"}, columns), with({"@objvar", "@stylevar"}, variables));
        InsertString = statement(with({"`obj`"}, columns), with({"@objvar"}, variables));
        // A row needs one column; a table of no fields names the style.
        InsertStringNoGeometry = columns.empty() ? statement({"`style`"}, {"@stylevar"}) : statement(columns, variables);
    }
    const auto prepare = [&](const std::string& text) {
        const EfalHandle h = FLibrary->Prepare(Session, U(text));
        if (h == 0) throw Exception("EFAL: Failed to prepare " + text);
        return h;
    };
    // Each handle is stored as soon as it is prepared. If a later one fails, Close still finds and
    // disposes of the earlier ones.
    InsertStringStyleHandle = prepare(InsertStringStyle);
    InsertStringHandle = prepare(InsertString);
    if (!InsertStringNoGeometry.empty()) InsertStringNoGeometryHandle = prepare(InsertStringNoGeometry);
}

// Converts each attribute from text to the type of its column and binds it to the column's
// variable. A value that cannot be converted raises before the row is inserted.
void TGISWriterEFAL::SetAttributeVariables(const std::string& Attrib) {
    // Every value is bound for every row: a missing one would leave the
    // previous row's value in its variable.
    SplitAttributes(Attrib);
    CheckTextFits(Attrib, FCodepage);
    // Values in FSL count from 0, while FFieldInfo and the variable names count from 1, hence the
    // k + 1.
    for (int32_t k = 0; k < FNumFields; ++k) {
        const std::string& v = FSL[static_cast<size_t>(k)];
        const std::string name = ColumnVariable(k + 1);
        const std::u16string var = U(name);
        bool ok = false;
        switch (FFieldInfo[k + 1].FieldType) {
            case gfChar: ok = FLibrary->SetVariableValueString(Session, var, U(v)); break;
            case gfInteger: ok = FLibrary->SetVariableValueInt32(Session, var, ParseInteger<int32_t>(v)); break;
            // Parsing straight into 16 bits makes 40000 raise, where a narrowing cast would wrap
            // it to a negative number.
            case gfSmallInt: ok = FLibrary->SetVariableValueInt16(Session, var, ParseInteger<int16_t>(v)); break;
            case gfDecimal:
            case gfFloat: ok = FLibrary->SetVariableValueDouble(Session, var, ParseFloat(v)); break;
            case gfDate:
                // "20240315" is cut into 2024, 3 and 15.
                ok = FLibrary->SetVariableValueDate(Session, var, EFALDATE{Digits(v, 1, 4), Digits(v, 5, 2), Digits(v, 7, 2)});
                break;
            case gfLogical: ok = FLibrary->SetVariableValueBoolean(Session, var, IsTrueText(v)); break;
            case gfTime:
                // "093015250" is cut into 9, 30, 15 and 250. A text that ends after the seconds
                // raises, because its last piece is empty.
                ok = FLibrary->SetVariableValueTime(
                    Session, var, EFALTIME{Digits(v, 1, 2), Digits(v, 3, 2), Digits(v, 5, 2), Digits(v, 7, 3)});
                break;
            case gfDateTime:
                // The date layout followed by the time layout, 17 digits in all: the hour starts
                // at character 9 and the milliseconds at 15.
                ok = FLibrary->SetVariableValueDateTime(
                    Session, var,
                    EFALDATETIME{Digits(v, 1, 4), Digits(v, 5, 2), Digits(v, 7, 2), Digits(v, 9, 2), Digits(v, 11, 2),
                                 Digits(v, 13, 2), Digits(v, 15, 3)});
                break;
            case gfInt64: ok = FLibrary->SetVariableValueInt64(Session, var, ParseInteger<int64_t>(v)); break;
        }
        if (!ok) throw Exception("EFAL: Failed to set variable " + name);
    }
}

// Rows are inserted only here, so points, objects and rows without geometry all pass through
// RecordWritten and CheckFileSize.
void TGISWriterEFAL::Execute(EfalHandle Statement) {
    FLibrary->ExecuteInsert(Session, Statement);
    RecordWritten();
    CheckFileSize();
}

// Five bytes: the 1 announces little-endian numbers, then comes the WKB type. The types used here
// are 1 point, 2 line string, 3 polygon, 4 multipoint, 5 multi line string and 6 multipolygon.
void TGISWriterEFAL::WriteWkbHeader(uint32_t Type) {
    geo.WriteByte(1);
    geo.WriteUInt32(Type);
}

// A point count followed by x and y pairs. In WKB this is the body of a line string and also a
// whole polygon ring, so a caller writing a line string puts the header in front itself.
void TGISWriterEFAL::WritePointRun(const TFloatPointArrayEx& SegList) {
    geo.WriteUInt32(static_cast<uint32_t>(SegList.Count));
    for (int32_t i = 0; i < SegList.Count; ++i) {
        geo.WriteDouble(SegList.Pnt[i].x);
        geo.WriteDouble(SegList.Pnt[i].y);
    }
}

// Fills in the ring count that WriteSection left as 0 when it opened the polygon. The write
// position is put back afterwards, so that the next polygon is appended instead of overwriting
// this one.
void TGISWriterEFAL::PatchRingCount() {
    const int64_t pos = geo.Position();
    geo.SetPosition(PosNumberOfRings);
    geo.WriteUInt32(static_cast<uint32_t>(NumberOfRings));
    geo.SetPosition(pos);
}

// Binds the attributes and begins the geometry in geo. The row is inserted here only when it has
// no geometry; otherwise WriteSection inserts it with the last part.
void TGISWriterEFAL::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    TGISWriterTAB::WriteObjectHeader(NumParts, Attrib);
    if (Table == 0) return;
    SetAttributeVariables(Attrib);
    if (NumParts == 0 || FObjectTypes == otNone) {
        // No geometry: the statement without the geometry column, so the
        // row does not take the previous object's.
        Execute(FObjectTypes == otNone ? InsertStringHandle : InsertStringNoGeometryHandle);
        return;
    }
    // The buffer is reused for each object. It must be emptied, as its full size is what goes to
    // the library, and the tail of a longer predecessor would go along.
    geo.SetSize(0);
    geo.SetPosition(0);
    geo.WriteBuffer(GpkgHeaderXYEnvelope.data(), static_cast<int32_t>(GpkgHeaderXYEnvelope.size()));
    // Room for the envelope, known only after the last vertex. With the 8-byte header before it
    // and 32 bytes of its own, the WKB starts at offset 40.
    for (int i = 0; i < 4; ++i) geo.WriteDouble(0);
    // The corners start inside out, so the first vertex replaces both of them.
    LL = {GISBoundsInit, GISBoundsInit};
    UR = {-GISBoundsInit, -GISBoundsInit};
    NumberOfPolygons = 0;
    NumberOfRings = 0;
    if (FObjectTypes == otPline) {
        if (NumParts == 1) {
            // A single line is a plain line string whose point count WritePointRun supplies;
            // several lines become a multi line string whose part count is already known here.
            WriteWkbHeader(2);
        } else {
            WriteWkbHeader(5);
            geo.WriteUInt32(static_cast<uint32_t>(NumParts));
        }
    } else if (FObjectTypes == otRegion && FmultiPolygon) {
        WriteWkbHeader(6);
        // How many polygons the parts form is known only at the end, so WriteSection overwrites
        // this 0 then.
        geo.WriteUInt32(0);
    } else if (FObjectTypes == otPoint) {
        // Points given as an object: every vertex, counted at the end.
        WriteWkbHeader(4);
        geo.WriteUInt32(0);
    } else {
        // A plain polygon takes every part as one of its rings, so the ring count is NumParts.
        WriteWkbHeader(3);
        geo.WriteUInt32(static_cast<uint32_t>(NumParts));
    }
}

// Appends one part to geo. When the last announced part has come, it fills in the counts and the
// envelope, binds the geometry and inserts the row.
void TGISWriterEFAL::WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) {
    TGISWriterTAB::WriteSection(Index, SegList);
    if (Table == 0 || FObjectTypes == otNone) return;
    const bool multi = FObjectTypes == otRegion && FmultiPolygon;
    if (multi) {
        // Index <= 0 starts a polygon; the one before is finished then.
        if (Index <= 0 || NumberOfPolygons == 0) {
            // Parts with Index 0, 1, 0 make two polygons: the third part first writes the count 2
            // into the first polygon, then opens a second one that ends with 1 ring.
            if (NumberOfPolygons > 0) PatchRingCount();
            WriteWkbHeader(3);
            ++NumberOfPolygons;
            // Taken before the placeholder is written, so it is the offset of the count itself.
            PosNumberOfRings = geo.Position();
            NumberOfRings = 0;
            geo.WriteUInt32(0);
        }
        ++NumberOfRings;
    }
    if (FObjectTypes == otPoint) {
        for (int32_t i = 0; i < SegList.Count; ++i) {
            // Each member of a WKB collection carries its own header, points included.
            WriteWkbHeader(1);
            geo.WriteDouble(SegList.Pnt[i].x);
            geo.WriteDouble(SegList.Pnt[i].y);
        }
        NumberOfPolygons += SegList.Count;  // the point count here
    } else {
        // The lines of a multi line string need a header each. A single line already got its
        // header in WriteObjectHeader, and polygon rings have none.
        if (FObjectTypes == otPline && FNumParts > 1) WriteWkbHeader(2);
        WritePointRun(SegList);
    }
    for (int32_t i = 0; i < SegList.Count; ++i) {
        const TFloatPoint& p = SegList.Pnt[i];
        if (p.x < LL.x) LL.x = p.x;
        if (p.y < LL.y) LL.y = p.y;
        if (p.x > UR.x) UR.x = p.x;
        if (p.y > UR.y) UR.y = p.y;
    }
    if (FWrittenParts != FNumParts) return;

    // The last polygon has no successor to complete it.
    if (multi) PatchRingCount();
    const int64_t end = geo.Position();
    // The envelope follows the 8-byte header, in the order minx, maxx, miny, maxy.
    geo.SetPosition(8);
    geo.WriteDouble(LL.x);
    geo.WriteDouble(UR.x);
    geo.WriteDouble(LL.y);
    geo.WriteDouble(UR.y);
    // Four doubles from offset 8 end at 40, just where the collection header lies. Writing the
    // same header again moves the position to the count behind it.
    if (multi || FObjectTypes == otPoint) {
        WriteWkbHeader(multi ? 6 : 4);
        geo.WriteUInt32(static_cast<uint32_t>(NumberOfPolygons));
    }
    geo.SetPosition(end);
    if (!FLibrary->SetVariableValueGeometry(Session, u"@objvar", static_cast<uint32_t>(geo.GetSize()), geo.Memory(),
                                            U(coord)))
        throw Exception("EFAL: Failed to set variable @objvar");

    // An object in the default style is inserted without the style column. Lines have no fill, so
    // only the pen decides for them.
    const bool defaultPen = Pen == DefaultPen;
    if (defaultPen && (FObjectTypes == otPline || Brush == DefaultBrush)) {
        Execute(InsertStringHandle);
        return;
    }
    // Width 1, pattern 2 and a swapped colour of 255 give "Pen (1,2,255)". Regions add a Brush
    // clause with the pattern and both colours.
    std::string style = "Pen (" + std::to_string(Pen.Width) + "," + std::to_string(Pen.pattern) + "," +
                        std::to_string(SwapColorRB(Pen.Color)) + ")";
    if (FObjectTypes != otPline)
        style += " Brush (" + std::to_string(Brush.pattern) + "," + std::to_string(SwapColorRB(Brush.fg_color)) + "," +
                 std::to_string(SwapColorRB(Brush.bg_color)) + ")";
    if (!FLibrary->SetVariableValueStyle(Session, u"@stylevar", U(style)))
        throw Exception("EFAL: Failed to set variable @stylevar");
    Execute(InsertStringStyleHandle);
}

// A single point is a complete row: header without envelope, WKB header, two doubles. Nothing is
// written when no table is open or the layer holds another kind of object.
void TGISWriterEFAL::AddPoint(double X, double Y, const std::string& Attrib) {
    if (Table == 0 || FObjectTypes != otPoint) return;
    geo.SetSize(0);
    geo.SetPosition(0);
    geo.WriteBuffer(GpkgHeaderNoEnvelope.data(), static_cast<int32_t>(GpkgHeaderNoEnvelope.size()));
    WriteWkbHeader(1);
    geo.WriteDouble(X);
    geo.WriteDouble(Y);
    SetAttributeVariables(Attrib);
    if (!FLibrary->SetVariableValueGeometry(Session, u"@objvar", static_cast<uint32_t>(geo.GetSize()), geo.Memory(),
                                            U(coord)))
        throw Exception("EFAL: Failed to set variable @objvar");
    // As with lines and regions, the style is bound only when it differs from the default.
    if (Symbol == DefaultSymbol) {
        Execute(InsertStringHandle);
        return;
    }
    const std::string style = "Symbol (" + std::to_string(Symbol.Shape) + "," +
                              std::to_string(SwapColorRB(Symbol.Color)) + "," + std::to_string(Symbol.Size) +
                              ",\"MapInfo Symbols\",0,0)";
    if (!FLibrary->SetVariableValueStyle(Session, u"@stylevar", U(style)))
        throw Exception("EFAL: Failed to set variable @stylevar");
    Execute(InsertStringStyleHandle);
}

// Releases things in the reverse of their dependence: write access, statements, table, variables
// and finally the session that all those calls need. Clearing Fopen first makes a second call,
// such as the destructor's, skip all this.
void TGISWriterEFAL::Close() {
    TGISWriterTAB::Close();
    if (!Fopen) return;
    Fopen = false;
    if (!FLibrary) return;
    if (Table != 0) {
        FLibrary->EndAccess(Session, Table);
        for (EfalHandle h : {InsertStringStyleHandle, InsertStringHandle, InsertStringNoGeometryHandle})
            if (h != 0) FLibrary->DisposeStmt(Session, h);
        FLibrary->CloseTable(Session, Table);
    } else if (TableMetadata != 0) {
        // Reached when the header was begun but the table never came to be; otherwise CreateTable
        // has already destroyed the metadata.
        FLibrary->DestroyTableMetadata(Session, TableMetadata);
    }
    for (const std::string& v : FVariables) FLibrary->DropVariable(Session, U(v));
    if (Session != 0) FLibrary->DestroySession(Session);
    FVariables.clear();
    Session = TableMetadata = Table = 0;
    InsertStringStyleHandle = InsertStringHandle = InsertStringNoGeometryHandle = 0;
}

}  // namespace tarnex
