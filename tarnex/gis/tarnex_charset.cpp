/*
 * Answers lookups between code pages, charset names and charset ids, and supplies the dBase code
 * pages, from two constant tables. Each table is copied into a list on the first call of its
 * accessor, and all callers share that one const list. The lookups walk the rows in stored order
 * and return the first match, with 0 or an empty name when there is none.
 */
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_charset.h"

namespace tarnex {

namespace {

// A plain row with a const char* name, so the table can be constexpr; BuildCharSetList copies it
// into TCharSet, which owns its string.
struct TCharSetRow {
    uint16_t codepage;
    uint8_t ID;
    const char* charset;
    bool EFALonly;
};

// Each code page, ID and name occurs once, so name and code page convert both ways without loss. A
// duplicate row would be hidden by the earlier one.
constexpr TCharSetRow CharSetRows[] = {
    {1252, 10, "WindowsLatin1", false},      {1250, 11, "WindowsLatin2", false},
    {1256, 12, "WindowsArabic", false},      {1251, 13, "WindowsCyrillic", false},
    {1253, 14, "WindowsGreek", false},       {1255, 15, "WindowsHebrew", false},
    {1254, 16, "WindowsTurkish", false},     {950, 17, "WindowsTradChinese", false},
    {936, 18, "WindowsSimpChinese", false},  {932, 19, "WindowsJapanese", false},
    {949, 20, "WindowsKorean", false},       {874, 54, "WindowsThai", false},
    {1257, 55, "WindowsBalticRim", false},   {1258, 56, "WindowsVietnamese", false},
    {437, 34, "CodePage437", false},         {850, 35, "CodePage850", false},
    {852, 36, "CodePage852", false},         {857, 37, "CodePage857", false},
    {860, 38, "CodePage860", false},         {861, 39, "CodePage861", false},
    {863, 40, "CodePage863", false},         {865, 41, "CodePage865", false},
    {855, 42, "CodePage855", false},         {864, 43, "CodePage864", false},
    {869, 44, "CodePage869", false},         {28591, 1, "ISO8859_1", false},
    {28592, 2, "ISO8859_2", false},          {28593, 3, "ISO8859_3", false},
    {28594, 4, "ISO8859_4", false},          {28595, 5, "ISO8859_5", false},
    {28596, 6, "ISO8859_6", false},          {28597, 7, "ISO8859_7", false},
    {28598, 8, "ISO8859_8", false},          {28599, 9, "ISO8859_9", false},
    {65001, 57, "UTF-8", true},              {1200, 58, "UTF-16", true},
};

// Some entries, such as 737 and 866, have no row in CharSetRows, so CodePage2Charset returns ""
// for them.
constexpr uint16_t DBFCodePages[] = {1252, 1250, 1256, 1251, 1253, 1255, 1254, 950, 936,
                                     932,  949,  874,  437,  850,  852,  857,  860, 861,
                                     863,  865,  737,  862,  866,  10000, 10006, 10007, 10029};

TCharSetList BuildCharSetList() {
    TCharSetList list;
    for (const auto& r : CharSetRows) list.Add(TCharSet{r.codepage, r.ID, r.charset, r.EFALonly});
    return list;
}

TCodePageDBFList BuildCodePageDBFList() {
    TCodePageDBFList list;
    for (uint16_t cp : DBFCodePages) list.Add(cp);
    return list;
}

}  // namespace

std::string TCharSetList::CodePage2Charset(uint16_t codepage) const {
    for (const TCharSet& r : *this)
        if (r.codepage == codepage) return r.charset;
    return {};
}

// 0 can mean "not found" because no row uses it as an ID; 1252 gives 10.
uint8_t TCharSetList::CodePage2ID(uint16_t codepage) const {
    for (const TCharSet& r : *this)
        if (r.codepage == codepage) return r.ID;
    return 0;
}

uint16_t TCharSetList::Charset2CodePage(std::string_view charset) const {
    for (const TCharSet& r : *this)
        if (SameTextAscii(charset, r.charset)) return r.codepage;
    return 0;
}

// Built on first use (thread-safe), so a lookup before Initialize still works.
const TCharSetList& CharSetList() {
    static const TCharSetList list = BuildCharSetList();
    return list;
}

const TCodePageDBFList& CodePageDBFList() {
    static const TCodePageDBFList list = BuildCodePageDBFList();
    return list;
}

void InitializeCharsets() {
    // The results are dropped on purpose: the calls only force both lists to be built now.
    CharSetList();
    CodePageDBFList();
}

}  // namespace tarnex
