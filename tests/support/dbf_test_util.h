// Shared helpers of the dBase table and shapefile tests: a temporary folder
// per test, file bytes, and builders of small dBase and MapInfo tables.
#pragma once

#include "support/test_files.h"
#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_init.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tarnex::dbftest {

using DbfTempDir = testfiles::TempDirTest;
using testfiles::WriteFileText;

inline std::vector<uint8_t> ReadBytes(const std::string& path) { return testfiles::ReadFileBytes(path); }
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) { testfiles::WriteFileBytes(path, bytes); }
inline void WriteText(const std::string& path, const std::string& text) { testfiles::WriteFileText(path, text); }

// A writer of one format into the test's folder, file name "t".
template <TGISFormat Format>
class GISWriterFileTest : public DbfTempDir {
protected:
    void SetUp() override {
        DbfTempDir::SetUp();
        Initialize();
    }

    std::unique_ptr<TGISWriter> NewWriter(uint16_t codepage = 1252) {
        auto w = TGISWriter::GetGISObject(Format);
        w->FileName = Path("t");
        w->SetCodepage(codepage);
        return w;
    }
};

inline std::string Slice(const std::vector<uint8_t>& b, size_t from, size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data()) + from, n);
}

template <typename T>
T GetLE(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

inline uint32_t GetBE32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

template <typename T>
void PutLE(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof(T));
}

struct Column {
    std::string Name;
    char Type;  // descriptor letter
    uint8_t Width;
    uint8_t Decimals = 0;
};

// A dBase III table: the descriptors of Columns and the records, each given
// as its bytes after the deletion flag (or with the flag when it starts with
// '*' and is one byte longer than the columns).
inline std::vector<uint8_t> MakeDbf(const std::vector<Column>& Columns,
                                    const std::vector<std::string>& Records,
                                    uint8_t LanguageDriver = 0) {
    size_t recLen = 1;
    for (const auto& c : Columns) recLen += c.Width;
    const size_t headLen = 32 * Columns.size() + 33;
    std::vector<uint8_t> b(headLen, 0);
    b[0] = 3;
    PutLE<int32_t>(b, 4, static_cast<int32_t>(Records.size()));
    PutLE<uint16_t>(b, 8, static_cast<uint16_t>(headLen));
    PutLE<uint16_t>(b, 10, static_cast<uint16_t>(recLen));
    b[29] = LanguageDriver;
    for (size_t k = 0; k < Columns.size(); ++k) {
        uint8_t* d = b.data() + 32 + 32 * k;
        std::memcpy(d, Columns[k].Name.data(), std::min<size_t>(10, Columns[k].Name.size()));
        d[11] = static_cast<uint8_t>(Columns[k].Type);
        d[16] = Columns[k].Width;
        d[17] = Columns[k].Decimals;
    }
    b[headLen - 1] = 0x0D;
    for (const auto& r : Records) {
        std::string rec = r.size() == recLen ? r : " " + r;
        rec.resize(recLen, ' ');
        b.insert(b.end(), rec.begin(), rec.end());
    }
    b.push_back(0x1A);
    return b;
}

// Text left-aligned (C) or right-aligned (N) in Width characters.
inline std::string L(const std::string& s, size_t Width) {
    std::string r = s.substr(0, Width);
    r.resize(Width, ' ');
    return r;
}
inline std::string R(const std::string& s, size_t Width) {
    return s.size() >= Width ? s.substr(0, Width) : std::string(Width - s.size(), ' ') + s;
}

// Raw little-endian bytes of a value, for binary .dat columns.
template <typename T>
std::string Bin(T v) {
    std::string s(sizeof(T), '\0');
    std::memcpy(s.data(), &v, sizeof(T));
    return s;
}

}  // namespace tarnex::dbftest
