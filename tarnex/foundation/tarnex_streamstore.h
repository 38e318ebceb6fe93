// Stores of whole cache lines that bypass the cache.
//
// A store to a line that is not cached first reads the line from memory.
// Where many lines are written in scattered order, once each, that read is
// most of the cost: a buffer of whole lines in the cache, written out with
// non-temporal stores when full, spares it ("software write combining").
// StreamFence must follow the last stream before the memory is read again
// or handed to another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnex {

inline constexpr size_t CacheLine = 64;

// Copies bytes (a multiple of 64) from src to dst, both 64-byte aligned.
inline void StreamLines(void* dst, const void* src, size_t bytes) noexcept {
#if defined(__SSE2__)
    auto* d = static_cast<__m128i*>(dst);
    const auto* s = static_cast<const __m128i*>(src);
    for (size_t i = 0; i < bytes / sizeof(__m128i); ++i) _mm_stream_si128(d + i, _mm_load_si128(s + i));
#else
    std::memcpy(dst, src, bytes);
#endif
}

inline void StreamFence() noexcept {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

inline bool LineAligned(const void* p) noexcept { return reinterpret_cast<uintptr_t>(p) % CacheLine == 0; }

}  // namespace tarnex
