// The MITAB binding's load status, handle registry and the charset and
// header helpers shared by its write and read calls.
#include "gis/bindings/mitab.h"

#include <cpl_error.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "gis/bindings/mitab_internal.h"
#include "gis/tarnex_charset.h"
#include "foundation/tarnex_codepage.h"

namespace tarnex {

namespace {
// Atomic because it is read and written without the registry's lock.
std::atomic<int32_t> Status{MitabStatusNotLoaded};
}

int32_t MitabStatus() { return Status.load(); }

int32_t mitab_c_getlibversion() { return MitabRequiredVersion; }

// GDAL is linked in, so "loading" is registering its drivers and finding
// the MapInfo one; without it the library counts as not loadable.
void MitabLoad() {
    GDALAllRegister();
    if (!GDALGetDriverByName("MapInfo File")) {
        Status.store(MitabStatusLoadFailed);
        return;
    }
    if (mitab_c_getlibversion() != MitabRequiredVersion) {
        Status.store(MitabStatusWrongVersion);
        return;
    }
    Status.store(MitabStatusLoaded);
}

bool MitabLoaded() { return Status.load() == MitabStatusLoaded; }

namespace mitab_detail {

// The feature goes before the datasets are closed. GDALClose also writes out pending data, so a
// file being written is complete only when the last shared_ptr to its Dataset is gone. OSRRelease
// gives up just this object's reference.
Dataset::~Dataset() {
    if (Ahead) OGR_F_Destroy(Ahead);
    if (LookupDS) GDALClose(LookupDS);
    if (DS) GDALClose(DS);
    if (Srs) OSRRelease(Srs);
}

Feature::~Feature() {
    if (F) OGR_F_Destroy(F);
}

namespace {

// Datasets and features share one id sequence, so a handle of one kind is
// never taken for the other.
struct Registry {
    // Guards both maps and the counter.
    std::mutex Lock;
    // Starts at 1 because handle 0 stands for no object. It only grows, so a removed handle is not
    // given out again and a stale one finds nothing.
    int64_t Next = 1;
    std::unordered_map<int64_t, std::shared_ptr<Dataset>> Datasets;
    std::unordered_map<int64_t, std::shared_ptr<Feature>> Features;
};

Registry& Reg() {
    static Registry r;
    return r;
}

}  // namespace

mitab_handle AddDataset(std::shared_ptr<Dataset> d) {
    Registry& r = Reg();
    std::lock_guard g(r.Lock);
    const int64_t h = r.Next++;
    r.Datasets.emplace(h, std::move(d));
    return h;
}

mitab_handle AddFeature(std::shared_ptr<Feature> f) {
    Registry& r = Reg();
    std::lock_guard g(r.Lock);
    const int64_t h = r.Next++;
    r.Features.emplace(h, std::move(f));
    return h;
}

// Gives null for 0, an unknown handle or the handle of a feature. The returned shared_ptr keeps
// the dataset open for the caller even if another thread takes the handle out of the registry
// meanwhile.
std::shared_ptr<Dataset> FindDataset(mitab_handle h) {
    if (h == 0) return nullptr;
    Registry& r = Reg();
    std::lock_guard g(r.Lock);
    auto it = r.Datasets.find(h);
    return it == r.Datasets.end() ? nullptr : it->second;
}

std::shared_ptr<Feature> FindFeature(mitab_handle h) {
    if (h == 0) return nullptr;
    Registry& r = Reg();
    std::lock_guard g(r.Lock);
    auto it = r.Features.find(h);
    return it == r.Features.end() ? nullptr : it->second;
}

// Removes the handle and passes the registry's reference to the caller. The dataset is therefore
// closed outside the lock, once the caller and any earlier FindDataset caller have let go.
std::shared_ptr<Dataset> TakeDataset(mitab_handle h) {
    if (h == 0) return nullptr;
    Registry& r = Reg();
    std::lock_guard g(r.Lock);
    auto it = r.Datasets.find(h);
    if (it == r.Datasets.end()) return nullptr;
    std::shared_ptr<Dataset> d = std::move(it->second);
    r.Datasets.erase(it);
    return d;
}

void RemoveFeature(mitab_handle h) {
    std::shared_ptr<Feature> f;  // freed outside the lock
    Registry& r = Reg();
    // Declared after f and so destroyed before it: the mutex is already free when the feature's
    // destructor runs, and other threads need not wait for it.
    std::lock_guard g(r.Lock);
    auto it = r.Features.find(h);
    if (it == r.Features.end()) return;
    f = std::move(it->second);
    r.Features.erase(it);
}

// The handler stack belongs to the thread, so a QuietErrors object must end in the thread that
// made it, and nested ones in reverse order. Messages are not printed, but GDAL still records the
// last error.
QuietErrors::QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
QuietErrors::~QuietErrors() { CPLPopErrorHandler(); }

// Gives the GDAL encoding name of a code page, or an empty string where none is to be named. 28592
// becomes ISO-8859-2 and 1252 becomes CP1252, provided CharSetList knows a charset for them.
std::string GdalEncodingOfCodePage(uint16_t codePage) {
    if (codePage == 0 || codePage == 874 || codePage == 1258 || codePage == CP_UTF8 ||
        codePage == CP_UTF16LE)
        return "";
    if (CharSetList().CodePage2Charset(codePage).empty()) return "";
    if (codePage >= 28591 && codePage <= 28599)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// Text passes unchanged when the dataset does not recode or has no code page; FromGdalText applies
// the same test, so the two directions stay matched.
std::string ToGdalText(const Dataset& d, const std::string& text) {
    if (!d.Recode || d.CodePage == 0) return text;
    return CodePageToUtf8(text, d.CodePage);
}

std::string FromGdalText(const Dataset& d, const char* text) {
    // A null pointer becomes an empty string, since building a std::string from null is undefined.
    if (!text) return "";
    if (!d.Recode || d.CodePage == 0) return text;
    return Utf8ToCodePage(text, d.CodePage);
}

bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        // std::tolower is undefined for negative values, hence the unsigned bytes.
        const unsigned char a = static_cast<unsigned char>(s[s.size() - suffix.size() + i]);
        const unsigned char b = static_cast<unsigned char>(suffix[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

namespace {

// Strips spaces, tabs and other control bytes from both ends. The unsigned casts keep bytes from
// 0x80 up from counting as negative and being stripped. Blank text gives an empty string.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

// Changes only A to Z and keeps the length, so a position found in the lowered text is valid in
// the original. ReadHeaderInfo and PatchHeaderCharset depend on that.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Unquote(std::string s) {
    s = Trim(s);
    // Removes one pair of quotes; a lone quote is left as it is.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

// 0 means an unknown word, on which ParseFieldLine rejects the line.
int32_t TypeOfWord(const std::string& word) {
    const std::string w = Lower(word);
    if (w == "char") return TABFT_Char;
    if (w == "integer") return TABFT_Integer;
    if (w == "smallint") return TABFT_SmallInt;
    if (w == "decimal") return TABFT_Decimal;
    if (w == "float") return TABFT_Float;
    if (w == "date") return TABFT_Date;
    if (w == "logical") return TABFT_Logical;
    if (w == "time") return TABFT_Time;
    if (w == "datetime") return TABFT_DateTime;
    if (w == "largeint") return TABFT_LargeInt;
    return 0;
}

// "name Char (254) ;", "name Decimal(12,3)", "name Integer Index 1 ;".
std::optional<FieldDef> ParseFieldLine(const std::string& line) {
    std::string s = Trim(line);
    size_t p = 0;
    FieldDef f;
    // A quoted name may contain spaces: "My Col" Decimal(12,3) gives the name My Col, width 12 and
    // precision 3. An unquoted name ends at the first blank.
    if (!s.empty() && (s[0] == '"' || s[0] == '`')) {
        const char q = s[0];
        const size_t e = s.find(q, 1);
        if (e == std::string::npos) return std::nullopt;
        f.Name = s.substr(1, e - 1);
        p = e + 1;
    } else {
        while (p < s.size() && static_cast<unsigned char>(s[p]) > ' ') ++p;
        f.Name = s.substr(0, p);
    }
    while (p < s.size() && s[p] == ' ') ++p;
    // The type word ends at the first non-letter, so Char(10) and Char (10) read alike.
    size_t q = p;
    while (q < s.size() && std::isalpha(static_cast<unsigned char>(s[q]))) ++q;
    f.Type = TypeOfWord(s.substr(p, q - p));
    if (f.Type == 0 || f.Name.empty()) return std::nullopt;
    while (q < s.size() && s[q] == ' ') ++q;
    if (q < s.size() && s[q] == '(') {
        const size_t e = s.find(')', q);
        if (e == std::string::npos) return std::nullopt;
        const std::string inner = s.substr(q + 1, e - q - 1);
        const size_t comma = inner.find(',');
        try {
            // Without a comma the whole bracket is the width. std::stoi throws on text without a
            // number or out of range, which rejects the line; whatever follows the bracket is
            // ignored.
            f.Width = std::stoi(inner.substr(0, comma));
            if (comma != std::string::npos) f.Precision = std::stoi(inner.substr(comma + 1));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return f;
}

// Returns the lines before a line that holds only "data", in any case. A file that cannot be
// opened gives an empty list.
std::vector<std::string> HeaderLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    // Counts the bytes read, to stop at about 1 MiB. The limit is tested between lines, so the
    // last one may go beyond it.
    size_t total = 0;
    // A header is short; a data section of a MIF is not read.
    while (total < (1u << 20) && std::getline(in, line)) {
        // Binary mode leaves the CR of a CRLF ending in the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        total += line.size() + 1;
        if (Lower(Trim(line)) == "data") break;
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// Collects the charset and the field definitions of a TAB or MIF header in one pass. The first
// charset found wins, and each part stays empty when the header does not give it.
HeaderInfo ReadHeaderInfo(const std::string& path) {
    HeaderInfo info;
    const std::vector<std::string> lines = HeaderLines(path);
    // Negative until a field count has been read; after that, further "fields" or "columns" lines
    // are not taken as a new list.
    int32_t expected = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string t = Trim(lines[i]);
        const std::string l = Lower(t);
        // Keywords are matched in the lowered line, but values are cut from t to keep their case.
        // Both "!charset" and "charset " are 8 characters long.
        if (l.rfind("!charset", 0) == 0) {
            if (info.Charset.empty()) info.Charset = Unquote(t.substr(8));
        } else if (l.rfind("charset ", 0) == 0) {
            if (info.Charset.empty()) info.Charset = Unquote(t.substr(8));
        } else if (l.rfind("type ", 0) == 0) {
            const size_t c = l.find(" charset ");
            if (c != std::string::npos && info.Charset.empty())
                info.Charset = Unquote(t.substr(c + 9));
        } else if (expected < 0 && (l.rfind("fields ", 0) == 0 || l.rfind("columns ", 0) == 0)) {
            try {
                expected = std::stoi(t.substr(t.find(' ') + 1));
            } catch (const std::exception&) {
                // Without a readable count the fields stay empty, but a charset found so far is
                // still returned.
                return info;
            }
            for (size_t k = i + 1; k < lines.size() && static_cast<int32_t>(info.Fields.size()) < expected; ++k) {
                auto f = ParseFieldLine(lines[k]);
                if (!f) break;
                info.Fields.push_back(std::move(*f));
            }
            // All or nothing: a count of 5 with only 4 readable lines gives no fields, so a caller
            // does not get a partial list.
            if (static_cast<int32_t>(info.Fields.size()) != expected) info.Fields.clear();
        }
    }
    return info;
}

// Replaces the Neutral charset in the header with the given one, in the TAB or the MIF spelling.
// True means the text was found and the stream reported no error on writing; without a match the
// file is not touched.
bool PatchHeaderCharset(const std::string& path, const std::string& charset) {
    std::string text;
    {
        // The inner block closes the file before it is opened again for writing.
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::ostringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    // Only the header: a MIF's data section follows "Data".
    size_t headerEnd = text.size();
    // The newline ties the word to the start of a line. If it is absent, the whole text counts as
    // header.
    const size_t dataPos = Lower(text).find("\ndata");
    if (dataPos != std::string::npos) headerEnd = dataPos;
    bool changed = false;
    for (const std::string from : {"!charset Neutral", "Charset \"Neutral\""}) {
        size_t p = text.find(from);
        // A match behind the header is table data and must stay as it is.
        if (p == std::string::npos || p > headerEnd) continue;
        const std::string to = from[0] == '!' ? "!charset " + charset : "Charset \"" + charset + "\"";
        text.replace(p, from.size(), to);
        // Keeps the limit on the same spot of the shifted text for the second spelling:
        // WindowsLatin1 for Neutral moves it by 6. For a shorter name the unsigned difference
        // wraps, and the addition still gives the right position.
        headerEnd += to.size() - from.size();
        changed = true;
    }
    if (!changed) return false;
    // The whole file is written anew, data section included; binary mode keeps its line endings.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace mitab_detail

}  // namespace tarnex
