// The union of a band's rings in one Clipper sweep, made on a thread of its
// own while the caller asks whether to stop: a region's band takes seconds
// to join, and a sweep cannot be halted. A stop leaves the sweep to end
// alone and drops what it gives, so a cancel is answered at once.
#pragma once

#include <clipper.hpp>

#include <cstddef>
#include <functional>
#include <memory>

namespace tarnex {

// The points of the rings per question asked: a sweep asks
// max(1, points / AlphaShapeUnionPointsPerQuestion) times, spread over it by
// time and the rest once it has ended, so that a run asks as often however
// fast the machine joins.
inline constexpr size_t AlphaShapeUnionPointsPerQuestion = 4096;

// The union of subject (even-odd) and clip (non-zero) as a tree; nullptr
// when stop said so (stop may be empty: never). A failure of the sweep is
// thrown here.
std::shared_ptr<const ClipperLib::PolyTree> AlphaShapeUnionAsking(ClipperLib::Paths subject, ClipperLib::Paths clip,
                                                                  const std::function<bool()>& stop);

}  // namespace tarnex
