// While it lives, every worker of the calculator's reporting runs waits
// after each item until that item has been reported (and a cancel the
// report brought has stopped the pool): a test's cancel then stops a run on
// the pool where it is asked to, and a run reports as it goes, however the
// machine's load schedules the threads.
#pragma once

#include "search/tarnex_calc_pool.h"

namespace tarnex_test {

class TItemsReportedInTurn {
public:
    TItemsReportedInTurn() { tarnex::ReportItemsInTurn = true; }
    ~TItemsReportedInTurn() { tarnex::ReportItemsInTurn = false; }
    TItemsReportedInTurn(const TItemsReportedInTurn&) = delete;
    TItemsReportedInTurn& operator=(const TItemsReportedInTurn&) = delete;
};

}  // namespace tarnex_test
