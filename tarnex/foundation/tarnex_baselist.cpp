/*
 * Throws the list templates' EOutOfRange errors, keeping Format out of their header.
 */
#include "foundation/tarnex_baselist.h"

#include "foundation/tarnex_format.h"

namespace tarnex::baselist_detail {

void RaiseIndex(int32_t Index, int32_t Count) {
    // With Count 0 the message reads "0 to -1".
    throw EOutOfRange(Format("Index must be 0 to %d (is %d)", {Count - 1, Index}));
}

void RaiseFull() {
    throw EOutOfRange("Range check error");
}

}  // namespace tarnex::baselist_detail
