// The memory this process can have: the machine's physical memory, or the
// limit of the control group it runs in when one is set and is smaller (a
// container, a service started with a memory limit). For budgets of caches
// that should fit the machine.
#pragma once

#include <cstdint>
#include <string>

namespace tarnex {

// Bytes; 0 when the system tells nothing.
uint64_t PhysicalMemoryBytes();

// The smallest memory limit set on the control groups of a process, its own
// and every one above it: cgroup v2 memory.max, cgroup v1
// memory.limit_in_bytes, under Root (normally /sys/fs/cgroup). SelfCgroup is
// the process's /proc/self/cgroup. 0 when none is set.
uint64_t CgroupMemoryLimit(const std::string& Root, const std::string& SelfCgroup);

// Test use only: replaces the reading of PhysicalMemoryBytes.
extern uint64_t (*PhysicalMemoryCall)();

}  // namespace tarnex
