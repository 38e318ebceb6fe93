// The program kelvane2 from start to end: the connection kinds and settings
// keys, the library's start-up, the application object, the check for the
// TAB library, the main window and the message loop, then the shared objects
// shut down in their fixed order.
//
// With KELVANE_NONINTERACTIVE set in the environment nobody is asked
// anything: every message box is written to standard error and answered
// with its default button, and pickers and queries answer Cancel.
#pragma once

#include <string>

namespace kelvane {

inline constexpr const char* ErrorLoadingMitab = "Error Loading mitab64.dll";

// The text of the box shown when the TAB library is missing: the old text,
// then a line naming the cause; "" when the library is loaded.
std::string MitabLoadError();

// Returns the program's exit code: 0 after the main window closed, non-zero
// when start-up failed.
int RunKelvane2(int argc, char** argv);

}  // namespace kelvane
