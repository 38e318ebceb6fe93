// Binding of the MITAB library (reads MIF/MID and TAB, writes TAB): its load
// status and loader. Status 0 means loaded; anything else means the library
// cannot be used and the TAB output falls back to MIF.
#pragma once

#include <cstdint>

namespace tarnex {

inline constexpr int32_t MitabStatusLoaded = 0;
inline constexpr int32_t MitabStatusNotLoaded = -1;
inline constexpr int32_t MitabStatusLoadFailed = -2;
inline constexpr int32_t MitabStatusNoVersionEntry = -3;
inline constexpr int32_t MitabStatusWrongVersion = -4;
inline constexpr int32_t MitabRequiredVersion = 1007000;

int32_t MitabStatus();
// Loads the library and sets the status; never raises.
void MitabLoad();
bool MitabLoaded();

}  // namespace tarnex
