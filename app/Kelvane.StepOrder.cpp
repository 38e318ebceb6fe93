/*
 * Orders step texts by number: StepGoesBefore parses both texts anew at each comparison, and
 * SortSteps hands it to a stable sort.
 */
#include "Kelvane.StepOrder.h"

#include <algorithm>

#include "Kelvane.Config.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

std::optional<double> StepValueOf(const std::string& AText) {
    try {
        return VarToFloat(TKelvaneVariant(AText));
    } catch (const tarnex::EConvertError&) {
        return std::nullopt;
    }
}

bool StepGoesBefore(const std::string& AText, const std::string& ABefore) {
    const std::optional<double> a = StepValueOf(AText), b = StepValueOf(ABefore);
    // Two texts without a number tie, so the sort leaves them as they stood.
    if (!a) return false;
    return !b || *a < *b;
}

void SortSteps(std::vector<std::string>& ASteps) {
    std::stable_sort(ASteps.begin(), ASteps.end(), StepGoesBefore);
}

}  // namespace kelvane
