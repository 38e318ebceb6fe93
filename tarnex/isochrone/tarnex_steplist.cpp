/*
 * Keeps the cost steps unique and ascending by sorting after each new one.
 */
#include "isochrone/tarnex_steplist.h"

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

int32_t TStepList::Add(const float& Item) {
    if (!(Item > 0)) throw Exception("Only values >0 are allowed in TStepList");
    const int32_t i = IndexOf(Item);
    if (i >= 0) return i;
    TBaseListSort<float, TStepList>::Add(Item);
    Sort();
    // Sorting may have moved it: 5 added to 10, 15 is at 0.
    return IndexOf(Item);
}

}  // namespace tarnex
