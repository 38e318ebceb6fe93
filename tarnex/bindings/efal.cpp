#include "bindings/efal.h"

#include <atomic>

namespace tarnex {

namespace {
std::atomic<uint8_t> Status{EfalStatusNotLoaded};
}

uint8_t EfalStatus() { return Status.load(); }

// The EFAL library exists only for Windows: loading always fails here.
void EfalLoad(const std::string& /*folder*/) { Status.store(EfalStatusLoadFailed); }

bool EfalLoaded() { return Status.load() == EfalStatusLoaded; }

}  // namespace tarnex
