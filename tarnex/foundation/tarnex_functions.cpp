/*
 * Converts between numbers, texts, code pages, units and files in small independent steps.
 * Floating-point numbers reach text through Format and FloatToStrInvariant, while durations, dates
 * and times are put together from integer parts. The DBF driver lookup and the config decoder read
 * tables built at compile time, and the config encoder and decoder mirror each other over one
 * alphabet. The functions keep no state between calls, so their order does not matter, but some
 * results depend on the ANSI code page setting, the local time zone or the file system.
 */
#include "foundation/tarnex_functions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_textfilereader.h"
#include "foundation/tarnex_utf16.h"

namespace tarnex {

namespace {

// Fixed-point text as the "%.*f" of the message formatter: no process locale,
// halves away from zero.
std::string FixedText(double value, int decimals) { return Format("%.*f", {decimals, value}); }

void AppendTwoDigits(std::string& out, int value) {
    if (value >= 0 && value < 10) out += '0';
    out += std::to_string(value);
}

}  // namespace

// ---- numbers as text -------------------------------------------------------

std::string FloatToStrDecimals(double Value, int16_t Decimals) {
    if (Decimals < 0) return FloatToStrInvariant(Value);
    // Zero decimals round halves to even (2.5 gives 2), unlike the fixed form below, where 0.125
    // with two decimals gives 0.13.
    if (Decimals == 0) {
        if (!std::isfinite(Value)) return FloatToStrInvariant(Value);
        double rounded = RoundHalfEven(Value);
        if (rounded == 0) return "0";  // no "-0"
        return FixedText(rounded, 0);
    }
    return FixedText(Value, std::min<int>(Decimals, 10));
}

char* FormatFloatToBuffer(char* Dest, int32_t Width, int32_t Decimals, double Value) {
    if (Width <= 0) return Dest;
    // The lower limit matters: Format would take a negative precision as not given and write two
    // decimals.
    std::string text = FixedText(Value, std::clamp(Decimals, 0, 400));
    size_t width = static_cast<size_t>(Width);
    // After this the text has at least width characters, so the copy never reads past it. 12.5
    // with Width 8 and Decimals 2 becomes three blanks and 12.50. Dest must have room for Width
    // bytes.
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    std::memcpy(Dest, text.data(), width);
    return Dest;
}

// The cast selects the char overload; without it the call would go back to this function.
uint8_t* FormatFloatToBuffer(uint8_t* Dest, int32_t Width, int32_t Decimals, double Value) {
    FormatFloatToBuffer(reinterpret_cast<char*>(Dest), Width, Decimals, Value);
    return Dest;
}

std::string ZeroPadInt(int32_t Value) {
    std::string out;
    AppendTwoDigits(out, Value);
    return out;
}

std::string MinutesToHMS(double Minutes) {
    // Beyond this the integer parts do not fit 64 bits (and mean nothing).
    if (!std::isfinite(Minutes) || std::fabs(Minutes) >= 9.0e18)
        throw EConvertError("Invalid floating point operation");
    // A time kept in single precision sits a hair under its whole second
    // (0.7 min is 41.99999928 s): the part of the minute is taken to the
    // millisecond first, and only then cut to whole seconds.
    double whole = std::trunc(Minutes);
    // 0.7 in single precision gives about 41999.999, rounded to 42000 and so 42 seconds; cutting
    // at once would give 41.
    double ms = std::round((Minutes - whole) * 60000);
    // Rounding can fill the whole minute: 1.999999999 leaves 60000 ms, which must move into whole,
    // or the text would show 60 seconds instead of 2m 00s.
    if (std::fabs(ms) >= 60000) {
        whole += Minutes < 0 ? -1 : 1;
        ms = 0;
    }
    const auto seconds = static_cast<int64_t>(ms) / 1000;
    auto wholeMinutes = static_cast<int64_t>(whole);
    int64_t hours = wholeMinutes / 60;
    int64_t minutes = wholeMinutes % 60;
    // The largest unit above zero leads without padding and the smaller ones get two digits: 65.15
    // minutes give 1h 05m 09s.
    if (hours > 0)
        return std::to_string(hours) + "h " + ZeroPadInt(static_cast<int32_t>(minutes)) + "m " +
               ZeroPadInt(static_cast<int32_t>(seconds)) + "s";
    if (minutes > 0) return std::to_string(minutes) + "m " + ZeroPadInt(static_cast<int32_t>(seconds)) + "s";
    return std::to_string(seconds) + "s";
}

std::string MinutesToHMSQuoted(double Minutes) { return "\"" + MinutesToHMS(Minutes) + "\""; }

std::string FormatDateInvariant(int Year, int Month, int Day) {
    // Month picks an entry from a table of 12 names, so it is checked before use; Day and Year are
    // written without a range check.
    if (Month < 1 || Month > 12) throw EConvertError(Format("Invalid month %d", {Month}));
    std::string out;
    AppendTwoDigits(out, Day);
    out += '-';
    out += InvariantShortMonthNames[Month - 1];
    out += '-';
    std::string year = std::to_string(Year);
    if (Year >= 0 && year.size() < 4) year.insert(0, 4 - year.size(), '0');
    return out + year;
}

std::string FormatTimeInvariant(int Hour, int Minute, int Second) {
    std::string out;
    AppendTwoDigits(out, Hour);
    out += ':';
    AppendTwoDigits(out, Minute);
    out += ':';
    AppendTwoDigits(out, Second);
    return out;
}

namespace {
// localtime_r fills the caller's own tm instead of a shared static one, so concurrent calls do not
// overwrite each other's result.
std::tm LocalTime(std::time_t moment) {
    std::tm tm{};
    if (!localtime_r(&moment, &tm)) throw EConvertError("Invalid date");
    return tm;
}
}  // namespace

std::string DateToStrInvariant(std::time_t Moment) {
    // tm counts years from 1900 and months from 0, while FormatDateInvariant expects the full year
    // and months from 1.
    std::tm tm = LocalTime(Moment);
    return FormatDateInvariant(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string TimeToStrInvariant(std::time_t Moment) {
    std::tm tm = LocalTime(Moment);
    return FormatTimeInvariant(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// ---- strings ---------------------------------------------------------------

int32_t MaxStringLength(const std::vector<std::string>& List) {
    size_t longest = 0;
    for (const auto& s : List) longest = std::max(longest, Utf16Length(s));
    return static_cast<int32_t>(longest);
}

// Works in two passes because dropping a line break can bring blanks together: a blank, a line
// feed and a blank must end up as one blank.
std::string CleanString(std::string_view S) {
    std::string kept;
    kept.reserve(S.size());
    for (char c : S)
        if (c != '\b' && c != '\n' && c != '\r') kept += c;
    std::string out;
    out.reserve(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        out += kept[i];
        if (kept[i] == ' ' && i + 1 < kept.size() && kept[i + 1] == ' ') ++i;
    }
    return out;
}

std::string ByteToBitString(int32_t Value) {
    std::string out(8, '0');
    // Bit 0 goes to the last place: 5 gives 00000101. Higher bits than these eight are ignored.
    for (int bit = 0; bit < 8; ++bit)
        if (Value & (1 << bit)) out[7 - bit] = '1';
    return out;
}

// An ampersand that already starts an entity is escaped again, so a text must pass through here
// once only.
std::string XMLEscape(std::string_view S) {
    std::string out;
    out.reserve(S.size() + 256);
    for (char c : S) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

int32_t StringHash(std::string_view S, int32_t Mask) {
    uint32_t h = 0;
    const auto mask = static_cast<uint32_t>(Mask);
    // With Mask 0xFFFF the text AB gives 65 and then 65 * 17 + 66 = 1171. Masking at each step
    // differs from masking once at the end when the mask has gaps.
    ForEachUtf16Unit(S, [&](char16_t c) { h = (h * 17 + c) & mask; });
    return static_cast<int32_t>(h);
}

int32_t UTF8ByteLength(std::string_view S) {
    size_t bytes = 0;
    size_t pos = 0;
    while (pos < S.size()) {
        size_t start = pos;
        bool invalid = false;
        // pos moves only inside DecodeUtf8, so the loop relies on it advancing over malformed
        // bytes as well.
        DecodeUtf8(S, pos, &invalid);
        bytes += invalid ? 3 : pos - start;
    }
    return static_cast<int32_t>(bytes);
}

// ---- code pages ------------------------------------------------------------

namespace {

// Code page per DBF language-driver byte; 0 where none is defined.
constexpr std::array<uint16_t, 256> MakeLanguageDrivers() {
    std::array<uint16_t, 256> t{};
    const std::pair<uint8_t, uint16_t> entries[] = {
        {1, 437},    {2, 850},    {3, 1252},   {4, 10000},  {8, 865},    {9, 437},    {10, 850},
        {11, 437},   {12, 850},   {13, 437},   {14, 850},   {15, 437},   {16, 850},   {17, 437},
        {18, 850},   {19, 932},   {20, 850},   {21, 437},   {22, 850},   {23, 865},   {24, 437},
        {25, 437},   {26, 850},   {27, 437},   {28, 863},   {29, 850},   {31, 852},   {32, 867},
        {34, 852},   {35, 852},   {36, 860},   {37, 850},   {38, 866},   {55, 850},   {77, 936},
        {78, 949},   {79, 950},   {80, 874},   {86, 932},   {87, 1252},  {88, 1252},  {89, 1252},
        {94, 437},   {95, 437},   {96, 850},   {97, 1252},  {98, 1252},  {100, 852},  {101, 866},
        {102, 865},  {103, 861},  {104, 895},  {105, 620},  {106, 737},  {107, 857},  {120, 950},
        {121, 949},  {122, 936},  {123, 932},  {124, 874},  {125, 1255}, {126, 1256}, {133, 862},
        {134, 437},  {135, 852},  {136, 857},  {142, 868},  {150, 10007}, {151, 10029}, {152, 10006},
        {155, 1250}, {156, 850},  {200, 1250}, {201, 1251}, {202, 1254}, {203, 1253},
    };
    for (auto [driver, cp] : entries) t[driver] = cp;
    return t;
}

constexpr std::array<uint16_t, 256> LanguageDrivers = MakeLanguageDrivers();

}  // namespace

uint16_t DbfLanguageDriverToCodePage(uint8_t Driver) { return LanguageDrivers[Driver]; }

uint8_t CodePageToDbfLanguageDriver(uint16_t CodePage) {
    if (CodePage == 0) return 0;
    // Several drivers share a code page and the scan runs upwards, so the lowest wins: 437 gives
    // 1, 850 gives 2 and 1252 gives 3.
    for (size_t d = 0; d < LanguageDrivers.size(); ++d)
        if (LanguageDrivers[d] == CodePage) return static_cast<uint8_t>(d);
    return 0;
}

int32_t GetAnsiCodePage() { return AnsiCodePage(); }

std::string StringToCodePage(std::string_view S, uint16_t CodePage, bool* Lost) {
    return Utf8ToCodePage(S, CodePage, Lost);
}

// ---- coordinate units ------------------------------------------------------

bool IsAngularUnit(TCoordinateUnit Unit) { return Unit == cuRad || Unit == cuDeg || Unit == cuGrad; }

bool IsNonEarthUnit(TCoordinateUnit Unit) {
    switch (Unit) {
        case cuMm: case cuCm: case cuM: case cuKm: case cuInch: case cuLink: case cuFt:
        case cuSurveyft: case cuYard: case cuChain: case cuRod: case cuMiles: case cuNmi:
            return true;
        default:
            return false;
    }
}

std::string BoundsClause(double X1, double Y1, double X2, double Y2) {
    // Keeps rounding residue such as -3E-9 out of the clause; 1e-7 itself is not below the limit
    // and is written as 1E-7.
    const auto text = [](double v) { return FloatToStrInvariant(std::fabs(v) < 1e-7 ? 0.0 : v); };
    return "Bounds (" + text(X1) + ", " + text(Y1) + ") (" + text(X2) + ", " + text(Y2) + ")";
}

TCoordinateUnit PrjUnitToCoordinateUnit(std::string_view Text) {
    const std::string upper = UpperCaseAscii(std::string(Text));
    // The last UNIT: for a projected system the projection's, not the datum's.
    size_t unit = upper.rfind("UNIT");
    if (unit == std::string::npos) return cuUnknown;
    // Takes the first quoted text after that UNIT, so UNIT["Meter",1.0] yields METER and then cuM.
    // A missing quote on either side gives cuUnknown.
    size_t open = upper.find('"', unit);
    if (open == std::string::npos) return cuUnknown;
    size_t close = upper.find('"', open + 1);
    if (close == std::string::npos) return cuUnknown;
    std::string_view name = std::string_view(upper).substr(open + 1, close - open - 1);

    static constexpr std::pair<std::string_view, TCoordinateUnit> Names[] = {
        {"DECIMAL DEGREE", cuDeg},    {"DEGREE", cuDeg},
        {"GRAD", cuGrad},             {"METER", cuM},
        {"METRE", cuM},               {"CHAIN_BENOIT_1895_B", cuChain},
        {"CHAIN_SEARS", cuChain},     {"FOOT", cuFt},
        {"FOOT_BRITISH_1936", cuFt},  {"FOOT_CLARKE", cuFt},
        {"FOOT_GOLD_COAST", cuFt},    {"FOOT_SEARS", cuFt},
        {"FOOT_US", cuFt},            {"LINK_CLARKE", cuLink},
        {"YARD_INDIAN", cuYard},      {"YARD_INDIAN_1937", cuYard},
        {"YARD_SEARS", cuYard},
    };
    for (auto [n, u] : Names)
        if (n == name) return u;
    return cuUnknown;
}

// ---- protected config values -----------------------------------------------

namespace {

// The secret of this deployment: which character stands for which 6-bit
// value. Changing it makes every protected value written so far unreadable.
constexpr std::string_view ConfigTextAlphabet = "oqbf5IOKW0w8k3dFPG/eDBHvT9cpZYLNhg62sCVU7muratz1nQ+yxlJMRXiEA4Sj";
// The encoder uses six bits as an index without a range check, so exactly 64 characters are
// needed.
static_assert(ConfigTextAlphabet.size() == 64);

// The inverse of the alphabet: character to value 0..63, and -1 for every other byte, which
// DecodeConfigText takes as the end of the text.
constexpr std::array<int8_t, 256> MakeConfigTextValues() {
    std::array<int8_t, 256> v{};
    for (auto& x : v) x = -1;
    for (size_t i = 0; i < ConfigTextAlphabet.size(); ++i)
        v[static_cast<uint8_t>(ConfigTextAlphabet[i])] = static_cast<int8_t>(i);
    return v;
}
constexpr std::array<int8_t, 256> ConfigTextValues = MakeConfigTextValues();

}  // namespace

std::string EncodeConfigText(std::string_view S) {
    std::string out;
    out.reserve((S.size() * 8 + 5) / 6);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : S) {
        bits += 8;
        acc = (acc << 8) | static_cast<uint8_t>(c);
        // Afterwards at most five bits remain in acc, so the next index stays below 64. The byte
        // 65 gives the value 16 and leaves the two bits 01.
        while (bits > 5) {
            bits -= 6;
            out += ConfigTextAlphabet[acc >> bits];
            acc &= (1u << bits) - 1;
        }
    }
    // The last bits are filled up with zeros on the right: the 01 left from the byte 65 becomes
    // 010000, again 16. No padding character is added.
    if (bits > 0) out += ConfigTextAlphabet[acc << (6 - bits)];
    return out;
}

std::string DecodeConfigText(std::string_view S) {
    std::string out;
    out.reserve(S.size() * 6 / 8);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : S) {
        int value = ConfigTextValues[static_cast<uint8_t>(c)];
        if (value < 0) break;
        acc = (acc << 6) | static_cast<uint32_t>(value);
        bits += 6;
        // A byte is complete once eight bits are present. The values 16 and 16 make 1040 in 12
        // bits; shifted right by 4 that is 65 again. Bits left over at the end are the encoder's
        // filling and are dropped.
        if (bits > 7) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

// ---- arrays and files --------------------------------------------------------

void FillSingle(float* Dest, int32_t Count, float Value) {
    // A count of zero or less leaves Dest untouched, so it may then be null.
    if (Count > 0) std::fill_n(Dest, Count, Value);
}

void FillInteger(int32_t* Dest, int32_t Count, int32_t Value) {
    if (Count > 0) std::fill_n(Dest, Count, Value);
}

void FillWord(uint16_t* Dest, int32_t Count, uint16_t Value) {
    if (Count > 0) std::fill_n(Dest, Count, Value);
}

std::string ReadFirstLine(const std::string& FileName) {
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
    TTextFileReader reader(FileName, CP_ACP);
    return reader.ReadLine();
}

int64_t FileSizeByName(const std::string& FileName) {
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) return 0;
    return static_cast<int64_t>(st.st_size);
}

bool IsDirectoryWriteable(const std::string& Dir) {
    if (Dir.empty()) return false;
    try {
        std::string folder = Dir;
        if (folder.back() != '/') folder += '/';
        static constexpr char Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device seed;
        std::mt19937 random(seed());
        // sizeof counts the closing NUL, so the last usable index is 37 - 2 = 35.
        std::uniform_int_distribution<int> pick(0, sizeof Chars - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name;
            for (int i = 0; i < 12; ++i) name += i == 8 ? '.' : Chars[pick(random)];
            std::string path = folder + name;
            // O_EXCL: never touches a file that is already there.
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            // close and unlink run as separate statements, so removal of the probe file is
            // attempted even when close reports an error.
            bool closed = ::close(fd) == 0;
            bool removed = ::unlink(path.c_str()) == 0;
            return closed && removed;
        }
        return false;
    } catch (...) {
        return false;
    }
}

namespace {

inline bool IsCommaListBlank(char c) {
    // Through unsigned char, because UTF-8 bytes above 127 would be negative where char is signed.
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

}  // namespace

void SplitCommaText(std::string_view Line, std::vector<std::string>& Fields, bool StrictDelimiter) {
    Fields.clear();
    // Text after a NUL is not part of the line.
    if (const size_t nul = Line.find('\0'); nul != std::string_view::npos) Line = Line.substr(0, nul);
    const size_t n = Line.size();
    size_t p = 0;
    while (p < n && IsCommaListBlank(Line[p])) ++p;
    while (p < n) {
        std::string field;
        // The field is done at its closing quote, even if text follows directly: "a"b gives the
        // fields a and b. Without a closing quote it runs to the end of the line.
        if (Line[p] == '"') {
            ++p;
            while (p < n) {
                if (Line[p] == '"') {
                    if (p + 1 < n && Line[p + 1] == '"') {
                        field.push_back('"');
                        p += 2;
                        continue;
                    }
                    ++p;  // the closing quote
                    break;
                }
                field.push_back(Line[p++]);
            }
        } else {
            const size_t start = p;
            if (StrictDelimiter) {
                while (p < n && Line[p] != ',') ++p;
                size_t end = p;
                while (end > start && static_cast<unsigned char>(Line[end - 1]) <= 32) --end;
                field.assign(Line, start, end - start);
            } else {
                while (p < n && static_cast<unsigned char>(Line[p]) > 32 && Line[p] != ',') ++p;
                // Stops at the first blank, so Main Street gives two fields here; a comma right at
                // the start gives an empty one.
                field.assign(Line, start, p - start);
            }
        }
        Fields.push_back(std::move(field));
        while (p < n && IsCommaListBlank(Line[p])) ++p;
        if (p < n && Line[p] == ',') {
            // Nothing follows this comma, so the outer loop will end and the empty last field has
            // to be added here.
            if (p + 1 == n) Fields.emplace_back();
            // Steps over one comma only; in a,,b the second one starts the next round and yields
            // an empty field.
            do {
                ++p;
            } while (p < n && IsCommaListBlank(Line[p]));
        }
    }
}

// Compares character ranges instead of calling toupper, whose result depends on the locale.
char UpperCaseAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCaseAscii(std::string s) {
    for (char& c : s) c = UpperCaseAscii(c);
    return s;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperCaseAscii(a[i]) != UpperCaseAscii(b[i])) return false;
    return true;
}

}  // namespace tarnex
