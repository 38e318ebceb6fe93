// The import's MIF reader on arbitrary text; a second part after a NUL byte
// becomes the .mid, read for z-levels.
#include <cstring>

#include "fuzz_import_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t cut = nul ? static_cast<size_t>(nul - data) : size;
    fuzzimport::WriteFile("in.mif", data, cut);
    if (nul) fuzzimport::WriteFile("in.mid", nul + 1, size - cut - 1);
    fuzzimport::RunImport("in.mif", nul != nullptr);
    return 0;
}
