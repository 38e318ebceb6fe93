// TLog: the application's file logger. One UTF-8 text file without byte-order
// mark, appended to across runs, one CR LF line per message with an optional
// date-time and thread prefix and a level tag; every line is written whole
// under one lock, so lines of different threads never mix.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tarnex {
class TVeskFileStream;
}

namespace kelvane {

inline constexpr const char* LogTagDebug = "DEBUG    : ";
inline constexpr const char* LogTagInfo = "INFO     : ";
inline constexpr const char* LogTagWarning = "WARNING  : ";
inline constexpr const char* LogTagError = "ERROR    : ";
inline constexpr const char* LogTagException = "EXCEPTION: ";
// Begins each line of an exception's stack trace.
inline constexpr const char* LogTagExceptionContinued = "EXCEPTION:     ";

class TLog {
public:
    // aLoggingLevel 0 writes nothing and opens no file; 1 writes info,
    // warning, error and exception lines; above 1 debug lines too.
    // aClearOnStart empties an existing file, else lines are appended.
    // aChunkSize > 0: the file is moved to <name>.1, .2 ... once it passes
    // that many bytes. The folder must exist; an open failure raises
    // EFOpenError or EFCreateError.
    TLog(std::string aFilename, int32_t aLoggingLevel, bool aClearOnStart, int32_t aChunkSize);
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    void Log(std::string_view aMessage);
    void LogDebug(std::string_view aMessage);
    void LogInfo(std::string_view aMessage);
    void LogWarning(std::string_view aMessage);
    void LogError(std::string_view aMessage);
    // "EXCEPTION: " + class name + " : " + message, then one continuation
    // line per line of StackTrace (C++ exceptions carry none of their own).
    void LogException(const std::exception& E, std::string_view StackTrace = {});

    // Closes the file; Reopen opens it again at its end (creating it).
    void Close();
    void Reopen();

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    bool LogDateTime() const { return FLogDateTime; }
    void SetLogDateTime(bool Value) { FLogDateTime = Value; }
    bool LogThreadID() const { return FLogThreadID; }
    void SetLogThreadID(bool Value) { FLogThreadID = Value; }
    const std::string& FileName() const { return FFilename; }
    int32_t LoggingLevel() const { return FLoggingLevel; }

    // The class name a log line gives an exception: the library's own name
    // for its classes, else the demangled C++ type.
    static std::string ExceptionClassName(const std::exception& E);

private:
    void WriteLine(const std::string& Line);  // FLock held
    void Rotate();                            // FLock held
    void DoClose();
    void DoReopen();

    std::string FFilename;
    int32_t FChunkSize;
    int32_t FSplitIndex = 1;
    std::unique_ptr<tarnex::TVeskFileStream> FStream;
    std::atomic<bool> FEnabled{true};
    int32_t FLoggingLevel;
    std::mutex FLock;
    std::atomic<bool> FLogDateTime{false};
    std::atomic<bool> FLogThreadID{false};
};

}  // namespace kelvane
