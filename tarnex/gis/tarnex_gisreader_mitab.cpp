// The MIF and MITAB readers over the MITAB binding. Texts come from the
// library in the table's charset and are decoded with it (the ANSI code
// page only when the table names none we know).
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "gis/tarnex_charset.h"
#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "gis/tarnex_gisreader.h"
#include "foundation/tarnex_io.h"

namespace tarnex {

namespace {

// Only the file name's side is folded, so ext must be lower case with its dot: "A.MIF" matches
// ".mif", never ".MIF".
bool HasExtension(const std::string& FileName, const char* ext) {
    std::string e = std::filesystem::path(FileName).extension().string();
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e == ext;
}

}  // namespace

TGISReaderMIF::TGISReaderMIF(const std::string& FileName) {
    if (HasExtension(FileName, ".mif")) {
        std::ifstream in(FileName, std::ios::binary);
        unsigned char bom[3] = {0, 0, 0};
        in.read(reinterpret_cast<char*>(bom), 3);
        // A file that did not open, or is too short for a mark, passes both tests and is left for
        // Open to accept or refuse.
        const auto got = in.gcount();
        if (got >= 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF)
            throw Exception("UTF-8 encoded MIF files are not supported");
        if (got >= 2 && bom[0] == 0xFF && bom[1] == 0xFE) throw Exception("UTF-16 encoded MIF files are not supported");
    }
    Open(FileName);
}

TGISReaderMIF::TGISReaderMIF(const std::string& FileName, TMifOnly) { Open(FileName); }

TGISReaderMIF::~TGISReaderMIF() {
    if (handle != 0) mitab_c_close(handle);
}

void TGISReaderMIF::Open(const std::string& FileName) {
    handle = mitab_c_open(FileName);
    // Nothing can be read from a file the library could not open.
    if (handle == 0)
        throw EFOpenError(Format("Cannot open file \"%s\". %s", {FileName, "The MITAB library cannot read it"}));
    FCoordsys = "Coordsys " + mitab_c_get_mif_coordsys(handle);
    // Must precede the field loop, because DecodeText uses FCodepage and FAsciiAsIs for the field
    // names.
    FCodepage = CharSetList().Charset2CodePage(mitab_c_get_charset(handle));
    FAsciiAsIs = CodePageKeepsAscii(FCodepage);
    FIndex = mitab_c_next_feature_id(handle, -1);
    const int32_t n = mitab_c_get_field_count(handle);
    FFieldInfo.resize(static_cast<size_t>(n));
    FFieldValues.resize(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        TFieldInfo& f = FFieldInfo[static_cast<size_t>(k)];
        f.Name = DecodeText(mitab_c_get_field_name(handle, k));
        // The library's type numbers are shifted down by one to line up with TGISField; a result
        // outside gfChar to gfInt64 is read as text.
        const int32_t t = mitab_c_get_field_type(handle, k) - 1;
        f.FieldType = t >= gfChar && t <= gfInt64 ? static_cast<TGISField>(t) : gfChar;
        // Clamped before the narrowing cast, which would wrap: a width of 300 becomes 255, not 44.
        f.Width = static_cast<uint8_t>(std::clamp(mitab_c_get_field_width(handle, k), 0, 255));
        f.decimals = static_cast<uint8_t>(std::clamp(mitab_c_get_field_precision(handle, k), 0, 255));
    }
}

std::string TGISReaderMIF::DecodeText(const std::string& Bytes) const {
    // One unsigned comparison tests for 1 to 127: 127 gives 126 and passes, 128 gives 127 and
    // fails, and 0 wraps to a huge number and fails, so a text holding a NUL byte is converted.
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) - 1u < 127u; };
    if (FAsciiAsIs && std::all_of(Bytes.begin(), Bytes.end(), ascii)) return Bytes;
    return CodePageToUtf8(Bytes, FCodepage == 0 ? AnsiCodePage() : FCodepage);
}

int32_t TGISReaderMIF::FirstIndex() { return mitab_c_next_feature_id(handle, -1); }

// Values are converted whatever the kind, so a region returns true with otNone and fresh
// FFieldValues. A false return has already changed FRecord but leaves P, L and the values of the
// earlier record.
bool TGISReaderMIF::ReadFeature(int32_t id, TObjectTypes& Kind, bool WantPoint, bool WantPline) {
    Kind = otNone;
    FRecord = id;
    const mitab_handle f = mitab_c_read_feature(handle, id);
    if (f == 0) return false;
    const int32_t type = mitab_c_get_type(f);
    if (type == TABFC_Point || type == TABFC_FontPoint || type == TABFC_CustomPoint) {
        Kind = otPoint;
        if (WantPoint)
            P = mitab_c_get_parts(f) > 0 ? TFloatPoint{mitab_c_get_vertex_x(f, 0, 0), mitab_c_get_vertex_y(f, 0, 0)}
                                         : TFloatPoint{0, 0};
    } else if (type == TABFC_Polyline) {
        Kind = otPline;
        if (WantPline) {
            L.clear();
            // A polyline with no parts also ends as greMultiPart; L stays empty, Kind stays
            // otPline and the values are still read.
            if (mitab_c_get_parts(f) != 1) FErrorCode = greMultiPart;
            else mitab_c_get_vertices(f, 0, L);
        }
    }
    // A value that fails to convert raises EFieldValueError out of ConvertValues, and the feature
    // must be destroyed on that path too.
    try {
        ConvertValues(id, [&](int32_t k, TGISField t, TFieldValue& v) {
            switch (t) {
                case gfInteger:
                case gfSmallInt:
                case gfDecimal:
                case gfFloat: v = mitab_c_get_field_as_double(f, k); break;
                case gfChar: v = DecodeText(mitab_c_get_field_as_string(f, k)); break;
                case gfLogical: v = IsTrueText(mitab_c_get_field_as_string(f, k)); break;
                case gfDate:
                case gfTime:
                case gfDateTime: v = CompactValue(t, mitab_c_get_field_as_string(f, k)); break;
                case gfInt64: break;
            }
        });
    } catch (...) {
        mitab_c_destroy_feature(f);
        throw;
    }
    mitab_c_destroy_feature(f);
    return true;
}

TObjectTypes TGISReaderMIF::ReadNext() {
    // ReadFeature sets greMultiPart but never clears it, so the code would otherwise carry over to
    // the next record.
    FErrorCode = greOK;
    // Ids the library cannot read are passed over.
    while (FIndex != -1) {
        TObjectTypes kind = otNone;
        const bool read = ReadFeature(FIndex, kind, true, true);
        // Advanced for unreadable ids as well, or the loop would ask for the same one forever.
        FIndex = mitab_c_next_feature_id(handle, FIndex);
        if (read) return kind;
    }
    Feof = true;
    return otNone;
}

// The lambda makes the base constructor's tag argument, so a refused file throws before the
// library opens it. Without a .map beside the table, the version and block tests are skipped.
TGISReaderMITAB::TGISReaderMITAB(const std::string& FileName) : TGISReaderMIF(FileName, [&] {
    if (!HasExtension(FileName, ".tab")) throw Exception("Error Message");
    const std::string map = GISReaderSibling(FileName, ".map");
    if (!map.empty()) {
        TVeskFileStream s(map, fmOpenRead | fmShareDenyWrite);
        uint16_t version = 0, block = 0;
        // The two 16-bit values at 260 and 262 end at byte 264; a shorter .map keeps version 0 and
        // is refused below.
        if (s.GetSize() >= 264) {
            s.SetPosition(260);
            version = s.ReadUInt16();
            block = s.ReadUInt16();
        }
        if (version != 500) throw Exception("Only classic TAB files are supported");
        if (block != 512) throw Exception("Only TAB files with blocksize 512 are supported");
    }
    return TMifOnly{};
}()) {
    // RangeCheck depends on this count, which the base constructor leaves at 0.
    FCount = mitab_c_get_feature_count(handle);
}

bool TGISReaderMITAB::IsDeleted(int32_t index) {
    RangeCheck(index);
    // With ids 1, 2 and 4 in use, index 3 asks for the id after 2 and gets 4, so 3 counts as
    // deleted.
    return mitab_c_next_feature_id(handle, index - 1) != index;
}

// FIndex is untouched, so a ReadNext walk continues where it was, though P, FRecord and the values
// change. An unreadable id leaves kind at otNone and ends as greWrongType.
TFloatPoint TGISReaderMITAB::ReadPoint(int32_t index) {
    RangeCheck(index);
    TObjectTypes kind = otNone;
    ReadFeature(index, kind, true, false);
    if (kind == otPoint) return P;
    FErrorCode = greWrongType;
    return {0, 0};
}

TFloatPointArray TGISReaderMITAB::ReadPline(int32_t index) {
    RangeCheck(index);
    TObjectTypes kind = otNone;
    ReadFeature(index, kind, false, true);
    // This test relies on RangeCheck having reset FErrorCode to greOK before the read.
    if (kind == otPline) return FErrorCode == greMultiPart ? TFloatPointArray{} : L;
    FErrorCode = greWrongType;
    return {};
}

}  // namespace tarnex
