// The GeoPackage geometry blob decoder on arbitrary bytes: no read past the
// blob, and a line never claims more points than were decoded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "import/tarnex_importsql.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so the sanitizer sees any read past its end.
    const std::vector<uint8_t> blob(data, data + size);
    tarnex::TFloatPointArray v;
    const tarnex::TSqlLine r = tarnex::DecodeGeoPackageLine(blob, v);
    if (r.line && (r.points < 1 || r.points > tarnex::MaxLinkVertices || static_cast<size_t>(r.points) > v.size()))
        std::abort();
    return 0;
}
