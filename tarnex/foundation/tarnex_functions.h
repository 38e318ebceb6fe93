// Text, number, code-page and file helpers of the library. Numbers become
// text in the invariant forms (decimal point "."), never through the process
// locale. Texts are UTF-8; where a length or hash counts characters it counts
// UTF-16 code units (tarnex_utf16.h).
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

// ---- numbers as text -------------------------------------------------------

// Decimals < 0: FloatToStrInvariant; 0: rounded half-to-even to an integer
// text; 1..10: fixed with that many decimals (more than 10 count as 10).
std::string FloatToStrDecimals(double Value, int16_t Decimals);

// Writes Value right-aligned in exactly Width single-byte characters with
// Decimals decimals (a longer text is cut to its first Width characters);
// no terminator. Width <= 0 writes nothing; negative Decimals count as 0.
// Returns Dest. The DBF writer fills its numeric fields with it.
char* FormatFloatToBuffer(char* Dest, int32_t Width, int32_t Decimals, double Value);
uint8_t* FormatFloatToBuffer(uint8_t* Dest, int32_t Width, int32_t Decimals, double Value);

// 0..9 as "00".."09", anything else as plain decimal text.
std::string ZeroPadInt(int32_t Value);

// A duration in minutes as "1h 05m 09s", "5m 09s" or "9s": the part of the
// minute taken to the millisecond, then cut to whole seconds. Non-finite or
// absurdly large values raise EConvertError.
std::string MinutesToHMS(double Minutes);
// The same between double quotes, ready for a CSV field.
std::string MinutesToHMSQuoted(double Minutes);

// The invariant date and time texts of the library's reports:
// "dd-mmm-yyyy" with English month names, "hh:mm:ss" (24 hours).
inline constexpr std::array<const char*, 12> InvariantShortMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
std::string FormatDateInvariant(int Year, int Month, int Day);  // Month 1..12, else EConvertError
std::string FormatTimeInvariant(int Hour, int Minute, int Second);
// Of a moment, in local time.
std::string DateToStrInvariant(std::time_t Moment);
std::string TimeToStrInvariant(std::time_t Moment);

// ---- strings ---------------------------------------------------------------

// Length of the longest string in UTF-16 code units; 0 for an empty list.
int32_t MaxStringLength(const std::vector<std::string>& List);

// Drops backspace, line feed and carriage return, then replaces each "  " by
// " " in one left-to-right pass (three blanks become two).
std::string CleanString(std::string_view S);

// The low 8 bits of Value as "0"/"1", most significant first.
std::string ByteToBitString(int32_t Value);

// & ' " < > as XML entities.
std::string XMLEscape(std::string_view S);

// h = (h * 17 + c) and Mask over the UTF-16 code units c of S, wrapping in
// 32 bits. The config checksum uses Mask 0xFFFF.
int32_t StringHash(std::string_view S, int32_t Mask);

// Bytes of S as UTF-8 (a malformed sequence counts as the 3 bytes of U+FFFD).
int32_t UTF8ByteLength(std::string_view S);

inline bool IsEmptyString(std::string_view S) { return S.empty(); }
inline bool IsNotEmptyString(std::string_view S) { return !S.empty(); }

// ---- code pages ------------------------------------------------------------

// Code page of a DBF header's language-driver byte (byte 29); 0 when none.
uint16_t DbfLanguageDriverToCodePage(uint8_t Driver);
// The first language driver of a code page; 0 when none.
uint8_t CodePageToDbfLanguageDriver(uint16_t CodePage);

// The library's ANSI code page setting (default 1252; SetAnsiCodePage).
int32_t GetAnsiCodePage();

inline bool IsUTF8CodePage(uint16_t CodePage) { return CodePage == CP_UTF8; }
inline bool IsUTF16CodePage(uint16_t CodePage) { return CodePage == CP_UTF16LE; }

// S in the given code page (0: the ANSI code page); characters it cannot
// hold become "?" and set *Lost (when given).
std::string StringToCodePage(std::string_view S, uint16_t CodePage, bool* Lost = nullptr);

// ---- coordinate units ------------------------------------------------------

bool IsAngularUnit(TCoordinateUnit Unit);
// The linear units a MapInfo "NonEarth" coordinate system can carry.
bool IsNonEarthUnit(TCoordinateUnit Unit);

// "Bounds (x1, y1) (x2, y2)" with invariant numbers; |v| < 1e-7 is written 0.
std::string BoundsClause(double X1, double Y1, double X2, double Y2);

// The unit named by the last UNIT of a PRJ (WKT) text; cuUnknown when none
// is recognised.
TCoordinateUnit PrjUnitToCoordinateUnit(std::string_view Text);

// ---- protected config values -----------------------------------------------

// A reversible 6-bit text form over a secret permutation of the Base64
// characters, for protected values of the network config file. Works on the
// bytes of S, so every byte string (and every UTF-8 text) comes back whole.
std::string EncodeConfigText(std::string_view S);
// Stops at the first character outside the alphabet.
std::string DecodeConfigText(std::string_view S);

// ---- arrays and files --------------------------------------------------------

void FillSingle(float* Dest, int32_t Count, float Value);
void FillInteger(int32_t* Dest, int32_t Count, int32_t Value);
void FillWord(uint16_t* Dest, int32_t Count, uint16_t Value);

// The first line of a text file in the ANSI code page; "" when the file does
// not exist (PRJ files are optional).
std::string ReadFirstLine(const std::string& FileName);

// Size in bytes; 0 for a folder; -1 when the file cannot be examined.
int64_t FileSizeByName(const std::string& FileName);

// Whether a file can be created and removed in the folder. Never raises.
bool IsDirectoryWriteable(const std::string& Dir);

// Splits a line into fields by the comma-list rules: characters 1..32 before
// and after a field are skipped; a field that starts with a double quote runs
// to the closing quote ("" inside stands for one quote) and loses its quotes;
// any other field ends at a comma or at a character of code 32 or less, so a
// blank separates fields too; a comma as the last character adds an empty
// field; an empty line has no fields. A NUL character ends the line.
// With StrictDelimiter only commas separate fields: an unquoted field keeps
// its inner blanks and loses those at its ends ("Main Street" stays whole).
void SplitCommaText(std::string_view Line, std::vector<std::string>& Fields, bool StrictDelimiter = false);

// Only the ASCII letters change case; every other byte (UTF-8 included) stays.
char UpperCaseAscii(char c);
std::string UpperCaseAscii(std::string s);
// Equal but for the case of ASCII letters.
bool SameTextAscii(std::string_view a, std::string_view b);

}  // namespace tarnex

#include "foundation/tarnex_functions_geometry.h"
