// A line reader over a text file in a code page. Lines end with CR LF, LF or
// CR and come back as UTF-8 without their ends. The reader looks one line
// ahead, so that Eof is known before the next ReadLine: a blank last line is
// therefore never delivered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/tarnex_codepage.h"

namespace tarnex {

class TTextFileReader {
public:
    // ACodePage: 1200 UTF-16LE, 65001 UTF-8, 0 the ANSI code page, any other
    // Windows code page number. For 1200 and 65001 a byte-order mark at the
    // start is skipped and chooses the encoding it names (UTF-8, UTF-16LE or
    // UTF-16BE). A file that cannot be opened raises EFOpenError; an unknown
    // code page EConvertError.
    TTextFileReader(const std::string& FileName, uint16_t ACodePage);
    ~TTextFileReader();
    TTextFileReader(const TTextFileReader&) = delete;
    TTextFileReader& operator=(const TTextFileReader&) = delete;

    // True when the look-ahead line is empty and the data are used up.
    // (Named Eof: EOF is a C macro.)
    bool Eof() const;
    // Returns the look-ahead line and reads the next one.
    std::string ReadLine();

    // A progress estimate only: UTF-16 characters delivered, plus 2 per line
    // for its line end, against the file's size in bytes.
    int64_t Position() const { return FPos; }
    int64_t Size() const { return FSize; }

private:
    bool FillBuffer();
    bool NextLine(std::u16string& line);
    void DetectBom(uint16_t codePage);

    std::string FFileName;
    int FHandle = -1;
    bool FFileDone = false;
    std::unique_ptr<TCodePageDecoder> FDecoder;
    std::u16string FBuffer;  // decoded, not yet delivered
    size_t FBufPos = 0;
    std::u16string FLine;    // the look-ahead line, as read
    std::string FString;     // the look-ahead line as UTF-8
    int64_t FSize = 0;
    int64_t FPos = 0;
};

}  // namespace tarnex
