// The memory this process can have: the machine's, or the least limit set
// on its control groups. The control groups are read from folders made in
// the test, laid out as /sys/fs/cgroup is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/tarnex_machinememory.h"
#include "support/test_files.h"

using namespace tarnex;

namespace {

constexpr uint64_t MB = uint64_t{1} << 20, GB = uint64_t{1} << 30;

class ControlGroups : public testfiles::TempDirTest {
protected:
    void Put(const std::string& file, const std::string& text) {
        const std::filesystem::path p = dir_ / file;
        std::filesystem::create_directories(p.parent_path());
        testfiles::WriteFileText(p.string(), text);
    }
    uint64_t Limit(const std::string& self) const { return CgroupMemoryLimit(dir_.string(), self); }
};

}  // namespace

TEST(MachineMemory, TheMachinesMemoryIsRead) {
    EXPECT_GT(PhysicalMemoryBytes(), 64 * MB);
}

TEST_F(ControlGroups, TheLeastLimitOnTheWayUpIsTaken) {
    // cgroup v2: the process's group sets none, the slice above it 3 GB.
    const std::string self = "0::/user.slice/user-1000.slice/app.scope\n";
    EXPECT_EQ(Limit(self), 0u);
    Put("user.slice/user-1000.slice/app.scope/memory.max", "max\n");
    EXPECT_EQ(Limit(self), 0u);
    Put("user.slice/memory.max", "3221225472\n");
    EXPECT_EQ(Limit(self), 3 * GB);
    Put("user.slice/user-1000.slice/app.scope/memory.max", "1073741824\n");
    EXPECT_EQ(Limit(self), 1 * GB);
    // A container's own group, seen as the root.
    EXPECT_EQ(Limit("0::/\n"), 0u);
    Put("memory.max", "536870912\n");
    EXPECT_EQ(Limit("0::/\n"), 512 * MB);
    EXPECT_EQ(Limit(""), 512 * MB);
    EXPECT_EQ(Limit(self), 512 * MB);
}

TEST_F(ControlGroups, VersionOneLimitsAreReadAndItsNoLimitIsNone) {
    const std::string self = "12:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n0::/\n";
    Put("memory/docker/abc/memory.limit_in_bytes", "9223372036854771712\n");
    EXPECT_EQ(Limit(self), 0u);
    Put("memory/docker/abc/memory.limit_in_bytes", "2147483648\n");
    EXPECT_EQ(Limit(self), 2 * GB);
    Put("memory/docker/abc/memory.limit_in_bytes", "not a number\n");
    EXPECT_EQ(Limit(self), 0u);
}
