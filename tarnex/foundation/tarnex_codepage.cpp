/*
 * Converts text between UTF-8 or UTF-16 and numbered code pages. A number is resolved first (0
 * becomes the process-wide setting) and then looked up by bisection in a sorted table of ICU
 * converter names. The one-shot functions handle UTF-8 and UTF-16LE without ICU and take other
 * converters from a per-thread cache that resets them on each fetch. A TCodePageDecoder owns its
 * converter instead, so that a half-read character can wait there for the next piece.
 */
#include "foundation/tarnex_codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_map>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_utf16.h"

namespace tarnex {

namespace {

// Numbers must be unique, names need not be: 20932 and 51932 both open EUC-JP.
struct CodePageName {
    uint16_t codePage;
    const char* icuName;
};

// Windows code page numbers and the ICU converters that hold the same tables.
// Sorted by number. Code pages without an ICU table are left out on purpose
// (reading them with a look-alike table would garble text silently): Mazovia
// 620, Kamenicky 895, the DOS "867"/"868" of some dBase tables, and those
// whose tables ICU names but does not ship in its standard data (Johab 1361,
// Mac Arabic, Hebrew, Thai and Croatian).
constexpr CodePageName CodePageNames[] = {
    {37, "ibm-37"},
    {437, "ibm-437"},
    {500, "ibm-500"},
    {708, "ASMO-708"},
    {720, "ibm-720"},
    {737, "ibm-737"},
    {775, "ibm-775"},
    {850, "ibm-850"},
    {852, "ibm-852"},
    {855, "ibm-855"},
    {857, "ibm-857"},
    {858, "ibm-858"},
    {860, "ibm-860"},
    {861, "ibm-861"},
    {862, "ibm-862"},
    {863, "ibm-863"},
    {864, "ibm-864"},
    {865, "ibm-865"},
    {866, "ibm-866"},
    {869, "ibm-869"},
    {870, "ibm-870"},
    {874, "windows-874"},
    {875, "ibm-875"},
    {932, "windows-31j"},
    {936, "windows-936"},
    {949, "windows-949"},
    {950, "windows-950"},
    {1026, "ibm-1026"},
    {1047, "ibm-1047"},
    {1140, "ibm-1140"},
    {1141, "ibm-1141"},
    {1142, "ibm-1142"},
    {1143, "ibm-1143"},
    {1144, "ibm-1144"},
    {1145, "ibm-1145"},
    {1146, "ibm-1146"},
    {1147, "ibm-1147"},
    {1148, "ibm-1148"},
    {1149, "ibm-1149"},
    {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},
    {1250, "windows-1250"},
    {1251, "windows-1251"},
    {1252, "windows-1252"},
    {1253, "windows-1253"},
    {1254, "windows-1254"},
    {1255, "windows-1255"},
    {1256, "windows-1256"},
    {1257, "windows-1257"},
    {1258, "windows-1258"},
    {10000, "macintosh"},
    {10006, "x-mac-greek"},
    {10007, "x-mac-cyrillic"},
    {10029, "x-mac-centraleurroman"},
    {10081, "x-mac-turkish"},
    {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},
    {20127, "US-ASCII"},
    {20273, "ibm-273"},
    {20277, "ibm-277"},
    {20278, "ibm-278"},
    {20280, "ibm-280"},
    {20284, "ibm-284"},
    {20285, "ibm-285"},
    {20297, "ibm-297"},
    {20420, "ibm-420"},
    {20424, "ibm-424"},
    {20866, "KOI8-R"},
    {20932, "EUC-JP"},
    {20936, "GB2312"},
    {21025, "ibm-1025"},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8-I"},
    {50220, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},
    {51932, "EUC-JP"},
    {51936, "GB2312"},
    {51949, "EUC-KR"},
    {52936, "HZ"},
    {54936, "GB18030"},
    {65000, "UTF-7"},
    {65001, "UTF-8"},
};

constexpr bool SortedByNumber() {
    // The test is >=, so a duplicate number fails the build as well as one out of order.
    for (size_t i = 1; i < std::size(CodePageNames); ++i)
        if (CodePageNames[i - 1].codePage >= CodePageNames[i].codePage) return false;
    return true;
}
static_assert(SortedByNumber(), "keep CodePageNames sorted: lookups bisect it");

// Shared by all threads. Relaxed access is enough because the number stands alone and no other
// data is published with it.
std::atomic<uint16_t> AnsiCodePageSetting{DefaultAnsiCodePage};

bool IsWideCodePage(uint16_t cp) { return cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001; }

[[noreturn]] void ThrowInvalidCodePage(uint16_t codePage) {
    throw EConvertError(Format("Invalid code page %d", {codePage}));
}

struct ConverterCloser {
    void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Every byte sequence the code page does not define reads as U+FFFD (ICU
// would give U+001A for a single unassigned byte of some tables).
void ToUnicodeReplace(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* err) {
    // Larger reasons are reset, close and clone notices, not bad input, so no character may be
    // written for them.
    if (reason > UCNV_IRREGULAR) return;
    static const UChar replacement[] = {0xFFFD};
    *err = U_ZERO_ERROR;
    // The error cleared above tells ICU to carry on after the bad bytes; this write can set it
    // again when the output is full.
    ucnv_cbToUWriteUChars(args, replacement, 1, 0, err);
}

// Substitutes "?" (set on the converter) and records that text was lost.
void FromUnicodeReplace(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits,
                        int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                        UErrorCode* err) {
    // The context is a local bool of Utf8ToCodePage, and a cached converter keeps the pointer
    // after that call has ended. Reset and close notices can arrive later, so they must return
    // before the context is written.
    if (reason > UCNV_IRREGULAR) return;
    *static_cast<bool*>(const_cast<void*>(context)) = true;
    // With a null context ICU's callback substitutes for illegal input as well as for unassigned
    // characters.
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, err);
}

// Gives the caller a new converter to own. An unlisted number raises "Invalid code page", while a
// listed one that ICU cannot open raises a text with the converter name and ICU's error.
ConverterPtr OpenConverter(uint16_t codePage) {
    const char* name = CodePageConverterName(codePage);
    if (!name) ThrowInvalidCodePage(codePage);
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(name, &err));
    if (U_FAILURE(err) || !cnv)
        throw EConvertError(Format("Code page %d (%s) is not available: %s", {codePage, name, u_errorName(err)}));
    static const UChar question[] = {u'?'};
    err = U_ZERO_ERROR;
    ucnv_setSubstString(cnv.get(), question, 1, &err);
    err = U_ZERO_ERROR;
    // Only the decoding callback is set here. The encoding one needs a bool to report to, so
    // Utf8ToCodePage sets it on each call.
    ucnv_setToUCallBack(cnv.get(), ToUnicodeReplace, nullptr, nullptr, nullptr, &err);
    return cnv;
}

// Converters are cheap to use but not to open, and not thread-safe: each
// thread keeps its own, reset before every use.
UConverter* CachedConverter(uint16_t codePage) {
    // Keys must be resolved numbers: an entry for 0 would go on using the old ANSI code page after
    // the setting changes.
    thread_local std::unordered_map<uint16_t, ConverterPtr> cache;
    auto it = cache.find(codePage);
    // If opening throws, nothing is stored and the next call tries again.
    if (it == cache.end()) it = cache.emplace(codePage, OpenConverter(codePage)).first;
    // Drops any shift state or partial character left by an earlier call.
    ucnv_reset(it->second.get());
    return it->second.get();
}

void CheckIcu(UErrorCode err, const char* what) {
    if (U_FAILURE(err)) throw EConvertError(Format("Code page conversion failed (%s): %s", {what, u_errorName(err)}));
}

}  // namespace

uint16_t AnsiCodePage() { return AnsiCodePageSetting.load(std::memory_order_relaxed); }

void SetAnsiCodePage(uint16_t codePage) {
    // 0 is refused because ResolveCodePage turns 0 into the stored value, so the setting would
    // refer to itself.
    if (codePage == CP_ACP || IsWideCodePage(codePage) || !CodePageConverterName(codePage))
        ThrowInvalidCodePage(codePage);
    AnsiCodePageSetting.store(codePage, std::memory_order_relaxed);
}

uint16_t ResolveCodePage(uint16_t codePage) { return codePage == CP_ACP ? AnsiCodePage() : codePage; }

const char* CodePageConverterName(uint16_t codePage) {
    codePage = ResolveCodePage(codePage);
    // The search stops at the first entry not below the number, so equality must still be tested:
    // 438 lands on 500 and gives nullptr.
    auto it = std::lower_bound(std::begin(CodePageNames), std::end(CodePageNames), codePage,
                               [](const CodePageName& e, uint16_t cp) { return e.codePage < cp; });
    return it != std::end(CodePageNames) && it->codePage == codePage ? it->icuName : nullptr;
}

bool IsKnownCodePage(uint16_t codePage) { return CodePageConverterName(codePage) != nullptr; }

std::u16string CodePageToUtf16(std::string_view bytes, uint16_t codePage) {
    codePage = ResolveCodePage(codePage);
    if (codePage == CP_UTF8) return Utf8ToUtf16(bytes);
    if (codePage == CP_UTF16LE) {
        // Three bytes give one unit from the first two and U+FFFD for the odd last one. Units are
        // copied as they are, unpaired surrogates included.
        std::u16string out(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                           static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        if (bytes.size() % 2) out += static_cast<char16_t>(ReplacementCharacter);
        return out;
    }
    // Fetched before the empty test, so an unknown code page raises even for empty input.
    UConverter* cnv = CachedConverter(codePage);
    if (bytes.empty()) return {};
    // No code page yields more UTF-16 units than it has bytes, UTF-7 and the
    // ISO-2022 family included; +1 for the replacement of a cut sequence.
    std::u16string out(bytes.size() + 1, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &err);
    // n now holds the full length needed. ucnv_toUChars resets the converter and starts again from
    // the first byte, so the second call fills the buffer exactly.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(n, u'\0');
        err = U_ZERO_ERROR;
        n = ucnv_toUChars(cnv, out.data(), n, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    }
    // ICU reports this when the text leaves no room for a terminator; none is needed, as n gives
    // the length.
    if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
    CheckIcu(err, "decode");
    out.resize(n);
    return out;
}

std::string CodePageToUtf8(std::string_view bytes, uint16_t codePage) {
    if (ResolveCodePage(codePage) == CP_UTF8) return SanitizeUtf8(bytes);
    return Utf16ToUtf8(CodePageToUtf16(bytes, codePage));
}

// One bool goes first to the UTF-8 reader and then, as callback context, to the encoder, which
// only ever sets it to true, so *lost covers both causes. When the conversion throws, *lost is
// left untouched.
std::string Utf8ToCodePage(std::string_view text, uint16_t codePage, bool* lost) {
    codePage = ResolveCodePage(codePage);
    bool invalid = false;
    std::string out;
    if (codePage == CP_UTF8) {
        out = SanitizeUtf8(text, &invalid);
    } else if (codePage == CP_UTF16LE) {
        std::u16string units = Utf8ToUtf16(text, &invalid);
        out.resize(units.size() * 2);
        for (size_t i = 0; i < units.size(); ++i) {
            // Low byte first: U+20AC is stored as AC 20.
            out[2 * i] = static_cast<char>(units[i] & 0xFF);
            out[2 * i + 1] = static_cast<char>(units[i] >> 8);
        }
    } else {
        // Fetched even when the text turns out empty, so an unknown code page still raises.
        UConverter* cnv = CachedConverter(codePage);
        std::u16string units = Utf8ToUtf16(text, &invalid);
        if (!units.empty()) {
            UErrorCode err = U_ZERO_ERROR;
            ucnv_setFromUCallBack(cnv, FromUnicodeReplace, &invalid, nullptr, nullptr, &err);
            // An upper bound on the bytes, so there is no second pass as in decoding; the result
            // is cut to its real length afterwards.
            int32_t cap = UCNV_GET_MAX_BYTES_FOR_STRING(static_cast<int32_t>(units.size()),
                                                        ucnv_getMaxCharSize(cnv));
            out.resize(cap);
            err = U_ZERO_ERROR;
            int32_t n = ucnv_fromUChars(cnv, out.data(), cap, units.data(), static_cast<int32_t>(units.size()), &err);
            if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_ZERO_ERROR;
            CheckIcu(err, "encode");
            out.resize(n);
        }
    }
    if (lost) *lost = invalid;
    return out;
}

// Runs the whole conversion and drops the bytes. An unknown code page raises here instead of
// giving false.
bool FitsCodePage(std::string_view text, uint16_t codePage) {
    bool lost = false;
    Utf8ToCodePage(text, codePage, &lost);
    return !lost;
}

// Each call converts a 127-character string both ways, so callers in a loop should keep the
// answer. UTF-16LE fails the first comparison, as 127 characters become 254 bytes.
bool CodePageKeepsAscii(uint16_t codePage) {
    if (codePage == CP_ACP) return false;
    std::string ascii;
    for (int c = 1; c < 128; ++c) ascii.push_back(static_cast<char>(c));
    try {
        return Utf8ToCodePage(ascii, codePage) == ascii && CodePageToUtf8(ascii, codePage) == ascii;
    } catch (const std::exception&) {
        return false;
    }
}

struct TCodePageDecoder::Converter {
    ConverterPtr cnv;
};

// The number is resolved once, so a later change of the ANSI setting does not affect this decoder.
// The converter is not taken from the thread's cache, where another fetch would reset it in
// mid-stream.
TCodePageDecoder::TCodePageDecoder(uint16_t codePage)
    : FCodePage(ResolveCodePage(codePage)), FConverter(std::make_unique<Converter>()) {
    FConverter->cnv = OpenConverter(FCodePage);
}

// Defined here because unique_ptr needs the complete Converter to delete it, and the header only
// declares that type.
TCodePageDecoder::~TCodePageDecoder() = default;

// Text already in out is kept and the new units follow it. Without flush, the bytes of an
// unfinished character stay in the converter until the next call.
void TCodePageDecoder::Decode(std::string_view bytes, bool flush, std::u16string& out) {
    const char* src = bytes.data();
    const char* srcEnd = src + bytes.size();
    size_t start = out.size();
    // Room for every byte as one unit, plus what a flushed partial sequence
    // or the converter's own leftovers may give.
    out.resize(start + bytes.size() + 16);
    for (;;) {
        UChar* dst = out.data() + start;
        UChar* dstEnd = out.data() + out.size();
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(FConverter->cnv.get(), &dst, dstEnd, &src, srcEnd, nullptr, flush, &err);
        // Kept as an index, because the resize below may move the buffer and leave dst pointing at
        // freed memory.
        start = dst - out.data();
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            // ICU has moved src past the bytes it took, so the next round goes on from there and
            // repeats nothing.
            out.resize(out.size() * 2 + 16);
            continue;
        }
        CheckIcu(err, "decode");
        break;
    }
    out.resize(start);
}

// The converter is opened outside the cache and closed again at once; only a possible exception
// matters.
void InitializeCodePages() {
    // Fails early, with a clear text, when ICU's conversion data is missing.
    OpenConverter(DefaultAnsiCodePage);
}

}  // namespace tarnex
