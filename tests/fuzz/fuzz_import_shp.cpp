// The import's shapefile reader: the input is split into .shp and .shx at
// the position given by its first two bytes.
#include "fuzz_import_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzzimport::WritePart("in.shp", data, size);
    fuzzimport::WriteFile("in.shx", data, size);
    fuzzimport::WriteFile("in.prj", reinterpret_cast<const uint8_t*>("GEOGCS[\"x\",UNIT[\"Degree\",0.0174]]"), 34);
    fuzzimport::RunImport("in.shp");
    return 0;
}
