// Reading turn text files.
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

#include "foundation/tarnex_codepage.h"
#include "network/tarnex_csvfiles.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_turn.h"
#include "foundation/tarnex_utf16.h"

namespace tarnex {

namespace {

// Characters 0..32 at both ends go, as the platform's Trim does.
std::string_view TrimControl(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// Uses from_chars because it ignores the locale, so the decimal point is "." on every system.
bool ParseFloatInvariant(std::string_view s, double& value) {
    // from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // Keeps out words such as "inf" and "nan", which from_chars would accept; "-inf" gets past
    // here and fails the isfinite test.
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '-' || s.front() == '.'))
        return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // The whole text must be used up, so "1.5x" is refused.
    return ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(value);
}

}  // namespace

bool FileIsUtf8(const std::string& filename) {
    std::ifstream f(filename, std::ios::binary);
    if (!f) return false;  // the reader that follows reports the file
    std::string carry;
    char chunk[65536];
    while (f) {
        f.read(chunk, sizeof chunk);
        const auto got = static_cast<size_t>(f.gcount());
        if (got == 0) break;
        carry.append(chunk, got);
        // A sequence cut by the chunk's end waits for the next chunk.
        size_t cut = carry.size();
        // Steps back over at most three continuation bytes to find the lead byte of the last
        // sequence.
        size_t j = carry.size();
        int continuation = 0;
        while (j > 0 && continuation < 3 && (static_cast<unsigned char>(carry[j - 1]) & 0xC0) == 0x80) --j, ++continuation;
        if (j > 0 && static_cast<unsigned char>(carry[j - 1]) >= 0xC0) {
            const auto lead = static_cast<unsigned char>(carry[j - 1]);
            const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            // If the chunk ends with E2 82, the lead E2 needs three bytes and only two are there,
            // so the cut falls before E2 and both bytes wait for the next chunk.
            if (carry.size() - (j - 1) < need) cut = j - 1;
        }
        if (!IsValidUtf8(std::string_view(carry).substr(0, cut))) return false;
        carry.erase(0, cut);
    }
    // Whatever is still carried at the end of the file is a sequence never completed, which makes
    // the file not UTF-8; an empty carry passes.
    return IsValidUtf8(carry);
}

// The file is opened twice: once to settle the code page, then by the reader that uses it.
TTurnTextReader::TTurnTextReader(const std::string& filename)
    : FFileName(filename), FCodePage(FileIsUtf8(filename) ? CP_UTF8 : AnsiCodePage()) {
    FReader = std::make_unique<TTextFileReader>(filename, FCodePage);
}

TTurnTextReader::~TTurnTextReader() = default;

int64_t TTurnTextReader::Position() const { return FReader->Position(); }
int64_t TTurnTextReader::Size() const { return FReader->Size(); }

bool TTurnTextReader::Next(TTurnTextLine& line) {
    while (!FReader->Eof()) {
        const std::string text = FReader->ReadLine();
        // Counts skipped lines too, so the numbers in error messages match the file as seen in an
        // editor.
        ++FLineNumber;
        SplitCommaText(TrimControl(text), line.Fields);
        // An empty line has no fields and is passed over like a comment.
        if (line.Fields.empty() || line.Fields[0].starts_with("//")) continue;
        // Set before IntegerField is called, because an error raised there reports this number.
        line.LineNumber = FLineNumber;
        line.TurnType = 0;
        line.TurnType = IntegerField(line, 0);
        return true;
    }
    line.Fields.clear();
    return false;
}

void TTurnTextReader::RaiseConvert(const TTurnTextLine& line, const std::string& what) const {
    throw EConvertError(Format("%s (line %d of %s)", {what, line.LineNumber, FFileName}));
}

// The error from StrToInt is raised again with line and file added. RaiseConvert does not return,
// so no path leaves without a value or an exception.
int32_t TTurnTextReader::IntegerField(const TTurnTextLine& line, size_t i) const {
    if (i >= line.Fields.size()) RaiseConvert(line, Format("Field %d is missing", {static_cast<int64_t>(i)}));
    try {
        return StrToInt(line.Fields[i]);
    } catch (const EConvertError& e) {
        RaiseConvert(line, e.what());
    }
}

float TTurnTextReader::Value(const TTurnTextLine& line) const {
    if (line.Fields.empty()) RaiseConvert(line, "The value is missing");
    const std::string& text = line.Fields.back();
    double v = 0;
    // The range is tested while the number is still a double, since converting a value beyond
    // float's range is undefined; 1e39 is refused here.
    if (!ParseFloatInvariant(text, v) || std::fabs(v) > std::numeric_limits<float>::max())
        RaiseConvert(line, "'" + text + "' is not a valid floating point value");
    return static_cast<float>(v);
}

}  // namespace tarnex
