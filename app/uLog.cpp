/*
 * Builds each log line in memory, appends it to a file stream and splits the file by size. The
 * tagged calls put their level tag in front and pass through Log, which adds the optional prefixes
 * and takes FLock just for WriteLine. WriteLine may go on to Rotate, which closes, renames and
 * reopens the file. These helpers expect the lock to be held, as std::mutex is not recursive; the
 * public Close and Reopen take it around the same helpers.
 */
#include "uLog.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <typeinfo>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_io.h"

namespace kelvane {

using namespace tarnex;

TLog::TLog(std::string aFilename, int32_t aLoggingLevel, bool aClearOnStart, int32_t aChunkSize)
    : FFilename(std::move(aFilename)), FChunkSize(aChunkSize), FLoggingLevel(aLoggingLevel) {
    if (FLoggingLevel == 0) return;
    std::error_code ec;
    if (!aClearOnStart && std::filesystem::exists(FFilename, ec)) {
        FStream = std::make_unique<TVeskFileStream>(FFilename, fmOpenWrite | fmShareDenyNone);
        FStream->Seek(0, soEnd);
    } else {
        FStream = std::make_unique<TVeskFileStream>(FFilename, fmCreate, 0644);
    }
}

// Defined here because the header only forward-declares TVeskFileStream, and the unique_ptr needs
// the complete type to delete it.
TLog::~TLog() = default;

void TLog::Log(std::string_view aMessage) {
    if (FLoggingLevel == 0 || !FEnabled) return;
    try {
        std::string line;
        if (FLogDateTime) {
            const std::time_t now = std::time(nullptr);
            std::tm t{};
            localtime_r(&now, &t);
            // Room for any int GCC's range check can imagine in each field.
            char buf[80];
            // tm_mon counts from 0 and tm_year from 1900, so 0 and 124 print as 01.2024.
            std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                          t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
            line += buf;
            line += " : ";
        }
        if (FLogThreadID) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(gettid()));
            line += buf;
            line += " : ";
        }
        line += aMessage;
        line += "\r\n";
        std::lock_guard<std::mutex> lock(FLock);
        WriteLine(line);
    } catch (...) {
        // A full disk or a removed file loses the line; the caller goes on.
    }
}

void TLog::LogDebug(std::string_view aMessage) {
    if (FLoggingLevel > 1) Log(std::string(LogTagDebug) + std::string(aMessage));
}
void TLog::LogInfo(std::string_view aMessage) { Log(std::string(LogTagInfo) + std::string(aMessage)); }
void TLog::LogWarning(std::string_view aMessage) { Log(std::string(LogTagWarning) + std::string(aMessage)); }
void TLog::LogError(std::string_view aMessage) { Log(std::string(LogTagError) + std::string(aMessage)); }

std::string TLog::ExceptionClassName(const std::exception& E) {
    if (const auto* own = dynamic_cast<const tarnex::Exception*>(&E)) return own->ClassName();
    const char* mangled = typeid(E).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // On failure the mangled name stands in. The demangled buffer comes from malloc, hence free,
    // which accepts null.
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return name;
}

// Each trace line is a separate Log call with its own lock, so lines of other threads may come
// between. An empty trace adds none.
void TLog::LogException(const std::exception& E, std::string_view StackTrace) {
    Log(std::string(LogTagException) + ExceptionClassName(E) + " : " + E.what());
    size_t i = 0;
    while (i < StackTrace.size()) {
        size_t e = StackTrace.find_first_of("\r\n", i);
        if (e == std::string_view::npos) e = StackTrace.size();
        Log(std::string(LogTagExceptionContinued) + std::string(StackTrace.substr(i, e - i)));
        i = e + 1;
        // CR LF counts as one break: in "a\r\nb" the first part ends at 1, i becomes 2 and then 3,
        // where "b" starts.
        if (e < StackTrace.size() && StackTrace[e] == '\r' && i < StackTrace.size() && StackTrace[i] == '\n') ++i;
    }
}

void TLog::WriteLine(const std::string& Line) {
    if (FLoggingLevel == 0 || !FStream) return;
    FStream->WriteBuffer(Line.data(), static_cast<int32_t>(Line.size()));
    // Checked after the write, so a line is never split over two files: with a chunk size of 100,
    // a 20-byte line written at 90 ends at 110 and then rotates.
    if (FChunkSize > 0 && FStream->Position() > FChunkSize) Rotate();
}

void TLog::Rotate() {
    DoClose();
    std::error_code ec;
    // Starts at the last number used, 1 in a new run, and skips names already taken, so earlier
    // pieces are not overwritten.
    int32_t n = FSplitIndex;
    while (std::filesystem::exists(FFilename + "." + std::to_string(n), ec)) ++n;
    FSplitIndex = n;
    std::filesystem::rename(FFilename, FFilename + "." + std::to_string(n), ec);
    // If the rename failed, the file is still there and DoReopen goes on appending to it.
    DoReopen();
}

void TLog::DoClose() { FStream.reset(); }

void TLog::DoReopen() {
    std::error_code ec;
    if (std::filesystem::exists(FFilename, ec)) {
        FStream = std::make_unique<TVeskFileStream>(FFilename, fmOpenWrite | fmShareDenyNone);
        FStream->Seek(0, soEnd);
    } else {
        FStream = std::make_unique<TVeskFileStream>(FFilename, fmCreate, 0644);
    }
}

void TLog::Close() {
    std::lock_guard<std::mutex> lock(FLock);
    DoClose();
}

void TLog::Reopen() {
    std::lock_guard<std::mutex> lock(FLock);
    DoReopen();
}

}  // namespace kelvane
