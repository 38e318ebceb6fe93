// Runs one body per start: on the calling calculator with one thread, on the
// worker pool (one clone of the calculator per worker) with more.
#pragma once

#include <cstdint>
#include <functional>

namespace tarnex {

class TCalc;

// body(c, i) for i = 0 .. n - 1; c is calc itself when calc.Threads() < 2
// (in order), else a worker's clone. The first exception of a body is
// raised once every worker has stopped.
void ForEachStart(TCalc& calc, int32_t n, const std::function<void(TCalc& c, int32_t i)>& body);

}  // namespace tarnex
