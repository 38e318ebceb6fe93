// The native TAB reader: the input is split into .map and .id at the
// position given by its first two bytes (times 4); the .tab is fixed.
#include "fuzz_import_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t cut = std::min<size_t>(size - 2, 4 * (data[0] | (size_t{data[1]} << 8)));
    static const char tab[] = "!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n  Type NATIVE Charset \"WindowsLatin1\"\n  Fields 1\n    id Integer ;\n";
    fuzzimport::WriteFile("in.tab", reinterpret_cast<const uint8_t*>(tab), sizeof tab - 1);
    fuzzimport::WriteFile("in.map", data + 2, cut);
    fuzzimport::WriteFile("in.id", data + 2 + cut, size - 2 - cut);
    fuzzimport::RunImport("in.tab");
    return 0;
}
