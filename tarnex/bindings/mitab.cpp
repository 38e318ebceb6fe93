#include "bindings/mitab.h"

#include <atomic>

namespace tarnex {

namespace {
std::atomic<int32_t> Status{MitabStatusNotLoaded};
}

int32_t MitabStatus() { return Status.load(); }

// No MITAB library is part of this build yet: loading fails and every TAB
// request is written as MIF.
void MitabLoad() { Status.store(MitabStatusLoadFailed); }

bool MitabLoaded() { return Status.load() == MitabStatusLoaded; }

}  // namespace tarnex
