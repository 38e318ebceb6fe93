/*
 * Turns UTF-8 text into bytes of a chosen code page and passes them through a buffered stream to a
 * file, or gathers them in a string. TTextFileWriter decides once, in its constructor, whether
 * ASCII can skip conversion, and both write and writeln end in WriteBytes. TFlexWriter picks file
 * or memory by whether its filename is empty and forwards to a UTF-8 TTextFileWriter or to its
 * string. A null stream marks a closed writer.
 */
#include "gis/tarnex_textfilewriter.h"

#include <limits>

#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_io.h"

namespace tarnex {

namespace {

// True when the code page writes every ASCII character as that one byte, so
// pure ASCII text needs no conversion (the common case for coordinates).
bool AsciiIsIdentity(uint16_t cp) {
    if (cp == CP_UTF8) return true;
    // UTF-16LE spends two bytes on a character ("A" is 41 00), so it needs no trial.
    if (cp == CP_UTF16LE) return false;
    // Other pages are tried out: characters 1 to 127 must come back unchanged and without loss, or
    // all text goes through the conversion.
    std::string ascii;
    for (int c = 1; c < 128; ++c) ascii += static_cast<char>(c);
    bool lost = false;
    return Utf8ToCodePage(ascii, cp, &lost) == ascii && !lost;
}

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

TTextFileWriter::TTextFileWriter(const std::string& filename, uint16_t Codepage, bool BOM)
    : FCodepage(Codepage) {
    const uint16_t cp = ResolveCodePage(Codepage);
    // Checked before the stream is created, so an unsupported code page does not empty an existing
    // file.
    if (!IsKnownCodePage(cp)) throw EConvertError("Code page " + std::to_string(cp) + " is not supported");
    FAsciiSame = AsciiIsIdentity(cp);
    f = std::make_unique<TVeskBufferedStream>(
        std::make_unique<TVeskFileStream>(filename, static_cast<uint16_t>(fmCreate | fmShareDenyWrite)));
    if (BOM && cp == CP_UTF8) WriteBytes("\xEF\xBB\xBF", 3);
}

TTextFileWriter::~TTextFileWriter() {
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; callers that care call Close.
    }
}

void TTextFileWriter::WriteBytes(const char* p, size_t n) {
    // After Close this raises; an empty write returns earlier and does not.
    if (!f) throw EWriteError("Stream write error");
    while (n > 0) {
        // WriteBuffer takes a 32-bit count, so longer text goes out in pieces.
        const size_t chunk = std::min<size_t>(n, std::numeric_limits<int32_t>::max());
        f->WriteBuffer(p, static_cast<int32_t>(chunk));
        p += chunk;
        n -= chunk;
    }
}

void TTextFileWriter::write(std::string_view s) {
    if (s.empty()) return;
    if (FAsciiSame && IsAscii(s)) {
        WriteBytes(s.data(), s.size());
        return;
    }
    const std::string bytes = Utf8ToCodePage(s, FCodepage);
    WriteBytes(bytes.data(), bytes.size());
}

void TTextFileWriter::writeln(std::string_view s) {
    write(s);
    WriteBytes("\r\n", 2);
}

int64_t TTextFileWriter::Position() const {
    return f ? f->Position() : 0;
}

void TTextFileWriter::Flush() {
    if (f) f->Flush();
}

void TTextFileWriter::Close() {
    if (!f) return;
    // The stream is released even when the flush fails, so the file is closed
    // once and never flushed twice.
    std::unique_ptr<TVeskBufferedStream> s = std::move(f);
    s->Flush();
}

TFlexWriter::TFlexWriter(const std::string& filename) : fFileStyle(!filename.empty()) {
    if (fFileStyle) f = std::make_unique<TTextFileWriter>(filename, CP_UTF8, false);
}

TFlexWriter::~TFlexWriter() = default;

void TFlexWriter::append(std::string_view s) {
    if (fFileStyle)
        f->write(s);
    else
        SB.append(s);
}

void TFlexWriter::clear() {
    // Text already written to a file stays there.
    if (!fFileStyle) SB.clear();
}

std::string TFlexWriter::ToString() const {
    return fFileStyle ? std::string() : SB;
}

std::string TFlexWriter::TakeString() {
    if (fFileStyle) return {};
    std::string r = std::move(SB);
    // A moved-from string has an unspecified value, so it is cleared explicitly before reuse.
    SB.clear();
    return r;
}

void TFlexWriter::Close() {
    // The closed writer object is kept, so a later append of text raises instead of using a null
    // pointer.
    if (fFileStyle && f) f->Close();
}

}  // namespace tarnex
