// The EWKB / ISO WKB decoder of the PostGIS and Oracle imports on arbitrary
// bytes: no read past the value, and a line within the vertex limit has all
// its points decoded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "import/tarnex_importsql.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> value(data, data + size);
    tarnex::TFloatPointArray v;
    const tarnex::TEWKBLine g = tarnex::DecodeEWKBLine(value, v);
    if (g.kind == tarnex::TEWKBLine::Line && g.points <= tarnex::MaxLinkVertices &&
        static_cast<size_t>(g.points) > v.size())
        std::abort();
    return 0;
}
