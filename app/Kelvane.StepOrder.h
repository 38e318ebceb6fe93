// The isochrone steps in the order a person reads them, by value: 5, 7.5,
// 10, 15, not the text order 10, 15, 5, 7.5. The page's list and the
// network's settings file both keep this order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

// A step's value, its text read as the page reads a typed number ("." and
// "," alike); none for a text that is no number.
std::optional<double> StepValueOf(const std::string& AText);

// True when the step AText goes before the step ABefore: a smaller value
// first, and a text that is no number (a hand-edited settings file) after
// every number.
bool StepGoesBefore(const std::string& AText, const std::string& ABefore);

// Sorts the steps by value; equal values and texts that are no number keep
// their order.
void SortSteps(std::vector<std::string>& ASteps);

}  // namespace kelvane
