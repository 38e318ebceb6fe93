// Start-up of the library. Call Initialize() once before using the library
// (calling it again, from any thread, does nothing). It builds the tables
// that every thread reads afterwards without locks.
#pragma once

namespace tarnex {

// Builds the library's read-only tables. Thread-safe and idempotent; when a
// table cannot be built it raises, and a later call tries again.
void Initialize();

}  // namespace tarnex
