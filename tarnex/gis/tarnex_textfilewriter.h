// Text output of the GIS writers and reports. TTextFileWriter writes strings
// to a new file in a code page through the buffered stream; TFlexWriter
// appends text to a UTF-8 file or to an in-memory string (GeoJSON).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarnex {

class TVeskBufferedStream;

class TTextFileWriter {
public:
    // Creates (or empties) filename. BOM writes EF BB BF first, for code page
    // 65001 only. Code page 0 is the library's ANSI code page; 1200 writes
    // UTF-16LE without a byte-order mark. Raises EFCreateError when the file
    // cannot be created.
    TTextFileWriter(const std::string& filename, uint16_t Codepage, bool BOM);
    // Flushes and closes when Close was not called; a failure then is lost,
    // so callers that care call Close.
    ~TTextFileWriter();
    TTextFileWriter(const TTextFileWriter&) = delete;
    TTextFileWriter& operator=(const TTextFileWriter&) = delete;

    // s (UTF-8) in the writer's code page; what the code page cannot hold
    // becomes "?".
    void write(std::string_view s);
    // write(s), then CR LF.
    void writeln(std::string_view s);
    // Bytes written so far (buffered ones included).
    int64_t Position() const;
    // Writes the buffer to the file; raises EWriteError on failure.
    void Flush();
    // Flushes and closes the file; nothing can be written afterwards. A
    // second Close does nothing.
    void Close();
    bool IsOpen() const { return f != nullptr; }
    uint16_t Codepage() const { return FCodepage; }

private:
    std::unique_ptr<TVeskBufferedStream> f;
    uint16_t FCodepage;
    bool FAsciiSame;  // ASCII text is written byte for byte
    void WriteBytes(const char* p, size_t n);
};

class TFlexWriter {
public:
    // A non-empty filename writes to that file (UTF-8, no byte-order mark);
    // an empty one builds the text in memory.
    explicit TFlexWriter(const std::string& filename);
    ~TFlexWriter();
    TFlexWriter(const TFlexWriter&) = delete;
    TFlexWriter& operator=(const TFlexWriter&) = delete;

    void append(std::string_view s);
    // Empties the in-memory text; no effect on a file.
    void clear();
    // The in-memory text; "" for a file.
    std::string ToString() const;
    // Moves the in-memory text out (the builder is empty afterwards).
    std::string TakeString();
    // Closes the file (Flush errors surface here); no effect in memory.
    void Close();
    bool FileStyle() const { return fFileStyle; }

private:
    bool fFileStyle;
    std::string SB;
    std::unique_ptr<TTextFileWriter> f;
};

}  // namespace tarnex
