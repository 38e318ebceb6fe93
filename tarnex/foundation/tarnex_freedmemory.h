// Gives the pages of freed heap memory back to the system, from the heaps of
// every thread. What a job's worker threads freed (a run's tables, a closed
// network's roads and tiles) would otherwise stay with the process, which
// then only grows from job to job. Costly for work that takes memory again
// at once (fresh pages): call it when a job or a network is done with.
#pragma once

namespace tarnex {

void ReturnFreedMemory();

}  // namespace tarnex
