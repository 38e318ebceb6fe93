#include "network/tarnex_configfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_io.h"
#include "foundation/tarnex_io_save.h"
#include "foundation/tarnex_utf16.h"

namespace tarnex {

namespace {

constexpr std::array<const char*, 19> UnitTexts = {
    "",      "Radians", "Degrees", "Grad",  "Mm",    "Cm",  "Dm",    "Meter", "Km", "Points",
    "Inch",  "Link",    "Feet",    "Survey Feet", "Yard", "Chain", "Rod", "Miles", "Nautical Miles"};

// Names compare without the case of ASCII letters; other bytes (UTF-8
// included) compare as they are, whatever the process locale.
std::string LowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool SameText(std::string_view a, std::string_view b) { return SameTextAscii(a, b); }

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// Platform integer conversion: optional sign, decimal digits, or hex after
// "0x"/"$"; must fit 32 bits.
bool TryStrToInt(std::string_view s, int32_t& out) {
    std::string t(s);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = "$" + t.substr(2);
    bool neg = false;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    }
    if (i >= t.size()) return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        int d;
        const char c = t[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFLL) return false;
    }
    if (neg) v = -v;
    // Hex may spell the negative numbers through their 32-bit pattern.
    if (base == 16 && !neg && v > INT32_MAX) v = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// The longest leading number: blanks, sign, digits, "." digits, exponent.
// Returns false when the number does not fit a double.
bool LeadingFloat(std::string_view s, double& out) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        size_t j = i + 1, frac = 0;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j, ++frac;
        if (digits + frac > 0) {
            i = j;
            digits += frac;
        }
    }
    if (digits == 0) {
        out = 0;
        return true;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        const size_t expStart = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        if (j > expStart) i = j;
    }
    std::string_view num = s.substr(start, i - start);
    if (!num.empty() && num[0] == '+') num.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(num.data(), num.data() + num.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow is a tiny number, not a failure: tell it from overflow by
        // the decimal exponent of the first significant digit.
        int64_t exp10 = 0;
        bool seenPoint = false, seenDigit = false;
        size_t k = 0;
        for (; k < num.size() && num[k] != 'e' && num[k] != 'E'; ++k) {
            const char ch = num[k];
            if (ch == '.') seenPoint = true;
            else if (ch >= '0' && ch <= '9') {
                if (ch != '0' || seenDigit) {
                    if (!seenDigit) exp10 = seenPoint ? exp10 - 1 : 0;
                    if (!seenPoint && seenDigit) ++exp10;
                    seenDigit = true;
                } else if (seenPoint) {
                    --exp10;
                }
            }
        }
        if (k < num.size()) {
            int64_t e = 0;
            std::from_chars(num.data() + k + 1 + (num[k + 1] == '+'), num.data() + num.size(), e);
            exp10 += e;
        }
        if (exp10 < 0) {
            out = 0;
            return true;
        }
        return false;
    }
    if (r.ec != std::errc()) return false;
    out = v;
    return true;
}

constexpr int64_t MaxFileSize = int64_t{1} << 30;

std::string ReadAll(const std::string& FileName) {
    TVeskFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = f.GetSize();
    std::string bytes;
    if (size > 0) {
        if (size > MaxFileSize) throw Exception(Format("File is too large: %s", {FileName}));
        bytes.resize(static_cast<size_t>(size));
        f.ReadBuffer(bytes.data(), static_cast<int32_t>(size));
    }
    return bytes;
}

// The bytes of an ini file when it is a regular file; false (nothing read)
// when it is missing or no regular file, which reads as an empty ini.
// A start reads a thousand settings files, so the usual case costs one open,
// fstat, read and close; anything unusual (no access, too large, changed
// while read) goes through ReadAll, which raises as it always has.
bool ReadIniBytes(const std::string& FileName, std::string& Bytes) {
    const auto throughStream = [&] {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(FileName, ec)) return false;
        Bytes = ReadAll(FileName);
        return true;
    };
    int fd;
    // Non-blocking, so that a FIFO in the file's place is not waited on.
    do fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return throughStream();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return throughStream();
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    bool whole = false;
    if (st.st_size <= MaxFileSize) {
        Bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < Bytes.size()) {
            const ssize_t n = ::read(fd, Bytes.data() + done, Bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        whole = done == Bytes.size();
    }
    ::close(fd);
    if (!whole) Bytes = ReadAll(FileName);
    return true;
}

// The text of an ini file's bytes: a UTF-8 byte-order mark selects UTF-8;
// otherwise UTF-8 for ieUtf8 when the bytes are valid UTF-8, else the ANSI
// code page.
std::string IniBytesToText(std::string Bytes, TIniEncoding Encoding) {
    if (Bytes.size() >= 3 && Bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return SanitizeUtf8(std::string_view(Bytes).substr(3));
    if (Encoding == ieUtf8 && IsValidUtf8(Bytes)) return Bytes;
    return CodePageToUtf8(Bytes, AnsiCodePage());
}

// Calls ALine with each line of the text, as TStringList splits it (CR, LF
// or CR LF end a line; a last line without its end counts).
template <class F>
void ForEachLine(std::string_view Text, F&& ALine) {
    // A plain scan: find_first_of tries both ends at every byte.
    const size_t size = Text.size();
    size_t i = 0;
    while (i < size) {
        size_t e = i;
        while (e < size && Text[e] != '\r' && Text[e] != '\n') ++e;
        ALine(Text.substr(i, e - i));
        if (e == size) break;
        i = e + 1;
        if (Text[e] == '\r' && i < size && Text[i] == '\n') ++i;
    }
}

}  // namespace

std::string CoordinateUnitToConfigText(TCoordinateUnit Unit) {
    const size_t i = static_cast<size_t>(Unit);
    return i < UnitTexts.size() ? UnitTexts[i] : "";
}

TCoordinateUnit ConfigTextToCoordinateUnit(std::string_view Text) {
    const std::string lower = LowerAscii(Text);
    if (lower.empty()) return cuUnknown;
    for (size_t i = 1; i < UnitTexts.size(); ++i)
        if (lower == LowerAscii(UnitTexts[i])) return static_cast<TCoordinateUnit>(i);
    return cuUnknown;
}

std::vector<std::string> LoadConfigLines(const std::string& FileName, TIniEncoding Encoding) {
    const std::string text = IniBytesToText(ReadAll(FileName), Encoding);
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::string_view ALine) { lines.emplace_back(ALine); });
    return lines;
}

int32_t ConfigCheckSum(const std::vector<std::string>& Lines, size_t Count) {
    // Line ends are not hashed: the sum of the joined lines.
    std::string joined;
    for (size_t i = 0; i < Count && i < Lines.size(); ++i) joined += Lines[i];
    return StringHash(joined, 0xFFFF);
}

// ---- TMyinifile -------------------------------------------------------------

TMyinifile::TMyinifile(std::string FileName, TIniEncoding Encoding)
    : fFileName(std::move(FileName)), fEncoding(Encoding) {
    // Temporary files that killed saves left beside the file are not looked
    // for here: they harm nothing until the next save, which removes them,
    // and a start that reads a thousand files should not scan a thousand
    // folders.
    std::string bytes;
    if (!ReadIniBytes(fFileName, bytes)) return;
    fFileRead = true;
    const std::string text = IniBytesToText(std::move(bytes), fEncoding);
    TSection* current = nullptr;
    ForEachLine(text, [&](std::string_view raw) {
        const std::string_view t = Trim(raw);
        if (t.size() >= 2 && t.front() == '[') {
            const size_t close = t.find(']');
            const std::string_view name = close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1);
            // A repeated section continues the first one.
            current = FindSection(Trim(name));
            if (!current) current = &AddSection(Trim(name));
            return;
        }
        if (!current) {
            fPreamble.emplace_back(raw);
            return;
        }
        TLine line;
        const size_t eq = t.find('=');
        if (!t.empty() && t.front() != ';' && eq != std::string_view::npos && eq > 0) {
            line.Key = std::string(Trim(t.substr(0, eq)));
            line.Value = std::string(Trim(t.substr(eq + 1)));
        } else {
            line.Value = std::string(raw);
        }
        current->Lines.push_back(std::move(line));
    });
}

TMyinifile::TSection* TMyinifile::FindSection(std::string_view Name) {
    const auto it = fSectionIndex.find(LowerAscii(Name));
    return it == fSectionIndex.end() ? nullptr : &fSections[it->second];
}

const TMyinifile::TSection* TMyinifile::FindSection(std::string_view Name) const {
    const auto it = fSectionIndex.find(LowerAscii(Name));
    return it == fSectionIndex.end() ? nullptr : &fSections[it->second];
}

TMyinifile::TSection& TMyinifile::AddSection(std::string_view Name) {
    fSectionIndex[LowerAscii(Name)] = fSections.size();
    fSections.push_back({std::string(Name), {}});
    return fSections.back();
}

std::vector<std::string> TMyinifile::ReadSections() const {
    std::vector<std::string> names;
    for (const TSection& s : fSections) names.push_back(s.Name);
    return names;
}

std::vector<std::string> TMyinifile::ReadSection(std::string_view Section) const {
    std::vector<std::string> keys;
    if (const TSection* s = FindSection(Section))
        for (const TLine& l : s->Lines)
            if (!l.Key.empty()) keys.push_back(l.Key);
    return keys;
}

bool TMyinifile::SectionExists(std::string_view Section) const { return FindSection(Section) != nullptr; }

void TMyinifile::EraseSection(std::string_view Section) {
    const auto it = fSectionIndex.find(LowerAscii(Section));
    if (it == fSectionIndex.end()) return;
    fSections.erase(fSections.begin() + static_cast<std::ptrdiff_t>(it->second));
    fSectionIndex.clear();
    for (size_t i = 0; i < fSections.size(); ++i) fSectionIndex[LowerAscii(fSections[i].Name)] = i;
}

void TMyinifile::DeleteKey(std::string_view Section, std::string_view Ident) {
    TSection* s = FindSection(Section);
    if (!s) return;
    for (auto it = s->Lines.begin(); it != s->Lines.end(); ++it)
        if (!it->Key.empty() && SameText(it->Key, Ident)) {
            s->Lines.erase(it);
            return;
        }
}

bool TMyinifile::ValueExists(std::string_view Section, std::string_view Ident) const {
    const TSection* s = FindSection(Section);
    if (!s) return false;
    for (const TLine& l : s->Lines)
        if (!l.Key.empty() && SameText(l.Key, Ident)) return true;
    return false;
}

TMyinifile::TLine* TMyinifile::FindKey(std::string_view Section, std::string_view Ident) {
    TSection* s = FindSection(Section);
    if (!s) return nullptr;
    for (TLine& l : s->Lines)
        if (!l.Key.empty() && SameText(l.Key, Ident)) return &l;
    return nullptr;
}

std::string TMyinifile::ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) {
    const TLine* l = FindKey(Section, Ident);
    const std::string value = l ? l->Value : std::string(Default);
    return fEncoded ? DecodeConfigText(value) : value;
}

void TMyinifile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value) {
    const std::string value = fEncoded ? EncodeConfigText(Value) : std::string(Value);
    const auto breaksLine = [](std::string_view t) { return t.find_first_of("\r\n") != std::string_view::npos; };
    if (breaksLine(value) || breaksLine(Section) || breaksLine(Ident) || Ident.find('=') != std::string_view::npos ||
        Trim(Ident).empty())
        throw EInvalidParameter(Format("Value of key %s in section %s cannot be written: it would break its line",
                                       {std::string(Ident), std::string(Section)}));
    if (TLine* l = FindKey(Section, Ident)) {
        l->Value = value;
        return;
    }
    TSection* s = FindSection(Section);
    if (!s) s = &AddSection(Section);
    // After the section's last non-blank line.
    size_t at = s->Lines.size();
    while (at > 0 && s->Lines[at - 1].Key.empty() && Trim(s->Lines[at - 1].Value).empty()) --at;
    s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(at), TLine{std::string(Ident), value});
}

double TMyinifile::ReadFloat(std::string_view Section, std::string_view Ident, double Default) {
    const std::string text = ReadString(Section, Ident, "");
    double v;
    return LeadingFloat(text, v) ? v : Default;
}

void TMyinifile::WriteFloat(std::string_view Section, std::string_view Ident, double Value) {
    WriteString(Section, Ident, FloatToStrInvariant(Value));
}

int32_t TMyinifile::ReadInteger(std::string_view Section, std::string_view Ident, int32_t Default) {
    int32_t v;
    return TryStrToInt(ReadString(Section, Ident, ""), v) ? v : Default;
}

void TMyinifile::WriteInteger(std::string_view Section, std::string_view Ident, int32_t Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

bool TMyinifile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TMyinifile::WriteBool(std::string_view Section, std::string_view Ident, bool Value) {
    WriteString(Section, Ident, Value ? "1" : "0");
}

std::string TMyinifile::Bytes() const {
    std::string text;
    for (const std::string& l : fPreamble) text += l + "\r\n";
    for (const TSection& s : fSections) {
        text += "[" + s.Name + "]\r\n";
        for (const TLine& l : s.Lines) text += (l.Key.empty() ? l.Value : l.Key + "=" + l.Value) + "\r\n";
    }
    std::string bytes = fEncoding == ieUtf8 ? text : Utf8ToCodePage(text, AnsiCodePage());
    // A first line that itself begins with U+FEFF would be read back as a
    // byte-order mark and lose it: mark such a file explicitly.
    if (fEncoding == ieUtf8 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.insert(0, "\xEF\xBB\xBF");
    return bytes;
}

void TMyinifile::WriteTo(const std::string& FileName) const {
    // A temporary file beside the target, renamed over it once complete: a
    // crash or a full disk in between leaves the old file as it was.
    SaveFileAtomic(FileName, Bytes(), fPrivate);
}

namespace {

// Whether the file (a link's target) is a regular file that holds exactly
// Bytes, with no permission for others when it must be private.
bool FileHolds(const std::string& FileName, const std::string& Bytes, bool Private) {
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == Bytes.size() &&
                !(Private && (st.st_mode & 077) != 0);
    if (same) {
        std::string disk(Bytes.size() + 1, '\0');  // one more, to see a file that grew meanwhile
        size_t done = 0;
        while (done < disk.size()) {
            const ssize_t n = ::read(fd, disk.data() + done, disk.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                same = n == 0;
                break;
            }
            done += static_cast<size_t>(n);
        }
        same = same && done == Bytes.size() && disk.compare(0, done, Bytes) == 0;
    }
    ::close(fd);
    return same;
}

}  // namespace

bool TMyinifile::UpdateFileWhenChanged() {
    const std::string bytes = Bytes();
    if (FileHolds(fFileName, bytes, fPrivate)) return false;
    SaveFileAtomic(fFileName, bytes, fPrivate);
    return true;
}

// ---- the config file ----------------------------------------------------------

void WriteConfigFile(const std::string& Directory, bool Encrypted, TCoordinateUnit CoordinateUnit,
                     const std::string& CoordSys, const std::string& Prj, int32_t EPSG, int32_t LinkCount,
                     const TFloatRect& MBR) {
    const std::string path = Directory + ConfigFileName;
    {
        // A fresh image, whatever the folder holds; the save replaces the
        // file (a link keeps pointing at it).
        TMyinifile ini("");
        if (Encrypted) ini.WriteBool(ConfigSection, "encrypted", true);
        ini.SetEncoded(Encrypted);
        ini.WriteInteger(ConfigSection, "version", ConfigVersion);
        ini.WriteString(ConfigSection, "coordinateunit", CoordinateUnitToConfigText(CoordinateUnit));
        if (!CoordSys.empty()) ini.WriteString(ConfigSection, "coordsys", CoordSys);
        if (!Prj.empty()) ini.WriteString(ConfigSection, "prj", Prj);
        if (EPSG != 0) ini.WriteInteger(ConfigSection, "epsg", EPSG);
        ini.WriteInteger(ConfigSection, "linkcount", LinkCount);
        ini.WriteFloat(ConfigSection, "xmin", MBR.xmin);
        ini.WriteFloat(ConfigSection, "ymin", MBR.ymin);
        ini.WriteFloat(ConfigSection, "xmax", MBR.xmax);
        ini.WriteFloat(ConfigSection, "ymax", MBR.ymax);
        ini.WriteTo(path);
    }
    const std::vector<std::string> lines = LoadConfigLines(path);
    const int32_t sum = ConfigCheckSum(lines, lines.size());
    TMyinifile ini(path);
    ini.SetEncoded(Encrypted);
    ini.WriteInteger(ConfigSection, "checksum", sum);
    ini.UpdateFile();
}

TConfig ReadConfigFile(const std::string& Directory) {
    const std::string path = Directory + ConfigFileName;
    TConfig c;
    {
        TMyinifile ini(path);
        c.Encrypted = ini.ReadBool(ConfigSection, "encrypted", false);
        ini.SetEncoded(c.Encrypted);
        c.VersionCode = ini.ReadInteger(ConfigSection, "version", 0);
        const std::string unit = ini.ReadString(ConfigSection, "coordinateunit", "");
        c.CoordSys = ini.ReadString(ConfigSection, "coordsys", "");
        c.Prj = ini.ReadString(ConfigSection, "prj", "");
        c.Epsg = ini.ReadInteger(ConfigSection, "epsg", 0);
        c.LinkCount = ini.ReadInteger(ConfigSection, "linkcount", 0);
        c.Mbr.xmin = ini.ReadFloat(ConfigSection, "xmin", 0);
        c.Mbr.ymin = ini.ReadFloat(ConfigSection, "ymin", 0);
        c.Mbr.xmax = ini.ReadFloat(ConfigSection, "xmax", 0);
        c.Mbr.ymax = ini.ReadFloat(ConfigSection, "ymax", 0);
        c.CheckSum = ini.ReadInteger(ConfigSection, "checksum", 0);
        c.Cu = ConfigTextToCoordinateUnit(unit);
    }
    const std::vector<std::string> lines = LoadConfigLines(path);
    const int32_t sum = ConfigCheckSum(lines, lines.empty() ? 0 : lines.size() - 1);
    if (c.CheckSum != static_cast<double>(sum)) throw EConfigFileCheckSumError("The config file is corrupted");
    return c;
}

void CheckNetworkHeader(const TConfig& Config, int64_t& EncryptionKey) {
    if (Config.VersionCode != ConfigVersion) throw EWrongVersion("This network is not compatible with the software");
    if (!Config.Encrypted)
        EncryptionKey = 0;
    else if (EncryptionKey == 0)
        throw EEncryptedData("Network is encrypted, supply a key");
}

TConfig ReadNetworkHeader(const std::string& Directory, int64_t& EncryptionKey) {
    const std::string path = Directory + ConfigFileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw EFileMissing(Format("File is missing: %s", {path}));
    TConfig c = ReadConfigFile(Directory);
    CheckNetworkHeader(c, EncryptionKey);
    return c;
}

}  // namespace tarnex
