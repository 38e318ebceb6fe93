// A private temporary folder per test and small file helpers for the stream tests.
#pragma once

#include "support/test_files.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarnex_test {

class TempDirTest : public tarnex::testfiles::TempDirTest {
protected:
    static std::vector<uint8_t> ReadFileBytes(const std::string& path) { return tarnex::testfiles::ReadFileBytes(path); }
    static void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
        tarnex::testfiles::WriteFileBytes(path, bytes);
    }
    static int64_t FileSize(const std::string& path) { return static_cast<int64_t>(std::filesystem::file_size(path)); }
};

// Bytes 0, 1, 2 ... wrapping at 251 (a prime, so window borders never line up with the pattern).
inline std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % 251);
    return v;
}

}  // namespace tarnex_test
