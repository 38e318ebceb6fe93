// Test use only: a setting of the calculator's worker pool (the pool itself
// is TCalc's, in tarnex_calc.h).
#pragma once

#include <atomic>

namespace tarnex {

// When set, a worker of a reporting run on the pool (RunItemsReporting)
// begins no further item until the item it finished has been reported and a
// cancel that report brought has stopped the pool, so that how many reports
// a run makes and where a cancel stops it do not depend on how the machine
// schedules the threads.
extern std::atomic<bool> ReportItemsInTurn;

}  // namespace tarnex
