// Binding of the MapInfo MFAL library (writes TAB): its load status and
// loader. Status 0 means loaded.
#pragma once

#include <cstdint>

namespace tarnex {

inline constexpr int32_t MfalStatusLoaded = 0;
inline constexpr int32_t MfalStatusNotLoaded = -1;
inline constexpr int32_t MfalStatusLoadFailed = -2;
inline constexpr int32_t MfalStatusRefused = -4;

int32_t MfalStatus();
// Loads the library and sets the status; never raises.
void MfalLoad();
bool MfalLoaded();

}  // namespace tarnex
