// The stream base, the descriptor stream and the file stream.
#include "foundation/tarnex_io.h"

#include "foundation/tarnex_codepage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace tarnex {

// Builds the exact-count transfers, typed reads and strings of the stream base on the virtual
// Seek, Read, Write and ReadAt, and carries those calls out on a POSIX descriptor. The exact-count
// loops gather partial transfers and raise an exception when one makes no progress; its text uses
// the error number that the stream recorded or ReadAt returned. The file stream adds the opening
// and closing of the descriptor. Offsets are int64_t and go straight to lseek, pread and
// ftruncate, so a narrower off_t would cut them, which the assertion rules out.
static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

namespace {

std::string SystemMessage(int error) { return std::system_category().message(error); }

// The absolute, normalised form of a file name, as error messages show it.
std::string ExpandFileName(const std::string& name) {
    std::error_code ec;
    // A file reached through an opened folder (/proc/self/fd/N/name) is
    // shown where that folder is now.
    static const std::string opened = "/proc/self/fd/";
    // "/proc/self/fd/7/a.txt" with descriptor 7 open on /data gives "/data/a.txt". A link target
    // that is not an absolute path, such as that of a pipe, falls through to the plain expansion
    // below.
    if (name.compare(0, opened.size(), opened) == 0) {
        const size_t slash = name.find('/', opened.size());
        const std::filesystem::path folder =
            std::filesystem::read_symlink(name.substr(0, slash == std::string::npos ? name.size() : slash), ec);
        if (!ec && folder.is_absolute())
            return slash == std::string::npos ? folder.string() : (folder / name.substr(slash + 1)).string();
        ec.clear();
    }
    std::filesystem::path p = std::filesystem::absolute(name, ec);
    // The name is expanded while an error is being reported, so one that cannot be resolved is
    // shown as given instead of raising a second error.
    if (ec) return name;
    return p.lexically_normal().string();
}

}  // namespace

// ---------------------------------------------------------------- TVeskStream

int64_t TVeskStream::GetSize() {
    // The position really moves to the end and back, so nothing else may use it between these
    // seeks.
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TVeskStream::ReadBuffer(void* Buffer, int32_t Count) {
    auto* p = static_cast<uint8_t*>(Buffer);
    // This first transfer may come up short or empty without raising; after it each Read must
    // deliver at least one byte. A Count of 0 or less never enters the loop.
    int32_t done = Read(p, Count);
    if (done < 0) done = 0;
    while (done < Count) {
        const int32_t n = Read(p + done, Count - done);
        if (n <= 0) throw EReadError(FailureMessage("Stream read error"));
        done += n;
    }
}

void TVeskStream::WriteBuffer(const void* Buffer, int32_t Count) {
    const auto* p = static_cast<const uint8_t*>(Buffer);
    int32_t done = Write(p, Count);
    if (done < 0) done = 0;
    while (done < Count) {
        const int32_t n = Write(p + done, Count - done);
        if (n <= 0) throw EWriteError(FailureMessage("Stream write error"));
        done += n;
    }
}

void TVeskStream::ReadBufferAt(int64_t Position, void* Buffer, int32_t Count) const {
    auto* p = static_cast<uint8_t*>(Buffer);
    for (int32_t done = 0; done < Count;) {
        const int32_t n = ReadAt(Position + done, p + done, Count - done);
        // The reason travels in the negative result, not in LastError: -5 is reported as system
        // error 5, while 0 means the data ended and gives the text alone.
        if (n <= 0) throw EReadError(FailureMessage("Stream read error", n < 0 ? -n : 0));
        done += n;
    }
}

std::string TVeskStream::FailureMessage(const char* AText, int error) const {
    // A short read at the end of the data is no system failure: the text alone.
    if (error == 0) return AText;
    const std::string name = StreamFileName();
    if (name.empty()) return Format("%s. %s", {std::string(AText), SystemMessage(error)});
    return Format("%s in file \"%s\". %s", {std::string(AText), ExpandFileName(name), SystemMessage(error)});
}

void TVeskStream::ReadValueSlow(void* Dest, int32_t Count) {
    // The typed reads ask for at most 8 bytes, which bounds this buffer. With only 01 02 03 left,
    // ReadInt32 gets 01 02 03 00, that is 197121.
    uint8_t bytes[8] = {};
    Read(bytes, Count);
    std::memcpy(Dest, bytes, Count);
}

std::string TVeskStream::ReadRawString(int32_t ASize) {
    if (ASize <= 0) return {};
    std::string s(static_cast<size_t>(ASize), '\0');
    ReadBuffer(s.data(), ASize);
    return s;
}

std::string TVeskStream::ReadString(int32_t ASize) {
    // Code page 0: the library's ANSI code page setting.
    return CodePageToUtf8(ReadRawString(ASize), 0);
}

// ---------------------------------------------------------- TVeskHandleStream

void TVeskHandleStream::SetSize(int64_t NewSize) {
    if (NewSize < 0) throw EOSError(SystemMessage(EINVAL));
    // A failed seek skips ftruncate, so errno still belongs to the call that failed. On success
    // the position stays at NewSize, where TVeskBufferedStream::SetSize picks it up.
    if (Seek(NewSize, soBeginning) < 0 || ::ftruncate(FHandle, NewSize) != 0) throw EOSError(SystemMessage(errno));
}

int64_t TVeskHandleStream::Seek(int64_t Offset, int Origin) {
    int whence;
    switch (Origin) {
        case soBeginning: whence = SEEK_SET; break;
        case soCurrent: whence = SEEK_CUR; break;
        case soEnd: whence = SEEK_END; break;
        default: return -1;
    }
    return ::lseek(FHandle, Offset, whence);
}

int32_t TVeskHandleStream::Read(void* Buffer, int32_t Count) {
    if (Count <= 0) return 0;
    ssize_t n;
    do n = ::read(FHandle, Buffer, static_cast<size_t>(Count));
    while (n < 0 && errno == EINTR);
    // End of data and failure both return 0; this field tells them apart, and the next successful
    // transfer clears it. It must be set before another system call can change errno.
    FLastError = n < 0 ? errno : 0;
    return n < 0 ? 0 : static_cast<int32_t>(n);
}

int32_t TVeskHandleStream::ReadAt(int64_t Position, void* Buffer, int32_t Count) const {
    if (Count <= 0 || Position < 0) return 0;
    ssize_t n;
    do n = ::pread(FHandle, Buffer, static_cast<size_t>(Count), Position);
    while (n < 0 && errno == EINTR);
    // Storing the error in FLastError would make concurrent readers share a written field, so it
    // is returned instead.
    return n < 0 ? -errno : static_cast<int32_t>(n);
}

int32_t TVeskHandleStream::Write(const void* Buffer, int32_t Count) {
    if (Count <= 0) return 0;
    ssize_t n;
    do n = ::write(FHandle, Buffer, static_cast<size_t>(Count));
    while (n < 0 && errno == EINTR);
    FLastError = n < 0 ? errno : 0;
    return n < 0 ? 0 : static_cast<int32_t>(n);
}

// ------------------------------------------------------------ TVeskFileStream

namespace {

int OpenFile(const std::string& name, uint16_t mode, uint32_t rights, int& error) {
    int fd;
    // The whole high byte must be set: 0xFF20 creates as well, its low byte being ignored.
    if ((mode & fmCreate) == fmCreate) {
        // A new file where none is, else the existing one truncated; a link
        // in the file's place is never followed: whoever put it there would
        // choose what is overwritten.
        do fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, rights ? rights : 0666);
        while (fd < 0 && errno == EINTR);
        // Rights count only for a file made by the first open; an existing one is emptied and
        // keeps its permissions.
        if (fd < 0 && errno == EEXIST) {
            do fd = ::open(name.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            while (fd < 0 && errno == EINTR);
        }
    } else {
        static constexpr int access[3] = {O_RDONLY, O_WRONLY, O_RDWR};
        // The access table has three entries, so 3 must be turned away before it is used as an
        // index.
        if ((mode & 3) == 3) {
            error = EINVAL;
            return -1;
        }
        do fd = ::open(name.c_str(), access[mode & 3] | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // A folder opens on POSIX but is no file to stream.
    struct stat st;
    // The descriptor has to be closed here, because the caller gets only -1 and could not close
    // it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = EISDIR;
        return -1;
    }
    return fd;
}

}  // namespace

TVeskFileStream::TVeskFileStream(const std::string& AFileName, uint16_t Mode, uint32_t Rights)
    : TVeskHandleStream(-1), FFileName(AFileName) {
    int error = 0;
    // The base starts with -1 and takes the descriptor only now. When this fails nothing is open,
    // which matters because the destructor does not run for a constructor that throws.
    FHandle = OpenFile(AFileName, Mode, Rights, error);
    if (FHandle >= 0) return;
    const std::string args[2] = {ExpandFileName(AFileName), SystemMessage(error)};
    if ((Mode & fmCreate) == fmCreate) throw EFCreateError(Format("Cannot create file \"%s\". %s", {args[0], args[1]}));
    throw EFOpenError(Format("Cannot open file \"%s\". %s", {args[0], args[1]}));
}

TVeskFileStream::~TVeskFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

}  // namespace tarnex
