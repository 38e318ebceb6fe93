// What the library has to tell that is no failure: a file it repaired, one it
// could not. The program hands the library a sink at start (its own log takes
// the lines); without a sink the lines go nowhere. A sink may be called from
// any thread, one line at a time.
#pragma once

#include <functional>
#include <string>

namespace tarnex {

enum class TLogKind { Info, Warning };

using TLogSink = std::function<void(TLogKind Kind, const std::string& Text)>;

// Replaces the sink; an empty one stops the lines. Returns the one before.
TLogSink SetLogSink(TLogSink Sink);

// Hands the line to the sink. A sink that raises loses the line: telling
// never makes the work fail.
void LogInfo(const std::string& Text);
void LogWarning(const std::string& Text);

}  // namespace tarnex
