// Numbers as the user reads and types them (the regional settings of the
// process locale), and the import time stamp of the network settings file.
// Files never use the user's forms: their numbers are written with "." and
// read with "." or ",".
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace kelvane {

struct TFormatSettings {
    char DecimalSeparator = '.';
    std::string ThousandSeparator = ",";
};

// The separators of the process's LC_NUMERIC locale. The C and POSIX locales
// name no thousands separator; they get "," so grouped numbers stay grouped.
TFormatSettings UserFormatSettings();

// The number rounded to ADecimals places (to nearest, ties as the binary value
// falls) with the integer digits grouped by three: 12391.687 with 0 decimals
// gives "12,392" under a decimal point and "12.392" under a decimal comma.
std::string FormatNumber(double AValue, int ADecimals, const TFormatSettings& AFormat);
inline std::string FormatNumber(double AValue, int ADecimals = 0) {
    return FormatNumber(AValue, ADecimals, UserFormatSettings());
}

using TImportTime = std::chrono::system_clock::time_point;

// "yyyy-mm-ddThh:nn:ss.zzzZ" in UTC.
std::string DateTimeToISO8601(TImportTime ATime);
// Reads that form (milliseconds and the "Z" optional) as UTC; none for any
// other text.
std::optional<TImportTime> ISO8601ToDateTime(const std::string& AText);

}  // namespace kelvane
