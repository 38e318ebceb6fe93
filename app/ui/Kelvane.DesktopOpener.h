// The desktop's opener (xdg-open) run for one target, with its answer: it
// ends with an error when no program is set up for the target (no browser,
// no file manager), which a detached start never hears of.
#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace kelvane {

// Starts xdg-open from the PATH with ATarget as its only argument (no
// shell). nullopt when there is no xdg-open; false when it could not be
// started or ended with an error; true when it ended well, or still runs
// after AGrace: it has then started a program that holds it (the opener of
// a plain desktop waits for the program it starts), which is left running.
// The windows repaint meanwhile but take no input.
std::optional<bool> OpenWithDesktopOpener(const QString& ATarget,
                                          std::chrono::milliseconds AGrace = std::chrono::seconds(3));

}  // namespace kelvane
