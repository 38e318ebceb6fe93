// SQL Server's geometry serialization decoder on arbitrary bytes, as
// geometry and as geography: no read past the value, and a line never
// claims more points than were decoded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "import/tarnex_importsql.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool geography = data[0] & 1;
    const std::vector<uint8_t> value(data + 1, data + size);
    tarnex::TFloatPointArray v;
    const tarnex::TSqlLine r = tarnex::DecodeMSSQLLine(value, geography, v);
    if (r.line && (r.points < 2 || r.points > tarnex::MaxLinkVertices || static_cast<size_t>(r.points) > v.size()))
        std::abort();
    return 0;
}
