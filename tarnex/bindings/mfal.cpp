#include "bindings/mfal.h"

#include <atomic>

namespace tarnex {

namespace {
std::atomic<int32_t> Status{MfalStatusNotLoaded};
}

int32_t MfalStatus() { return Status.load(); }

// The MFAL library exists only for Windows: loading always fails here.
void MfalLoad() { Status.store(MfalStatusLoadFailed); }

bool MfalLoaded() { return Status.load() == MfalStatusLoaded; }

}  // namespace tarnex
