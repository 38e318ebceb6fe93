/*
 * Keeps typed settings on top of an ini file. A key is registered once with its section, type,
 * default and secrecy; later reads and writes find that record through Lookup, then Read or Write
 * converts between the variant and the file's text. Registration needs no file, but value access
 * does, so Attach or one of the Create methods comes first. The destructor saves whatever file is
 * still attached. Beside the registry stand the variant conversions, a reversible hex scramble for
 * text, and the helpers that hand out numbered section names.
 */
#include "Kelvane.Config.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "Kelvane.Log.h"
#include "Kelvane.SecretStore.h"
#include "Kelvane.System.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_utf16.h"
#include "network/tarnex_configfile.h"

namespace kelvane {

using tarnex::EConvertError;
using tarnex::TMyinifile;

namespace {

// Strips spaces and control characters at both ends. The cast to unsigned matters: where char is
// signed, UTF-8 bytes from 0x80 up would compare as negative and be cut off as well. Text made
// only of blanks becomes empty.
std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

// Accepts blanks around the number and a leading "+", which from_chars itself refuses. The value
// in out counts only when the result is true: "12x" stores 12 but returns false, because the end
// of the text was not reached.
bool TryInt(const std::string& text, int32_t& out) {
    const std::string t = Trimmed(text);
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    const auto r = std::from_chars(first, last, out);
    return r.ec == std::errc() && r.ptr == last;
}

// A whole number text with "." or "," as its decimal separator.
bool TryFloat(const std::string& text, double& out) {
    // "1,5" reads as 1.5. Grouped digits are refused: "1,234.5" becomes "1.234.5", where parsing
    // stops at the second point and leaves text over. Infinity and NaN are refused by the last
    // test.
    std::string t = Trimmed(text);
    for (char& c : t)
        if (c == ',') c = '.';
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    const auto r = std::from_chars(first, last, out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(out);
}

// Tries the words first, then a whole number, then a fraction, where anything but zero is true:
// "2" and "0,5" give true, "0" gives false. Other text, the empty one included, returns false and
// leaves out alone.
bool TryBool(const std::string& text, bool& out) {
    const std::string t = Trimmed(text);
    if (tarnex::SameTextAscii(t, "True")) return out = true, true;
    if (tarnex::SameTextAscii(t, "False")) return out = false, true;
    int32_t i;
    if (TryInt(t, i)) return out = i != 0, true;
    double d;
    if (TryFloat(t, d)) return out = d != 0, true;
    return false;
}

}  // namespace

// An empty variant becomes an empty string, and booleans become the words that TryBool reads back.
std::string VarToStr(const TKelvaneVariant& V) {
    struct {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(int32_t i) const { return std::to_string(i); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(double d) const { return tarnex::FloatToStrInvariant(d); }
    } visit;
    return std::visit(visit, V);
}

// Each stored type has its own path and text is parsed last. An empty variant counts as 0, while
// an empty string raises EConvertError.
int32_t VarToInt(const TKelvaneVariant& V) {
    if (const auto* i = std::get_if<int32_t>(&V)) return *i;
    if (const auto* b = std::get_if<bool>(&V)) return *b ? 1 : 0;
    if (std::holds_alternative<std::monostate>(V)) return 0;
    if (const auto* d = std::get_if<double>(&V)) {
        // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The range is tested before
        // the cast, since casting a double outside int32_t is undefined. A value such as
        // 3000000000.0 or NaN falls through to the text path, fails there too and raises.
        const double r = tarnex::RoundHalfEven(*d);
        if (r >= INT32_MIN && r <= INT32_MAX) return static_cast<int32_t>(r);
    }
    const std::string s = VarToStr(V);
    int32_t out;
    if (TryInt(s, out)) return out;
    throw EConvertError("'" + s + "' is not a valid integer value");
}

// An empty variant is false, but text has to be a word or number that TryBool knows; an empty
// string raises.
bool VarToBool(const TKelvaneVariant& V) {
    if (const auto* b = std::get_if<bool>(&V)) return *b;
    if (const auto* i = std::get_if<int32_t>(&V)) return *i != 0;
    if (const auto* d = std::get_if<double>(&V)) return *d != 0;
    if (std::holds_alternative<std::monostate>(V)) return false;
    bool out;
    if (TryBool(std::get<std::string>(V), out)) return out;
    throw EConvertError("'" + std::get<std::string>(V) + "' is not a valid boolean value");
}

double VarToFloat(const TKelvaneVariant& V) {
    if (const auto* d = std::get_if<double>(&V)) return *d;
    if (const auto* i = std::get_if<int32_t>(&V)) return *i;
    if (const auto* b = std::get_if<bool>(&V)) return *b ? 1 : 0;
    if (std::holds_alternative<std::monostate>(V)) return 0;
    double out;
    if (TryFloat(std::get<std::string>(V), out)) return out;
    throw EConvertError("'" + std::get<std::string>(V) + "' is not a valid floating point value");
}

// ---- scramble -----------------------------------------------------------------

std::string EncryptValue(const std::string& S) {
    static const char* hex = "0123456789ABCDEF";
    // The key is 16 bits wide and its high byte masks one character at a time. Starting from the
    // same constant each time makes the result repeatable, which DecryptValue depends on.
    uint16_t K = ScrambleStartKey;
    std::string out;
    out.reserve(S.size() * 2);
    for (const char c : S) {
        const uint8_t e = static_cast<uint8_t>(static_cast<uint8_t>(c) ^ (K >> 8));
        out += hex[e >> 4];
        out += hex[e & 15];
        // The next key is formed from the masked byte, not the plain one, so the reader can follow
        // the same sequence. If K were 0x1234, the byte 0x41 would become 0x53, written as "53",
        // and the next K would be 0x544E.
        K = static_cast<uint16_t>((static_cast<uint32_t>(e) + K) * 46u + 12u);
    }
    return out;
}

std::string DecryptValue(const std::string& H) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Two hex digits make one byte, so a last unpaired digit is ignored.
    const size_t n = H.size() / 2;
    std::string bytes;
    bytes.reserve(n);
    uint16_t K = ScrambleStartKey;
    for (size_t i = 0; i < n; ++i) {
        const int hi = digit(H[2 * i]), lo = digit(H[2 * i + 1]);
        // One character that is no hex digit voids the whole text; a partly decoded value is never
        // returned.
        if (hi < 0 || lo < 0) return {};
        const uint8_t v = static_cast<uint8_t>(hi * 16 + lo);
        bytes += static_cast<char>(v ^ (K >> 8));
        // Has to match the step in EncryptValue exactly, with v as the masked byte; any difference
        // would garble everything after the first character.
        K = static_cast<uint16_t>((static_cast<uint32_t>(v) + K) * 46u + 12u);
    }
    if (tarnex::IsValidUtf8(bytes)) return bytes;
    // Scrambled from 8-bit characters (U+0000..U+00FF) one byte each.
    std::string text;
    // The byte 0xE9 alone is not valid UTF-8, so it is taken as the character U+00E9 and written
    // as two bytes.
    for (const char c : bytes) tarnex::AppendUtf8(text, static_cast<uint8_t>(c));
    return text;
}

std::string KeepDigits(const std::string& S) {
    std::string d;
    for (const char c : S)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

// Reads all digits of the name as one number, wherever they stand: "Net007x2" gives 72. A name
// without digits gives 0 and counts as success. On false, ANumber is left unchanged.
bool SectionDigitsNumber(const std::string& ASection, int32_t& ANumber) {
    const std::string d = KeepDigits(ASection);
    // Leading zeros are left out of the length test, so a long zero-padded number still passes.
    // Ten digits at most fit easily in the int64_t below.
    const size_t first = std::min(d.find_first_not_of('0'), d.size());
    // More than ten significant digits pass the range whatever they are.
    if (d.size() - first > 10) return false;
    int64_t v = 0;
    for (size_t i = first; i < d.size(); ++i) v = v * 10 + (d[i] - '0');
    if (v > INT32_MAX) return false;
    ANumber = static_cast<int32_t>(v);
    return true;
}

void RaiseSectionCounter(int32_t& ACounter, const std::string& ASection) {
    int32_t n = 0;
    // A number too large for int32_t moves the counter to its top, after which CheckSectionRoom
    // refuses new sections. The counter only ever rises here.
    if (!SectionDigitsNumber(ASection, n)) n = INT32_MAX;
    ACounter = std::max(ACounter, n);
}

void CheckSectionRoom(int32_t ACounter, const std::string& AKind) {
    if (ACounter >= INT32_MAX)
        throw tarnex::Exception(tarnex::Format(
            "Cannot add a new %s: its section numbers are used up (the highest in use is %d)", {AKind, ACounter}));
}

std::string NextSection(int32_t& ACounter, const char* AFormat, const std::string& AKind,
                        const tarnex::TMyinifile* AIni) {
    // Counts on a copy, so ACounter keeps its old value if the room check raises.
    int32_t n = ACounter;
    std::string section;
    do {
        // Checked before the increment, which would otherwise overflow at INT32_MAX. With the
        // counter at 4 and section 5 already in the file, the loop goes round again and returns
        // section 6. Without AIni the first number is taken.
        CheckSectionRoom(n, AKind);
        ++n;
        section = tarnex::Format(AFormat, {n});
    } while (AIni && AIni->SectionExists(section));
    ACounter = n;
    return section;
}

// ---- TKelvaneConfig -------------------------------------------------------------

TKelvaneConfig::TKelvaneConfig() = default;

TKelvaneConfig::TKelvaneConfig(std::shared_ptr<const TKelvaneConfigKeys> ASharedKeys)
    : FSharedKeys(std::move(ASharedKeys)) {}

// Builds a merged copy for handing to other registries; keys registered here afterwards are not in
// it. insert leaves names that are already present as they are.
std::shared_ptr<const TKelvaneConfigKeys> TKelvaneConfig::Keys() const {
    auto keys = std::make_shared<TKelvaneConfigKeys>(FConfig);
    if (FSharedKeys) keys->insert(FSharedKeys->begin(), FSharedKeys->end());
    return keys;
}

// Shared keys are searched before the registry's own. The nullptr for an unknown name lets Lookup
// try a second form of it.
const TKelvaneConfigRec* TKelvaneConfig::Find(const std::string& AName) const {
    if (FSharedKeys) {
        const auto it = FSharedKeys->find(AName);
        if (it != FSharedKeys->end()) return &it->second;
    }
    const auto it = FConfig.find(AName);
    return it == FConfig.end() ? nullptr : &it->second;
}

TKelvaneConfig::~TKelvaneConfig() {
    try {
        // A destructor must not let an exception out, so whatever still escapes Save is dropped.
        // DetachWithoutSaving beforehand leaves nothing to save.
        if (FIniFile) Save();
    } catch (...) {
    }
}

TKelvaneConfigRec TKelvaneConfig::RegisterKey(const std::string& ASection, const std::string& AKey,
                                              TKelvaneConfigTypes ADataType, const TKelvaneVariant& ADefault,
                                              bool AEncrypt) {
    TKelvaneConfigRec rec;
    rec.Section = ASection;
    rec.Key = AKey;
    rec.DataType = ADataType;
    rec.Default = ADefault;
    rec.Encrypt = AEncrypt;
    std::string name = ASection + "." + AKey;
    // The first registration of a name wins, in the shared keys or in this registry's own. A
    // repeated call returns the existing record, even if its type or default differs from what was
    // passed.
    if (const TKelvaneConfigRec* shared = FSharedKeys ? Find(name) : nullptr) return *shared;
    return FConfig.try_emplace(std::move(name), std::move(rec)).first->second;
}

const TKelvaneConfigRec& TKelvaneConfig::Lookup(const std::string& APrefix, const std::string& AKey) const {
    // AKey is first tried as a full name, so "Main.Width" is found whatever the prefix. Otherwise
    // prefix "Main" and key "Width" are joined with a point and tried again.
    const TKelvaneConfigRec* rec = Find(AKey);
    if (!rec) {
        // The joined name in a buffer kept per thread, not a new string per
        // look-up.
        thread_local std::string name;
        name.assign(APrefix).append(1, '.').append(AKey);
        rec = Find(name);
    }
    if (!rec) throw tarnex::Exception("No Such Key Found " + AKey);
    return *rec;
}

// The common gate for value access: without an attached file it raises, so defaults are not handed
// out in place of a missing file.
TMyinifile& TKelvaneConfig::Ini() const {
    if (!FIniFile) throw tarnex::Exception("No settings file is attached");
    return *FIniFile;
}

// Rec decides the type, key and default, while ASection alone decides where in the file to look;
// the two may name different sections when a template is used.
TKelvaneVariant TKelvaneConfig::Read(const TKelvaneConfigRec& Rec, const std::string& ASection) const {
    TMyinifile& ini = Ini();
    switch (Rec.DataType) {
        case nctInteger: {
            int32_t def = 0;
            if (const auto* i = std::get_if<int32_t>(&Rec.Default)) def = *i;
            else TryInt(VarToStr(Rec.Default), def);
            return ini.ReadInteger(ASection, Rec.Key, def);
        }
        case nctString: {
            const auto* s = std::get_if<std::string>(&Rec.Default);
            // Holds the converted default for as long as the string_view passed below points into
            // it. A default that is already text is viewed in place, without a copy.
            const std::string other = s ? std::string() : VarToStr(Rec.Default);
            const std::string text = ini.ReadString(ASection, Rec.Key, s ? std::string_view(*s) : other);
            // The file name, section and key together identify the secret, so the same three have
            // to be used here and in Write.
            return Rec.Encrypt ? ReadSecretValue(GetSecretStore(), {ini.FileName(), ASection, Rec.Key}, text) : text;
        }
        case nctBoolean: {
            bool def = false;
            if (const auto* b = std::get_if<bool>(&Rec.Default)) def = *b;
            else TryBool(VarToStr(Rec.Default), def);
            return ini.ReadBool(ASection, Rec.Key, def);
        }
        case nctSingle:
        case nctDouble: {
            double def = 0;
            try {
                // A default that cannot be converted is no error here; def simply stays 0.
                def = VarToFloat(Rec.Default);
            } catch (const EConvertError&) {
            }
            // Written with ".", but files of older versions may hold ",".
            double v;
            // The empty fallback fails in TryFloat, so a missing key and unreadable text both end
            // in the default.
            return TryFloat(ini.ReadString(ASection, Rec.Key, ""), v) ? v : def;
        }
    }
    return {};
}

// Converts to the registered type whatever type Value has, so a value that does not convert raises
// EConvertError before that key is written. Save is not called from here.
void TKelvaneConfig::Write(const TKelvaneConfigRec& Rec, const std::string& ASection, const TKelvaneVariant& Value) {
    TMyinifile& ini = Ini();
    switch (Rec.DataType) {
        case nctInteger: ini.WriteInteger(ASection, Rec.Key, VarToInt(Value)); break;
        case nctString: {
            const std::string text = VarToStr(Value);
            ini.WriteString(ASection, Rec.Key,
                            Rec.Encrypt ? WriteSecretValue(GetSecretStore(), {ini.FileName(), ASection, Rec.Key}, text)
                                        : text);
            break;
        }
        case nctBoolean: ini.WriteBool(ASection, Rec.Key, VarToBool(Value)); break;
        case nctSingle:
        // Numbers with fractions are stored as text with a fixed format, which TryFloat in Read
        // can parse again.
        case nctDouble: ini.WriteString(ASection, Rec.Key, tarnex::FloatToStrInvariant(VarToFloat(Value))); break;
    }
}

TKelvaneVariant TKelvaneConfig::GetValue(const std::string& ASection, const std::string& AKey) const {
    return Read(Lookup(ASection, AKey), ASection);
}

void TKelvaneConfig::SetValue(const std::string& ASection, const std::string& AKey, const TKelvaneVariant& Value) {
    Write(Lookup(ASection, AKey), ASection, Value);
}

// Lets many sections share one set of registered keys: the record is looked up under ATemplate,
// but the value comes from ASection. With "Item.Size" registered, section "Item7" and template
// "Item" read Size from "Item7". An empty template makes this the same as GetValue.
TKelvaneVariant TKelvaneConfig::GetValueTemplate(const std::string& ASection, const std::string& AKey,
                                                 const std::string& ATemplate) const {
    return Read(Lookup(ATemplate.empty() ? ASection : ATemplate, AKey), ASection);
}

// Has to be given the same template as the matching read, or Lookup finds another record or
// raises.
void TKelvaneConfig::SetValueTemplate(const std::string& ASection, const std::string& AKey,
                                      const std::string& ATemplate, const TKelvaneVariant& Value) {
    Write(Lookup(ATemplate.empty() ? ASection : ATemplate, AKey), ASection, Value);
}

// The list is emptied first, so without a file the caller gets no sections instead of old ones.
void TKelvaneConfig::LoadSections(std::vector<std::string>& ASections) const {
    ASections.clear();
    if (FIniFile) ASections = FIniFile->ReadSections();
}

// Saves at once, unlike SetValue, and does nothing at all when the section is absent.
void TKelvaneConfig::DeleteSection(const std::string& ASection) {
    if (!FIniFile || !FIniFile->SectionExists(ASection)) return;
    FIniFile->EraseSection(ASection);
    Save();
}

void TKelvaneConfig::Save() {
    if (!FIniFile) return;
    try {
        // Most files are unchanged at shutdown: those are not rewritten.
        FIniFile->UpdateFileWhenChanged();
    } catch (const std::exception& e) {
        // Logging can fail as well, and that must not replace a reported save problem with an
        // exception. Callers therefore get no sign of a failed write except the log entry.
        try {
            GetLog().LogError("Problems saving to " + FIniFile->FileName() + " " + e.what());
        } catch (...) {
        }
    }
}

void TKelvaneConfig::SaveTo(const std::string& AFileName) { Ini().WriteTo(AFileName); }

void TKelvaneConfig::Attach(const std::string& AFileName, bool APrivate) {
    // The first file stays: a later call with another name is ignored until DetachWithoutSaving.
    // The new file object is stored only once it is fully set up, so an exception on the way
    // leaves nothing attached.
    if (FIniFile) return;
    auto ini = std::make_unique<TMyinifile>(AFileName, tarnex::ieUtf8);
    ini->SetPrivate(APrivate);
    FIniFile = std::move(ini);
}

void TKelvaneConfig::DetachWithoutSaving() { FIniFile.reset(); }

void TKelvaneConfig::CreateMainConfig() {
    if (FIniFile) return;
    // The folder is made before the file is attached, so that a first start has somewhere to save;
    // an existing folder is no error.
    const std::filesystem::path folder = std::filesystem::path(GetLocalAppDataFolder()) / AppDataSubFolder;
    std::filesystem::create_directories(folder);
    // Connections keep their passwords here: readable by the owner only.
    Attach((folder / MainConfigFileName).string(), true);
    GetLog().LogInfo("Opening Config File at " + FIniFile->FileName());
}

std::string NetworkConfigFile(const std::string& AFolder) {
    // Joined as std::filesystem::path does, without its parsing: a start
    // forms this name for every network.
    if (AFolder.empty()) return NetworkConfigFileName;
    // "/a/b" and "/a/b/" lead to the same name, with a single slash before the file name.
    return AFolder + (AFolder.back() == '/' ? "" : "/") + NetworkConfigFileName;
}

void TKelvaneConfig::CreateNetworkConfig(const std::string& APath) { Attach(NetworkConfigFile(APath), false); }

namespace {
std::mutex SharedConfigLock;
std::unique_ptr<TKelvaneConfig> SharedConfig;
}  // namespace

TKelvaneConfig& GetConfig() {
    // Guards only the making of the object; use of the returned reference is not locked, and it
    // ends with ShutdownConfig.
    std::lock_guard<std::mutex> lock(SharedConfigLock);
    if (!SharedConfig) SharedConfig = std::make_unique<TKelvaneConfig>();
    return *SharedConfig;
}

void ShutdownConfig() {
    std::unique_ptr<TKelvaneConfig> c;
    {
        std::lock_guard<std::mutex> lock(SharedConfigLock);
        // Taken out under the lock but destroyed after it, so the file is written, and a failure
        // logged, without holding up GetConfig. A GetConfig call from then on makes a new registry
        // with no keys and no file.
        c = std::move(SharedConfig);
    }
    c.reset();  // saves
}

}  // namespace kelvane
