// The application's shared log: "Kelvane2.log" in the folder "Kelvane 2" of
// the user's local application data, appended to across runs, with the date
// and time before each line. Its level comes from the command line.
#pragma once

#include <string>
#include <vector>

#include "uLog.h"

namespace kelvane {

inline constexpr const char* AppDataSubFolder = "Kelvane 2";
inline constexpr const char* LogFileName = "Kelvane2.log";

// The shared log, created on first use. A failure to create the file
// raises, and the next call tries again.
TLog& GetLog();
// Frees the shared log (at shutdown, after the settings registry); the
// library's lines go nowhere from then on.
void ShutdownLog();
// The library's lines (tarnex::LogInfo, tarnex::LogWarning) go to the shared
// log from now on, as info and warning lines.
void ConnectLibraryLog();

// The logging level the program's arguments (without the program's own
// name) ask for: 1, unless at least two arguments are given and the first is
// a decimal integer, which is then the level.
int32_t LoggingLevelFromArgs(const std::vector<std::string>& Args);
// The arguments the shared log reads; by default those of this process.
void SetCommandLineArgs(std::vector<std::string> Args);

}  // namespace kelvane
