// Shared by the import fuzz targets (and the shapefile and dBase ones): a
// private folder with an output subfolder, input files written from the
// fuzzer's bytes, and one import run whose library exceptions are expected
// (anything else, or a crash, is a finding).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/tarnex_exceptions.h"
#include "fuzz_temp_folder.h"
#include "gis/tarnex_init.h"
#include "import/tarnex_import.h"

namespace fuzzimport {

inline const std::string& Folder() {
    static const std::string dir = [] {
        const std::string pattern = fuzztemp::OwnFolder("fuzz_import");
        std::filesystem::create_directory(pattern + "/out");
        tarnex::Initialize();
        return pattern + "/";
    }();
    return dir;
}

inline void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream f(Folder() + name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Writes the next part of the input to the file name: as many bytes as the
// two-byte little-endian length in front of it gives, or what is left. Inputs
// of several files are framed this way (the seed maker's Split16).
inline void WritePart(const std::string& name, const uint8_t*& data, size_t& size) {
    size_t length = 0;
    if (size >= 2) {
        length = std::min<size_t>(size - 2, data[0] | (size_t{data[1]} << 8));
        data += 2;
        size -= 2;
    }
    WriteFile(name, data, length);
    data += length;
    size -= length;
}

// Runs only the reader of the file's kind into run files (the network build
// is covered by the tests; its node tree's large first allocation would cut
// the fuzzer to a few runs a second).
class TReaderOnly : public tarnex::TImport {
public:
    void Read(const std::string& file, bool zlevels) {
        SetDirectory(Folder() + "out");
        Add(file);
        if (zlevels) {
            SetZFromField(0);
            SetZToField(1);
        }
        const int32_t kind = tarnex::ImportFileKind(file);
        if (kind < 1 || kind > 4) return;
        BeginImport();
        switch (kind) {
            case 1: ImportSHP(); break;
            case 2: ImportMIF(); break;
            default: ImportTAB(kind - 3); break;
        }
    }
};

inline void RunImport(const std::string& file, bool zlevels = false) {
    TReaderOnly imp;
    try {
        imp.Read(Folder() + file, zlevels);
    } catch (const tarnex::Exception&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
}

}  // namespace fuzzimport
