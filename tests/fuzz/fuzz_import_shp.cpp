// The import's shapefile reader: the input is split into .shp and .shx at
// the position given by its first two bytes.
#include "fuzz_import_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t cut = std::min<size_t>(size - 2, data[0] | (size_t{data[1]} << 8));
    fuzzimport::WriteFile("in.shp", data + 2, cut);
    fuzzimport::WriteFile("in.shx", data + 2 + cut, size - 2 - cut);
    fuzzimport::WriteFile("in.prj", reinterpret_cast<const uint8_t*>("GEOGCS[\"x\",UNIT[\"Degree\",0.0174]]"), 34);
    fuzzimport::RunImport("in.shp");
    return 0;
}
