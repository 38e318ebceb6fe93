// Code pages and MapInfo charsets: the table that relates Windows code pages
// to the charset names and ids of MapInfo files and libraries, and the code
// pages a dBase file can declare. Both are built once at start-up and only
// read afterwards; their stored order is what the network's code-page check
// walks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/tarnex_baselist.h"

namespace tarnex {

struct TCharSet {
    uint16_t codepage = 0;
    uint8_t ID = 0;         // MapInfo numeric charset id
    std::string charset;    // MapInfo charset name, as .TAB and MIF headers carry it
    bool EFALonly = false;  // the two Unicode rows
};

class TCharSetList : public TBaseList<TCharSet> {
public:
    // The charset name of the code page; "" when no row has it.
    std::string CodePage2Charset(uint16_t codepage) const;
    // The MapInfo charset id of the code page; 0 when no row has it.
    uint8_t CodePage2ID(uint16_t codepage) const;
    // The code page of a charset name, ASCII letters compared without case,
    // nothing trimmed; 0 when no row matches.
    uint16_t Charset2CodePage(std::string_view charset) const;
};

class TCodePageDBFList : public TBaseList<uint16_t> {};

// The two process-wide tables (36 charset rows, 27 dBase code pages).
const TCharSetList& CharSetList();
const TCodePageDBFList& CodePageDBFList();

// Builds both tables (CharSetList first); part of tarnex::Initialize().
void InitializeCharsets();

}  // namespace tarnex
