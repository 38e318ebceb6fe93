// What the format writers and their callers share: attribute-text splitting,
// the bounds patcher of the XML headers, the identifier-column type guess,
// the colour palette and the compact date/time texts.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/tarnex_format.h"
#include "gis/tarnex_giswriter.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_utf16.h"

#include <cmath>

namespace tarnex {

// The attribute text as a MID line (the comma-list rules of SplitCommaText).
void TGISWriter::SplitAttributes(const std::string& Attrib) {
    SplitCommaText(Attrib, FSL);
    if (static_cast<int64_t>(FSL.size()) != FNumFields)
        throw Exception(Format(
            "Number of values must match number of fields. NumVal = %d, NumFields = %d, string = \"%s\"",
            {FSL.size(), FNumFields, Attrib}));
}

namespace {

// The 16 characters that replace a "0.00000000000000" placeholder.
std::string BoundsText(double v) {
    std::string t = FloatToStrInvariant(v);
    const size_t e = t.find('E');
    if (e != std::string::npos) {
        // A scientific text padded with "." and zeros is no number: tiny values
        // go fixed-point, huge ones get their zeros inside the mantissa.
        if (std::fabs(v) < 1) {
            t = Format("%.*f", {14, v});
        } else {
            std::string mantissa = t.substr(0, e), exponent = t.substr(e);
            if (mantissa.find('.') == std::string::npos) mantissa += '.';
            const size_t room = 16 - exponent.size();
            if (mantissa.size() > room) mantissa.resize(room);
            else mantissa.append(room - mantissa.size(), '0');
            return mantissa + exponent;
        }
    }
    if (t.size() >= 16) return t.substr(0, 16);
    if (t.find('.') == std::string::npos) t += '.';
    t.append(16 - std::min<size_t>(16, t.size()), '0');
    return t;
}

std::string AbsolutePath(const std::string& name) {
    std::error_code ec;
    auto p = std::filesystem::absolute(name, ec);
    return ec ? name : p.string();
}

}  // namespace

// The file is read once; the markers are found in order (each search goes on
// from the byte after the previous match) and only the four 16-byte values
// are written back, so the file length never changes.
void TGISWriter::PatchBoundsInHeader(const std::string& Ext, const std::string& M1,
                                     const std::string& M2, const std::string& M3,
                                     const std::string& M4) {
    const std::string name = FileName + Ext;
    std::fstream f(name, std::ios::in | std::ios::out | std::ios::binary);
    if (!f)
        throw EFOpenError(Format("Cannot open file \"%s\". %s", {AbsolutePath(name), std::strerror(errno)}));
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    f.clear();
    const std::array<const std::string*, 4> markers = {&M1, &M2, &M3, &M4};
    const std::array<double, 4> values = {FXMinG, FYMinG, FXMaxG, FYMaxG};
    size_t from = 0;
    for (size_t m = 0; m < 4; ++m) {
        const std::string& marker = *markers[m];
        const size_t p = data.find(marker, from);
        if (p == std::string::npos) break;
        const std::string text = BoundsText(values[m]);
        const size_t at = p + marker.size();
        if (data.size() < at + text.size()) data.resize(at + text.size(), ' ');
        data.replace(at, text.size(), text);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
        from = p + 1;
    }
    f.flush();
    if (!f) throw EWriteError("Stream write error");
}

TGISField TGISWriter::SL2GISField(const std::vector<std::string>& SL, int32_t& width) const {
    width = 1;
    bool integer = true;
    for (const auto& item : SL) {
        const size_t n = FCodepage == 65001 ? item.size() : Utf16Length(item);
        width = std::max<int32_t>(width, static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)));
        if (!integer) continue;
        size_t b = 0, e = item.size();
        while (b < e && static_cast<unsigned char>(item[b]) <= 32) ++b;
        while (e > b && static_cast<unsigned char>(item[e - 1]) <= 32) --e;
        if (b == e || item[b] == '0') {
            integer = false;
            continue;
        }
        const char* first = item.data() + b;
        if (*first == '+') {  // a plus sign is accepted; from_chars takes only "-"
            ++first;
            if (first != item.data() + e && *first == '-') {
                integer = false;
                continue;
            }
        }
        int32_t v;
        const auto r = std::from_chars(first, item.data() + e, v);
        integer = r.ec == std::errc() && r.ptr == item.data() + e && first != item.data() + e;
    }
    return integer ? gfInteger : gfChar;
}

bool GISFormatHasFixedCodepage(TGISFormat GF) {
    switch (GF) {
        case gfArray:
        case gfGML2:
        case gfKML2:
        case gfGeoJSON:
        case gfMIF8:
        case gfGPX:
            return true;
        default:
            return false;
    }
}

bool GISFormatHasGeometry(TGISFormat GF) {
    return GF != gfDBF && GF != gfCSV;
}

TMISymbol MakeMISymbol(int32_t Shape, uint32_t Color, int32_t Size) {
    return TMISymbol{Shape, Color, Size};
}

namespace {

// 0..75 a ramp, 76..90 distinct colours, 91..94 band colours (0x00BBGGRR).
constexpr std::array<uint32_t, GISPaletteSize> Palette = {
    0xC0FFFF, 0x9AF2FF, 0x73E6FF, 0x4DD9FF, 0x26CDFF, 0x00C0FF, 0x00B3FF, 0x00A6FF,
    0x009AFF, 0x008DFF, 0x0080FF, 0x1A73FF, 0x3366FF, 0x4D5AFF, 0x664DFF, 0x8040FF,
    0x9933FF, 0xB326FF, 0xCC1AFF, 0xE60DFF, 0xFF00FF, 0xFF0DF2, 0xFF1AE6, 0xFF26D9,
    0xFF33CD, 0xFF40C0, 0xFF4DB3, 0xFF5AA6, 0xFF669A, 0xFF738D, 0xFF8080, 0xFF8D73,
    0xFF9A66, 0xFFA65A, 0xFFB34D, 0xFFC040, 0xFFCD33, 0xFFD926, 0xFFE61A, 0xFFF20D,
    0xFFFF00, 0xE6FF00, 0xCCFF00, 0xB3FF00, 0x99FF00, 0x80FF00, 0x80F200, 0x80E600,
    0x80D900, 0x80CD00, 0x80C000, 0x66BA00, 0x4DB300, 0x33AD00, 0x1AA600, 0x00A000,
    0x009C10, 0x009820, 0x009430, 0x009040, 0x008C50, 0x008860, 0x008470, 0x008080,
    0x007C90, 0x0078A0, 0x00729E, 0x006C9B, 0x006699, 0x006096, 0x005A94, 0x00548D,
    0x004E86, 0x00487E, 0x004277, 0x003C70,
    0xFF0000, 0x00FF00, 0xFFFF00, 0x80FFFF, 0xFF8000, 0x994D4D, 0x408080, 0x0000FF,
    0x808080, 0xC0C0C0, 0xFF0080, 0x808000, 0xFF80C0, 0x008080, 0x8080FF,
    0x0000FF, 0x50A8FF, 0x00FFFF, 0xFF00FF};

// A negative index would read outside the table; it wraps like a positive one.
int32_t Wrap(int32_t i, int32_t n) {
    const int32_t r = i % n;
    return r < 0 ? r + n : r;
}

}  // namespace

uint32_t GISPaletteEntry(int32_t index) {
    return Palette[Wrap(index, GISPaletteSize)];
}
uint32_t GetRampColor(int32_t i) { return Palette[Wrap(i, 76)]; }
uint32_t GetDistinctColor(int32_t i) { return Palette[76 + Wrap(i, 15)]; }
uint32_t GetBandColor(int32_t i) { return Palette[91 + Wrap(i, 4)]; }

bool IsTrueText(std::string_view s) {
    if (s.empty()) return false;
    const char c = s[0];
    return c == 'T' || c == 'Y' || c == 't' || c == 'y' || c == '1';
}

namespace {

// Characters pos..pos+len-1 counted from 1; what lies beyond the end is left out.
std::string_view Copy(std::string_view s, size_t pos, size_t len) {
    if (pos - 1 >= s.size()) return {};
    return s.substr(pos - 1, len);
}

}  // namespace

std::string FormatDateText(std::string_view s) {
    std::string r;
    r.append(Copy(s, 1, 4)).append("-").append(Copy(s, 5, 2)).append("-").append(Copy(s, 7, 2));
    return r;
}

std::string FormatDateTimeText(std::string_view s) {
    std::string r;
    r.append(Copy(s, 1, 4)).append("-").append(Copy(s, 5, 2)).append("-").append(Copy(s, 7, 2));
    r.append("T").append(Copy(s, 9, 2)).append(":").append(Copy(s, 11, 2)).append(":");
    r.append(Copy(s, 13, 2)).append(".").append(Copy(s, 15, 3));
    return r;
}

std::string FormatTimeText(std::string_view s) {
    std::string r;
    r.append(Copy(s, 1, 2)).append(":").append(Copy(s, 3, 2)).append(":").append(Copy(s, 5, 2));
    r.append(".").append(Copy(s, 7, 3));
    return r;
}

}  // namespace tarnex
