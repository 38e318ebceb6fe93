// Runs one body per start: on the calling calculator with one thread, on the
// worker pool (one clone of the calculator per worker) with more, reporting
// progress per start and stopping at a cancel.
#pragma once

#include <cstdint>
#include <functional>

namespace tarnex {

class TCalc;

// body(c, i) for i = 0 .. n - 1; c is calc itself when calc.Threads() < 2
// (in order; the caller has sized its labels), else a worker's clone. After
// each finished start the calling thread reports calc.ProgressExecute(ABase
// + the starts finished), in the window the caller set; a report whose
// handler cancels stops the run before its next start (workers finish the
// start in hand), and a run begun while calc is cancelled runs nothing (an
// operation of several runs ends with its own zero report). Returns the
// number of starts finished.
// The first exception of a body is raised once every worker has stopped.
int32_t ForEachStart(TCalc& calc, int32_t n, const std::function<void(TCalc& c, int32_t i)>& body,
                     int32_t ABase = 0);

}  // namespace tarnex
