// Binding of the MapInfo EFAL library (writes TAB and NativeX TAB): its load
// status and loader. Status 0 means loaded. Nothing loads it at start-up; a
// caller that wants EFAL output calls EfalLoad (TGISWriter::EFAL_Load) first.
#pragma once

#include <cstdint>
#include <string>

namespace tarnex {

inline constexpr uint8_t EfalStatusLoaded = 0;
inline constexpr uint8_t EfalStatusNotLoaded = 1;
inline constexpr uint8_t EfalStatusLoadFailed = 2;

uint8_t EfalStatus();
// Loads the library from folder and sets the status. A missing library only
// sets the status.
void EfalLoad(const std::string& folder);
bool EfalLoaded();

}  // namespace tarnex
