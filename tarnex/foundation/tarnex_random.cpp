#include "foundation/tarnex_random.h"

#include <mutex>
#include <random>

namespace tarnex {

void TRandom::Randomize() {
    // One process-wide generator, seeded once from the system's entropy.
    static std::mutex lock;
    static std::mt19937 global{std::random_device{}()};
    std::uniform_int_distribution<int64_t> pick(0, 2147483646);
    std::lock_guard guard(lock);
    fRS = pick(global);
}

}  // namespace tarnex
