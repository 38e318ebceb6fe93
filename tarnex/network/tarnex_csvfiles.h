// TCSVFiles: a list of comma-separated text files read as one stream of
// lines in one code page. The attribute and road-name imports read one value
// per link and line with it; a column may be split over several files.
// Progress counts bytes over all files together.
#pragma once

#include "foundation/tarnex_functions.h"  // SplitCommaText
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/tarnex_textfilereader.h"

namespace tarnex {


// The platform's integer conversion: an optional sign and decimal digits, or
// hexadecimal after "$" or "0x". Anything else, or a value beyond the type,
// raises EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view S);
int64_t StrToInt64(std::string_view S);

class TCSVFiles {
public:
    // ACodePage 0 means the library's ANSI code page.
    explicit TCSVFiles(uint16_t ACodePage = 0);
    ~TCSVFiles();
    TCSVFiles(const TCSVFiles&) = delete;
    TCSVFiles& operator=(const TCSVFiles&) = delete;

    // Files are added before Open, in reading order.
    void Add(const std::string& filename);
    void Add(const std::vector<std::string>& files);
    const std::vector<std::string>& Files() const { return fFiles; }
    uint16_t CodePage() const { return FCodePage; }
    // Only commas separate fields (see SplitCommaText); off by default, so
    // that a blank separates numbers as well.
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool Value) { FStrictDelimiter = Value; }

    // Adds up the sizes of all files (opening each once, so a missing file
    // raises the reader's EFOpenError here) and moves to the first file that
    // has a line. May be called again to read from the start.
    void Open();

    // The next line split into fields (SplitCommaText); no fields at the end.
    void ReadLine(std::vector<std::string>& SL);
    // The next line; "" when no line is left.
    std::string ReadLine();

    // Reads a line and takes two z-levels from fields fieldindex1 and
    // fieldindex2: "Invalid fields for Z-levels defined" when a field is
    // missing, EOutOfRange "Z-levels of out range (-9..9)" (after z1 and z2
    // are set) when one lies outside -9..9.
    void Read_Z(int32_t fieldindex1, int32_t fieldindex2, int32_t& z1, int32_t& z2);

    // Each reads exactly one line and returns its field fieldindex (from 0):
    // "" or 0 when the line has fewer fields; a field that is not a number
    // raises EConvertError in the numeric forms. The 16- and 8-bit forms keep
    // the low bits of the 32-bit value (300 reads as 44 into a byte).
    void Read(int32_t fieldindex, std::string& value);
    void Read(int32_t fieldindex, int64_t& value);
    void Read(int32_t fieldindex, uint16_t& value);
    void Read(int32_t fieldindex, uint8_t& value);

    // True when no line is left in any file; moves on to the next file first
    // when the current one is used up.
    bool Eof();
    // Progress position: the finished files' sizes, each less one byte, plus
    // the current reader's position.
    int64_t Position() const;
    // The total size in bytes computed by Open.
    int64_t Size() const { return fTotalSize; }

private:
    void MoveOn();
    std::string NextLine();
    // The field or nullptr when the next line has fewer fields.
    const std::string* ReadField(int32_t fieldindex);

    std::vector<std::string> fFiles;
    uint16_t FCodePage;
    bool FStrictDelimiter = false;
    int32_t fFileIndex = -1;
    std::unique_ptr<TTextFileReader> fFile;
    bool fEof = true;
    int64_t fFilesPosition = 0;
    int64_t fTotalSize = 0;
    std::vector<std::string> fFields;  // scratch for Read
};

}  // namespace tarnex
