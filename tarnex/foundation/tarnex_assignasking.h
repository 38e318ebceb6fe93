// Filling a large array asks whether to stop as it goes: the first touch of
// hundreds of megabytes takes long enough that a cancel must be heard
// within it. Header only, so that the alpha-shape library, which links
// nothing of the routing library, fills its arrays the same way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tarnex {

// v becomes count copies of value, stop() asked every Chunk of them; false
// when it said so (v is then cleared).
template <class T, class Stop>
bool AssignAsking(std::vector<T>& v, size_t count, const T& value, Stop stop) {
    constexpr size_t Chunk = size_t{1} << 20;
    v.clear();
    v.reserve(count);
    while (v.size() < count) {
        if (stop()) {
            v.clear();
            return false;
        }
        v.insert(v.end(), std::min(Chunk, count - v.size()), value);
    }
    return true;
}

}  // namespace tarnex
