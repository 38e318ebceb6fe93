// Text in Windows code pages. Code pages are Windows code page numbers; the
// conversion itself is ICU's. What a code page cannot hold becomes "?", and the
// caller learns that it happened. 1200 is UTF-16 little-endian, 65001 UTF-8 and
// 0 the library's ANSI code page setting (default 1252).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarnex {

inline constexpr uint16_t CP_ACP = 0;
inline constexpr uint16_t CP_UTF16LE = 1200;
inline constexpr uint16_t CP_UTF16BE = 1201;
inline constexpr uint16_t CP_UTF8 = 65001;
inline constexpr uint16_t DefaultAnsiCodePage = 1252;

// The library's ANSI code page: what code page 0 stands for, and what files
// without a code page of their own are read and written in. Setting a code
// page that is unknown or not byte-oriented (UTF-16/32) raises EConvertError.
uint16_t AnsiCodePage();
void SetAnsiCodePage(uint16_t codePage);

// 0 becomes the ANSI code page; every other number stays.
uint16_t ResolveCodePage(uint16_t codePage);

// The ICU converter name of a code page (0 resolved first), nullptr when the
// library does not know it.
const char* CodePageConverterName(uint16_t codePage);
bool IsKnownCodePage(uint16_t codePage);

// Bytes in a code page to UTF-8. Bytes that do not form a character of the
// code page become U+FFFD. An unknown code page raises EConvertError.
std::string CodePageToUtf8(std::string_view bytes, uint16_t codePage);
std::u16string CodePageToUtf16(std::string_view bytes, uint16_t codePage);

// UTF-8 to bytes in a code page. Characters the code page cannot hold (and
// malformed UTF-8) become "?"; *lost (when given) tells whether that happened.
std::string Utf8ToCodePage(std::string_view text, uint16_t codePage, bool* lost = nullptr);

// True when the text survives a trip through the code page unchanged.
bool FitsCodePage(std::string_view text, uint16_t codePage);

// True when the code page holds the ASCII characters 1-127 as those same
// bytes both ways, so ASCII text passes either conversion unchanged. False
// for 0 (the ANSI code page can change) and for unknown code pages.
bool CodePageKeepsAscii(uint16_t codePage);

// Decodes a byte stream piece by piece: a character split between two pieces
// comes out whole. One object per stream; not shared between threads.
class TCodePageDecoder {
public:
    explicit TCodePageDecoder(uint16_t codePage);
    ~TCodePageDecoder();
    TCodePageDecoder(const TCodePageDecoder&) = delete;
    TCodePageDecoder& operator=(const TCodePageDecoder&) = delete;

    uint16_t CodePage() const { return FCodePage; }
    // Appends the UTF-16 text of the next bytes to out; flush with the last
    // piece, so that an incomplete character at the end becomes U+FFFD.
    void Decode(std::string_view bytes, bool flush, std::u16string& out);

private:
    struct Converter;
    uint16_t FCodePage;
    std::unique_ptr<Converter> FConverter;
};

// Checks once that ICU and its conversion data are there; raises a clear
// error when not. Part of tarnex::Initialize().
void InitializeCodePages();

}  // namespace tarnex
