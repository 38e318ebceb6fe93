// A coordinate-cost site list written in its sorted order, in linear time.
//
// TCoordCostSiteList::Sort puts sites bottom to top, then left to right,
// with a quicksort that is not stable: the order of sites that share a point
// follows from the whole list as it was. When all points are finite and no
// two are equal, though, the sorted order is the only one, and
// WriteSortedSites writes it without that sort: it fills the empty List with
// the sites i = 0 .. P.size() - 1, each written by Fill(i, site) (every
// field, P being P[i]) where it lands: dealt in that order into buckets by
// y that are runs of the list itself (about a thousand sites each, so that
// each is then sorted within the cache, by a second deal by y). Where two
// points are equal, or one is not finite, it leaves the list empty and
// answers false: the caller then appends the sites in the order that
// decides ties and lets the list sort them.
//
//   if (!WriteSortedSites(list, points, fill)) { append in order; list.Sort(); }
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "network/tarnex_coordcostsitelist.h"

namespace tarnex {

namespace sitesort_detail {

inline constexpr auto Less = [](const TCoordCostSite& a, const TCoordCostSite& b) {
    return TCoordCostSiteList::Less(a, b);
};

// Puts v into the sorted sites [a, j), those above it moving one place up
// (j is free to take one).
inline void InsertInto(TCoordCostSite* a, TCoordCostSite* j, const TCoordCostSite& v) {
    for (; j > a && Less(v, j[-1]); --j) *j = j[-1];
    *j = v;
}

inline void InsertionSort(TCoordCostSite* a, TCoordCostSite* e) {
    for (TCoordCostSite* i = a + 1; i < e; ++i)
        if (Less(*i, i[-1])) {
            const TCoordCostSite v = *i;
            InsertInto(a, i, v);
        }
}

// Sorts the run [a, e) by y, then x: a short run by insertion, a longer one
// dealt by y into one bucket per site through tmp (at least as long as the
// run), then sorted into place: a site lies below every site of a later
// bucket, so where no bucket holds more than a few, one insertion pass from
// tmp back into the run moves each site only within its bucket; else each
// bucket is sorted on its own. Keys are per bucket: cnt holds one count
// more than the run is long. The sites' y lie about between lo and hi (the
// run's part of the range; one outside only lands in the first or last
// bucket).
inline void SortRun(TCoordCostSite* a, TCoordCostSite* e, double lo, double hi, TCoordCostSite* tmp, uint32_t* cnt,
                    uint32_t* key) {
    constexpr uint32_t Few = 16;
    const size_t m = static_cast<size_t>(e - a);
    if (m <= Few) return InsertionSort(a, e);
    if (!(hi > lo)) return std::sort(a, e, Less);  // one row
    const double scale = double(m) / (hi - lo);
    std::fill(cnt, cnt + m + 1, 0u);
    for (size_t i = 0; i < m; ++i) {
        const double t = (a[i].P.y - lo) * scale;
        key[i] = t < double(m) ? (t > 0 ? static_cast<uint32_t>(t) : 0u) : static_cast<uint32_t>(m - 1);
        ++cnt[key[i] + 1];
    }
    uint32_t largest = 0;
    for (size_t b = 0; b < m; ++b) {
        largest = std::max(largest, cnt[b + 1]);
        cnt[b + 1] += cnt[b];
    }
    for (size_t i = 0; i < m; ++i) tmp[cnt[key[i]]++] = a[i];
    if (largest <= Few) {
        for (size_t i = 0; i < m; ++i) InsertInto(a, a + i, tmp[i]);
        return;
    }
    // cnt[b] is now where bucket b + 1 starts.
    std::copy(tmp, tmp + m, a);
    size_t from = 0;
    for (size_t b = 0; b < m; ++b) {
        const size_t to = cnt[b];
        if (to - from > Few)
            std::sort(a + from, a + to, Less);
        else if (to - from > 1)
            InsertionSort(a + from, a + to);
        from = to;
    }
}

// Whether every point is finite (x - x is 0 only for a finite x), and the
// range of y. Each point is one pair of lanes: x's minimum and maximum come
// for free beside y's, and no compare waits on a branch.
template <class Points>
bool FiniteRange(const Points& P, double& lo, double& hi) {
    static_assert(sizeof(TFloatPoint) == 2 * sizeof(double));
    const size_t n = P.size();
#if defined(__SSE2__)
    const double inf = std::numeric_limits<double>::infinity();
    __m128d lo0 = _mm_set1_pd(inf), lo1 = lo0, hi0 = _mm_set1_pd(-inf), hi1 = hi0;
    __m128d finite = _mm_castsi128_pd(_mm_set1_epi32(-1));
    const __m128d zero = _mm_setzero_pd();
    const double* p = &P.data()->x;
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const __m128d a = _mm_loadu_pd(p + 2 * i), b = _mm_loadu_pd(p + 2 * i + 2);
        const __m128d both = _mm_and_pd(_mm_cmpeq_pd(_mm_sub_pd(a, a), zero), _mm_cmpeq_pd(_mm_sub_pd(b, b), zero));
        finite = _mm_and_pd(finite, both);
        lo0 = _mm_min_pd(lo0, a);
        hi0 = _mm_max_pd(hi0, a);
        lo1 = _mm_min_pd(lo1, b);
        hi1 = _mm_max_pd(hi1, b);
    }
    if (i < n) {
        const __m128d a = _mm_loadu_pd(p + 2 * i);
        finite = _mm_and_pd(finite, _mm_cmpeq_pd(_mm_sub_pd(a, a), zero));
        lo0 = _mm_min_pd(lo0, a);
        hi0 = _mm_max_pd(hi0, a);
    }
    lo = _mm_cvtsd_f64(_mm_unpackhi_pd(_mm_min_pd(lo0, lo1), zero));
    hi = _mm_cvtsd_f64(_mm_unpackhi_pd(_mm_max_pd(hi0, hi1), zero));
    return _mm_movemask_pd(finite) == 3;
#else
    double l = std::numeric_limits<double>::infinity(), h = -l;
    bool finite = true;
    for (size_t i = 0; i < n; ++i) {
        const TFloatPoint& a = P[i];
        finite &= (a.x - a.x == 0) & (a.y - a.y == 0);
        l = a.y < l ? a.y : l;
        h = a.y > h ? a.y : h;
    }
    lo = l;
    hi = h;
    return finite;
#endif
}

// Deals the sites i = 0 .. n - 1 (Fill(i, site) writes site i) into the
// buckets of out, each written where it lands: next[b] is where bucket b
// goes on. Sites of many buckets land far apart, and the hardware follows
// only a few streams of stores, not one per bucket: each store asks for the
// line a few sites on in its bucket. (With that, and the list's slots not
// cleared first, gathering each bucket's sites in the cache and streaming
// whole lines past it was 6 % slower at a million sites.)
template <class B, class F>
void Deal(TCoordCostSite* out, size_t n, std::vector<uint32_t>& next, B&& Bucket, F&& Fill) {
    constexpr size_t Ahead = 8 * sizeof(TCoordCostSite);
    for (size_t i = 0; i < n; ++i) {
        const size_t j = next[Bucket(i)]++;
        // An address, not a pointer past the list: the last bucket's asks
        // may lie beyond it, which a prefetch may.
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(out + j) + Ahead), 1);
        Fill(i, out[j]);
    }
}

}  // namespace sitesort_detail

// Points: a vector of TFloatPoint; Fill(i, site) writes every field of site
// i (its P being P[i]).
template <class Points, class F>
bool WriteSortedSites(TCoordCostSiteList& List, const Points& P, F&& Fill) {
    const size_t n = P.size();
    double lo, hi;
    if (!sitesort_detail::FiniteRange(P, lo, hi)) return false;
    if (n == 0) return true;
    // The bucket grows with y (rounding keeps that), so the buckets in turn,
    // each sorted, are the sorted list; equal points share a bucket.
    const size_t buckets = std::clamp<size_t>(n / 1024, 1, 16384);
    const double scale = hi > lo ? double(buckets) / (hi - lo) : 0;
    const auto bucket = [&](double y) {
        const double t = (y - lo) * scale;
        return t < double(buckets) ? static_cast<size_t>(t) : buckets - 1;
    };
    std::vector<uint32_t> first(buckets + 1, 0);
    for (const TFloatPoint& p : P) ++first[bucket(p.y) + 1];
    for (size_t b = 0; b < buckets; ++b) first[b + 1] += first[b];
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    // All n slots at once, uncleared: the deal writes every one.
    List.SetCountForOverwrite(static_cast<int32_t>(n));
    TCoordCostSite* const out = &List.ItemRef(0);
    sitesort_detail::Deal(out, n, next, [&](size_t i) { return bucket(P[i].y); }, Fill);
    size_t longest = 0;
    for (size_t b = 0; b < buckets; ++b) longest = std::max<size_t>(longest, first[b + 1] - first[b]);
    std::vector<TCoordCostSite> tmp(longest);
    std::vector<uint32_t> cnt(longest + 1), key(longest);
    for (size_t b = 0; b < buckets; ++b) {
        TCoordCostSite* const a = out + first[b];
        TCoordCostSite* const e = out + first[b + 1];
        // Bucket b took the y from lo + b / scale up to the next bucket's.
        const double ylo = scale > 0 ? lo + double(b) / scale : lo;
        const double yhi = scale > 0 ? lo + double(b + 1) / scale : hi;
        sitesort_detail::SortRun(a, e, ylo, yhi, tmp.data(), cnt.data(), key.data());
        for (const TCoordCostSite* s = a + 1; s < e; ++s)
            if (TCoordCostSiteList::Equal(s[-1], *s)) {
                List.Clear();
                return false;
            }
    }
    return true;
}

}  // namespace tarnex
