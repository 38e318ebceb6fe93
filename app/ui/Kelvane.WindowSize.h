// The main window's size, kept in the main settings file across runs (keys
// WindowWidth and WindowHeight of its "Main" section): no window manager
// keeps it, and without one the window would open at its first size each
// time.
//
//   RestoreWindowSize(form, GetConfig());   // once the file is attached
//   SaveWindowSize(form, GetConfig());      // when the workspace is saved
#pragma once

class QWidget;

namespace kelvane {

class TKelvaneConfig;

inline constexpr const char* MainKeyWindowWidth = "WindowWidth";
inline constexpr const char* MainKeyWindowHeight = "WindowHeight";

// Resizes AWindow to the size stored, when one is: no smaller than the
// window's minimum and no larger than the screen's room for windows.
void RestoreWindowSize(QWidget& AWindow, TKelvaneConfig& AConfig);
// Stores AWindow's size; a maximised or full-screen window its size as a
// normal window.
void SaveWindowSize(const QWidget& AWindow, TKelvaneConfig& AConfig);

}  // namespace kelvane
