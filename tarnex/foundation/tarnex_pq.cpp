#include "foundation/tarnex_pq.h"

#include <limits>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace tarnex::pq_detail {

int32_t GrownMaxItems(int32_t maxitems) {
    const double Grown = RoundHalfEven(static_cast<double>(maxitems) * 1.2);
    // Slot 0 is unused, so the array needs maxitems + 1 addressable slots.
    constexpr int32_t Largest = std::numeric_limits<int32_t>::max() - 1;
    if (maxitems >= Largest) throw EOutOfRange("Range check error");
    return Grown > Largest ? Largest : static_cast<int32_t>(Grown);
}

}  // namespace tarnex::pq_detail
