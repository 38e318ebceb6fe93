/*
 * Turns the bytes of a file into UTF-8 lines by way of a buffer of decoded UTF-16. The constructor
 * opens the file, picks the decoder and reads the first line ahead; ReadLine hands out the waiting
 * line and fetches its successor. NextLine cuts lines from FBuffer at FBufPos and has FillBuffer
 * append another chunk when no complete line is left.
 */
#include "foundation/tarnex_textfilereader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_utf16.h"

namespace tarnex {

namespace {

constexpr size_t ChunkSize = 4096;

[[noreturn]] void ThrowOpenError(const std::string& fileName, int error) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(fileName, ec);
    std::string shown = ec ? fileName : full.string();
    throw EFOpenError(Format("Cannot open file \"%s\". %s", {shown, std::system_category().message(error)}));
}

// Reads up to size bytes; 0 at the end of the file.
size_t ReadSome(int fd, char* dest, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, dest, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw EReadError("Stream read error");
    }
}

}  // namespace

TTextFileReader::TTextFileReader(const std::string& FileName, uint16_t ACodePage) : FFileName(FileName) {
    FHandle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (FHandle < 0) ThrowOpenError(FileName, errno);
    struct stat st {};
    if (::fstat(FHandle, &st) != 0 || S_ISDIR(st.st_mode)) {
        // Saved before close, which may change errno. If fstat failed, st is still all zeros, so
        // the directory test is false and errno is taken.
        int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(FHandle);
        FHandle = -1;
        ThrowOpenError(FileName, error);
    }
    FSize = st.st_size;
    // The destructor does not run for a constructor that throws, so the handle has to be closed
    // here.
    try {
        uint16_t codePage = ResolveCodePage(ACodePage);
        if (codePage == CP_UTF16LE || codePage == CP_UTF8)
            DetectBom(codePage);  // also makes the decoder
        else
            FDecoder = std::make_unique<TCodePageDecoder>(codePage);
        NextLine(FLine);
        FString = Utf16ToUtf8(FLine);
    } catch (...) {
        ::close(FHandle);
        FHandle = -1;
        throw;
    }
}

TTextFileReader::~TTextFileReader() {
    if (FHandle >= 0) ::close(FHandle);
}

void TTextFileReader::DetectBom(uint16_t codePage) {
    std::string head(ChunkSize, '\0');
    size_t have = 0;
    // One read may return fewer bytes than asked for, so this repeats until the longest mark,
    // three bytes, fits or the file ends.
    while (have < 3) {
        size_t n = ReadSome(FHandle, head.data() + have, head.size() - have);
        if (n == 0) break;
        have += n;
    }
    head.resize(have);
    const auto starts = [&](std::string_view bom) { return head.compare(0, bom.size(), bom) == 0; };
    size_t skip = 0;
    if (starts("\xEF\xBB\xBF"))
        codePage = CP_UTF8, skip = 3;
    else if (starts("\xFF\xFE"))
        codePage = CP_UTF16LE, skip = 2;
    else if (starts("\xFE\xFF"))
        codePage = CP_UTF16BE, skip = 2;
    FDecoder = std::make_unique<TCodePageDecoder>(codePage);
    // The bytes after the mark are already consumed from the handle, so they go into FBuffer now.
    FDecoder->Decode(std::string_view(head).substr(skip), false, FBuffer);
}

bool TTextFileReader::FillBuffer() {
    if (FFileDone) return false;
    char chunk[ChunkSize];
    size_t n = ReadSome(FHandle, chunk, sizeof chunk);
    FDecoder->Decode(std::string_view(chunk, n), n == 0, FBuffer);
    if (n == 0) FFileDone = true;
    return true;
}

bool TTextFileReader::NextLine(std::u16string& line) {
    line.clear();
    size_t scan = FBufPos;
    for (;;) {
        size_t i = scan;
        while (i < FBuffer.size() && FBuffer[i] != u'\r' && FBuffer[i] != u'\n') ++i;
        if (i < FBuffer.size()) {
            // A CR at the end of the data read so far may be the first half of CR LF.
            if (FBuffer[i] == u'\r' && i + 1 == FBuffer.size() && !FFileDone) {
                // Resume at the CR itself: with "ab\r" in the buffer and "\ncd" in the next chunk,
                // both are then taken as one line end instead of leaving an extra blank line.
                scan = i;
            } else {
                line.assign(FBuffer, FBufPos, i - FBufPos);
                size_t next = i + 1;
                if (FBuffer[i] == u'\r' && next < FBuffer.size() && FBuffer[next] == u'\n') ++next;
                FBufPos = next;
                break;
            }
        } else if (FFileDone) {
            // Text after the last line end still counts as a line; only an exhausted buffer
            // reports false.
            if (FBufPos == FBuffer.size()) return false;
            line.assign(FBuffer, FBufPos);
            FBufPos = FBuffer.size();
            break;
        } else {
            scan = i;
        }
        // Need more data: drop what is delivered, then read on.
        FBuffer.erase(0, FBufPos);
        // scan indexes FBuffer, so it moves back by the number of characters just erased.
        scan -= FBufPos;
        FBufPos = 0;
        FillBuffer();
    }
    // Read ahead so that Eof knows whether anything follows.
    while (FBufPos == FBuffer.size() && !FFileDone) {
        FBuffer.clear();
        FBufPos = 0;
        FillBuffer();
    }
    return true;
}

// A blank waiting line alone is not the end, since more lines may follow it.
bool TTextFileReader::Eof() const { return FString.empty() && FFileDone && FBufPos == FBuffer.size(); }

std::string TTextFileReader::ReadLine() {
    // Must come before NextLine, which overwrites FLine. A line "abc" adds 5.
    FPos += static_cast<int64_t>(FLine.size()) + 2;
    std::string result = std::move(FString);
    NextLine(FLine);
    FString = Utf16ToUtf8(FLine);
    return result;
}

}  // namespace tarnex
